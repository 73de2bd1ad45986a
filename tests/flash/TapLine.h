// A line with a tap: two ptys and a relay between them that records every byte
// the program sends. The program opens ProgramPath(); the simulated board runs on
// BoardFd(). The relay copies bytes both ways and keeps the board's side at the
// speed the program set on its side before it passes a byte on, so that the
// board's line truth sees the program's speed as on a direct line. A board that
// sends first (its greeting) would not wait for the relay's next look: call
// FollowSpeed() once the program has set its speed and before the board starts.
#pragma once

#include "support/Pty.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace flashtest {

class TapLine {
public:
    TapLine() {
        boardSide = open(far.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (boardSide < 0) throw std::runtime_error("cannot open the board's side of the tap");
        if (pipe(wake) != 0) throw std::runtime_error("pipe failed");
        relay = std::thread([this] { Run(); });
    }
    ~TapLine() {
        stop = true;
        [[maybe_unused]] const auto n = write(wake[1], "x", 1);
        relay.join();
        close(wake[0]);
        close(wake[1]);
        close(boardSide);
    }
    TapLine(const TapLine&) = delete;
    TapLine& operator=(const TapLine&) = delete;

    const std::string& ProgramPath() const { return near.SlavePath(); }
    int BoardFd() const { return far.Master(); }

    std::vector<unsigned char> Sent() {
        std::lock_guard lock(mutex);
        return sent;
    }

    // The speed of the program's side, as its master sees it, onto the board's side
    // now; the relay does the same before every byte and every few ms.
    void FollowSpeed() {
        std::lock_guard lock(speedMutex);
        termios program{};
        if (tcgetattr(near.Master(), &program) != 0) return;
        const speed_t speed = cfgetospeed(&program);
        if (speed == followed) return;
        termios board{};
        tcgetattr(boardSide, &board);
        cfmakeraw(&board);
        cfsetispeed(&board, speed);
        cfsetospeed(&board, speed);
        tcsetattr(boardSide, TCSANOW, &board);
        followed = speed;
    }

private:
    static void Pass(int from, int to, std::vector<unsigned char>* copy, std::mutex& mutex) {
        unsigned char buffer[4096];
        const ssize_t n = read(from, buffer, sizeof buffer);
        if (n <= 0) return;
        if (copy) {
            std::lock_guard lock(mutex);
            copy->insert(copy->end(), buffer, buffer + n);
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t put = write(to, buffer + done, static_cast<std::size_t>(n - done));
            if (put <= 0) return;
            done += put;
        }
    }

    void Run() {
        FollowSpeed();
        while (!stop) {
            pollfd fds[3] = {{near.Master(), POLLIN, 0}, {boardSide, POLLIN, 0}, {wake[0], POLLIN, 0}};
            // A change of speed comes with no byte: look at least every few ms.
            if (poll(fds, 3, 5) < 0) continue;
            FollowSpeed();
            if (fds[0].revents & POLLIN) Pass(near.Master(), boardSide, &sent, mutex);
            if (fds[1].revents & POLLIN) Pass(boardSide, near.Master(), nullptr, mutex);
        }
    }

    Pty near;
    Pty far;
    int boardSide = -1;
    int wake[2] = {-1, -1};
    speed_t followed = B0;
    std::atomic<bool> stop{false};
    std::mutex speedMutex;
    std::mutex mutex;
    std::vector<unsigned char> sent;
    std::thread relay;
};

}  // namespace flashtest
