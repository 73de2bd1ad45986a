// The port on Windows: synchronous ReadFile and WriteFile on the COM device, paced
// by the driver's time-outs (a one-byte read gives up after 50 x 1 + 50 = 100 ms,
// a write after 50 x 1 + 250 = 300 ms). The line settings live in a DCB that is kept
// while the port is closed, so a rate or a DTR/RTS mode set at any time reaches the
// device at the next Open or SetCommState.
#include "serial/CommPort.h"

#include <windows.h>

#include <cstring>

struct CommPort::Impl {
    bool opened = false;
    COMMTIMEOUTS timeouts{};
    std::string portName = "COM1";
    DCB dcb{};
    HANDLE handle = nullptr;
    DWORD error = 0;
    bool lost = false;
    // Whether DTR and RTS have been set since the open or the last speed change, and
    // what the device said: each EscapeCommFunction on a USB adapter is a control
    // transfer, too slow to repeat for every byte the idle poll takes.
    bool dtrSet = false;
    bool rtsSet = false;
    bool dtrSetOk = false;
    bool rtsSetOk = false;

    bool Fail() {
        error = GetLastError();
        return false;
    }
    // Releases the device after a failed step. CloseHandle must not replace the
    // failing step's error, which the caller reports to the user.
    bool CloseWithError() {
        error = GetLastError();
        CloseHandle(handle);
        handle = nullptr;
        opened = false;
        SetLastError(error);
        return false;
    }
};

namespace {

// Every byte through as it is, and nothing that holds the line: binary mode, no
// parity check, no XON/XOFF, no CTS or DSR flow control, no DSR sensitivity, no
// replacement of bytes with errors, no stripping of nulls, no stop at an error.
void PlainLine(DCB& dcb) {
    dcb.fBinary = 1;
    dcb.fParity = 0;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDsrSensitivity = 0;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fErrorChar = 0;
    dcb.fNull = 0;
    dcb.fAbortOnError = 0;
}

}  // namespace

CommPort::CommPort() : impl(std::make_unique<Impl>()) {
    DCB& dcb = impl->dcb;
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    BuildCommDCBA("1200,n,8,1", &dcb);
    dcb.BaudRate = 1200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    PlainLine(dcb);
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
}

CommPort::~CommPort() { Close(); }

