// Identification against the simulated board, and the processor line's fields.
#include "BootTestSupport.h"

#include "base/Exception.h"

#include <gtest/gtest.h>

using namespace boottest;

TEST(ReadProcessorId, ReadsTheBoardsWordAndReturnsToTheLowerMemory) {
    BoardLine line(QuietBoard());
    const Bytes marker{0x12, 0x34, 0x56};
    line.board.LoadFlash(0x1000, marker);
    ASSERT_TRUE(line.Enter());

    EXPECT_EQ(ReadProcessorId(line.boot), sim::ParseProcessorLine(sim::DefaultProcessorLine)->DeviceId());
    // The upper address 63 (0x3F) and the offset 0xFFFE make 0x3FFFFE, where the two bytes of the
    // word are read. The last 'S' puts 0 back because a later command carries only the low 16
    // bits.
    EXPECT_EQ(line.link.Frames(), (std::vector<Frame>{{'S', 0, 63}, {'T', 0xFFFE, 2}, {'S', 0, 0}}));

    // A read at 0x1000 finds the flash there only with the upper address back at 0.
    ASSERT_TRUE(line.boot.SendCommand(Wire::ReadBack, 0x1000, 3));
    EXPECT_EQ(line.boot.WaitReply(), 'T');
    Bytes got;
    for (int i = 0; i < 3; ++i) got.push_back(static_cast<unsigned char>(line.boot.WaitReply()));
    EXPECT_EQ(got, marker);
    EXPECT_TRUE(line.report.events.empty());
}

TEST(ReadProcessorId, WrongByteEndsItSilently) {
    struct Case {
        const char* name;
        const char* place;  // which reply goes wrong
    };
    // A place is the command's number, counted from 1, and the offset of the reply byte: 0 is the
    // prompt, 2 the completion of a command without data. In the third case the word has already
    // been read, yet the result is still -1.
    for (const Case& c : {Case{"completion of the first 'S'", "cmd:1+2"}, Case{"prompt of 'T'", "cmd:2+0"},
                          Case{"completion of the last 'S'", "cmd:3+2"}}) {
        SCOPED_TRACE(c.name);
        auto options = QuietBoard();
        options.faults = {*sim::ParseFaultPlace(sim::Fault::Kind::WrongLetter, c.place)};
        BoardLine line(std::move(options));
        ASSERT_TRUE(line.Enter());
        EXPECT_EQ(ReadProcessorId(line.boot), -1);
        EXPECT_TRUE(line.report.events.empty());
    }
}

TEST(ReadProcessorId, ClosedPortSaysOnceThatThePicDoesNotRespond) {
    BoardLine line(QuietBoard());
    // Closed before the first command goes out, with no Enter(). The result is the same -1 as for
    // a wrong byte, but here a memo line comes with it.
    line.port.Close();
    EXPECT_EQ(ReadProcessorId(line.boot), -1);
    EXPECT_EQ(line.report.Memo(), std::vector<std::string>{"Transfer failed - Pic does not respond"});
}

TEST(ProcessorSearchText, KeyOfTheWordBetweenDotAndComma) {
    struct Case {
        int word;
        const char* text;
    };
    // The key is the word shifted right by 4 with its lowest bit cleared, as three upper-case hex
    // digits: 0xFFFF gives FFF, then FFE; 0x0030 gives 003, then 002. Words that differ only in
    // their low five bits share a line.
    for (const Case c : {Case{0x0427, ".042,"}, Case{0xFFFF, ".FFE,"}, Case{0x1087, ".108,"}, Case{0x0000, ".000,"},
                         Case{0x0A4F, ".0A4,"}, Case{0x0030, ".002,"}}) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(ProcessorSearchText(c.word), c.text);
    }
}

TEST(FindProcessorLine, FirstLineThatCarriesTheKeyWins) {
    const std::vector<std::string> lines{"PIC18F252.040,64:8;32-2048", "FIRST.042,64:8;32-2048",
                                         "SECOND.042,64:32;16-2048", "KEYLESS042,64:8;8-2048"};
    struct Case {
        int word;
        int index;
    };
    // 0x0430 gives 043, cut to 042, so it lands on FIRST just as 0x0427 does. SECOND carries the
    // same key and is not reached.
    for (const Case c : {Case{0x0427, 1}, Case{0x0400, 0}, Case{0x0430, 1}, Case{0x1087, -1}}) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(FindProcessorLine(lines, c.word), c.index);
    }
    EXPECT_EQ(FindProcessorLine({}, 0x0427), -1);
}

