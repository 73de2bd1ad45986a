// On Windows the port names are the devices: the dialog lists the names alone.
#include "serial/PortDevices.h"

#include "serial/SystemError_win32.h"

#include <windows.h>

const char* const SystemErrorHeading = " Windows error:";

bool PortNamesHaveDevices() { return false; }

std::vector<SerialDevice> ListSerialDevices(const DeviceFolders&) { return {}; }

bool DevicePresent(const std::string&) { return false; }

std::string DescribeDevice(const std::string&, const DeviceFolders&) { return {}; }

// The port name is the device; the common failures in plain words, any other in
// the system's own.
std::string OpenFailureReason(const std::string& device, int error) {
    switch (error) {
    case 0: return {};
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return device + " is not there: is the adapter plugged in?";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return device + " is held by another program.";
    default:
        return device + ": " + SystemErrorText(static_cast<unsigned long>(error));
    }
}
