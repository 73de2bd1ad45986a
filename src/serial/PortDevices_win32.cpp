// On Windows the port names are the devices: the dialog lists the names alone.
#include "serial/PortDevices.h"

const char* const SystemErrorHeading = " Windows error:";

bool PortNamesHaveDevices() { return false; }

std::vector<SerialDevice> ListSerialDevices(const DeviceFolders&) { return {}; }

bool DevicePresent(const std::string&) { return false; }

std::string DescribeDevice(const std::string&, const DeviceFolders&) { return {}; }

std::string OpenFailureReason(const std::string&, int) { return {}; }