TEST(ApplyProcessorLine, TakesNameAndEveryField) {
    struct Case {
        const char* line;
        const char* name;
        std::int32_t erase, row, memory, boot;
    };
    // A line holds erase block, row, memory in units of 1024 bytes and boot area in bytes, so 32
    // becomes 32768. For LONGBOOT the boot area comes from the first five characters of 2048000.
    for (const Case& c : {Case{"PIC18F4520.108,64:32;32-2048", "PIC18F4520", 64, 32, 32768, 2048},
                          Case{"TARGET1.0A4,64:32;32-2048", "TARGET1", 64, 32, 32768, 2048},
                          Case{"BIGBOOT.123,1024:64;128-20480", "BIGBOOT", 1024, 64, 131072, 20480},
                          Case{"LONGBOOT.123,64:8;16-2048000", "LONGBOOT", 64, 8, 16384, 20480},
                          Case{"SHORT.123,8:8;4-512", "SHORT", 8, 8, 4096, 512}}) {
        SCOPED_TRACE(c.line);
        TProcessorLayout layout;
        EXPECT_EQ(ApplyProcessorLine(c.line, layout), c.name);
        EXPECT_EQ(layout.EraseBlockSize, c.erase);
        EXPECT_EQ(layout.WriteRowSize, c.row);
        EXPECT_EQ(layout.MemorySize, c.memory);
        EXPECT_EQ(layout.BootAreaSize, c.boot);
    }
}

TEST(ApplyProcessorLine, MalformedFieldRaisesWithTheEarlierFieldsTaken) {
    const TProcessorLayout defaults;
    struct Case {
        const char* line;
        std::int32_t erase, row, memory, boot;  // what the layout holds afterwards
    };
    // Each field is stored before the next is converted: 128:16;8-20k leaves 128, 16 and 8192
    // behind, with boot still at its default. In the last case 99999999 * 1024 does not fit 32
    // bits, and memory stays as it was. After the exception the layout can be a mixture.
    for (const Case& c : {Case{"BAD.123,6x:32;32-2048", 64, 32, 32768, 2048},
                          Case{"BAD.123,128:;32-2048", 128, 32, 32768, 2048},
                          Case{"BAD.123,128:16;3 2-2048", 128, 16, 32768, 2048},
                          Case{"BAD.123,128:16;8-20k", 128, 16, 8192, 2048},
                          Case{"BAD.123,128:16;8-", 128, 16, 8192, 2048},
                          Case{"NODELIMITERS.123", 64, 32, 32768, 2048},
                          Case{"BAD.123,128:16;99999999-2048", 128, 16, 32768, 2048}}) {
        SCOPED_TRACE(c.line);
        TProcessorLayout layout = defaults;
        EXPECT_THROW(ApplyProcessorLine(c.line, layout), EConvertError);
        EXPECT_EQ(layout.EraseBlockSize, c.erase);
        EXPECT_EQ(layout.WriteRowSize, c.row);
        EXPECT_EQ(layout.MemorySize, c.memory);
        EXPECT_EQ(layout.BootAreaSize, c.boot);
    }
}

TEST(ProcessorStatusText, NameThenTheLayout) {
    // The p/e part shows the write row before the erase block, the reverse of the order in the
    // processor line. An empty name still leaves the six spaces in front.
    EXPECT_EQ(ProcessorStatusText("", TProcessorLayout{}), "      mem=32768      boot=2048      p/e=32/64");
    TProcessorLayout layout;
    ApplyProcessorLine("PIC18F46J50.4CA,1024:64;64-2048", layout);
    EXPECT_EQ(ProcessorStatusText("PIC18F46J50", layout), "PIC18F46J50      mem=65536      boot=2048      p/e=64/1024");
}
