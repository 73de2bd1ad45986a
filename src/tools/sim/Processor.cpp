#include "Processor.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>

namespace sim {
namespace {

std::optional<int> Decimal(const std::string& text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

bool PowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// The board's address space is 24 bits wide, but the largest parts hold 2 MiB.
constexpr int MaxFlashKib = 2048;

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

std::optional<Processor> ParseProcessorLine(const std::string& raw, std::string* problem) {
    const auto refuse = [problem](const std::string& why) {
        if (problem) *problem = why;
        return std::nullopt;
    };
    std::string line = raw;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
        line.pop_back();
    const auto dot = line.find('.');
    const auto comma = line.find(',');
    const auto colon = line.find(':');
    const auto semi = line.find(';');
    const auto dash = line.find('-');
    if (dot == std::string::npos || comma == std::string::npos || colon == std::string::npos ||
        semi == std::string::npos || dash == std::string::npos ||
        !(dot < comma && comma < colon && colon < semi && semi < dash))
        return refuse("not of the form name.key,erase:row;memory-boot");

    Processor p;
    p.name = line.substr(0, dot);
    if (p.name.empty()) return refuse("no name before the '.'");
    const std::string keyText = line.substr(dot + 1, comma - dot - 1);
    auto [end, ec] = std::from_chars(keyText.data(), keyText.data() + keyText.size(), p.key, 16);
    if (keyText.size() != 3 || ec != std::errc() || end != keyText.data() + keyText.size())
        return refuse("the key '" + keyText + "' is not three hexadecimal digits");
    const std::string fields[] = {line.substr(comma + 1, colon - comma - 1), line.substr(colon + 1, semi - colon - 1),
                                  line.substr(semi + 1, dash - semi - 1),
                                  // The program reads at most five characters of the boot field; so does the board.
                                  line.substr(dash + 1, 5)};
    int values[4] = {};
    for (int i = 0; i < 4; ++i) {
        const auto value = Decimal(fields[i]);
        if (!value) return refuse("'" + fields[i] + "' is not a decimal number");
        values[i] = *value;
    }
    const auto [erase, row, kib, boot] = values;
    if (!PowerOfTwo(erase)) return refuse("an erase block of " + std::to_string(erase) + " bytes is no power of two");
    if (!PowerOfTwo(row) || row > erase)
        return refuse("a write row of " + std::to_string(row) + " bytes is no power of two up to the erase block");
    // Checked before it is turned into bytes, which a larger number would overflow.
    if (kib <= 0 || kib > MaxFlashKib)
        return refuse("a memory of " + std::to_string(kib) + " KiB is not 1 to " + std::to_string(MaxFlashKib) + " KiB");
    p.eraseBlock = erase;
    p.writeRow = row;
    p.flashSize = kib * 1024;
    p.bootSize = boot;
    // Every block must lie inside the memory: an erase writes its whole block.
    if (p.flashSize % p.eraseBlock != 0)
        return refuse("an erase block of " + std::to_string(erase) + " bytes does not divide the memory of " +
                      std::to_string(p.flashSize) + " bytes");
    if (p.bootSize < 0 || p.bootSize > p.flashSize)
        return refuse("a boot area of " + std::to_string(boot) + " bytes is not inside the memory");
    return p;
}

std::optional<Processor> FindProcessor(const std::string& path, const std::string& name, std::string* problem) {
    std::ifstream file(path);
    if (!file) return std::nullopt;
    std::string line;
    for (int heading = 0; heading < 2 && std::getline(file, line); ++heading) {
    }
    const std::string wanted = Upper(name);
    std::string refused;
    for (int number = 3; std::getline(file, line); ++number) {
        std::string why;
        auto p = ParseProcessorLine(line, &why);
        if (p && Upper(p->name) == wanted) return p;
        if (!p && refused.empty() && Upper(line.substr(0, line.find('.'))) == wanted)
            refused = "line " + std::to_string(number) + " of " + path + " (" + name + "): " + why;
    }
    if (problem) *problem = refused;
    return std::nullopt;
}

}  // namespace sim
