// The port on POSIX: a tty in raw 8N1 without flow control, opened non-blocking and
// held exclusively. Reads and writes wait with poll() so that the time-outs are the
// same as on Windows. A hang-up or an I/O error closes the port: the callers then see
// a closed port instead of a stream of failures at full speed.
//
// A port that another program holds does not open, whether that program locks it or
// simply has it open (serial/PortHolders.h): the lock file is looked at before the
// device is opened, so that a locked line is left as its holder set it; flock and
// exclusive mode stop the programs that use them; the other openers are looked for
// once exclusive mode keeps new ones out. Every refusal reads EBUSY.
#include "serial/CommPort.h"
#include "serial/LineSpeeds_posix.h"
#include "serial/PortHolders.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/serial.h>
#endif

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>

namespace {

constexpr int ReadTimeoutMs = 100;
constexpr int WriteTimeoutMs = 300;

// Milliseconds left until deadline, never negative, for poll().
int MsLeft(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

constexpr tcflag_t CflagMask = CSIZE | PARENB | CSTOPB | CRTSCTS | CLOCAL | CREAD;
constexpr tcflag_t IflagMask = IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | INPCK;
constexpr tcflag_t LflagMask = ICANON | ECHO | ISIG | IEXTEN;

// The device may silently ignore what it cannot do; only the settings read back count.
bool Accepted(const termios& wanted, const termios& got) {
    return (wanted.c_cflag & CflagMask) == (got.c_cflag & CflagMask)
        && (wanted.c_iflag & IflagMask) == (got.c_iflag & IflagMask)
        && (wanted.c_lflag & LflagMask) == (got.c_lflag & LflagMask)
        && (wanted.c_oflag & OPOST) == (got.c_oflag & OPOST)
        && cfgetispeed(&wanted) == cfgetispeed(&got)
        && cfgetospeed(&wanted) == cfgetospeed(&got);
}

// USB serial adapters hold received bytes for up to 16 ms before they hand them on;
// the bootloader's lock-step replies pay that several times a block. Devices
// without the mode (a pty) refuse, which changes nothing.
void LowLatency([[maybe_unused]] int fd) {
#if defined(__linux__)
    serial_struct serial{};
    if (ioctl(fd, TIOCGSERIAL, &serial) != 0) return;
    serial.flags |= ASYNC_LOW_LATENCY;
    ioctl(fd, TIOCSSERIAL, &serial);
#endif
}

// Whether the tty is in exclusive mode; systems that cannot tell say no.
bool Exclusive([[maybe_unused]] int fd) {
#if defined(TIOCGEXCL)
    int exclusive = 0;
    return ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
#else
    return false;
#endif
}

}  // namespace

struct CommPort::Impl {
    int fd = -1;
    std::string portName = "COM1";
    int baudRate = 1200;
    bool dtrEnabled = true;
    bool rtsEnabled = true;
    // The lines whose state has been set since the open or the last speed change,
    // with what the device said: each call on a USB adapter is a control transfer,
    // too slow to repeat for every byte the idle poll takes.
    int linesSet = 0;
    bool dtrSetOk = false;
    bool rtsSetOk = false;
    int error = 0;
    bool lost = false;
    PortLock lock;
    int heldNote = -1;  // the note that lets a signal give the port back at once
    // Bytes taken from the device in one read and not handed out yet: a fast line
    // then costs one system call per burst rather than two per byte.
    unsigned char ahead[1024];
    std::size_t next = 0;
    std::size_t end = 0;

