/*
 * Turns lines of a processor list into checked Processor records. FindProcessor skips two heading
 * lines and hands the others to ParseProcessorLine until a name matches without regard to case.
 * Lines that do not parse are passed over, and an unreadable file or an unknown name gives an
 * empty result.
 */
#include "Processor.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>

namespace sim {
namespace {

// Takes the text only when all of it is one number: "64" gives 64, while "", "64 ", "+64" and a
// value too large for int give nothing.
std::optional<int> Decimal(const std::string& text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// n & (n - 1) clears the lowest set bit: 64 & 63 is 0, but 48 & 47 leaves 32.
bool PowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

// "X1.0A1,64:32;16-512" gives the name X1, key 0x0A1, erase block 64, write row 32, flash 16 *
// 1024 = 16384 and boot area 512. The first of each separator counts, so a name with a dash in it
// is refused by the order test.
std::optional<Processor> ParseProcessorLine(const std::string& raw) {
    std::string line = raw;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
        line.pop_back();
    const auto dot = line.find('.');
    const auto comma = line.find(',');
    const auto colon = line.find(':');
    const auto semi = line.find(';');
    const auto dash = line.find('-');
    if (dot == std::string::npos || comma == std::string::npos || colon == std::string::npos ||
        semi == std::string::npos || dash == std::string::npos)
        return std::nullopt;
    if (!(dot < comma && comma < colon && colon < semi && semi < dash)) return std::nullopt;

    Processor p;
    p.name = line.substr(0, dot);
    const std::string keyText = line.substr(dot + 1, comma - dot - 1);
    auto [end, ec] = std::from_chars(keyText.data(), keyText.data() + keyText.size(), p.key, 16);
    if (keyText.size() != 3 || ec != std::errc() || end != keyText.data() + keyText.size())
        return std::nullopt;
    const auto erase = Decimal(line.substr(comma + 1, colon - comma - 1));
    const auto row = Decimal(line.substr(colon + 1, semi - colon - 1));
    const auto kib = Decimal(line.substr(semi + 1, dash - semi - 1));
    // The program reads at most five characters of the boot field; so does the board.
    const auto boot = Decimal(line.substr(dash + 1, 5));
    if (!erase || !row || !kib || !boot) return std::nullopt;
    p.eraseBlock = *erase;
    p.writeRow = *row;
    p.flashSize = *kib * 1024;
    p.bootSize = *boot;
    if (p.name.empty() || !PowerOfTwo(p.eraseBlock) || !PowerOfTwo(p.writeRow) ||
        p.writeRow > p.eraseBlock || p.flashSize <= 0 || p.flashSize > 0x200000 ||
        p.bootSize < 0 || p.bootSize > p.flashSize)
        return std::nullopt;
    return p;
}

std::optional<Processor> FindProcessor(const std::string& path, const std::string& name) {
    std::ifstream file(path);
    if (!file) return std::nullopt;
    std::string line;
    for (int heading = 0; heading < 2 && std::getline(file, line); ++heading) {
    }
    const std::string wanted = Upper(name);
    while (std::getline(file, line)) {
        auto p = ParseProcessorLine(line);
        if (p && Upper(p->name) == wanted) return p;
    }
    return std::nullopt;
}

}  // namespace sim
