/*
 * Opens a pseudo-terminal pair in raw mode, so that bytes cross it unchanged, and holds both
 * descriptors until destruction. What a test writes on the master becomes input on the slave path,
 * and what the program sends there is collected from the master in chunks, under a poll time-out.
 * A separate function opens a tty by its path and asks whether it is in exclusive mode.
 */
#include "Pty.h"
#include "serial/LineSpeeds_posix.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

Pty::Pty() {
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    slavePath = name;
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
}

Pty::~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
}

void Pty::Write(const std::vector<unsigned char>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // The kernel may take only part of the bytes, so each turn goes on from `done`; an empty
        // vector writes nothing.
        ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
        if (n < 0) throw std::runtime_error("write to pty master failed");
        done += static_cast<size_t>(n);
    }
}

void Pty::Write(const std::string& text) {
    Write(std::vector<unsigned char>(text.begin(), text.end()));
}

std::vector<unsigned char> Pty::ReadAll(std::chrono::milliseconds quiet,
                                        std::chrono::milliseconds limit) {
    using clock = std::chrono::steady_clock;
    std::vector<unsigned char> got;
    const auto end = clock::now() + limit;
    while (clock::now() < end) {
        pollfd p{master, POLLIN, 0};
        // The quiet time starts anew with each chunk, while `limit` is checked only between polls,
        // so a call can outlast `limit` by up to one quiet time.
        if (poll(&p, 1, static_cast<int>(quiet.count())) <= 0) break;
        unsigned char buf[4096];
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;
        got.insert(got.end(), buf, buf + n);
    }
    return got;
}

std::vector<unsigned char> Pty::ReadAvailable() {
    return ReadAll(std::chrono::milliseconds(0), std::chrono::milliseconds(1000));
}

int Pty::SlaveBaudRate() const {
    termios t{};
    tcgetattr(master, &t);
    return RateOfSpeed(cfgetospeed(&t));
}

bool TtyExclusive(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno == EBUSY;
    int exclusive = 0;
    const bool asked = ioctl(fd, TIOCGEXCL, &exclusive) == 0;
    close(fd);
    return asked && exclusive != 0;
}
