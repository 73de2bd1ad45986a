#include "serial/ModemPulse.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

bool PulseModemLine(CommPort& port, ModemLine line, int ms, std::string& error) {
    const int fd = port.Descriptor();
    if (fd < 0) {
        error = "the port is not open";
        return false;
    }
    const int bit = line == ModemLine::Dtr ? TIOCM_DTR : TIOCM_RTS;
    // DTR rests on and RTS off: the pulse is the other state.
    const unsigned long away = line == ModemLine::Dtr ? TIOCMBIC : TIOCMBIS;
    const unsigned long back = line == ModemLine::Dtr ? TIOCMBIS : TIOCMBIC;
    if (ioctl(fd, away, &bit) != 0) {
        error = std::strerror(errno);
        return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    if (ioctl(fd, back, &bit) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}
