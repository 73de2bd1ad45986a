// What quorvel-flash makes of the engine's events: which stream a line goes to, the
// progress on a terminal and off it, and the --json object.
#include "tools/flash/Options.h"
#include "tools/flash/Output.h"

#include "FlashTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

using flashtest::Json;
using flashtest::JsonReader;
using flashtest::Lines;

namespace {

// An output whose two streams are files the test reads back.
class Captured {
public:
    explicit Captured(OutputStyle style) : out(std::tmpfile()), err(std::tmpfile()), output(style, out, err) {}
    ~Captured() {
        std::fclose(out);
        std::fclose(err);
    }
    std::string Out() const { return Text(out); }
    std::string Err() const { return Text(err); }

    // A run of 32 blocks from 2048 as quorvel-flash shows the engine's events.
    void Run() {
        output.BeginProgress({2048, 4096});
        output.Info("Transfer starting");
        output.Warning("Warning - checksum error in line 3");
        // 32 calls, 64 bytes apart. The divisor is one more than the last distance, 1984, so
        // integer division ends at 198400 / 1985 = 99 and these calls do not reach 100%.
        for (int a = 2048; a <= 4032; a += 64) output.Progress(a, (a - 2048) * 100 / 1985);
        output.ProgressDone();
        output.Info("Memory used=4096 bytes ( bootloader included )");
        output.EndProgress(true);
        output.Info("Transfer OK");
    }

private:
    // Reads from the start, whatever was read before, so it may be called repeatedly. Reading on
    // to the end of the file leaves the position behind the last byte, and output written later is
    // appended.
    static std::string Text(std::FILE* file) {
        std::fflush(file);
        std::rewind(file);
        std::string text;
        // c is an int so that a byte 0xFF stays distinct from EOF.
        for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
        return text;
    }
    std::FILE* out;
    std::FILE* err;

public:
    // Declared after the two streams because members are built in the order of declaration: placed
    // before them, it would be given pointers not yet set.
    FlashOutput output;
};

}  // namespace

TEST(FlashOutput, PlainLinesForEachTenthOfTheJob) {
    Captured c(OutputStyle{});
    c.Run();
    const auto lines = Lines(c.Out());
    // Ten progress lines, the 0% one and nine more, and three messages; the warning is on the
    // other stream.
    ASSERT_EQ(lines.size(), 13u) << c.Out();
    EXPECT_EQ(lines[0], "Transfer starting");
    EXPECT_EQ(lines[1], "Address 2048  0%");
    // A line comes with the first address in a new tenth. 2240 is at 192 * 100 / 1985 = 9%, so
    // 2304 at 12% is the first past 10%, and the blocks after it are silent until 2496 at 22%.
    const char* tenths[] = {"Address 2304  12%", "Address 2496  22%", "Address 2688  32%",
                            "Address 2880  41%", "Address 3072  51%", "Address 3264  61%",
                            "Address 3456  70%", "Address 3648  80%", "Address 3840  90%"};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(lines[2 + i].substr(0, std::strlen(tenths[i])), tenths[i]);
    EXPECT_EQ(lines[11], "Memory used=4096 bytes ( bootloader included )");
    EXPECT_EQ(lines[12], "Transfer OK");
    EXPECT_EQ(c.Err(), "Warning - checksum error in line 3\n");
    EXPECT_EQ(c.output.LastLine(), "Transfer OK");
    // A warning does not count as an error: this stays empty although one was shown.
    EXPECT_EQ(c.output.LastError(), "");
}

// The rate is the line's bytes over the time, not the address's pace: blocks that
// move no byte (left alone, or waiting for the rest of their turn) show no rate.
TEST(FlashOutput, TheRateIsTheLinesBytesNotTheAddresssPace) {
    Captured c(OutputStyle{});
    long long carried = 5000;
    c.output.CountLineBytes([&carried] { return carried; });
    c.Run();
    for (const std::string& line : Lines(c.Out()))
        if (line.rfind("Address ", 0) == 0 && line != "Address 2048  0%") {
            EXPECT_NE(line.find("  0 bytes/s  "), std::string::npos) << line;
        }
}

TEST(FlashOutput, OnATerminalTheBarIsRedrawnAndEndsFull) {
    OutputStyle terminal;
    terminal.terminal = true;
    terminal.columns = 100;
    Captured c(terminal);
    c.Run();
    const std::string out = c.Out();
    // 32 redraws on one line, then the full bar, then the lines after it.
    std::size_t redraws = 0;
    for (std::size_t at = out.find("\r["); at != std::string::npos; at = out.find("\r[", at + 1)) ++redraws;
    EXPECT_EQ(redraws, 33u);
    // The sequence at the end clears the rest of the line, so a shorter redraw leaves nothing of a
    // longer one.
    EXPECT_NE(out.find("\r[........................................] Address 2048  0%\033[K"), std::string::npos) << out;
    // The match stops before the elapsed time, which can differ from run to run.
    EXPECT_NE(out.find("\r[########################################] 100%  2048 bytes in "), std::string::npos);
    const auto lines = Lines(out);
    // Redraws go back with \r and add no line, so the whole bar is lines[1], between the first
    // message and the memory line.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Transfer starting");
    EXPECT_EQ(lines[2], "Memory used=4096 bytes ( bootloader included )");
    EXPECT_EQ(lines[3], "Transfer OK");
}

