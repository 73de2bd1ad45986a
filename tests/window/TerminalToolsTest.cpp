// The terminal's tools beside the text area, used from the window's Tools menu as a
// person would, on a real pty whose far end the test plays (or the simulated board):
// the log in its two kinds, across a lost port, a run and a full disk; time stamps
// from the read times; the hex view; a file sent and stopped; what was sent set apart.
#include "WindowTest.h"
#include "support/FileSizeLimit.h"
#include "support/LinePty.h"

#include "app/shell/Unit1.h"
#include "platform/Graphics.h"
#include "platform/Testing.h"
#include "serial/CommPort.h"

#include "Board.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

using Bytes = std::vector<unsigned char>;
using L = std::vector<std::string>;

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes FileBytes(const std::string& path) {
    const std::string text = FileText(path);
    return Bytes(text.begin(), text.end());
}

std::string Joined(const L& lines, std::size_t from) {
    std::string text;
    for (std::size_t i = from; i < lines.size(); ++i) text += (i > from ? "\n" : "") + lines[i];
    return text;
}

// Text mixed with typed values, control codes, a TAB and a 0, as a board sends it.
const Bytes Mixed = {'t', '=', 17, 0xFB, 0xB9, ' ', 'v', '=', 22, 0x40, 0x49, 0x0F, 0xDB, 7, '\t',
                     0,   'x', '\r', '\n', 0xB5, 27, 'e', 'n', 'd', '\n', 'n', 'e', 'x', 't'};

class TerminalTools : public WindowTest {
protected:
    void TearDown() override {
        SaveDialogHook = nullptr;
        OpenDialogHook = nullptr;
        WindowTest::TearDown();
    }
    // The window in terminal mode on `port`, the input line with the focus.
    void Open(const std::string& settings = "", const std::string& port = "") {
        WriteSettings("[General]\nQuitconfimation=0\n" + settings, port.empty() ? pty.SlavePath() : port);
        CreateWindows();
        WaitForWaiting();
        Form1->Button4->Click();  // "Stop waiting": received bytes show as the terminal's
        Form1->SetFocus();
        ASSERT_TRUE(RunUntil([] { return Form1->Active(); }));
        Form1->InputLine->SetFocus();
    }
    // The log dialog answers with `path` from now on.
    void LogTo(const std::string& path) {
        SaveDialogHook = [path](TSaveDialog& dialog) {
            dialog.FileName = path;
            return true;
        };
    }
    // Starts or stops the log with its key, as a person would.
    void PressLogKey() { PressKey(*Form1, VK_F1 + 3); }
    bool Shows(const L& lines) {
        return RunUntil([&] { return MemoLines() == lines; });
    }
    bool MemoEndsWith(const std::string& text) {
        const L lines = MemoLines();
        return !lines.empty() && lines.back().size() >= text.size() &&
               lines.back().compare(lines.back().size() - text.size(), text.size(), text) == 0;
    }
    bool MemoHas(const std::string& line) const {
        const L lines = MemoLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

TEST_F(TerminalTools, TheLogsTwoKindsHoldWhatWasShownAndWhatCameByteForByte) {
    const std::string file = folder + "/session.log";
    LogTo(file);
    Open();
    for (const bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "raw" : "text");
        (raw ? Form1->LogRawItem : Form1->LogTextItem)->Click();
        Form1->Memo1->Clear();
        Form1->Memo1->Lines->Add("");
        const std::size_t from = MemoLines().size() - 1;  // the last line: the log takes what comes after it
        answer = IDNO;  // a file that holds something is replaced
        PressLogKey();
        ASSERT_TRUE(Form1->session.Logging());
        EXPECT_FALSE(Form1->LogRawItem->Enabled());
        EXPECT_EQ(Form1->LogItem->Caption(), "Stop log");
        pty.Write(Mixed);
        ASSERT_TRUE(RunUntil([&] { return MemoEndsWith("next"); }));
        // The status line names the file and its size while it logs.
        RunUntil([&] { return Form1->StatusLine->Caption().find("log session.log ") != std::string::npos; });
        EXPECT_NE(Form1->StatusLine->Caption().find("| log session.log "), std::string::npos)
            << Form1->StatusLine->Caption();
        PressLogKey();
        EXPECT_FALSE(Form1->session.Logging());
        const L shown = MemoLines();
        EXPECT_EQ(FileText(file), raw ? std::string(Mixed.begin(), Mixed.end()) : Joined(shown, from));
        if (!raw) {
            EXPECT_EQ(Joined(shown, from), "t=-1095 v=3.141593<7>\tx\n\n\xB5<27>end\nnext");
        }
    }
    // The second start asked whether to add or replace, and did not ask for the file again.
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().caption, "Log");
    EXPECT_EQ(boxes.back().flags, MB_YESNO);

