// A line that behaves like a real one in both directions, between two ptys: every
// byte goes both ways at 10 bits a byte of the speed the program has set on its
// side, the board's side mirrors that speed, and the first byte after a pause in a
// direction may be held by an adapter's latency. For the benchmarks that set a
// program against the line's bound.
#pragma once

#include "serial/LineSpeeds_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <thread>
#include <utility>

// Both directions at the line rate, the first byte after a pause held by `latency`.
class Relay {
    using Clock = std::chrono::steady_clock;

public:
    Relay(int pcMaster, const std::string& boardSlave, std::chrono::microseconds latency, bool holdPc)
        : latency(latency), holdPc(holdPc) {
        pc.from = pcMaster;
        board.to = pcMaster;
        boardFd = open(boardSlave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        pc.to = boardFd;
        board.from = boardFd;
        termios t{};
        tcgetattr(boardFd, &t);
        cfmakeraw(&t);
        tcsetattr(boardFd, TCSANOW, &t);
        thread = std::thread([this] { Carry(); });
    }
    ~Relay() {
        stop = true;
        thread.join();
        close(boardFd);
    }
    long Turns() const { return turns; }
    // Whether the board's side runs at `rate` yet: a board that greeted before the
    // relay took the program's speed over would be heard garbled.
    bool Mirrors(int rate) const { return mirroredRate == rate; }

private:
    struct Direction {
        int from = -1;
        int to = -1;
        std::deque<std::pair<Clock::time_point, std::uint8_t>> queue;  // delivery time, byte
        Clock::time_point lineFree{};
    };

    // The board's side runs at the program's speed, so that the board's own model
    // of the line sees the two ends matched exactly when they are.
    double MirrorSpeed() {
        termios t{};
        tcgetattr(pc.from, &t);
        const speed_t speed = cfgetospeed(&t);
        if (speed != mirrored) {
            termios b{};
            tcgetattr(boardFd, &b);
            cfsetispeed(&b, speed);
            cfsetospeed(&b, speed);
            tcsetattr(boardFd, TCSANOW, &b);
            mirrored = speed;
            mirroredRate = RateOfSpeed(speed);
        }
        return std::max(1.0, static_cast<double>(RateOfSpeed(speed)));
    }

    void Take(Direction& d, double rate, bool held) {
        std::uint8_t buffer[4096];
        const ssize_t n = read(d.from, buffer, sizeof buffer);
        const auto byteTime = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(10.0 / rate));
        const auto now = Clock::now();
        for (ssize_t i = 0; i < n; ++i) {
            const bool afterPause = d.queue.empty() && now >= d.lineFree;
            const auto start = afterPause ? now + (held ? latency : Clock::duration::zero()) : std::max(now, d.lineFree);
            d.lineFree = start + byteTime;
            d.queue.emplace_back(d.lineFree, buffer[i]);
        }
    }

    void Deliver(Direction& d, bool fromPc) {
        const auto now = Clock::now();
        std::uint8_t buffer[4096];
        std::size_t n = 0;
        while (!d.queue.empty() && d.queue.front().first <= now && n < sizeof buffer) {
            buffer[n++] = d.queue.front().second;
            d.queue.pop_front();
        }
        if (n == 0) return;
        if (fromPc && !lastFromPc) ++turns;
        lastFromPc = fromPc;
        for (std::size_t done = 0; done < n;) {
            const ssize_t w = write(d.to, buffer + done, n - done);
            if (w > 0) done += static_cast<std::size_t>(w);
            else if (errno != EAGAIN) return;
        }
    }

    void Carry() {
        while (!stop) {
            const double rate = MirrorSpeed();
            auto next = Clock::now() + std::chrono::milliseconds(5);
            for (const Direction* d : {&pc, &board})
                if (!d->queue.empty()) next = std::min(next, d->queue.front().first);
            const auto wait = std::max(Clock::duration::zero(), next - Clock::now());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
            timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
            pollfd fds[2] = {{pc.from, POLLIN, 0}, {board.from, POLLIN, 0}};
            if (ppoll(fds, 2, &ts, nullptr) > 0) {
                if (fds[0].revents & POLLIN) Take(pc, rate, holdPc);
                if (fds[1].revents & POLLIN) Take(board, rate, true);
            }
            Deliver(pc, true);
            Deliver(board, false);
        }
    }

    std::chrono::microseconds latency;
    bool holdPc;
    Direction pc;
    Direction board;
    int boardFd = -1;
    speed_t mirrored = 0;
    std::atomic<int> mirroredRate{0};
    bool lastFromPc = false;
    std::atomic<long> turns{0};
    std::atomic<bool> stop{false};
    std::thread thread;
};

