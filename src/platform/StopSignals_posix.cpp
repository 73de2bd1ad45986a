// SIGTERM, SIGINT and SIGHUP end the program through its event loop. A signal
// handler may do almost nothing safely, so it only notes the request in a flag and
// writes a byte to a pipe; a socket notifier on the pipe's other end hands the
// request to the loop, which closes the windows as a person would. The flag is for
// what runs outside the loop meanwhile (a wait for the board), which asks it. The
// previous actions come back when the watch ends.
#include "platform/Forms_qt.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>

namespace {

constexpr int StopSignals[] = {SIGTERM, SIGINT, SIGHUP};

volatile sig_atomic_t wakeFd = -1;
// Set on whichever thread takes the signal, read on the loop's: a lock-free atomic
// is safe in a handler and between threads.
std::atomic<bool> signalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnStopSignal(int) {
    signalled = true;
    const int saved = errno;
    const char byte = 1;
    // A full pipe holds a request already; nothing is lost when this write fails.
    [[maybe_unused]] const ssize_t n = wakeFd >= 0 ? write(wakeFd, &byte, 1) : 0;
    errno = saved;
}

}  // namespace

struct StopSignalWatch::Impl {
    int pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier;
    struct sigaction previous[std::size(StopSignals)] = {};
    bool installed = false;
};

StopSignalWatch::StopSignalWatch(std::function<void()> stop) : impl(std::make_unique<Impl>()) {
    // Without the pipe the signals keep their usual effect.
    if (::pipe(impl->pipe) != 0) return;
    for (const int fd : impl->pipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    impl->notifier = std::make_unique<QSocketNotifier>(impl->pipe[0], QSocketNotifier::Read);
    QObject::connect(impl->notifier.get(), &QSocketNotifier::activated, [this, stop = std::move(stop)] {
        char bytes[64];
        while (read(impl->pipe[0], bytes, sizeof bytes) > 0) {
        }
        stop();
    });
    signalled = false;
    wakeFd = impl->pipe[1];
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(StopSignals); ++i) sigaction(StopSignals[i], &action, &impl->previous[i]);
    impl->installed = true;
}

StopSignalWatch::~StopSignalWatch() {
    if (impl->installed)
        for (std::size_t i = 0; i < std::size(StopSignals); ++i) sigaction(StopSignals[i], &impl->previous[i], nullptr);
    wakeFd = -1;
    signalled = false;
    impl->notifier.reset();
    for (const int fd : impl->pipe)
        if (fd >= 0) close(fd);
}

bool StopSignalWatch::Signalled() const { return impl->installed && signalled; }
