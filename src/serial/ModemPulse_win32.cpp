#include "serial/ModemPulse.h"

#include "serial/SystemError_win32.h"

#include <windows.h>

#include <chrono>
#include <thread>

bool PulseModemLine(CommPort& port, ModemLine line, int ms, std::string& error) {
    const std::intptr_t device = port.DeviceHandle();
    if (device == -1) {
        error = "the port is not open";
        return false;
    }
    HANDLE handle = reinterpret_cast<HANDLE>(device);
    // DTR rests on and RTS off: the pulse is the other state.
    const DWORD away = line == ModemLine::Dtr ? CLRDTR : SETRTS;
    const DWORD back = line == ModemLine::Dtr ? SETDTR : CLRRTS;
    auto failed = [&] {
        error = SystemErrorText(GetLastError());
        return false;
    };
    if (!EscapeCommFunction(handle, away)) return failed();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    if (!EscapeCommFunction(handle, back)) return failed();
    return true;
}