    // Added to the end when asked: the text log goes on where the last one stopped.
    Form1->LogTextItem->Click();
    answer = IDYES;
    const std::string before = FileText(file);
    PressLogKey();
    pty.Write(" and more\n");
    ASSERT_TRUE(RunUntil([&] { return MemoHas("next and more"); }));
    PressLogKey();
    EXPECT_EQ(FileText(file), before + " and more\n");
}

TEST_F(TerminalTools, ALogGoesOnAcrossALostPortThatComesBack) {
    const std::string link = folder + "/board";
    auto first = std::make_unique<LinePty>();
    PointLink(link, first->path);
    const std::string textFile = folder + "/text.log", rawFile = folder + "/raw.log";
    Open("", link);
    // Two logs one after the other would each see only a part: the raw one runs
    // first, then the text one over the same events.
    for (const bool raw : {true, false}) {
        SCOPED_TRACE(raw ? "raw" : "text");
        LogTo(raw ? rawFile : textFile);
        Form1->LogFileItem->Click();
        (raw ? Form1->LogRawItem : Form1->LogTextItem)->Click();
        PressLogKey();
        ASSERT_TRUE(Form1->session.Logging());
        const std::string before = raw ? "before 1\n" : "before 2\n";
        ASSERT_EQ(write(first->master, before.data(), before.size()), static_cast<ssize_t>(before.size()));
        ASSERT_TRUE(RunUntil([&] { return MemoHas(before.substr(0, 8)); }));

        PointLink(link, folder + "/gone");
        first->HangUp();
        ASSERT_TRUE(RunUntil([&] { return MemoHas("Port COM2 (" + link + ") lost. Looking for it..."); }));
        first = std::make_unique<LinePty>();
        PointLink(link, first->path);
        ASSERT_TRUE(RunUntil([&] { return MemoHas("Port COM2 (" + link + ") is back."); }));
        EXPECT_TRUE(Form1->session.Logging());
        const std::string after = raw ? "after 1\n" : "after 2\n";
        ASSERT_EQ(write(first->master, after.data(), after.size()), static_cast<ssize_t>(after.size()));
        ASSERT_TRUE(RunUntil([&] { return MemoHas(after.substr(0, 7)); }));
        PressLogKey();
        const std::string logged = FileText(raw ? rawFile : textFile);
        if (raw) {
            EXPECT_EQ(logged, before + after);
        } else {
            // The board's text goes on in the empty line after the program's line.
            const std::string expected = "before 2\n\nPort COM2 (" + link + ") lost. Looking for it...\n\nPort COM2 (" +
                                         link + ") is back.\nafter 2\n";
            EXPECT_EQ(logged, expected);
        }
    }
}

TEST_F(TerminalTools, ATextLogHoldsTheLinesOfAProgrammingRunAsShown) {
    std::ifstream list(QUORVEL_SOURCE_DIR "/data/proc.txt", std::ios::binary);
    std::ofstream("proc.txt", std::ios::binary) << list.rdbuf();
    WriteSettings("[IO]\nIO_Comm_Prog_Baud=7\n[General]\nQuitconfimation=0\n", pty.SlavePath());
    sim::BoardOptions options;
    options.processor = *sim::ParseProcessorLine(sim::DefaultProcessorLine);
    sim::Board board(std::move(options));
    board.LoadFlash(0, std::vector<std::uint8_t>(64, 0xA5));
    const std::string hex = folder + "/firmware.hex";
    // One data record of 16 bytes at 0x0800, and the end record.
    std::ofstream(hex) << ":10080000000102030405060708090A0B0C0D0E0F70\n:00000001FF\n";
    const std::string file = folder + "/run.log";
    LogTo(file);
    CreateWindows();
    ASSERT_TRUE(RunUntil([] { return !Form1->session.FirstIdle(); }));
    Form1->SetFocus();
    ASSERT_TRUE(RunUntil([] { return Form1->Active(); }));
    PressLogKey();
    ASSERT_TRUE(Form1->session.Logging());
    ArmRunOn(hex);
    board.Start(pty.Master());
    ASSERT_TRUE(RunUntil([&] { return MemoHas("Transfer OK"); }, 20000)) << FileText(file);
    const L shown = MemoLines();
    PressLogKey();
    board.Stop();
    // Every line the window showed, also those that the waiting and the contact
    // cleared away, in the order shown; the run's last lines end the log.
    const std::string logged = FileText(file);
    std::size_t at = 0;
    for (const char* line : {"Wait for pic...", "Contact !", "Transfer starting", "Transfer OK"}) {
        at = logged.find(std::string(line) + "\n", at);
        ASSERT_NE(at, std::string::npos) << line << " in\n" << logged;
    }
    const std::string end = Joined(shown, 0);
    ASSERT_GE(logged.size(), end.size());
    EXPECT_EQ(logged.substr(logged.size() - end.size()), end);
}

