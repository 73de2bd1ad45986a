// The port on Windows: ReadFile and WriteFile on the COM device, opened for
// overlapped I/O and waited for at once, paced by the driver's time-outs (a one-byte
// read gives up after 50 x 1 + 50 = 100 ms, a write after 50 x 1 + 250 = 300 ms).
// The overlapped handle lets an event loop wait for the next byte without a read
// that holds it: on a silent line ReadReady leaves a one-byte read pending, whose
// event is ReadWaitHandle(); it is set by the byte or by a failing device. That
// read runs without read time-outs, so that a silent line wakes no one: the driver
// takes the time-outs as a read starts, and they are set back to the 100 ms bound
// before the next read that waits for a reply. (WaitCommEvent would serve too on
// Windows, but under Wine it ends at once on a silent line, mask 0, which would
// make the loop spin.) What is queued is taken in one read and handed out byte by
// byte, so that a fast line costs one system call for many bytes. The line
// settings live in a DCB that is kept while the port is closed, so a rate or a
// DTR/RTS mode set at any time reaches the device at the next Open or SetCommState.
#include "serial/CommPort.h"
#include "serial/SystemError_win32.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

struct CommPort::Impl {
    bool opened = false;
    COMMTIMEOUTS timeouts{};
    COMMTIMEOUTS untimed{};  // the same without read time-outs, for the pending read
    bool untimedSet = false;  // whether the device has `untimed` now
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
    // One event for each kind of operation; they live as long as the object, since
    // the wait's event may be in an event loop's hands while the port is closed.
    OVERLAPPED readIo{};
    OVERLAPPED writeIo{};
    OVERLAPPED waitIo{};
    bool waiting = false;  // the one-byte read of a silent line is pending on waitIo
    unsigned char waitByte = 0;
    // What the last read took and ReadByte has not handed out yet.
    unsigned char received[4096];
    DWORD next = 0;
    DWORD end = 0;

    Impl() {
        for (OVERLAPPED* io : {&readIo, &writeIo, &waitIo}) io->hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    ~Impl() {
        for (OVERLAPPED* io : {&readIo, &writeIo, &waitIo}) CloseHandle(io->hEvent);
    }

    bool Fail() {
        error = GetLastError();
        return false;
    }
    // Releases the device after a failed step. CloseHandle must not replace the
    // failing step's error, which the caller reports to the user.
    bool CloseWithError() {
        error = GetLastError();
        Release();
        SetLastError(error);
        return false;
    }
    // The device failed while open: it is closed, and the watch is told.
    void Lose() {
        CloseWithError();
        lost = true;
    }
    // The pending read ends first; the wait's event is set so that a loop waiting
    // on it looks at the port again and finds it closed.
    bool Release() {
        EndWait(true);
        const bool closed = CloseHandle(handle);
        handle = nullptr;
        opened = false;
        waiting = false;
        next = end = 0;
        SetEvent(waitIo.hEvent);
        return closed;
    }
    // The end of an overlapped operation, waited for: true with what it moved, also
    // when its time-out or a cancel ended it (Windows reports a time-out as a
    // success, Wine as an error); false when it failed, with the system's error.
    bool Result(OVERLAPPED& io, DWORD& done) {
        done = 0;
        if (GetOverlappedResult(handle, &io, &done, TRUE)) return true;
        const DWORD code = GetLastError();
        if (code != ERROR_TIMEOUT && code != WAIT_TIMEOUT && code != ERROR_SEM_TIMEOUT &&
            code != ERROR_OPERATION_ABORTED)
            return false;
        done = static_cast<DWORD>(io.InternalHigh);
        return true;
    }
    // Runs one overlapped operation to its end, as a synchronous call would.
    bool Finish(BOOL started, OVERLAPPED& io, DWORD& done) {
        done = 0;
        if (!started && GetLastError() != ERROR_IO_PENDING) return false;
        return Result(io, done);
    }
    // Reads what the driver holds, up to the buffer's size, or else waits for one
    // byte as long as the time-outs say. False when the device failed.
    bool Fill() {
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(handle, &errors, &status)) return false;
        const DWORD want = std::clamp<DWORD>(status.cbInQue, 1, sizeof received);
        next = end = 0;
        if (!SetTimeouts(timeouts)) return false;
        return Finish(ReadFile(handle, received, want, nullptr, &readIo), readIo, end);
    }
    // The read time-outs of the next read: the bound, or none for the pending read.
    bool SetTimeouts(const COMMTIMEOUTS& wanted) {
        const bool toUntimed = &wanted == &untimed;
        if (untimedSet == toUntimed) return true;
        if (!SetCommTimeouts(handle, const_cast<COMMTIMEOUTS*>(&wanted))) return false;
        untimedSet = toUntimed;
        return true;
    }
    // Ends the pending one-byte read, if there is one, and keeps its byte. False
    // when the device failed. `cancel`: end it now rather than at its byte or time-out.
    bool EndWait(bool cancel) {
        if (!waiting) return true;
        if (cancel) CancelIoEx(handle, &waitIo);
        waiting = false;
        DWORD got = 0;
        if (!Result(waitIo, got)) return false;
        if (got == 1) {
            received[0] = waitByte;
            next = 0;
            end = 1;
        }
        return true;
    }
    // Whether a byte is there to read, with a read of the next one pending when
    // none is; false with `failed` set when the device failed.
    bool Queued(bool& failed) {
        failed = false;
        if (waiting) {
            if (WaitForSingleObject(waitIo.hEvent, 0) != WAIT_OBJECT_0) return false;
            if (!EndWait(false)) return !(failed = true);
            if (next < end) return true;
        }
        // Also the check that notices a device gone: a hung-up line reads as no
        // byte at once, but this fails.
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(handle, &errors, &status)) return !(failed = true);
        if (status.cbInQue > 0) return true;
        if (!SetTimeouts(untimed)) return !(failed = true);
        if (!ReadFile(handle, &waitByte, 1, nullptr, &waitIo) && GetLastError() != ERROR_IO_PENDING)
            return !(failed = true);
        waiting = true;
        // A read that ended at once has its result now.
        if (WaitForSingleObject(waitIo.hEvent, 0) != WAIT_OBJECT_0) return false;
        if (!EndWait(false)) return !(failed = true);
        return next < end;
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
                           OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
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
    // All read fields zero: a read waits for its byte however long that takes.
    p.untimed = p.timeouts;
    p.untimed.ReadIntervalTimeout = 0;
    p.untimed.ReadTotalTimeoutMultiplier = 0;
    p.untimed.ReadTotalTimeoutConstant = 0;
    p.untimedSet = false;
    p.opened = true;
    p.lost = false;
    p.dtrSet = p.rtsSet = false;
    return true;
}