    bool Fail(int err) {
        error = err;
        return false;
    }
    // Only for a port this object holds: exclusive mode belongs to the tty, not to
    // the descriptor, so it is given back before closing. The lock file goes first:
    // once our descriptor is closed, a pty's number may at once be another's.
    void Release() {
        ForgetHeldPort(heldNote);
        heldNote = -1;
        lock.Release();
        ioctl(fd, TIOCNXCL);
        ::close(fd);
        fd = -1;
        next = end = 0;
    }
    // For an open that stopped before the tty was ours: the lock file goes, and the
    // descriptor, if any, is closed without touching the tty's modes.
    bool GiveUp(int err) {
        lock.Release();
        if (fd >= 0) ::close(fd);
        fd = -1;
        return Fail(err);
    }
    // For an open that went wrong half way, and for a device that is gone or broken,
    // so that the callers see a closed port. The error of the failing step stays.
    bool CloseWith(int err) {
        Release();
        return Fail(err);
    }
    // For a device that failed in use, as distinct from an open that failed.
    bool Lose(int err) {
        lost = true;
        return CloseWith(err);
    }
    bool Apply(int rate);
    bool SetLine(unsigned long request, int bit) { return ioctl(fd, request, &bit) == 0; }
    // Puts `bit` in its wanted state unless it has been set since the open or the
    // last speed change; the device's answer to the last setting.
    bool KeepLine(int bit, bool enabled, bool& setOk) {
        if (fd < 0) return false;
        if (linesSet & bit) return setOk;
        setOk = SetLine(enabled ? TIOCMBIS : TIOCMBIC, bit);
        linesSet |= bit;
        return setOk;
    }
};

bool CommPort::Impl::Apply(int rate) {
    termios old{};
    if (tcgetattr(fd, &old) != 0) return Fail(errno);
    termios t = old;
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | IflagMask);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHONL | LflagMask);
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    // With VMIN 1 a read of 0 bytes means a hang-up, never "nothing yet".
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, SpeedOfRate(rate));
    cfsetospeed(&t, SpeedOfRate(rate));
    if (tcsetattr(fd, TCSANOW, &t) != 0) return Fail(errno);
    termios got{};
    if (tcgetattr(fd, &got) != 0) return Fail(errno);
    if (!Accepted(t, got)) {
        tcsetattr(fd, TCSANOW, &old);
        return Fail(EINVAL);
    }
    return true;
}

CommPort::CommPort() : impl(std::make_unique<Impl>()) {}

CommPort::~CommPort() { Close(); }

bool CommPort::Open() {
    Impl& p = *impl;
    if (p.fd >= 0) return true;
    const std::string device = PortDevice(p.portName);
    int busy = 0;
    if (!p.lock.Take(device, busy)) return p.Fail(busy);
    p.fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (p.fd < 0) return p.GiveUp(errno);
    // TIOCEXCL does not stop root; the lock stops every other holder that takes it.
    // Its EWOULDBLOCK would read "temporarily unavailable", so the port is reported
    // busy instead.
    if (flock(p.fd, LOCK_EX | LOCK_NB) != 0) return p.GiveUp(errno == EWOULDBLOCK ? EBUSY : errno);
    // Exclusive mode lets only root in. The mode that we find belongs to the program
    // that still holds the tty, which keeps it when we leave; with no such program it
    // was left behind by one that was killed, and it is ours now.
    const bool foundExclusive = Exclusive(p.fd);
    if (ioctl(p.fd, TIOCEXCL) != 0) return p.CloseWith(errno);
    if (OtherOpener(device)) return foundExclusive ? p.GiveUp(EBUSY) : p.CloseWith(EBUSY);
    if (!p.Apply(p.baudRate)) return p.CloseWith(p.error);
    // A pty has no modem lines, so a failure here is no reason to refuse the port.
    p.linesSet = 0;
    p.KeepLine(TIOCM_DTR, p.dtrEnabled, p.dtrSetOk);
    p.KeepLine(TIOCM_RTS, p.rtsEnabled, p.rtsSetOk);
    LowLatency(p.fd);
    p.heldNote = NoteHeldPort(p.fd, p.lock.Path());
    p.lost = false;
    return true;
}

void CommPort::Close() {
    impl->lost = false;
    if (impl->fd >= 0) impl->Release();
}

bool CommPort::Lost() const { return impl->lost; }

bool CommPort::IsOpen() const { return impl->fd >= 0; }

void CommPort::SetPortName(const std::string& name) { impl->portName = name; }

const std::string& CommPort::GetPortName() const { return impl->portName; }

