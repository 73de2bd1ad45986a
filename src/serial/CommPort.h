// The serial port to the target: one device, byte by byte, with fixed time-outs.
//
// Every operation reports success as a boolean and never throws or shows anything;
// the callers decide what the user is told. Both system forms keep one contract:
//   Open       sets the line to 8 data bits, no parity, one stop bit, at the rate
//              last set, with no flow control of any kind and no byte replaced or
//              dropped, whatever the device's last user left it with.
//   ReadByte   waits at most 100 ms for one byte; 0..255, or -1 when none came,
//              the port is closed, or the device failed.
//   WriteByte  gives up after 300 ms when the line cannot take the byte and
//              returns false then: a byte that was not sent is never reported sent.
// A device that vanishes or fails while open (hang-up, a failed read or write)
// closes the port, so the callers see a closed port rather than a failure on every
// call, and a later Open can take the device again once it is back; the system's
// text for the failure stays in LastErrorText.
// The modem lines are best effort: a device without them (a pty) refuses the
// change, and that refusal leaves the saved error of the last open or transfer.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class CommPort {
public:
    CommPort();
    ~CommPort();
    CommPort(const CommPort&) = delete;
    CommPort& operator=(const CommPort&) = delete;

    bool Open();
    void Close();
    bool IsOpen() const;

    // Takes effect at the next Open.
    void SetPortName(const std::string& name);
    const std::string& GetPortName() const;

    // Stored while closed and applied by the next Open; applied at once while open.
    // Only the eight rates 1200..115200 are accepted.
    bool SetBaudRate(int rate);
    int GetBaudRate() const;

    int ReadByte();
    // Whether ReadByte would return at once: a byte is there, or a failure of the
    // device it would notice. For an event loop that waits on ReadWaitHandle()
    // between two reads.
    bool ReadReady();
    // The device's descriptor while open on POSIX; -1 when closed and on Windows.
    int Descriptor() const;
    // What an event loop waits on after ReadReady said no: the descriptor on POSIX;
    // on Windows an event that the next byte sets (ReadReady arms it, and a failing
    // device sets it too). -1 while closed.
    std::intptr_t ReadWaitHandle() const;
    // The device itself while open, for a system call that this class does not make
    // (a reset pulse): the descriptor on POSIX, the HANDLE on Windows; -1 closed.
    std::intptr_t DeviceHandle() const;
    bool WriteByte(int value);
    bool PurgeReceive();
    bool RaiseDtr();
    bool LowerRts();

    // The system's text for the last failure of Open, SetBaudRate or a transfer,
    // and its code (errno, or GetLastError on Windows).
    std::string LastErrorText() const;
    int LastErrorCode() const;
    // The port closed itself because the device failed or went away, and has been
    // neither closed nor opened since.
    bool Lost() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// "COM1".."COM8" are the port names everywhere. On POSIX each names a device:
// /dev/ttyS(n-1) unless the map (from the settings file's [Ports]) says otherwise.
// Names that are not COMn are taken as device paths.
void SetPortDevices(std::map<std::string, std::string> devices);
// The map as it stands, names in capitals: what the settings file keeps.
std::map<std::string, std::string> PortDeviceMap();
std::string PortDevice(const std::string& name);
// The device of a name that the map leaves out: /dev/ttyS(n-1) for COMn on POSIX,
// the name itself on Windows.
std::string DefaultPortDevice(const std::string& name);

// The names of the ports and the line rates the port takes: the tables that the
// settings dialog lists and the stored indexes point into.
inline constexpr std::array<const char*, 8> PortNames = {"COM1", "COM2", "COM3", "COM4",
                                                         "COM5", "COM6", "COM7", "COM8"};
inline constexpr std::array<int, 8> PortRates = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
bool IsPortRate(int rate);

extern CommPort TargetPort;