void CommPort::Close() {
    Impl& p = *impl;
    p.lost = false;
    if (!p.opened) return;
    if (!p.Release()) p.Fail();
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
    // A time-out is a successful read of no byte; a failed call is a device gone bad.
    if (!p.EndWait(true) || (p.next == p.end && !p.Fill())) {
        p.Lose();
        return -1;
    }
    return p.next < p.end ? p.received[p.next++] : -1;
}

bool CommPort::WriteByte(int value) {
    Impl& p = *impl;
    if (!p.opened) return false;
    const unsigned char byte = static_cast<unsigned char>(value);
    DWORD put = 0;
    if (!p.Finish(WriteFile(p.handle, &byte, 1, nullptr, &p.writeIo), p.writeIo, put)) {
        p.Lose();
        return false;
    }
    // The write time-out is a successful call that wrote nothing.
    if (put != 1) {
        p.error = ERROR_TIMEOUT;
        return false;
    }
    return true;
}

bool CommPort::ReadReady() {
    Impl& p = *impl;
    if (!p.opened || p.next < p.end) return true;
    bool failed = false;
    const bool queued = p.Queued(failed);
    // A device that is gone fails here first: a hung-up line still reads as no
    // byte at once, which would make the caller spin.
    if (failed) p.Lose();
    return queued || failed;
}

bool CommPort::Lost() const { return impl->lost; }

int CommPort::Descriptor() const { return -1; }

std::intptr_t CommPort::ReadWaitHandle() const {
    return impl->opened ? reinterpret_cast<std::intptr_t>(impl->waitIo.hEvent) : -1;
}

std::intptr_t CommPort::DeviceHandle() const {
    return impl->opened ? reinterpret_cast<std::intptr_t>(impl->handle) : -1;
}

bool CommPort::PurgeReceive() {
    Impl& p = *impl;
    if (!p.opened) return false;
    if (!p.EndWait(true)) {
        p.Lose();
        return false;
    }
    p.next = p.end = 0;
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

std::string CommPort::LastErrorText() const { return SystemErrorText(impl->error); }

std::string SystemErrorText(unsigned long code) {
    char* text = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                       | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = n ? std::string(text, n) : "Error " + std::to_string(code);
    LocalFree(text);
    while (!result.empty() && (result.back() == '\r' || result.back() == '\n' || result.back() == ' '))
        result.pop_back();
    return result;
}

std::string DefaultPortDevice(const std::string& name) { return name; }