// A write that fails stops the log and says so; what the file holds stays.
TEST_F(TerminalTools, AFullDiskStopsTheLogAndKeepsWhatWasWritten) {
    const std::string file = folder + "/full.log";
    LogTo(file);
    Open();
    Form1->LogRawItem->Click();
    Bytes first(3000), second(5000);
    for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<unsigned char>('A' + i % 26);
    for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<unsigned char>('a' + i % 26);
    const FileSizeLimit disk(4096);
    PressLogKey();
    pty.Write(first);
    // Written in its piece within the half second after it came.
    ASSERT_TRUE(RunUntil([&] { return FileText(file).size() == first.size(); }));
    pty.Write(second);
    ASSERT_TRUE(RunUntil([] { return !Form1->session.Logging(); }));
    EXPECT_NE(Form1->StatusLine->Caption().find("| log stopped: " + file + ": File too large"), std::string::npos)
        << Form1->StatusLine->Caption();
    EXPECT_EQ(Form1->LogItem->Caption(), "Start log");
    // A file that cannot be made starts no log, and says why.
    LogTo(folder + "/no/such.log");
    Form1->LogFileItem->Click();
    PressLogKey();
    EXPECT_FALSE(Form1->session.Logging());
    EXPECT_NE(Form1->StatusLine->Caption().find("| log not started: " + folder +
                                                "/no/such.log: No such file or directory"),
              std::string::npos)
        << Form1->StatusLine->Caption();
    const std::string logged = FileText(file);
    Bytes all = first;
    all.insert(all.end(), second.begin(), second.end());
    ASSERT_EQ(logged.size(), 4096u);
    EXPECT_EQ(logged, std::string(all.begin(), all.begin() + 4096));
}

// "12:03:44.123": milliseconds of the day.
long long StampMs(const std::string& stamp) {
    int h = 0, m = 0, s = 0, ms = 0;
    if (std::sscanf(stamp.c_str(), "%2d:%2d:%2d.%3d ", &h, &m, &s, &ms) != 4) return -1;
    return ((h * 60LL + m) * 60 + s) * 1000 + ms;
}
long long LocalMsOfDay(std::chrono::system_clock::time_point at) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    const std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&t, &local);
    return ((local.tm_hour * 60LL + local.tm_min) * 60 + local.tm_sec) * 1000 + ms % 1000;
}

TEST_F(TerminalTools, TimeStampsGiveTheTimeTheLinesFirstByteWasRead) {
    Open();
    Form1->TimeStampsItem->Click();
    ASSERT_TRUE(Form1->TimeStampsItem->Checked());
    Form1->Memo1->Clear();
    Form1->Memo1->Lines->Add("");
    const auto beforeFirst = std::chrono::system_clock::now();
    pty.Write("fir");
    ASSERT_TRUE(RunUntil([&] { return MemoEndsWith("fir"); }));
    const auto firstRead = std::chrono::system_clock::now();
    // The rest of the line comes well after its first byte, and the next line's with it.
    RunFor(300);
    const auto beforeRest = std::chrono::system_clock::now();
    pty.Write(Bytes{'s', 't', '\r', '\n', 'n', 'e', 'x', 't', 16, '\n', 0x0D});
    ASSERT_TRUE(RunUntil([&] { return MemoLines().size() == 3 && MemoEndsWith("next2573"); }));
    const auto afterRest = std::chrono::system_clock::now();
    const L lines = MemoLines();
    ASSERT_EQ(lines.size(), 3u);
    // Each begins with its stamp; the empty line between CR and LF has none, and a
    // line break inside a typed value is no line break.
    ASSERT_EQ(lines[0].size(), 13u + 5);
    EXPECT_EQ(lines[0].substr(12), " first");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2].substr(12), " next2573");
    const long long first = StampMs(lines[0]), next = StampMs(lines[2]);
    EXPECT_GE(first, LocalMsOfDay(beforeFirst));
    EXPECT_LE(first, LocalMsOfDay(firstRead));
    EXPECT_GE(next, LocalMsOfDay(beforeRest));
    EXPECT_LE(next, LocalMsOfDay(afterRest));

    // Kept in the settings file once set; a file that never set it keeps no key.
    Form1->Close();
    EXPECT_NE(ReadSettingsFile().find("[Terminal]\nTimeStamps=1\n"), std::string::npos) << ReadSettingsFile();
    EXPECT_EQ(ReadSettingsFile().find("HexView"), std::string::npos) << ReadSettingsFile();
    CreateWindows();
    EXPECT_TRUE(Form1->TimeStampsItem->Checked());
}

