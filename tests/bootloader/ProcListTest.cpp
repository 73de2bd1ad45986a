// The processor list that ships with the program: every line must identify and
// describe its chip the way identification and the programming run read it.
#include "core/bootloader/Processor.h"
#include "base/Exception.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

// n & (n - 1) clears the lowest set bit, so it gives zero only when a single bit was set: 64 & 63
// is 0, 96 & 95 is 64. The n > 0 test keeps out 0, which would otherwise pass.
bool PowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

std::vector<std::string> ListLines() {
    std::ifstream file(QUORVEL_SOURCE_DIR "/data/proc.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

}  // namespace

TEST(ProcList, EveryLineIdentifiesAndDescribesItsChip) {
    const std::vector<std::string> all = ListLines();
    // Ends the test here when the file did not open or is too short: ListLines() then returns few
    // or no lines, and all[1] and begin() + 2 below need at least two.
    ASSERT_GT(all.size(), 2u);
    // Two headings, which the program drops: neither reads as a processor line.
    for (int i = 0; i < 2; ++i) {
        TProcessorLayout layout;
        EXPECT_THROW(ApplyProcessorLine(all[i], layout), EConvertError) << all[i];
    }
    const std::vector<std::string> lines(all.begin() + 2, all.end());

    std::set<std::string> keys;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        SCOPED_TRACE(line);
        const auto dot = line.find('.');
        const auto comma = line.find(',');
        ASSERT_NE(dot, std::string::npos);
        ASSERT_EQ(comma, dot + 4);
        const std::string key = line.substr(dot + 1, 3);
        EXPECT_EQ(key.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        EXPECT_TRUE(keys.insert(key).second) << "key used twice";
        // The three hex digits go back to bits 4 to 15: key 108 gives 0x1080. The search returns
        // the first match, so getting i back shows that no earlier line claims this chip. The
        // search also drops the key's lowest bit, so a line with an odd key would fail here.
        const int word = std::stoi(key, nullptr, 16) << 4;
        EXPECT_EQ(FindProcessorLine(lines, word), static_cast<int>(i));

        TProcessorLayout layout;
        std::string name;
        ASSERT_NO_THROW(name = ApplyProcessorLine(line, layout));
        EXPECT_EQ(name, line.substr(0, dot));
        EXPECT_FALSE(name.empty());
        EXPECT_TRUE(PowerOfTwo(layout.EraseBlockSize));
        EXPECT_TRUE(PowerOfTwo(layout.WriteRowSize));
        EXPECT_LE(layout.WriteRowSize, layout.EraseBlockSize);
        EXPECT_LE(layout.EraseBlockSize, 1024);
        EXPECT_GE(layout.MemorySize, 4 * 1024);
        EXPECT_LE(layout.MemorySize, 128 * 1024);
        EXPECT_EQ(layout.MemorySize % 1024, 0);
        EXPECT_EQ(layout.BootAreaSize, 2048);
        EXPECT_EQ(layout.BootAreaSize % layout.EraseBlockSize, 0);
    }
}