bool CommPort::Open() {
    Impl& p = *impl;
    if (p.opened) return true;
    // The device's record replaces ours, and then what this program chooses goes
    // back in: the speed, the framing, the DTR and RTS modes, and a plain line. The
    // device keeps its last user's flags otherwise; with XON/XOFF left on, for one,
    // the bytes 0x11 and 0x13 never arrive and a received 0x13 holds all output.
    const DWORD baudRate = p.dcb.BaudRate;
    const BYTE byteSize = p.dcb.ByteSize;
    const BYTE parity = p.dcb.Parity;
    const BYTE stopBits = p.dcb.StopBits;
    const DWORD dtrControl = p.dcb.fDtrControl;
    const DWORD rtsControl = p.dcb.fRtsControl;

    HANDLE h = CreateFileA(PortDevice(p.portName).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return p.Fail();
    p.handle = h;
    if (!GetCommState(h, &p.dcb)) return p.CloseWithError();
    p.dcb.BaudRate = baudRate;
    p.dcb.ByteSize = byteSize;
    p.dcb.Parity = parity;
    p.dcb.StopBits = stopBits;
    p.dcb.fDtrControl = dtrControl;
    p.dcb.fRtsControl = rtsControl;
    PlainLine(p.dcb);
    if (!SetCommState(h, &p.dcb)) return p.CloseWithError();
    if (!SetupComm(h, 1024, 1024)) return p.CloseWithError();
    p.timeouts.ReadIntervalTimeout = 50;
    p.timeouts.ReadTotalTimeoutMultiplier = 50;
    p.timeouts.ReadTotalTimeoutConstant = 50;
    p.timeouts.WriteTotalTimeoutMultiplier = 50;
    p.timeouts.WriteTotalTimeoutConstant = 250;
    if (!SetCommTimeouts(h, &p.timeouts)) return p.CloseWithError();
    p.opened = true;
    p.lost = false;
    p.dtrSet = p.rtsSet = false;
    return true;
}

void CommPort::Close() {
    Impl& p = *impl;
    p.lost = false;
    if (!p.opened) return;
    if (CloseHandle(p.handle)) {
        p.handle = nullptr;
        p.opened = false;
    } else {
        p.Fail();
    }
}

bool CommPort::IsOpen() const { return impl->opened; }

void CommPort::SetPortName(const std::string& name) { impl->portName = name; }

const std::string& CommPort::GetPortName() const { return impl->portName; }

bool CommPort::SetBaudRate(int rate) {
    Impl& p = *impl;
    if (!IsPortRate(rate)) {
        p.error = ERROR_INVALID_PARAMETER;
        return false;
    }
    const DWORD old = p.dcb.BaudRate;
    p.dcb.BaudRate = static_cast<DWORD>(rate);
    if (p.opened && !SetCommState(p.handle, &p.dcb)) {
        p.dcb.BaudRate = old;
        return p.Fail();
    }
    // Some adapters drop their modem lines with a new speed: they are set again.
    p.dtrSet = p.rtsSet = false;
    return true;
}

int CommPort::GetBaudRate() const { return static_cast<int>(impl->dcb.BaudRate); }

int CommPort::ReadByte() {
    Impl& p = *impl;
    if (!p.opened) return -1;
    unsigned char byte = 0;
    DWORD got = 0;
    // A time-out is a successful read of no byte; a failed call is a device gone bad.
    if (!ReadFile(p.handle, &byte, 1, &got, nullptr)) {
        p.CloseWithError();
        p.lost = true;
        return -1;
    }
    return got == 1 ? byte : -1;
}

bool CommPort::WriteByte(int value) {
    Impl& p = *impl;
    if (!p.opened) return false;
    const unsigned char byte = static_cast<unsigned char>(value);
    DWORD put = 0;
    if (!WriteFile(p.handle, &byte, 1, &put, nullptr)) {
        p.lost = true;
        return p.CloseWithError();
    }
    // The write time-out is a successful call that wrote nothing.
    if (put != 1) {
        p.error = ERROR_TIMEOUT;
        return false;
    }
    return true;
}

bool CommPort::ReadReady() { return true; }

bool CommPort::Lost() const { return impl->lost; }

int CommPort::Descriptor() const { return -1; }

bool CommPort::PurgeReceive() {
    Impl& p = *impl;
    if (!p.opened) return false;
    return PurgeComm(p.handle, PURGE_RXCLEAR) || p.Fail();
}

bool CommPort::RaiseDtr() {
    Impl& p = *impl;
    if (p.dcb.fDtrControl != DTR_CONTROL_ENABLE) p.dtrSet = false;
    p.dcb.fDtrControl = DTR_CONTROL_ENABLE;
    if (!p.opened) return false;
    if (!p.dtrSet) p.dtrSetOk = EscapeCommFunction(p.handle, SETDTR);
    p.dtrSet = true;
    return p.dtrSetOk;
}

bool CommPort::LowerRts() {
    Impl& p = *impl;
    if (p.dcb.fRtsControl != RTS_CONTROL_DISABLE) p.rtsSet = false;
    p.dcb.fRtsControl = RTS_CONTROL_DISABLE;
    if (!p.opened) return false;
    if (!p.rtsSet) p.rtsSetOk = EscapeCommFunction(p.handle, CLRRTS);
    p.rtsSet = true;
    return p.rtsSetOk;
}

int CommPort::LastErrorCode() const { return static_cast<int>(impl->error); }

std::string CommPort::LastErrorText() const {
    char* text = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                 | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, impl->error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = n ? std::string(text, n) : "Error " + std::to_string(impl->error);
    LocalFree(text);
    while (!result.empty() && (result.back() == '\r' || result.back() == '\n' || result.back() == ' '))
        result.pop_back();
    return result;
}

std::string DefaultPortDevice(const std::string& name) { return name; }
