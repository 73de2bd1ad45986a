// The serial devices of this machine, for the settings dialog's choice of the device
// that a port name stands for.
//
// On POSIX a port name ("COM2") stands for a device path (serial/CommPort.h). The
// list offers what is present: first the stable names under serial/by-id, which say
// what the adapter is and survive a replugging that gives it another ttyUSB number,
// then the ttyUSB, ttyACM and ttyS devices (and macOS's cu. devices) that have
// hardware behind them. A ttyS node exists for every UART the kernel could drive;
// only those whose port type is known have one. On Windows the port names are the
// devices themselves and there is nothing to list.
#pragma once

#include <string>
#include <vector>

struct SerialDevice {
    std::string path;
    // A few readable words: what a by-id name points to, or the by-id name of a
    // tty; empty when there is nothing to add to the path.
    std::string description;
};

// Where the devices are looked for; tests point these at folders of their own.
struct DeviceFolders {
    std::string dev = "/dev";
    std::string sysTty = "/sys/class/tty";  // the kernel's view: one folder per tty
};

std::vector<SerialDevice> ListSerialDevices(const DeviceFolders& where = {});

bool DevicePresent(const std::string& path);

// What the dialog says of a chosen or typed path: "Not present", "Present", or
// "Present: " and the device a link leads to, or a tty's by-id name.
std::string DescribeDevice(const std::string& path, const DeviceFolders& where = {});

// Whether port names stand for devices that the user may choose (POSIX), or are
// the devices themselves (Windows).
bool PortNamesHaveDevices();

// Why a port did not open, in plain words for the lines after "Can't open COMn":
// the device, and for a missing device, a lack of permission or another holder what
// that means and what helps (with the holding program where the system tells, and
// the lock file when that is what holds the port; on Windows, where the port names
// are the devices, a missing port and one held, else the system's own text).
// Empty when no failure is known.
std::string OpenFailureReason(const std::string& device, int error);

// "Can't open " and the name, then the reason of TargetPort's last failure on a
// line of its own where there is one.
std::string CantOpenText(const std::string& portName);
// The same for another port object's failure, `errorCode` its LastErrorCode().
std::string CantOpenText(const std::string& portName, int errorCode);

// The heading of the system's error text in the settings dialog's message.
extern const char* const SystemErrorHeading;
