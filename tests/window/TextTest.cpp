// Windows-1252 text to and from what the windows show, the settings file's name.
#include "platform/Text_qt.h"
#include "app/shell/Unit1.h"

#include <gtest/gtest.h>

namespace {

// 0x80..0x9F, where Windows-1252 differs from Latin-1; 0 where it defines nothing.
constexpr char16_t Expected[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Each code goes out and back: byte 0x80 becomes U+20AC and must return as 0x80. An undefined one
// such as 0x81 must survive as U+0081, so no byte is lost on the way.
TEST(Text1252Test, TheCodes80To9FBothWays) {
    for (int i = 0; i < 32; ++i) {
        const char byte = static_cast<char>(0x80 + i);
        SCOPED_TRACE(0x80 + i);
        const QString shown = ToQString(std::string(1, byte));
        // Fatal on purpose, since at(0) below needs exactly one character to be there.
        ASSERT_EQ(shown.size(), 1);
        // An undefined code shows as the control character of the same number.
        const char16_t unicode = Expected[i] ? Expected[i] : static_cast<char16_t>(0x80 + i);
        EXPECT_EQ(shown.at(0).unicode(), unicode);
        EXPECT_EQ(ToAnsiChar(unicode), byte);
        EXPECT_EQ(FromQString(shown), std::string(1, byte));
    }
}

TEST(Text1252Test, LatinOneAndBeyond) {
    EXPECT_EQ(ToAnsiChar(U'a'), 'a');
    EXPECT_EQ(ToAnsiChar(U'\u00B5'), '\xB5');
    EXPECT_EQ(ToAnsiChar(U'\u00FF'), '\xFF');
    EXPECT_EQ(ToAnsiChar(U'\u0100'), '?');
    // This code point needs more than 16 bits; cut to 16 it would be 0xF600, so the argument has
    // to arrive whole to be judged.
    EXPECT_EQ(ToAnsiChar(U'\U0001F600'), '?');
    EXPECT_EQ(FromQString(ToQString("\xB1\xB5 x")), "\xB1\xB5 x");
}

// Only a dot after the last slash or backslash starts an extension: "v1.2/quorvel" keeps its
// folder's dot and gains ".LOG", while "quorvel.bin.exe" loses just ".exe".
TEST(SettingsFileNameTest, ReplacesTheExtensionOfTheProgramOnly) {
    const struct {
        const char* exe;
        const char* settings;
    } cases[] = {
        {"C:\\tools\\quorvel.exe", "C:\\tools\\quorvel.LOG"},
        {"/opt/quorvel/bin/quorvel", "/opt/quorvel/bin/quorvel.LOG"},
        {"/home/me/v1.2/quorvel", "/home/me/v1.2/quorvel.LOG"},
        {"C:\\my.tools\\quorvel", "C:\\my.tools\\quorvel.LOG"},
        {"quorvel.bin.exe", "quorvel.bin.LOG"},
        {"quorvel", "quorvel.LOG"},
    };
    for (const auto& c : cases) EXPECT_EQ(SettingsFileName(c.exe), c.settings) << c.exe;
}

}  // namespace
