#include "core/liveplot/Samples.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// "name=value[unit]" for each value of a row, a value without a name by its place.
std::string Shown(const SampleRow& row) {
    std::string text;
    std::size_t bare = 0;
    for (std::size_t i = 0; i < row.values.size(); ++i) {
        const SampleValue& v = row.values[i];
        char number[64];
        std::snprintf(number, sizeof number, "%g", v.value);
        const std::string channel = v.channel.empty() ? PlaceChannel(bare++) : std::string(v.channel);
        text += (i ? " " : "") + channel + "=" + number +
                (v.unit.empty() ? "" : "[" + std::string(v.unit) + "]");
    }
    return text;
}

// The rows as they come, the names and units read while they are valid.
struct Taken {
    std::vector<std::string> rows;
    std::vector<double> times;
    SampleParser parser;

    explicit Taken(SampleSource source) : parser(source) {
        parser.OnRow = [this](const SampleRow& row) {
            rows.push_back(Shown(row));
            times.push_back(row.time);
        };
    }
    // Each piece read at its own time: 1 s, 2 s, ...
    void Feed(const std::vector<std::string>& pieces) {
        double time = 0;
        for (const std::string& piece : pieces) {
            time += 1;
            for (unsigned char c : piece) parser.Take(c, time);
        }
    }
    // The rows joined by " | ".
    std::string Text() const {
        std::string text;
        for (const std::string& row : rows) text += (text.empty() ? "" : " | ") + row;
        return text;
    }
};

struct TextCase {
    std::vector<std::string> pieces;
    std::string rows;
};

class TextLines : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextLines, GiveTheRowsOfTheirNumbers) {
    Taken taken(SampleSource::TextNumbers);
    taken.Feed(GetParam().pieces);
    EXPECT_EQ(taken.Text(), GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, TextLines,
    ::testing::Values(
        TextCase{{"120,3.31\r\n"}, "1=120 2=3.31"},
        TextCase{{"1;2\t3 4\n"}, "1=1 2=2 3=3 4=4"},
        TextCase{{"t=120 v=3.31\n"}, "t=120 v=3.31"},
        TextCase{{"temp: 21.5, rpm:1200\n"}, "temp=21.5 rpm=1200"},
        TextCase{{"a = -1.5e3 b=+2 c=.5 d=-0.25\n"}, "a=-1500 b=2 c=0.5 d=-0.25"},
        TextCase{{"v=3.31V t=120ms p=50%\n"}, "v=3.31[V] t=120[ms] p=50[%]"},
        // no numbers here: hex, words, a time of day, signs alone, inf and nan
        TextCase{{"0x1F nan inf - + . e5 #5 12:03:44.123 x=0x10 1.5.3 3V3\n"}, ""},
        TextCase{{"#5 size 3072 bytes, x=7\n"}, "1=3072 x=7"},
        TextCase{{"Hello world\r\n", "second line\r\n"}, ""},
        // a line cut across reads is one row, at the time of its first byte
        TextCase{{"t=1", "20 v=3", ".5\r", "\n"}, "t=120 v=3.5"},
        TextCase{{"1\r2\n3\r\n"}, "1=1 | 1=2 | 1=3"},
        // control codes part tokens; a name keeps digits and points after its first letter
        TextCase{{"a1=1\x07" "b.x=2\n"}, "a1=1 b.x=2"},
        TextCase{{"=5 :6 x= y:\n"}, ""}));

TEST(TextLines, TakeTypedValuesAsTheNumbersTheTerminalShows) {
    Taken taken(SampleSource::TextNumbers);
    taken.Feed({std::string("u8=") + '\x0E' + '\x05' + " s16=" + '\x11' + '\xFF' + '\xFE' + "\r\n"});
    EXPECT_EQ(taken.Text(), "u8=5 s16=-2");
}

TEST(TextLines, TooLongIsPassedOverAndCountedAndTheNextLineCounts) {
    Taken taken(SampleSource::TextNumbers);
    std::string longLine;
    while (longLine.size() <= SampleParser::MaxLineBytes) longLine += "1,";
    taken.Feed({longLine, "\n", "7\n"});
    EXPECT_EQ(taken.Text(), "1=7");
    EXPECT_EQ(taken.parser.LongLines(), 1u);
}

TEST(TextLines, RowTimeIsTheReadTimeOfTheLinesFirstByte) {
    Taken taken(SampleSource::TextNumbers);
    taken.Feed({"\n", "5", ",6\n"});
    ASSERT_EQ(taken.times.size(), 1u);
    EXPECT_EQ(taken.times[0], 2.0);
}

struct TypedCase {
    std::vector<std::uint8_t> bytes;
    std::string rows;
};

class TypedValues : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedValues, AreChannelsByTheirPlaceOnTheLine) {
    Taken taken(SampleSource::TypedValues);
    const std::vector<std::uint8_t>& b = GetParam().bytes;
    taken.Feed({std::string(b.begin(), b.end())});
    EXPECT_EQ(taken.Text(), GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TypedValues,
    ::testing::Values(
        TypedCase{{14, 200, 15, 0xFF, '\r', '\n'}, "1=200 2=-1"},
        // (the board's 0 bytes never reach the terminal, so no value here holds one)
        TypedCase{{'a', '=', 16, 0x01, 0x02, ' ', 'b', 17, 0x80, 0x01, '\n'}, "1=258 2=-32767"},
        TypedCase{{18, 1, 1, 1, 19, 0xFF, 0xFF, 0xFE, 20, 1, 1, 1, 1, 21, 0x80, 1, 1, 1, '\n'},
                  "1=65793 2=-2 3=1.6843e+07 4=-2.14742e+09"},
        // about 1.5 as a single; the 8-byte kind keeps its lower half, as the terminal does
        TypedCase{{22, 0x3F, 0xC0, 1, 1, 23, 1, 2, 3, 4, 0x40, 0x20, 1, 1, '\n'}, "1=1.50003 2=2.50006"},
        // value bytes that are line ends are values, not line ends
        TypedCase{{16, '\r', '\n', '\n'}, "1=3338"},
        // the value-less codes and text in between count for nothing
        TypedCase{{24, 25, 26, 'x', ' ', '9', 14, 7, '\n', 14, 8, '\n'}, "1=7 | 1=8"},
        TypedCase{{'1', ',', '2', '\n'}, ""}));

TEST(TextLines, AStartInTheMiddleOfALineWaitsForTheNext) {
    Taken taken(SampleSource::TextNumbers);
    taken.parser.StartWithNextLine();
    taken.Feed({"2 v=3.3\r\n", "t=13 v=3.4\r\n"});
    EXPECT_EQ(taken.Text(), "t=13 v=3.4");
}

TEST(TypedValues, AnotherSourceStartsWithTheNextLine) {
    Taken taken(SampleSource::TypedValues);
    taken.Feed({std::string("5,") + '\x0E' + '\x03'});
    taken.parser.SetSource(SampleSource::TextNumbers);
    taken.Feed({"\n", "6,7\n"});
    EXPECT_EQ(taken.Text(), "1=6 2=7");
}

}  // namespace