// The line of 16 bytes from `offset`, as an independent reading of the format.
std::string HexLine(const Bytes& bytes, std::size_t offset) {
    char text[16];
    std::snprintf(text, sizeof text, "%08zX  ", offset);
    std::string line = text;
    std::string chars;
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 8) line += ' ';
        if (offset + i < bytes.size()) {
            const unsigned char b = bytes[offset + i];
            std::snprintf(text, sizeof text, "%02X ", b);
            line += text;
            chars += b >= 0x20 && b <= 0x7E ? static_cast<char>(b) : '.';
        } else {
            line += "   ";
        }
    }
    return line + " " + chars;
}

TEST_F(TerminalTools, TheHexViewShowsTheSameBytesAsTheTextAndLosesNoneOnASwitch) {
    Open();
    Form1->Memo1->Clear();
    Form1->Memo1->Lines->Add("");
    Bytes sent;
    for (int b = 0; b < 256; ++b) sent.push_back(static_cast<unsigned char>(b));
    sent.insert(sent.end(), {'t', 'a', 'i', 'l'});
    pty.Write(sent);
    ASSERT_TRUE(RunUntil([&] { return MemoEndsWith("tail"); }));
    const L text = MemoLines();
    Form1->HexViewItem->Click();
    EXPECT_TRUE(Form1->HexMemo->Visible());
    EXPECT_FALSE(Form1->Memo1->Visible());
    L expected;
    for (std::size_t at = 0; at < sent.size(); at += 16) expected.push_back(HexLine(sent, at));
    const auto hexLines = [] {
        L lines;
        for (int i = 0; i < Form1->HexMemo->Lines->Count(); ++i) lines.push_back(Form1->HexMemo->Lines->Strings(i));
        return lines;
    };
    EXPECT_EQ(hexLines(), expected);
    // A whole line is in sight, in the text area's type: the window widens for it.
    EXPECT_LE(Form1->HexMemo->ShownTextWidth(expected[0]), Form1->HexMemo->TextRoom())
        << Form1->HexMemo->FontPoints() << " points against " << Form1->Memo1->FontPoints();
    Form1->HexMemo->FlushView();
    EXPECT_EQ(Form1->HexMemo->ViewText(), Joined(expected, 0));

    // What comes while the hex view shows goes on its partial last line, and into the
    // text as well.
    const Bytes more = {'+', 'x', 'y', 'z', 'w', 'v', 'u', 't', 's', 'r', 'q', 'p', 'o', 'n', 'm', '\n', 'k'};
    pty.Write(more);
    sent.insert(sent.end(), more.begin(), more.end());
    expected.clear();
    for (std::size_t at = 0; at < sent.size(); at += 16) expected.push_back(HexLine(sent, at));
    ASSERT_TRUE(RunUntil([&] { return hexLines() == expected; })) << Joined(hexLines(), 0);

    Form1->HexViewItem->Click();
    EXPECT_FALSE(Form1->HexMemo->Visible());
    EXPECT_TRUE(Form1->Memo1->Visible());
    L text2 = text;
    text2.back() += "+xyzwvutsrqponm";
    text2.push_back("k");
    EXPECT_EQ(MemoLines(), text2);
    // "Clear" empties both forms; the next byte is at offset 0 again.
    Form1->HexViewItem->Click();
    Form1->Button3->Click();
    pty.Write("A");
    ASSERT_TRUE(RunUntil([&] { return hexLines() == L{HexLine(Bytes{'A'}, 0)}; })) << Joined(hexLines(), 0);

    Form1->Close();
    EXPECT_NE(ReadSettingsFile().find("[Terminal]\nHexView=1\n"), std::string::npos) << ReadSettingsFile();
}

