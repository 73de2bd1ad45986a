// The checked-in HEX files of the bootloader are what the build assembles from
// its source, and they keep to the bootloader's own area.
#include "firmware/GpsimChip.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

std::string Text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Parts() {
    std::vector<std::string> parts;
    std::istringstream list(QUORVEL_BOOTLOADER_PARTS);
    for (std::string part; std::getline(list, part, ',');) parts.push_back(part);
    return parts;
}

TEST(BootloaderHex, CheckedInFilesAreWhatTheSourceAssemblesTo) {
    if (std::string(QUORVEL_BOOTLOADER_BUILT).empty())
        GTEST_SKIP() << "gpasm missing when the build was configured (Debian package gputils, "
                        "see scripts/setup-deps)";
    ASSERT_FALSE(Parts().empty());
    for (const std::string& part : Parts()) {
        SCOPED_TRACE(part);
        const std::string built = Text(std::string(QUORVEL_BOOTLOADER_BUILT) + "/bootloader-" + part + ".hex");
        ASSERT_FALSE(built.empty());
        EXPECT_EQ(Text(gpsimtest::CheckedInHex(part)), built);
    }
}

// Code below 0x0800 only, the reset vector at 0 and the interrupt vectors passed
// on to the application's 0x0808 and 0x0818; the configuration words set.
TEST(BootloaderHex, StaysInItsOwnArea) {
    for (const std::string& part : Parts()) {
        SCOPED_TRACE(part);
        const std::string hex = gpsimtest::CheckedInHex(part);
        const gpsimtest::Bytes memory = gpsimtest::ProgramBytes(hex, 0x10000);
        for (std::size_t a = 0x0800; a < memory.size(); ++a) ASSERT_EQ(memory[a], 0xFF) << "at " << a;
        // goto 0x0808 and goto 0x0818: 0xEF low-word-address, 0xF0 high bits.
        EXPECT_EQ(gpsimtest::Bytes(memory.begin() + 8, memory.begin() + 12),
                  (gpsimtest::Bytes{0x04, 0xEF, 0x04, 0xF0}));
        EXPECT_EQ(gpsimtest::Bytes(memory.begin() + 0x18, memory.begin() + 0x1C),
                  (gpsimtest::Bytes{0x0C, 0xEF, 0x04, 0xF0}));
        EXPECT_NE(Text(hex).find(":020000040030CA"), std::string::npos) << "configuration words";
    }
}

}  // namespace
