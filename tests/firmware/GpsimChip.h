// Our bootloader in a PIC18 that gpsim simulates, on a pty, for a test or a
// benchmark: quorvel-gpsim runs in its own process group with its link in a folder
// of the caller's, and the program's own port opens the link.
//
// Opening the link resets the chip, which then greets at 1200 baud. gpsim's log
// (its own messages and the bridge's) goes to a file beside the link, shown when a
// check fails.
#pragma once

#include "core/bootloader/BootLink.h"
#include "core/bootloader/Processor.h"
#include "core/bootloader/Wire.h"
#include "serial/CommPort.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gpsimtest {

using Bytes = std::vector<unsigned char>;

// The script the build made, or empty when gpsim, gpsim-dev, glib or srecord
// were missing then.
std::string Script();
// Why the gpsim tests cannot run here, or empty when they can.
std::string MissingReason();

class GpsimChip {
public:
    // Starts the chip; `folder` holds the link and the log.
    explicit GpsimChip(const std::string& folder, const std::string& processor = "p18f4520");
    ~GpsimChip();
    GpsimChip(const GpsimChip&) = delete;
    GpsimChip& operator=(const GpsimChip&) = delete;

    // Waits (up to about 20 s) until the link is there.
    bool Ready();
    const std::string& Link() const { return link; }
    // The device ID word that gpsim gives the simulated part, as the bridge
    // reports it when it loads; -1 before that.
    int DeviceId() const;
    std::string Log() const;
    // A signal to quorvel-gpsim alone, not to its group.
    void SignalLauncher(int signal) const;
    // Whether quorvel-gpsim has ended within about `seconds`.
    bool EndsWithin(double seconds);

private:
    std::string link;
    std::string logFile;
    int pid = -1;
};

// The program's port on the chip's link, with the exchanges the tests need
// byte for byte.
class ChipLine {
public:
    explicit ChipLine(const GpsimChip& chip);

    bool Opened() const { return opened; }
    // The next `count` bytes, each within a generous wait; fewer when the line
    // falls silent for longer.
    Bytes Read(std::size_t count, int silentReads = 30);
    void Write(const Bytes& bytes);
    // The greeting, ESC and 'q': the bootloader waits for commands afterwards.
    bool Enter();
    // ESC, the prompt, then the frame and its data; then `replyCount` reply
    // bytes. Empty when the prompt did not come.
    Bytes Command(int letter, int value, int last, const Bytes& data, std::size_t replyCount);
    // 'B' with the divisor of `rate`, then the port to that rate, with the pause
    // the programming run makes; true when 'B' and 'b' came.
    bool SwitchTo(int rate);

    CommPort port;

private:
    bool opened = false;
};

// A folder of its own under the system's temporary folder, removed at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::string& Path() const { return path; }

private:
    std::string path;
};

// gpsim's names of the parts that the gpsim tests run, one of each family of
// the bootloader ("p18f4520", ...).
std::vector<std::string> FamilyParts();
// The part's name in the bootloader's file names: "18f4520" for "p18f4520".
std::string PartOf(const std::string& processor);
// The processor list's name ("PIC18F4520") and layout for a device ID word;
// an empty name when the list has no line for it.
std::string LayoutOf(int deviceId, TProcessorLayout& layout);
// The checked-in HEX file of the bootloader for a part ("18f4520").
std::string CheckedInHex(const std::string& part);
// The application template as the build made it for a part, or empty when
// gputils were missing then.
std::string TemplateHex(const std::string& part);
// The bytes of program memory 0..size-1 that a HEX file gives, 0xFF where it has
// none.
Bytes ProgramBytes(const std::string& hexFile, std::size_t size);

}  // namespace gpsimtest
