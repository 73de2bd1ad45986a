// Modem lines for a pty, preloaded into quorvel-flash by the reset tests, and linked
// into the test of how often the session sets them.
//
// A pseudo-terminal has no DTR or RTS: the system refuses TIOCMBIS, TIOCMBIC,
// TIOCMSET and TIOCMGET on it. This library stands in for those four requests
// only: it keeps the two lines' state and reports every change, with the time it
// happened, as a line "DTR 0 <ms>" on the descriptor named by
// QUORVEL_MODEM_EVENTS, so that the test can wire a simulated board's reset to
// the line. With QUORVEL_MODEM_COST_US each setting takes that long, as a USB
// control transfer does. Every other request goes to the system.
#include <dlfcn.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <utility>
#include <cstdio>
#include <cstdlib>

namespace {

using IoctlFunction = int (*)(int, unsigned long, ...);

int lines = 0;
long calls = 0;  // every request that sets a line, changed or not

long long NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void Report(int before, int after) {
    const char* target = std::getenv("QUORVEL_MODEM_EVENTS");
    if (!target) return;
    const int fd = std::atoi(target);
    for (const auto& [bit, name] : {std::pair{TIOCM_DTR, "DTR"}, std::pair{TIOCM_RTS, "RTS"}}) {
        if ((before & bit) == (after & bit)) continue;
        char text[64];
        const int n = std::snprintf(text, sizeof text, "%s %d %lld\n", name, (after & bit) ? 1 : 0, NowMs());
        [[maybe_unused]] const auto written = write(fd, text, static_cast<std::size_t>(n));
    }
}

}  // namespace

// For a program linked with the stand-in: how many times a line was set.
extern "C" long QuorvelModemLineCalls() { return calls; }

extern "C" int ioctl(int fd, unsigned long request, ...) __THROW {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);

    const int before = lines;
    switch (request) {
    case TIOCMBIS: lines |= *static_cast<const int*>(argument); break;
    case TIOCMBIC: lines &= ~*static_cast<const int*>(argument); break;
    case TIOCMSET: lines = *static_cast<const int*>(argument); break;
    case TIOCMGET: *static_cast<int*>(argument) = lines; return 0;
    default: {
        static const auto next = reinterpret_cast<IoctlFunction>(dlsym(RTLD_NEXT, "ioctl"));
        return next(fd, request, argument);
    }
    }
    ++calls;
    static const long costUs = std::getenv("QUORVEL_MODEM_COST_US") ? std::atol(std::getenv("QUORVEL_MODEM_COST_US")) : 0;
    if (costUs > 0) {
        const timespec cost{costUs / 1000000, costUs % 1000000 * 1000};
        nanosleep(&cost, nullptr);
    }
    Report(before, lines);
    return 0;
}