TEST(FlashOutput, ANarrowTerminalGetsTheFiguresWithoutTheBar) {
    OutputStyle terminal;
    terminal.terminal = true;
    // The bar takes 40 characters between its brackets, more than these 24 columns hold.
    terminal.columns = 24;
    Captured c(terminal);
    c.Run();
    const std::string out = c.Out();
    EXPECT_NE(out.find("\rAddress 2048  0%\033[K"), std::string::npos) << out;
    EXPECT_EQ(out.find("\r["), std::string::npos);
    // No redraw is wider than the terminal, so none wraps.
    for (std::size_t at = out.find('\r'); at != std::string::npos; at = out.find('\r', at + 1)) {
        // What the terminal shows of a redraw lies between \r and the escape sequence; a limit of
        // 23 leaves the last of the 24 columns free.
        const std::size_t end = out.find("\033[K", at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - at - 1, 23u) << out.substr(at + 1, end - at - 1);
    }
}

TEST(FlashOutput, AnErrorDuringTheBarStartsOnALineOfItsOwn) {
    OutputStyle terminal;
    terminal.terminal = true;
    Captured c(terminal);
    c.output.BeginProgress({2048, 4096});
    c.output.Progress(2048, 0);
    // The bar has left the cursor in the middle of a line. The error goes to the other stream, yet
    // both may show on one screen, so out has to get a newline.
    c.output.Error("Transfer failed - Pic does not respond");
    c.output.EndProgress(false);
    const std::string out = c.Out();
    EXPECT_EQ(out.back(), '\n');
    EXPECT_EQ(out.find("100%"), std::string::npos);
    EXPECT_EQ(c.Err(), "Transfer failed - Pic does not respond\n");
    EXPECT_EQ(c.output.LastError(), "Transfer failed - Pic does not respond");
}

