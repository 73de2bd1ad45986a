/*
 * Spawns the simulator script as a child process and talks to the simulated bootloader over a
 * serial port. Control runs from the constructor to Ready, which polls for the link and for a
 * device ID in the log; ChipLine then opens the link, and Enter has to consume the greeting before
 * Command or SwitchTo make sense. The methods of GpsimChip share pid, which is above 0 only while
 * a started child has not been reaped. The free functions turn build-time definitions and files
 * into part names, layouts and expected memory contents.
 */
#include "firmware/GpsimChip.h"

#include "core/bootloader/Protocol.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace gpsimtest {

using namespace std::chrono_literals;

std::string Script() { return QUORVEL_GPSIM_SCRIPT; }

std::string MissingReason() {
    if (Script().empty())
        return "the gpsim bridge was not built: it needs the Debian packages gpsim, gpsim-dev, "
               "libglib2.0-dev and srecord when the build is configured (see scripts/setup-deps)";
    if (access(Script().c_str(), X_OK) != 0) return "no quorvel-gpsim at " + Script();
    return "";
}

GpsimChip::GpsimChip(const std::string& folder, const std::string& processor)
    : link(folder + "/chip"), logFile(folder + "/gpsim.log") {
    const std::string script = Script();
    std::vector<std::string> args{"/bin/sh", script, "--link", link, "--processor", processor};
    std::vector<char*> argv;
    // The pointers refer into the strings of args, so args must stay unchanged until the spawn;
    // the null pointer ends the list.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must follow the opening of stdout: stderr then shares its file offset, so neither stream
    // overwrites the other in the log.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so that gpsim ends with the script however the test ends.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's pid its group ID too, which lets the destructor signal the whole
    // group with -pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t child = -1;
    // After a failed spawn pid stays -1, so Ready returns false and the destructor does nothing.
    if (posix_spawn(&child, "/bin/sh", &actions, &attributes, argv.data(), environ) == 0) pid = child;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
}

