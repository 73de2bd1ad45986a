// A wire trace read back as a short script would read it: each line split into
// its time, sender, speed and bytes, with the hex and the characters checked
// against each other; and the simulated board's own log of the bytes it received
// and sent, to compare a trace with.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace tracetest {

struct TraceLine {
    double seconds = 0;
    std::string sender;  // "pc" or "board"
    int speed = 0;
    std::vector<std::uint8_t> bytes;
    std::string shown;  // between the bars
};

// The lines of `text` after its heading; false in `ok` at a line that is not one.
inline std::vector<TraceLine> ReadTrace(const std::string& text, bool& ok, std::string& bad) {
    std::vector<TraceLine> lines;
    std::istringstream in(text);
    std::string row;
    ok = true;
    while (std::getline(in, row)) {
        if (!row.empty() && row[0] == '#') continue;
        const auto bar = row.find("  |");
        TraceLine line;
        std::istringstream fields(row.substr(0, bar));
        if (bar == std::string::npos || row.back() != '|' || !(fields >> line.seconds >> line.sender >> line.speed)) {
            ok = false;
            bad = row;
            return lines;
        }
        for (std::string hex; fields >> hex;)
            line.bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex, nullptr, 16)));
        line.shown = row.substr(bar + 3, row.size() - bar - 4);
        std::string expected;
        for (const std::uint8_t b : line.bytes) expected += b >= 32 && b <= 126 ? static_cast<char>(b) : '.';
        if (line.shown != expected || line.bytes.empty() || (line.sender != "pc" && line.sender != "board")) {
            ok = false;
            bad = row;
            return lines;
        }
        lines.push_back(line);
    }
    return lines;
}

// Every byte one side sent, in order: "pc" or "board".
inline std::vector<std::uint8_t> SentBy(const std::vector<TraceLine>& lines, const std::string& sender) {
    std::vector<std::uint8_t> bytes;
    for (const TraceLine& line : lines)
        if (line.sender == sender) bytes.insert(bytes.end(), line.bytes.begin(), line.bytes.end());
    return bytes;
}

// The speeds of the trace's lines in order, each change once.
inline std::vector<int> Speeds(const std::vector<TraceLine>& lines) {
    std::vector<int> speeds;
    for (const TraceLine& line : lines)
        if (speeds.empty() || speeds.back() != line.speed) speeds.push_back(line.speed);
    return speeds;
}

// The bytes of the board's log lines "received 0x1B" or "sent 0x7A" (`what`).
inline std::vector<std::uint8_t> BoardLogged(const std::vector<std::string>& log, const std::string& what) {
    std::vector<std::uint8_t> bytes;
    const std::string prefix = what + " 0x";
    for (const std::string& event : log)
        if (event.rfind(prefix, 0) == 0)
            bytes.push_back(static_cast<std::uint8_t>(std::stoi(event.substr(prefix.size()), nullptr, 16)));
    return bytes;
}

}  // namespace tracetest