TEST(FlashOutput, WhichLinesQuietAndJsonKeep) {
    struct Case {
        const char* name;
        OutputStyle style;
        bool out;
        bool warnings;
    };
    // Quiet drops messages, progress and warnings; json empties out but keeps the warnings on err.
    // With both set, quiet decides about the warnings. Errors come through in all four cases.
    const Case cases[] = {
        {"plain", {false, false, false, 80}, true, true},
        {"quiet", {false, true, false, 80}, false, false},
        {"json", {false, false, true, 80}, false, true},
        {"quiet json", {true, true, true, 80}, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Captured c(k.style);
        c.Run();
        c.output.Error("Hexfile can NOT be opened");
        c.output.Error("Programming aborted by user");
        c.output.Error("Can't open COM2");
        EXPECT_EQ(c.Out().empty(), !k.out) << c.Out();
        EXPECT_EQ(Lines(c.Err()), (k.warnings ? std::vector<std::string>{"Warning - checksum error in line 3",
                                                                         "Hexfile can NOT be opened",
                                                                         "Programming aborted by user",
                                                                         "Can't open COM2"}
                                              : std::vector<std::string>{"Hexfile can NOT be opened",
                                                                         "Programming aborted by user",
                                                                         "Can't open COM2"}));
    }
}

TEST(FlashOutput, JsonResultReadsBackWithEveryField) {
    FlashResult r;
    r.exitCode = FlashExit::VerifyError;
    r.job = "verify";
    r.file = "C:\\fw \"new\".hex";
    r.port = "COM2";
    r.device = "/dev/ttyUSB0";
    r.processor = "PIC18F4520";
    r.deviceId = 0x1087;
    r.identified = true;
    r.memory = 32768;
    r.boot = 2048;
    r.writeRow = 32;
    r.eraseBlock = 64;
    r.bytes = 2048;
    r.seconds = 0.5;
    r.baud = 1200;
    r.progBaud = 115200;
    // A tab, a control character and a lone byte 0xE9, none of which may stand raw in JSON. The
    // space after \x01 also ends the hex escape, which would otherwise take in the letters of caf.
    r.message = "line\tone \x01 caf\xE9";
    // Address, the board's value, the expected value and the number of differing bytes, in that
    // order. 0x100 is more than a byte holds and must come through unclipped.
    r.difference = {0x0A10, 0x12, 0x100, 3};

    const std::string text = ResultJson(r);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    Json j;
    ASSERT_TRUE(JsonReader(text).Read(j)) << text;
    EXPECT_EQ(j["outcome"].text, "verify-error");
    EXPECT_EQ(j["exit_code"].number, 1);
    EXPECT_EQ(j["job"].text, "verify");
    EXPECT_EQ(j["file"].text, "C:\\fw \"new\".hex");
    EXPECT_EQ(j["port"].text, "COM2");
    EXPECT_EQ(j["device"].text, "/dev/ttyUSB0");
    EXPECT_EQ(j["processor"].text, "PIC18F4520");
    EXPECT_EQ(j["device_id"].text, "0x1087");
    EXPECT_EQ(j["memory"].number, 32768);
    EXPECT_EQ(j["boot"].number, 2048);
    EXPECT_EQ(j["write_row"].number, 32);
    EXPECT_EQ(j["erase_block"].number, 64);
    EXPECT_EQ(j["bytes"].number, 2048);
    EXPECT_EQ(j["seconds"].number, 0.5);
    // Derived, not set above: 2048 bytes in 0.5 s.
    EXPECT_EQ(j["bytes_per_second"].number, 4096);
    EXPECT_EQ(j["baud"].number, 1200);
    EXPECT_EQ(j["prog_baud"].number, 115200);
    EXPECT_EQ(j["message"].text, "line\tone \x01 caf\xC3\xA9");  // the byte 0xE9 as the é of Latin-1
    EXPECT_EQ(j["first_difference"]["address"].number, 0x0A10);
    EXPECT_EQ(j["first_difference"]["board"].number, 0x12);
    EXPECT_EQ(j["first_difference"]["expected"].number, 0x100);
    EXPECT_EQ(j["differing_bytes"].number, 3);
}

TEST(FlashOutput, JsonResultBeforeContact) {
    FlashResult r;
    r.exitCode = FlashExit::PortError;
    r.job = "program";
    r.message = "Can't open COM2";
    Json j;
    ASSERT_TRUE(JsonReader(ResultJson(r)).Read(j));
    EXPECT_EQ(j["outcome"].text, "port-error");
    for (const char* key : {"file", "port", "device", "processor", "device_id", "memory", "boot", "write_row",
                            "erase_block"}) {
        // A null and a missing key have to be told apart: what is not known before contact stays
        // in the object as null, so a script finds the key either way.
        EXPECT_TRUE(j.Has(key)) << key;
        EXPECT_EQ(j[key].kind, Json::Kind::Null) << key;
    }
    // With neither bytes nor time set the rate is the number 0, not null; the difference, by
    // contrast, is left out altogether.
    EXPECT_EQ(j["bytes_per_second"].number, 0);
    EXPECT_FALSE(j.Has("first_difference"));
    for (const auto& [code, name] : std::vector<std::pair<int, std::string>>{
             {0, "ok"}, {1, "verify-error"}, {2, "no-response"}, {3, "file-error"}, {4, "port-error"}, {5, "aborted"}})
        EXPECT_EQ(OutcomeName(code), name);
}

// Names are bytes: well-formed UTF-8 goes out as it is, every other byte from 0x80
// up as the character of its value, and the object is valid JSON with each.
TEST(FlashOutput, JsonStringsKeepUtf8AndEscapeEveryOtherByte) {
    const struct {
        const char* what;
        std::string text;
        std::string written;  // between the quotes
        std::string read;     // what a JSON reader makes of it, as UTF-8
    } cases[] = {
        {"two-byte UTF-8", "pr\xC3\xBC" "f.hex", "pr\xC3\xBC" "f.hex", "pr\xC3\xBC" "f.hex"},
        {"three and four bytes", "\xE2\x82\xAC \xF0\x9F\x98\x80", "\xE2\x82\xAC \xF0\x9F\x98\x80",
         "\xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a Latin-1 byte", "caf\xE9", "caf\\u00e9", "caf\xC3\xA9"},
        {"a lone continuation byte", "a\x80z", "a\\u0080z", "a\xC2\x80z"},
        {"an overlong form", "\xC0\xAF", "\\u00c0\\u00af", "\xC3\x80\xC2\xAF"},
        {"a surrogate", "\xED\xA0\x80", "\\u00ed\\u00a0\\u0080", "\xC3\xAD\xC2\xA0\xC2\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\u00f4\\u0090\\u0080\\u0080",
         "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
        {"a sequence cut short", "x\xE2\x82", "x\\u00e2\\u0082", "x\xC3\xA2\xC2\x82"},
        {"quotes, backslashes and controls", "\"a\\b\"\n\x01", "\\\"a\\\\b\\\"\\u000a\\u0001",
         "\"a\\b\"\n\x01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FlashResult r;
        r.file = c.text;
        const std::string text = ResultJson(r);
        // With the key and both quotes in the match, nothing may be added before or after the
        // expected text.
        EXPECT_NE(text.find("\"file\":\"" + c.written + "\""), std::string::npos) << text;
        Json j;
        // Reading the object back catches an escape that is spelt as expected but decodes to
        // something else.
        ASSERT_TRUE(JsonReader(text).Read(j)) << text;
        EXPECT_EQ(j["file"].text, c.read);
    }
}
