// The program's end of the line in the board tests: the pty slave, opened and set
// up as a serial port is (raw 8N1 at a chosen speed).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline Bytes B(const std::string& text) { return Bytes(text.begin(), text.end()); }

class Peer {
public:
    Peer(const std::string& path, speed_t speed) {
        fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) throw std::runtime_error("cannot open " + path);
        SetSpeed(speed);
    }
    ~Peer() { close(fd); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    void SetSpeed(speed_t speed) {
        termios t{};
        tcgetattr(fd, &t);
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        cfsetspeed(&t, speed);
        tcsetattr(fd, TCSANOW, &t);
    }

    void Write(const Bytes& bytes) {
        for (auto b : bytes)
            if (write(fd, &b, 1) != 1) throw std::runtime_error("write to pty slave failed");
    }

    // Exactly `count` bytes, or fewer when the line stays quiet for `quiet`.
    Bytes Read(std::size_t count, std::chrono::milliseconds quiet = std::chrono::milliseconds(2000)) {
        Bytes got;
        while (got.size() < count) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(quiet.count())) <= 0 || !(p.revents & POLLIN)) break;
            std::uint8_t buffer[4096];
            const ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - got.size()));
            if (n <= 0) break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

    // Everything until the line has been quiet for `quiet`.
    Bytes ReadQuiet(std::chrono::milliseconds quiet = std::chrono::milliseconds(300)) {
        return Read(static_cast<std::size_t>(-1) / 2, quiet);
    }

    int Fd() const { return fd; }

private:
    int fd = -1;
};
