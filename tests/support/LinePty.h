// A pty that can be hung up, as a USB adapter that is pulled out: closing the master
// and every slave descriptor ends the line for whoever has it open. Unlike Pty, it
// keeps nothing open once HangUp has run.
#pragma once

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class LinePty {
public:
    LinePty() {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) std::abort();
        path = name;
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
    }
    ~LinePty() { HangUp(); }
    LinePty(const LinePty&) = delete;
    LinePty& operator=(const LinePty&) = delete;

    void HangUp() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
        slave = master = -1;
    }
    // The speed that the program set on the line, as seen from the master.
    speed_t Speed() const {
        termios t{};
        tcgetattr(master, &t);
        return cfgetospeed(&t);
    }

    int master = -1;
    int slave = -1;
    std::string path;
};

// Points the symbolic link `link` at `target` in one step, as a device name that
// comes back on another pty does.
inline void PointLink(const std::string& link, const std::string& target) {
    namespace fs = std::filesystem;
    const std::string next = link + ".next";
    fs::remove(next);
    fs::create_symlink(target, next);
    fs::rename(next, link);
}
