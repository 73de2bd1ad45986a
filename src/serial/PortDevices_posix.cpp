// The devices of this machine on Linux and macOS, read from the device folder and,
// for the ttyS nodes that exist whether or not a UART is there, from the kernel's
// tty class folder.
#include "serial/PortDevices.h"
#include "serial/PortHolders.h"
#include <cstring>
#include <cerrno>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

const char* const SystemErrorHeading = " System error:";

bool PortNamesHaveDevices() { return true; }

namespace {

// The families of tty that are serial lines, in the order the list shows them.
constexpr const char* TtyFamilies[] = {"ttyUSB", "ttyACM", "ttyS", "cu."};

// "ttyUSB2" before "ttyUSB10": runs of digits compare by their value.
bool NaturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            const std::string da = a.substr(i, ei - i), db = b.substr(j, ej - j);
            const std::size_t za = da.find_first_not_of('0'), zb = db.find_first_not_of('0');
            const std::string va = za == std::string::npos ? "" : da.substr(za);
            const std::string vb = zb == std::string::npos ? "" : db.substr(zb);
            if (va.size() != vb.size()) return va.size() < vb.size();
            if (va != vb) return va < vb;
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

std::vector<std::string> SortedNames(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end(), NaturalLess);
    return names;
}

// A ttyS node stands for hardware when the kernel knows the UART's type (0 means
// none answered at that address). Other ttys appear only with their hardware.
bool HasHardware(const std::string& name, const DeviceFolders& where) {
    if (name.rfind("ttyS", 0) != 0) return true;
    const fs::path tty = fs::path(where.sysTty) / name;
    std::error_code ec;
    if (!fs::exists(tty / "device", ec)) return false;
    std::ifstream type(tty / "type");
    int value = 0;
    return !(type >> value) || value != 0;
}

struct ById {
    std::string name;    // the readable name, as the link is called
    std::string target;  // the device it leads to, canonical
};

std::vector<ById> ByIdLinks(const DeviceFolders& where) {
    std::vector<ById> links;
    const fs::path folder = fs::path(where.dev) / "serial" / "by-id";
    for (const std::string& name : SortedNames(folder)) {
        std::error_code ec;
        const fs::path target = fs::canonical(folder / name, ec);
        if (!ec) links.push_back({name, target.string()});
    }
    return links;
}

// The by-id name of a device, when one leads to it.
std::string ByIdNameOf(const fs::path& device, const std::vector<ById>& links) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(device, ec);
    if (ec) return {};
    for (const ById& link : links)
        if (link.target == canonical.string()) return link.name;
    return {};
}

}  // namespace

std::vector<SerialDevice> ListSerialDevices(const DeviceFolders& where) {
    std::vector<SerialDevice> devices;
    const std::vector<ById> links = ByIdLinks(where);
    const fs::path byId = fs::path(where.dev) / "serial" / "by-id";
    for (const ById& link : links) devices.push_back({(byId / link.name).string(), link.target});

    const std::vector<std::string> names = SortedNames(where.dev);
    for (const char* family : TtyFamilies) {
        for (const std::string& name : names) {
            if (name.rfind(family, 0) != 0 || name.size() == std::string(family).size()) continue;
            // The family's number follows its name: ttyS0 is one, ttySAC0 is not.
            if (std::string(family) != "cu." &&
                !std::isdigit(static_cast<unsigned char>(name[std::string(family).size()])))
                continue;
            if (!HasHardware(name, where)) continue;
            const fs::path path = fs::path(where.dev) / name;
            devices.push_back({path.string(), ByIdNameOf(path, links)});
        }
    }
    return devices;
}

bool DevicePresent(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec);
}

std::string DescribeDevice(const std::string& path, const DeviceFolders& where) {
    std::error_code ec;
    if (!DevicePresent(path)) return "Not present";
    if (fs::is_symlink(path, ec)) {
        const fs::path target = fs::canonical(path, ec);
        if (!ec) return "Present: " + target.string();
    }
    const std::string name = ByIdNameOf(path, ByIdLinks(where));
    return name.empty() ? "Present" : "Present: " + name;
}

std::string OpenFailureReason(const std::string& device, int error) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return device + " is not there: is the adapter plugged in?";
    case EACCES:
    case EPERM:
        return device + " may not be opened by you: add your user to the dialout group "
                        "(sudo usermod -aG dialout $USER) and log in again.";
    case EBUSY: {
        const auto hold = HoldOf(device);
        if (!hold) return device + " is held by another program.";
        if (hold->lockFile.empty()) return device + " is held by another program: " + HolderText(*hold->holder) + ".";
        if (hold->holder) return device + " is locked by " + HolderText(*hold->holder) + " in " + hold->lockFile + ".";
        return device + " is locked by " + hold->lockFile +
               ", a lock file that cannot be read: remove it if no other program uses the port.";
    }
    default:
        return device + ": " + std::strerror(error);
    }
}
