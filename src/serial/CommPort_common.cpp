// What both system forms of the port share: the one port object, the names of the
// ports and the line rates.
#include "serial/CommPort.h"
#include "serial/PortDevices.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>

CommPort TargetPort;

namespace {

std::map<std::string, std::string>& Devices() {
    static std::map<std::string, std::string> devices;
    return devices;
}

// The map is read by jobs on several ports at once (quorvel-flash --port A --port B),
// each of which also reads the settings file's [Ports] into it.
std::mutex& DevicesLock() {
    static std::mutex lock;
    return lock;
}

// The settings file compares key names without regard to case, so "com2" in [Ports]
// must name the same port as "COM2".
std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

void SetPortDevices(std::map<std::string, std::string> devices) {
    const std::lock_guard lock(DevicesLock());
    Devices().clear();
    for (auto& [name, device] : devices)
        if (!device.empty()) Devices()[Upper(name)] = std::move(device);
}

std::map<std::string, std::string> PortDeviceMap() {
    const std::lock_guard lock(DevicesLock());
    return Devices();
}

std::string PortDevice(const std::string& name) {
    const std::lock_guard lock(DevicesLock());
    auto it = Devices().find(Upper(name));
    return it != Devices().end() ? it->second : DefaultPortDevice(name);
}

bool IsPortRate(int rate) {
    return std::find(PortRates.begin(), PortRates.end(), rate) != PortRates.end();
}

std::string CantOpenText(const std::string& portName) { return CantOpenText(portName, TargetPort.LastErrorCode()); }

std::string CantOpenText(const std::string& portName, int errorCode) {
    const std::string reason = OpenFailureReason(PortDevice(portName), errorCode);
    return "Can't open " + portName + (reason.empty() ? "" : "\n" + reason);
}