bool CommPort::SetBaudRate(int rate) {
    if (!IsPortRate(rate)) return impl->Fail(EINVAL);
    if (impl->fd >= 0 && !impl->Apply(rate)) return false;
    // Some adapters drop their modem lines with a new speed: they are set again.
    if (impl->fd >= 0) impl->linesSet = 0;
    impl->baudRate = rate;
    return true;
}

int CommPort::GetBaudRate() const { return impl->baudRate; }

int CommPort::ReadByte() {
    Impl& p = *impl;
    if (p.next < p.end) return p.ahead[p.next++];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ReadTimeoutMs);
    while (p.fd >= 0) {
        pollfd pfd{p.fd, POLLIN, 0};
        int n = poll(&pfd, 1, MsLeft(deadline));
        if (n < 0) {
            if (errno == EINTR) continue;
            p.Lose(errno);
            return -1;
        }
        if (n == 0) return -1;
        if (!(pfd.revents & POLLIN)) {
            p.Lose(EIO);
            return -1;
        }
        ssize_t got = ::read(p.fd, p.ahead, sizeof p.ahead);
        if (got > 0) {
            p.next = 1;
            p.end = static_cast<std::size_t>(got);
            return p.ahead[0];
        }
        if (got == 0) {
            p.Lose(EIO);
            return -1;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            p.Lose(errno);
            return -1;
        }
        if (MsLeft(deadline) == 0) return -1;
    }
    return -1;
}

bool CommPort::ReadReady() {
    Impl& p = *impl;
    if (p.next < p.end || p.fd < 0) return true;
    pollfd pfd{p.fd, POLLIN, 0};
    return poll(&pfd, 1, 0) != 0;
}

int CommPort::Descriptor() const { return impl->fd; }

std::intptr_t CommPort::ReadWaitHandle() const { return impl->fd; }

std::intptr_t CommPort::DeviceHandle() const { return impl->fd; }

bool CommPort::WriteByte(int value) {
    Impl& p = *impl;
    const unsigned char byte = static_cast<unsigned char>(value);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WriteTimeoutMs);
    while (p.fd >= 0) {
        ssize_t put = ::write(p.fd, &byte, 1);
        if (put == 1) return true;
        if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return p.Lose(errno);
        pollfd pfd{p.fd, POLLOUT, 0};
        int n = poll(&pfd, 1, MsLeft(deadline));
        if (n < 0 && errno != EINTR) return p.Lose(errno);
        if (n == 0) return p.Fail(ETIMEDOUT);
        if (n > 0 && !(pfd.revents & POLLOUT)) return p.Lose(EIO);
    }
    return false;
}

bool CommPort::PurgeReceive() {
    if (impl->fd < 0) return false;
    impl->next = impl->end = 0;
    return tcflush(impl->fd, TCIFLUSH) == 0 || impl->Fail(errno);
}

bool CommPort::RaiseDtr() {
    Impl& p = *impl;
    if (!p.dtrEnabled) p.linesSet &= ~TIOCM_DTR;
    p.dtrEnabled = true;
    return p.KeepLine(TIOCM_DTR, true, p.dtrSetOk);
}

bool CommPort::LowerRts() {
    Impl& p = *impl;
    if (p.rtsEnabled) p.linesSet &= ~TIOCM_RTS;
    p.rtsEnabled = false;
    return p.KeepLine(TIOCM_RTS, false, p.rtsSetOk);
}

std::string CommPort::LastErrorText() const { return std::strerror(impl->error); }

int CommPort::LastErrorCode() const { return impl->error; }

std::string DefaultPortDevice(const std::string& name) {
    if (name.size() > 3 && strncasecmp(name.c_str(), "COM", 3) == 0) {
        const char* end = name.data() + name.size();
        int n = 0;
        auto [stop, ec] = std::from_chars(name.data() + 3, end, n);
        if (ec == std::errc() && stop == end && n >= 1) return "/dev/ttyS" + std::to_string(n - 1);
    }
    return name;
}