GpsimChip::~GpsimChip() {
    if (pid <= 0) return;
    // SIGTERM comes first, with up to 200 polls of 10 ms, about 2 s, to end; after that SIGKILL
    // and a blocking wait reap the child.
    kill(-pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    if (pid > 0) {
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    unlink(link.c_str());
}

bool GpsimChip::Ready() {
    for (int i = 0; i < 2000 && pid > 0; ++i) {
        struct stat s {};
        // The link alone is not enough, since callers use DeviceId straight after Ready.
        if (stat(link.c_str(), &s) == 0 && DeviceId() >= 0) return true;
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            // Once reaped, the number may go to another process, so it is cleared and never
            // signalled again.
            pid = -1;
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

void GpsimChip::SignalLauncher(int signal) const {
    if (pid > 0) kill(pid, signal);
}

bool GpsimChip::EndsWithin(double seconds) {
    // For 0.5 seconds this polls 50 times; a child reaped earlier or never started counts as ended
    // at once.
    for (int i = 0; i < seconds * 100 && pid > 0; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) pid = -1;
        else std::this_thread::sleep_for(10ms);
    }
    return pid <= 0;
}

std::string GpsimChip::Log() const {
    std::ifstream in(logFile);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int GpsimChip::DeviceId() const {
    const std::string log = Log();
    const std::string mark = "device ID 0x";
    const auto at = log.find(mark);
    if (at == std::string::npos) return -1;
    // Four hex digits follow the mark: "device ID 0x1080" gives 4224.
    return std::stoi(log.substr(at + mark.size(), 4), nullptr, 16);
}

ChipLine::ChipLine(const GpsimChip& chip) {
    port.SetPortName(chip.Link());
    port.SetBaudRate(1200);
    opened = port.Open();
}

Bytes ChipLine::Read(std::size_t count, int silentReads) {
    Bytes got;
    // The silent reads add up over the whole call; a byte that arrives does not set the count
    // back.
    for (int silent = 0; got.size() < count && silent < silentReads;) {
        const int b = port.ReadByte();
        if (b < 0) {
            ++silent;
            continue;
        }
        got.push_back(static_cast<unsigned char>(b));
    }
    return got;
}

void ChipLine::Write(const Bytes& bytes) {
    for (unsigned char b : bytes) port.WriteByte(b);
}

bool ChipLine::Enter() {
    if (!opened || Read(3) != Bytes{'O', 'k', '\n'}) return false;
    port.WriteByte(Wire::Esc);
    return Read(1) == Bytes{Wire::GreetingAnswered};
}

Bytes ChipLine::Command(int letter, int value, int last, const Bytes& data, std::size_t replyCount) {
    port.WriteByte(Wire::Esc);
    if (Read(1) != Bytes{Wire::Prompt}) return {};
    // The value goes high byte first: 'T', 0x0840, 64 is sent as 'T', 08, 40, 40.
    Write({static_cast<unsigned char>(letter), static_cast<unsigned char>(value >> 8),
           static_cast<unsigned char>(value), static_cast<unsigned char>(last)});
    Write(data);
    return Read(replyCount);
}

bool ChipLine::SwitchTo(int rate) {
    if (Command(Wire::SetSpeed, SpeedDivisor(rate), 0, {}, 2) != Bytes{'B', 'b'}) return false;
    // Both reply bytes are read at the old rate before the port changes; on failure the port keeps
    // its rate.
    port.SetBaudRate(rate);
    DelayMs(100);
    return true;
}

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-gpsim-XXXXXX").string();
    // mkdtemp replaces the X's in place; on failure path stays empty and the destructor removes
    // nothing.
    if (mkdtemp(pattern.data())) path = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

std::vector<std::string> FamilyParts() {
    std::vector<std::string> parts;
    std::istringstream list(QUORVEL_GPSIM_PARTS);
    for (std::string part; std::getline(list, part, ',');) parts.push_back(part);
    return parts;
}

std::string PartOf(const std::string& processor) { return processor.substr(1); }

std::string LayoutOf(int deviceId, TProcessorLayout& layout) {
    std::vector<std::string> lines;
    if (!LoadProcessorList(QUORVEL_SOURCE_DIR "/data/proc.txt", lines)) return "";
    const int index = FindProcessorLine(lines, deviceId);
    // An empty name covers both an unreadable list and an unknown ID.
    return index < 0 ? "" : ApplyProcessorLine(lines[static_cast<std::size_t>(index)], layout);
}

std::string TemplateHex(const std::string& part) {
    const std::string folder = QUORVEL_APP_TEMPLATE_BUILT;
    return folder.empty() ? "" : folder + "/app-" + part + ".hex";
}

std::string CheckedInHex(const std::string& part) {
    return std::string(QUORVEL_SOURCE_DIR) + "/firmware/bootloader/hex/bootloader-" + part + ".hex";
}

Bytes ProgramBytes(const std::string& hexFile, std::size_t size) {
    Bytes memory(size, 0xFF);
    std::ifstream in(hexFile);
    std::uint32_t upper = 0;
    for (std::string line; std::getline(in, line);) {
        // 11 characters are the shortest record: the colon, four header bytes and the checksum,
        // two digits each. The checksum is not verified.
        if (line.size() < 11 || line[0] != ':') continue;
        const auto byteAt = [&](std::size_t i) { return std::stoul(line.substr(1 + 2 * i, 2), nullptr, 16); };
        const std::size_t count = byteAt(0);
        const std::uint32_t address = byteAt(1) << 8 | byteAt(2);
        const unsigned type = byteAt(3);
        // ":020000040030CA" sets upper to 0x300000, so the data records after it land beyond a
        // size of 0x10000 and are dropped below.
        if (type == 4) upper = (byteAt(4) << 8 | byteAt(5)) << 16;
        if (type != 0) continue;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t at = upper + address + i;
            if (at < size) memory[at] = static_cast<unsigned char>(byteAt(4 + i));
        }
    }
    return memory;
}

}  // namespace gpsimtest