TEST_F(TerminalTools, AFileGoesAtTheLineRateAndStopsHalfWay) {
    Open();
    const std::string small = folder + "/small.txt", big = folder + "/big.txt";
    std::ofstream(small, std::ios::binary) << "one\ntwo\r\nthree";
    std::string content;
    for (int i = 0; content.size() < 2400; ++i) content += "line " + std::to_string(i) + "\n";
    std::ofstream(big, std::ios::binary) << content;
    OpenDialogHook = [&](TOpenDialog& dialog) {
        dialog.FileName = small;
        return true;
    };
    // With a pause after each line, whole.
    Form1->LineDelayItems[1]->Click();
    Form1->SendFileItem->Click();
    ASSERT_TRUE(RunUntil([&] { return MemoHas("File small.txt sent: 14 bytes"); }));
    EXPECT_EQ(pty.ReadAll(std::chrono::milliseconds(100)), FileBytes(small));

    // 1200 baud is 120 bytes a second: the status line follows, and a stop halfway
    // leaves exactly what went on the line.
    Form1->LineDelayItems[0]->Click();
    OpenDialogHook = [&](TOpenDialog& dialog) {
        dialog.FileName = big;
        return true;
    };
    Form1->SendFileItem->Click();
    ASSERT_TRUE(Form1->session.SendingFile());
    EXPECT_EQ(Form1->SendFileItem->Caption(), "Stop sending the file");
    Bytes received;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunUntil([&] {
        const Bytes now = pty.ReadAvailable();
        received.insert(received.end(), now.begin(), now.end());
        return received.size() >= 240;
    }, 10000));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Paced: 240 bytes take two seconds at the line's rate, not the moment a pty needs.
    EXPECT_GT(seconds, 1.0);
    EXPECT_NE(Form1->StatusLine->Caption().find("| sending big.txt "), std::string::npos)
        << Form1->StatusLine->Caption();
    Form1->SendFileItem->Click();
    EXPECT_FALSE(Form1->session.SendingFile());
    const Bytes rest = pty.ReadAll(std::chrono::milliseconds(200));
    received.insert(received.end(), rest.begin(), rest.end());
    ASSERT_LT(received.size(), content.size());
    EXPECT_EQ(received, Bytes(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(received.size())));
    EXPECT_TRUE(MemoHas("Sending big.txt stopped after " + std::to_string(received.size()) + " of " +
                        std::to_string(content.size()) + " bytes"));
    EXPECT_EQ(Form1->SendFileItem->Caption(), "Send file...");
}

TEST_F(TerminalTools, WhatWasSentStandsApartWhileTheKeyEchoStaysAsItIs) {
    Open();
    Form1->EchoBox->SetChecked(true);
    Form1->EchoBoxClick(Form1->EchoBox);
    Form1->Memo1->Clear();
    Form1->Memo1->Lines->Add("");
    pty.Write(Bytes{'s', '1', '6', '=', 17, 0xFB, 0xB9, ' '});
    ASSERT_TRUE(RunUntil([&] { return MemoEndsWith("-1095 "); }));
    // The line end "none": without it the board's line would go on after the text.
    Form1->InputLine->SetText("hello\x01");
    PressKey(*Form1, VK_RETURN);
    EXPECT_EQ(pty.ReadAll(std::chrono::milliseconds(100)), (Bytes{'h', 'e', 'l', 'l', 'o', 1}));
    pty.Write(Bytes{'u', '2', '4', '=', 18, 0x01, 0x02, 0x03});
    ASSERT_TRUE(Shows(L{"s16=-1095 ", ">> hello<\x01>", "u24=66051"})) << Joined(MemoLines(), 0);
    // A key typed into the text area is echoed into the board's line, as ever.
    Form1->Memo1->SetFocus();
    TypeChar(*Form1, 'k');
    EXPECT_EQ(MemoLines(), (L{"s16=-1095 ", ">> hello<\x01>", "u24=66051k"}));
}

}  // namespace
