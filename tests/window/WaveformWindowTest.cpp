// The waveform window on Qt's offscreen platform: its controls, the wave file
// through the dialogs, the plot's pixels, and the transfers over a pty with a
// scripted target and with the simulated board.
//
// A transfer runs inside its button's handler. What the target does while the
// window waits is played by a key of the test's own: a click on it is posted
// before the transfer's button is clicked, so it runs in the transfer's first
// round of pending messages, after the receive has dropped what the line held.
#include "WindowTest.h"

#include "Board.h"
#include "Waves.h"
#include "support/HeldFifo.h"
#include "support/TransferWatchdog.h"
#include "platform/Testing.h"
#include "serial/CommPort.h"
#include "app/shell/Unit1.h"
#include "core/waveform/PlotScale.h"
#include "app/waveform/Unit4.h"
#include "core/waveform/WaveFile.h"
#include "support/FileSizeLimit.h"
#include "support/FolderFiles.h"
#include "support/LinePty.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

namespace {

using Bytes = std::vector<unsigned char>;
using L = std::vector<std::string>;

// The test's hand at the target: a window with one key.
class TargetKeys : public TForm {
public:
    TargetKeys() {
        SetCaption("target");
        SetDesignSize(120, 60, false);
        Key = Make<TButton>(this);
        Key->SetBounds(4, 4, 80, 25);
        Key->SetCaption("key");
    }
    TButton* Key;
};

class WaveformWindowTest : public WindowTest {
protected:
    void TearDown() override {
        if (target.joinable()) target.join();
        if (board) board->Stop();
        keys.reset();
        OpenDialogHook = nullptr;
        SaveDialogHook = nullptr;
        WindowTest::TearDown();
    }

    // The windows as the program makes them, the waveform window shown, and the
    // port opened by the first idle call.
    void OpenWindow() {
        CreateWindows();
        Form4->Show();
        Form4->Edit1->OnChange = [this](TObject*) { statuses.push_back(Form4->Edit1->Text()); };
        ASSERT_TRUE(RunUntil([] { return !Form1->session.FirstIdle(); }));
        keys = std::make_unique<TargetKeys>();
        keys->Show();
    }

    // At the next wait of a transfer, the target sends `bytes`.
    void TargetSendsWhenWaited(const Bytes& bytes) {
        keys->Key->OnClick = [this, bytes](TObject*) {
            if (target.joinable()) target.join();
            target = std::thread([this, bytes] { pty.Write(bytes); });
        };
        PostLeftClick(*keys->Key);
    }

    void ClickTransfer(TButton* button) { ClickWithWatchdog(*button, *Form4->Button5); }

    // A capture of `count` waves whose wave w holds value(w, k) at drawn position k,
    // with its ring starting at slot `ringStart`.
    void MakeCapture(int count, const std::function<int(int, int)>& value, const std::function<int(int)>& time,
                     const std::function<int(int)>& amplitude, int ringStart = 0) {
        TWaveCapture& c = Form4->Unit4.WaveCapture;
        c.Marker = 1;
        c.WaveCount = count;
        c.WaveLength = WaveStride;
        for (int w = 0; w < count; ++w) {
            const std::size_t base = static_cast<std::size_t>(w) * WaveStride;
            c.WaveData[base + wfRingStart] = static_cast<std::uint8_t>(ringStart);
            c.WaveData[base + wfAmplitudeIndex] = static_cast<std::uint8_t>(amplitude(w));
            c.WaveData[base + wfTimeIndex] = static_cast<std::uint8_t>(time(w));
            for (int k = 0; k < RingSamples; ++k)
                c.WaveData[base + wfRing + static_cast<std::size_t>((ringStart + k) % RingSamples)] =
                    static_cast<std::uint8_t>(value(w, k));
            for (int k = 0; k < AfterZeroSamples; ++k)
                c.WaveData[base + wfAfterZero + static_cast<std::size_t>(k)] =
                    static_cast<std::uint8_t>(value(w, RingSamples + k));
        }
    }
    void FlatWaves(const std::vector<int>& levels, int time = 0, int amplitude = 0) {
        MakeCapture(static_cast<int>(levels.size()), [&](int w, int) { return levels[static_cast<std::size_t>(w)]; },
                    [=](int) { return time; }, [=](int) { return amplitude; });
    }

    TColor Pixel(int x, int y) { return Form4->Image1->Canvas().Pixel(x, y); }
    // Whether any pixel of the row range [top, bottom) between left and right has `colour`.
    bool Shows(TColor colour, int left, int right, int top, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (Pixel(x, y) == colour) return true;
        return false;
    }
    // Whether text in the font's white stands in the box: its glyphs are smoothed,
    // so their pixels are light grey to white.
    bool ShowsText(int left, int right, int top, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                const TColor c = Pixel(x, y);
                if ((c & 255) > 128 && ((c >> 8) & 255) > 128 && ((c >> 16) & 255) > 128) return true;
            }
        return false;
    }
    L ListItems() const {
        L items;
        for (int i = 0; i < Form4->CheckListBox1->Items->Count(); ++i) items.push_back(Form4->CheckListBox1->Items->Strings(i));
        return items;
    }
    int CheckedCount() const {
        int n = 0;
        for (int i = 0; i < Form4->CheckListBox1->Items->Count(); ++i) n += Form4->CheckListBox1->Checked(i);
        return n;
    }
    Bytes ReadFile(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Answers the save dialog with `path`, of file type `filterIndex`; 0 keeps the
    // type the dialog opened on.
    void AnswerSave(const std::string& path, int filterIndex = 1) {
        SaveDialogHook = [this, path, filterIndex](TSaveDialog& dialog) {
            ++saveDialogs;
            openedOnType.push_back(dialog.FilterIndex);
            dialog.FileName = path;
            if (filterIndex > 0) dialog.FilterIndex = filterIndex;
            return true;
        };
    }
    void AnswerOpen(const std::string& path) {
        OpenDialogHook = [path](TOpenDialog& dialog) {
            dialog.FileName = path;
            return true;
        };
    }

    // The simulated board, its firmware starting at once and quiet until asked for
    // a capture, sent at the line rate when `pace`. The flag it raises when its
    // firmware runs is shared with it, since it goes on reporting until TearDown.
    std::shared_ptr<std::atomic<bool>> MakeBoard(bool pace) {
        const auto firmware = std::make_shared<std::atomic<bool>>(false);
        sim::BoardOptions options;
        options.processor = *sim::ParseProcessorLine(sim::DefaultProcessorLine);
        options.pace = pace;
        options.greetingWindow = std::chrono::milliseconds(0);
        options.textInterval = std::chrono::hours(1);
        options.log = [firmware](const std::string& event) {
            if (event == "firmware runs") *firmware = true;
        };
        board = std::make_unique<sim::Board>(options);
        return firmware;
    }

    std::unique_ptr<TargetKeys> keys;
    std::thread target;
    std::unique_ptr<sim::Board> board;
    L statuses;
    int saveDialogs = 0;
    std::vector<int> openedOnType;  // the file type each save dialog opened on
};

const TColor GridGreen = plot::Grid;

// The plot as its design draws it, step by step, at 768 x 333: the reference that
// the window's plot must match pixel for pixel at its design size.
void DrawAsDesigned(TCanvas& c, const TWaveCapture& capture, const std::vector<int>& checked, int shownTime) {
    static const TColor colours[] = {RGB(128, 255, 128), RGB(255, 255, 0),   RGB(0, 255, 255),   RGB(255, 128, 128),
                                     RGB(128, 128, 255), RGB(128, 128, 128), RGB(240, 255, 240), RGB(160, 175, 160)};
    static const double micros[] = {6.5,   13,    26,    52,     105,    210,    420,    840,    1700,
                                    4000,  8000,  16000, 32000,  64000,  127000, 254000, 508000, 1000000};
    const auto byte = [&](int wave, int offset) {
        return capture.WaveData[static_cast<std::size_t>(wave * 1024 + offset)];
    };
    c.Brush.Color = RGB(0, 0, 0);
    c.Pen.Color = RGB(0, 0, 0);
    c.Rectangle(0, 0, 768, 333);
    c.Pen.Color = RGB(255, 255, 255);
    c.MoveTo(0, 256);
    c.LineTo(768, 256);
    c.Font.Color = RGB(255, 255, 255);
    bool differs = false;
    for (std::size_t i = 0; i < checked.size(); ++i) {
        if (i == 0) shownTime = byte(checked[i], 2);
        else differs = differs || byte(checked[i], 2) != shownTime;
    }
    if (shownTime >= 0 && shownTime <= 17 && !differs) {
        c.Pen.Color = RGB(0, 64, 0);
        for (int x = 64; x <= 704; x += 64) {
            c.MoveTo(x, 255);
            c.LineTo(x, 0);
            char text[40];
            const double perSample = static_cast<float>(micros[shownTime]);  // the table's 32-bit floats
            std::snprintf(text, sizeof text, "%.15g", (x - 256) * perSample);
            c.TextOut(x - 16, 260, text);
        }
    }
    c.Pen.Color = RGB(255, 0, 0);
    c.MoveTo(256, 260);
    c.LineTo(256, 0);
    c.MoveTo(0, 183);
    c.LineTo(768, 183);
    int n = 0;
    for (int k : checked) {
        c.Pen.Color = colours[std::min(n, 7)];
        const int ringStart = byte(k, 0);
        c.MoveTo(0, 255 - byte(k, 3 + ringStart));
        for (int x = 1; x <= 255; ++x) c.LineTo(x, 255 - byte(k, 3 + (ringStart + x) % 256));
        for (int x = 256; x <= 767; ++x) c.LineTo(x, 255 - byte(k, 3 + x));
        ++n;
    }
}

// How many pixels of the two canvases differ.
int DifferingPixels(const TCanvas& a, const TCanvas& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return -1;
    int differ = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) differ += a.Pixel(x, y) != b.Pixel(x, y);
    return differ;
}


TEST_F(WaveformWindowTest, TheWindowAsDesigned) {
    OpenWindow();
    EXPECT_EQ(Form4->Caption(), "Form4");
    EXPECT_EQ(Form4->Width(), 848);
    EXPECT_EQ(Form4->Height(), 546);
    EXPECT_EQ(Form4->Button1->Caption(), "Load");
    EXPECT_EQ(Form4->Button2->Caption(), "Save");
    EXPECT_EQ(Form4->Button3->Caption(), "PC --> ");
    EXPECT_EQ(Form4->Button4->Caption(), "--> PC");
    EXPECT_EQ(Form4->Button5->Caption(), "Abort Transfer");
    EXPECT_EQ(Form4->Button6->Caption(), "Clear");
    EXPECT_EQ(Form4->Button7->Caption(), "All");
    EXPECT_EQ(Form4->Label2->Caption(), "Sample time / frequency:");
    EXPECT_EQ(Form4->Label3->Caption(), "Amplitude:");
    EXPECT_EQ(Form4->Label1->Caption(), "");
    EXPECT_EQ(Form4->Label4->Caption(), "");
    EXPECT_EQ(Form4->Edit1->Text(), "");
    EXPECT_EQ(ListItems(), (L{"0", "1", "2", "3", "6"}));
    EXPECT_EQ(CheckedCount(), 0);
    EXPECT_EQ(Form4->CheckListBox1->Columns(), 4);
    EXPECT_EQ(Form4->PageControl1->ActivePageIndex(), 0);
    EXPECT_EQ(Form4->Image1->Width(), 768);
    EXPECT_EQ(Form4->Image1->Height(), 333);
    EXPECT_FALSE(Form4->Image1->HasPicture());
    EXPECT_FALSE(Form4->Image2->HasPicture());
    // The mouse over the blank plot leaves it blank.
    MoveMouse(*Form4->Image1, 100, 300);
    TurnWheel(*Form4->Image1, 1);
    DragMouse(*Form4->Image1, mbLeft, 100, 100, 200, 100);
    ClickMouse(*Form4->Image1, 100, 100, 2);
    EXPECT_FALSE(Form4->Image1->HasPicture());
    // The captions of the plot page stand side by side, none over the next.
    const TLabel* row[] = {Form4->Label2, Form4->Label1, Form4->Label3, Form4->Label4};
    for (int i = 0; i + 1 < 4; ++i) EXPECT_LE(row[i]->Left() + row[i]->Width(), row[i + 1]->Left()) << i;
    EXPECT_GE(Form4->Label2->Width(), TextWidth(*Form4->Label2, "Sample time / frequency:"));
}

TEST_F(WaveformWindowTest, TheToolButtonOpensTheWindowModallyAndRestartsTheGreetingWait) {
    OpenWindow();
    Form4->Close();
    Form1->session.Unit1.WaitMode = wmTerminal;
    int modeWhenShown = -1;
    Form4->OnShow = [&](TObject*) { modeWhenShown = Form1->session.Unit1.WaitMode; };
    PostCloseRequest(*Form4);
    Form1->ToolButton4->Click();
    EXPECT_EQ(modeWhenShown, wmStartWaiting);
    EXPECT_FALSE(Form4->Visible());
}

TEST_F(WaveformWindowTest, SaveAndLoadTheCaptureThroughTheDialogs) {
    OpenWindow();
    MakeCapture(4, [](int w, int k) { return (w * 40 + k) & 255; }, [](int) { return 2; }, [](int) { return 1; });
    const std::string path = folder + "/capture";
    AnswerSave(path);
    Form4->Button2->Click();
    const Bytes file = ReadFile(path);
    ASSERT_EQ(file.size(), 4108u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 12), (Bytes{1, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, 0}));

    const TWaveCapture saved = Form4->Unit4.WaveCapture;
    Form4->Unit4.WaveCapture = {};
    Form4->PageControl1->SetActivePageIndex(1);
    AnswerOpen(path);
    Form4->Button1->Click();
    EXPECT_EQ(Form4->Unit4.WaveCapture.Marker, 1);
    EXPECT_EQ(Form4->Unit4.WaveCapture.WaveData, saved.WaveData);
    EXPECT_EQ(ListItems(), (L{"wave0", "wave1", "wave2", "wave3"}));
    EXPECT_EQ(Form4->CheckListBox1->Columns(), 3);
    EXPECT_EQ(CheckedCount(), 4);
    EXPECT_EQ(Form4->PageControl1->ActivePageIndex(), 0);
    EXPECT_EQ(Form4->Label1->Caption(), TimeLabels[2]);
    EXPECT_EQ(Form4->Label4->Caption(), AmplitudeLabels[1]);
}

// Of no type: the status box says why, also for the picture of an old plot.
TEST_F(WaveformWindowTest, SaveBeforeAnyCaptureShowsTheDialogAndWritesNothing) {
    OpenWindow();
    FlatWaves({100});
    Form4->RefreshWaveList();
    Form4->Unit4.WaveCapture.Marker = -1;
    const std::set<std::string> names = NamesIn(folder);
    for (int type : {1, 2, 3}) {
        SCOPED_TRACE(type);
        Form4->Edit1->SetText("");
        AnswerSave(folder + "/nothing", type);
        Form4->Button2->Click();
        EXPECT_EQ(Form4->Edit1->Text(), "not saved: there is no capture");
    }
    EXPECT_EQ(saveDialogs, 3);
    EXPECT_EQ(NamesIn(folder), names);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(WaveformWindowTest, AFileOfAnotherFirstWordChangesNothingVisibleAndSaveThenWritesNothing) {
    OpenWindow();
    FlatWaves({100, 150});
    Form4->RefreshWaveList();
    std::ofstream(folder + "/zero", std::ios::binary).write("\0\0\0\0\4\0\0\0\0\4\0\0", 12);
    AnswerOpen(folder + "/zero");
    Form4->Button6->Click();
    Form4->Button1->Click();
    EXPECT_EQ(ListItems(), (L{"wave0", "wave1"}));
    EXPECT_EQ(CheckedCount(), 0);
    EXPECT_EQ(Form4->Unit4.WaveCapture.Marker, 0);
    EXPECT_EQ(Form4->Edit1->Text(), "Can NOT load " + folder + "/zero (it holds no capture: its first word is not 1)");
    AnswerSave(folder + "/after");
    Form4->Button2->Click();
    EXPECT_FALSE(std::filesystem::exists(folder + "/after"));
    EXPECT_TRUE(boxes.empty());
}

// A FIFO whose write end the test holds and a device are not read: the status box
// says why, and the capture stays as it was.
TEST_F(WaveformWindowTest, AFileThatIsNoRegularFileIsNotLoadedAndTheStatusSaysWhy) {
    OpenWindow();
    FlatWaves({100, 150});
    Form4->RefreshWaveList();
    const HeldFifo fifo(folder + "/fifo");
    ASSERT_TRUE(fifo.Made());
    for (const std::string& path : {folder + "/fifo", std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        AnswerOpen(path);
        Form4->Button1->Click();
        EXPECT_EQ(Form4->Edit1->Text(), "Can NOT load " + path + " (it is not a regular file)");
        EXPECT_EQ(Form4->Unit4.WaveCapture.Marker, 1);
        EXPECT_EQ(ListItems(), (L{"wave0", "wave1"}));
    }
}

TEST_F(WaveformWindowTest, AFileWithoutWavesEmptiesTheListAndDrawsNoTrace) {
    OpenWindow();
    FlatWaves({100});
    Form4->RefreshWaveList();
    ASSERT_EQ(Pixel(300, 155), TraceColour(1));
    std::ofstream(folder + "/empty", std::ios::binary).write("\1\0\0\0\0\0\0\0\0\4\0\0", 12);
    AnswerOpen(folder + "/empty");
    Form4->Button1->Click();
    EXPECT_TRUE(ListItems().empty());
    EXPECT_EQ(Form4->CheckListBox1->Columns(), 2);
    EXPECT_EQ(Pixel(300, 155), clBlack);
}

TEST_F(WaveformWindowTest, SaveAlsoWritesTheCaptureAsATableAndThePlotAsAPicture) {
    OpenWindow();
    FlatWaves({10, 20, 30});
    Form4->RefreshWaveList();

    AnswerSave(folder + "/capture", 2);
    Form4->Button2->Click();
    const Bytes table = ReadFile(folder + "/capture.csv");
    const std::string text(table.begin(), table.end());
    EXPECT_EQ(text.substr(0, text.find("\r\n")), "position,time_us,wave0,wave1,wave2");
    EXPECT_NE(text.find("\r\n-256,-1664,10,20,30\r\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder + "/capture"));

    // The next "Save" opens on the wave file again: a name and Enter write one.
    AnswerSave(folder + "/again", 0);
    Form4->Button2->Click();
    const std::string wave = WaveFileBytes(Form4->Unit4.WaveCapture);
    EXPECT_EQ(ReadFile(folder + "/again"), Bytes(wave.begin(), wave.end()));
    EXPECT_EQ(openedOnType, (std::vector<int>{1, 1}));

    AnswerSave(folder + "/plot.png", 3);
    Form4->Button2->Click();
    const Bytes png = ReadFile(folder + "/plot.png");
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(Bytes(png.begin(), png.begin() + 8), (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    // IHDR: width and height, big-endian: the plot's width, and the captions and
    // the colour key above its 333 rows.
    EXPECT_EQ(Bytes(png.begin() + 16, png.begin() + 20), (Bytes{0, 0, 3, 0}));
    const int height = png[20] << 24 | png[21] << 16 | png[22] << 8 | png[23];
    EXPECT_GT(height, 333 + 2 * Form4->Image1->Canvas().TextHeight());
    EXPECT_LT(height, 333 + 4 * Form4->Image1->Canvas().TextHeight());
}

// Each file type of "Save" over an old file: onto a full disk the old file stays
// byte for byte and the status box says why; the next save replaces it whole.
TEST_F(WaveformWindowTest, ASaveThatFailsKeepsTheOldFileAndSaysWhy) {
    OpenWindow();
    FlatWaves({10, 20, 30});
    Form4->RefreshWaveList();
    const Bytes old{'o', 'l', 'd'};
    const Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const std::string wave = WaveFileBytes(Form4->Unit4.WaveCapture), table = WaveCsvText(Form4->Unit4.WaveCapture);
    const struct {
        int filterIndex;
        const char* answer;
        const char* file;
        Bytes begins;  // what the saved file begins with
        bool whole;    // and is nothing but
    } cases[] = {
        {1, "capture", "capture", Bytes(wave.begin(), wave.end()), true},
        {2, "capture", "capture.csv", Bytes(table.begin(), table.end()), true},
        {3, "plot.png", "plot.png", png, false},
    };
    std::set<std::string> names = NamesIn(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = folder + "/" + c.file;
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(old.data()), 3);
        AnswerSave(folder + "/" + c.answer, c.filterIndex);
        {
            const FileSizeLimit full(old.size());
            Form4->Button2->Click();
        }
        EXPECT_EQ(Form4->Edit1->Text(), "not saved: File too large");
        EXPECT_EQ(ReadFile(file), old);

        Form4->Button2->Click();
        EXPECT_EQ(Form4->Edit1->Text(), "saved");
        const Bytes saved = ReadFile(file);
        ASSERT_GE(saved.size(), c.begins.size());
        EXPECT_EQ(Bytes(saved.begin(), saved.begin() + static_cast<long>(c.begins.size())), c.begins);
        if (c.whole) {
            EXPECT_EQ(saved.size(), c.begins.size());
        }
        names.insert(c.file);
    }
    EXPECT_EQ(NamesIn(folder), names);  // no temporary file stays behind
    EXPECT_TRUE(boxes.empty());
}

// ---------------------------------------------------------------- plot

TEST_F(WaveformWindowTest, TheFirstRedrawWithNothingCheckedShowsTheGridOfRowZero) {
    OpenWindow();
    Form4->Button6->Click();
    EXPECT_EQ(Form4->Label1->Caption(), "153kHz / 6,5\xB5s");
    EXPECT_EQ(Form4->Label4->Caption(), "-6..17V");
    for (int x = 64; x <= 704; x += 64) {
        if (x != 256) {  // time zero's red line lies over its grid line
            EXPECT_EQ(Pixel(x, 255), GridGreen) << x;
            EXPECT_EQ(Pixel(x, 1), GridGreen) << x;
        }
        EXPECT_TRUE(ShowsText(x - 16, x + 40, 260, 280)) << "label at " << x;
    }
    EXPECT_EQ(Pixel(64, 0), clBlack);  // a line leaves out its end point
    EXPECT_EQ(Pixel(10, 256), clWhite);
    EXPECT_EQ(Pixel(767, 256), clWhite);
    EXPECT_EQ(Pixel(10, 183), plot::Red);
    EXPECT_EQ(Pixel(256, 100), plot::Red);
    EXPECT_EQ(Pixel(256, 260), plot::Red);
    EXPECT_EQ(Pixel(10, 100), clBlack);
    EXPECT_EQ(Pixel(10, 320), clBlack);
    EXPECT_FALSE(Shows(clWhite, 0, 768, 0, 256));
}

TEST_F(WaveformWindowTest, NineWavesInTheColoursOfTheirRank) {
    OpenWindow();
    std::vector<int> levels;
    for (int k = 0; k < 9; ++k) levels.push_back(20 + 25 * k);
    FlatWaves(levels);
    Form4->RefreshWaveList();
    for (int k = 0; k < 9; ++k) EXPECT_EQ(Pixel(600, 255 - levels[static_cast<std::size_t>(k)]), TraceColour(k + 1)) << k;
    EXPECT_EQ(Pixel(600, 255 - levels[7]), RGB(160, 175, 160));
    EXPECT_EQ(Pixel(600, 255 - levels[8]), RGB(160, 175, 160));
    EXPECT_EQ(Form4->CheckListBox1->Columns(), 5);
}

TEST_F(WaveformWindowTest, WavesOfDifferentSampleTimesHaveNoGridButAllTheirTraces) {
    OpenWindow();
    MakeCapture(2, [](int w, int) { return w == 0 ? 60 : 200; }, [](int w) { return w == 0 ? 3 : 5; },
                [](int) { return 2; });
    Form4->RefreshWaveList();
    EXPECT_EQ(Form4->Label1->Caption(), "");
    EXPECT_EQ(Form4->Label4->Caption(), AmplitudeLabels[2]);
    EXPECT_EQ(Pixel(64, 100), clBlack);
    EXPECT_FALSE(ShowsText(0, 768, 258, 333));
    EXPECT_EQ(Pixel(300, 255 - 60), RGB(128, 255, 128));
    EXPECT_EQ(Pixel(300, 255 - 200), RGB(255, 255, 0));
}

TEST_F(WaveformWindowTest, FlatWavesAtTheBottomAndTheTopOfTheBand) {
    OpenWindow();
    for (auto [level, y] : {std::pair{0, 255}, std::pair{255, 0}}) {
        FlatWaves({level});
        Form4->RefreshWaveList();
        EXPECT_EQ(Pixel(0, y), TraceColour(1)) << level;
        EXPECT_EQ(Pixel(300, y), TraceColour(1)) << level;
        EXPECT_EQ(Pixel(766, y), TraceColour(1)) << level;
        EXPECT_EQ(Pixel(300, y == 0 ? 1 : 254), clBlack) << level;
    }
}

TEST_F(WaveformWindowTest, TheLeftmostSampleIsTheRingSlotAtRingStart) {
    OpenWindow();
    // Slot s holds s; time zero on holds 128.
    MakeCapture(1, [](int, int k) { return k < 256 ? (200 + k) % 256 : 128; }, [](int) { return 0; },
                [](int) { return 0; }, 200);
    ASSERT_EQ(Form4->Unit4.WaveCapture.WaveData[wfRing + 200], 200);
    Form4->RefreshWaveList();
    const TColor trace = TraceColour(1);
    EXPECT_EQ(Pixel(0, 255 - 200), trace);
    EXPECT_EQ(Pixel(54, 255 - 254), trace);
    EXPECT_EQ(Pixel(55, 0), trace);    // slot 255
    EXPECT_EQ(Pixel(56, 255), trace);  // slot 0
    EXPECT_EQ(Pixel(57, 254), trace);
    EXPECT_EQ(Pixel(400, 127), trace);
}

TEST_F(WaveformWindowTest, ClearKeepsTheCaptionsAndTheGridOfTheLastWaveDrawn) {
    OpenWindow();
    FlatWaves({90, 90}, 3, 2);
    Form4->RefreshWaveList();
    ASSERT_EQ(Pixel(300, 165), TraceColour(2));
    Form4->PageControl1->SetActivePageIndex(2);
    Form4->Button6->Click();
    EXPECT_EQ(CheckedCount(), 0);
    EXPECT_EQ(Pixel(300, 165), clBlack);
    EXPECT_EQ(Form4->Label1->Caption(), TimeLabels[3]);
    EXPECT_EQ(Form4->Label4->Caption(), AmplitudeLabels[2]);
    EXPECT_EQ(Pixel(64, 100), GridGreen);
    EXPECT_EQ(Form4->PageControl1->ActivePageIndex(), 2);
    Form4->Button7->Click();
    EXPECT_EQ(CheckedCount(), 2);
    EXPECT_EQ(Form4->PageControl1->ActivePageIndex(), 0);
}

// The design-time items stand for waves 0 to 4 by their place, whatever they read.
TEST_F(WaveformWindowTest, ACheckByThePersonRedrawsAndTheFifthItemIsWaveFour) {
    OpenWindow();
    MakeCapture(7, [](int w, int) { return w == 4 ? 100 : w == 6 ? 200 : 10; }, [](int) { return 0; },
                [](int) { return 0; });
    Form4->CheckListBox1->ClickCheck(4);
    EXPECT_TRUE(Form4->CheckListBox1->Checked(4));
    EXPECT_EQ(Pixel(300, 155), TraceColour(1));
    EXPECT_EQ(Pixel(300, 55), clBlack);
    Form4->CheckListBox1->ClickCheck(4);
    EXPECT_FALSE(Form4->CheckListBox1->Checked(4));
    EXPECT_EQ(Pixel(300, 155), clBlack);
}

// At its design size, with the whole capture in view, the plot is what its design
// draws, pixel for pixel: for every sample time, also those whose long labels run
// into each other, for many waves, for waves of different sample times, for
// nothing checked.
TEST_F(WaveformWindowTest, AtTheDesignSizeThePlotIsTheDesignedDrawingPixelForPixel) {
    OpenWindow();
    TBitmap reference(768, 333, Form4->Image1->Canvas());
    struct Case {
        std::string what;
        int waves;
        std::function<int(int)> time;
        std::vector<int> checked;
    };
    std::vector<Case> cases;
    for (int row = 0; row < TimeRows; ++row)
        cases.push_back({"row " + std::to_string(row), 2, [row](int) { return row; }, {0, 1}});
    cases.push_back({"nine waves", 9, [](int) { return 4; }, {0, 1, 2, 3, 4, 5, 6, 7, 8}});
    cases.push_back({"different sample times", 3, [](int w) { return w; }, {0, 2}});
    cases.push_back({"nothing checked", 2, [](int) { return 6; }, {}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeCapture(c.waves, [](int w, int k) { return (w * 37 + k * (w + 3) + (k / 50) * 90) & 255; }, c.time,
                    [](int w) { return w % 7; }, 37 * c.waves % 256);
        Form4->RefreshWaveList();
        for (int i = 0; i < c.waves; ++i) Form4->CheckListBox1->SetChecked(i, false);
        for (int i : c.checked) Form4->CheckListBox1->SetChecked(i, true);
        const int time = Form4->Unit4.ShownTimeIndex;
        Form4->RedrawPlot();
        DrawAsDesigned(reference.Canvas(), Form4->Unit4.WaveCapture, c.checked, time);
        EXPECT_EQ(DifferingPixels(Form4->Image1->Canvas(), reference.Canvas()), 0);
    }
}

// A line that lies wholly inside the bitmap takes the canvas's quick walk; one that
// ends outside it, its careful one. A line that ends just beyond the right edge
// draws inside what it draws on a bitmap one pixel wider.
TEST_F(WaveformWindowTest, TheCanvasDrawsALineAlikeInsideAndAtItsEdge) {
    OpenWindow();
    const int width = 300, height = 400;
    TBitmap wide(width + 1, height, Form4->Image1->Canvas()), edge(width, height, Form4->Image1->Canvas());
    std::mt19937 random(5);
    for (int i = 0; i < 400; ++i) {
        const int x0 = static_cast<int>(random() % width), y0 = static_cast<int>(random() % height);
        const int y1 = static_cast<int>(random() % height);
        const TColor colour = RGB(i % 256, 255 - i % 256, 128);
        for (TBitmap* bitmap : {&wide, &edge}) {
            TCanvas& c = bitmap->Canvas();
            c.Pen.Color = colour;
            c.MoveTo(x0, y0);
            c.LineTo(width, y1);
        }
    }
    int differ = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) differ += wide.Canvas().Pixel(x, y) != edge.Canvas().Pixel(x, y);
    EXPECT_EQ(differ, 0);
}

// The grid labels, as the window writes them, for every sample time: at the
// design size, at twice it, and zoomed in. At the design size every line is
// labelled; in the other views, where labels would touch, every second one (or
// fourth) is labelled, time zero always.
TEST_F(WaveformWindowTest, GridLabelsNeverOverlap) {
    OpenWindow();
    const TCanvas& canvas = Form4->Image1->Canvas();
    const LabelWidth width = [&canvas](const std::string& label) { return canvas.TextWidth(label); };
    PlotView design, twice, zoomed;
    twice.width = 2 * plot::Width;
    twice.height = 2 * plot::Height;
    zoomed.Zoom(0.3, 400);
    const std::pair<const char*, PlotView> views[] = {{"design", design}, {"twice", twice}, {"zoomed", zoomed}};
    for (const auto& [name, view] : views) {
        for (int row = 0; row < TimeRows; ++row) {
            SCOPED_TRACE(std::string(name) + " row " + std::to_string(row));
            TWaveCapture capture;
            capture.WaveData[wfTimeIndex] = static_cast<std::uint8_t>(row);
            const PlotFrame frame = ComputePlot(capture, {true}, 0, 0, view, width);
            ASSERT_FALSE(frame.grid.empty());
            int right = -1000, labelled = 0;
            bool zero = false;
            // At the designed size every line has its label, as designed, however long.
            const bool designed = std::string(name) == "design";
            for (const GridLine& line : frame.grid) {
                if (line.label.empty()) continue;
                ++labelled;
                zero = zero || line.label == "0";
                if (designed) continue;
                const int left = line.x - plot::LabelShift;
                EXPECT_GT(left, right) << line.label;
                right = left + canvas.TextWidth(line.label);
                EXPECT_GE(left, 0) << line.label;
                EXPECT_LE(right, view.width) << line.label;
            }
            if (view.X(plot::TimeZeroX) > 0 && view.X(plot::TimeZeroX) < view.width) {
                EXPECT_TRUE(zero);
            }
            EXPECT_GE(labelled, 3);
            if (std::string(name) == "design") {
                EXPECT_EQ(labelled, 11);
            }
        }
    }
}

TEST_F(WaveformWindowTest, EachCheckedItemShowsTheColourOfItsTrace) {
    OpenWindow();
    FlatWaves({40, 80, 120, 160});
    Form4->RefreshWaveList();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Form4->CheckListBox1->ItemColor(i), TraceColour(i + 1)) << i;
    Form4->CheckListBox1->ClickCheck(1);
    EXPECT_EQ(Form4->CheckListBox1->ItemColor(0), TraceColour(1));
    EXPECT_EQ(Form4->CheckListBox1->ItemColor(1), clNone);
    EXPECT_EQ(Form4->CheckListBox1->ItemColor(2), TraceColour(2));
    EXPECT_EQ(Form4->CheckListBox1->ItemColor(3), TraceColour(3));
    EXPECT_EQ(Pixel(300, 255 - 120), TraceColour(2));
    Form4->Button6->Click();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Form4->CheckListBox1->ItemColor(i), clNone) << i;
}

// The line under the plot follows the mouse: each checked wave's time and value
// in its trace's colour, where the plot draws nothing else.
TEST_F(WaveformWindowTest, TheReadoutUnderTheMouse) {
    OpenWindow();
    MakeCapture(2, [](int w, int) { return w == 0 ? 255 : 0; }, [](int w) { return w == 0 ? 3 : 9; },
                [](int w) { return w == 0 ? 2 : 6; });
    Form4->RefreshWaveList();
    const int top = PlotView{}.ReadoutY();
    EXPECT_FALSE(ShowsText(0, 768, top, 333));
    MoveMouse(*Form4->Image1, 300, 100);
    EXPECT_TRUE(Shows(TraceColour(1), 0, 200, top, 333) || ShowsText(0, 200, top, 333));
    const std::vector<std::string> parts = ReadoutParts(Form4->Unit4.WaveCapture,
                                                        ComputePlot(Form4->Unit4.WaveCapture, {true, true}, 0, 0),
                                                        PlotView{}, 300);
    EXPECT_EQ(parts, (L{"wave0 2288 \xB5s 4 V", "wave1 176 ms -50 mV"}));
    // Nothing of it above: the plot is as it was drawn.
    EXPECT_EQ(Pixel(300, 0), TraceColour(1));
    EXPECT_EQ(Pixel(300, 255), TraceColour(2));
}

// The window made larger: the plot takes the room, its band stretched; made the
// design size again, it is the same plot as before, pixel for pixel.
TEST_F(WaveformWindowTest, ThePlotUsesTheRoomAndIsTheSameAgainAtTheDesignSize) {
    OpenWindow();
    MakeCapture(3, [](int w, int k) { return (k * (w + 1)) & 255; }, [](int) { return 5; }, [](int) { return 1; });
    Form4->RefreshWaveList();
    TBitmap before(768, 333, Form4->Image1->Canvas());
    before.Canvas().Draw(0, 0, Form4->Image1->Canvas());

    Form4->SetWidth(848 + 768);
    Form4->SetHeight(546 + 333);
    ASSERT_TRUE(RunUntil([] { return Form4->Image1->Width() == 2 * 768; }));
    EXPECT_EQ(Form4->Image1->Height(), 2 * 333);
    EXPECT_EQ(Form4->Image1->Canvas().Width(), 2 * 768);
    const PlotView big = {2 * 768, 2 * 333};
    EXPECT_EQ(big.BandBottom(), 2 * 333 - 78);
    EXPECT_EQ(Pixel(0, big.SampleY(0)), TraceColour(3));  // every wave starts at 0; the last drawn shows
    EXPECT_EQ(Pixel(big.X(256), 10), plot::Red);
    EXPECT_EQ(Pixel(10, big.BaseLineY()), clWhite);
    EXPECT_TRUE(ShowsText(big.X(256) - 16, big.X(256) + 20, big.LabelY(), big.LabelY() + 16));
    EXPECT_GE(Form4->CheckListBox1->Top(), Form4->Image1->Height());

    Form4->SetWidth(300);  // no smaller than the design
    Form4->SetHeight(200);
    ASSERT_TRUE(RunUntil([] { return Form4->Image1->Width() == 768; }));
    EXPECT_EQ(Form4->Width(), 848);
    EXPECT_EQ(Form4->Height(), 546);
    EXPECT_EQ(Form4->Image1->Height(), 333);
    EXPECT_EQ(DifferingPixels(Form4->Image1->Canvas(), before.Canvas()), 0);
}

TEST_F(WaveformWindowTest, TheWheelZoomsTheTimeAxisADragPansAndAllShowsTheWhole) {
    OpenWindow();
    MakeCapture(1, [](int, int k) { return k & 255; }, [](int) { return 0; }, [](int) { return 0; });
    Form4->RefreshWaveList();
    TBitmap whole(768, 333, Form4->Image1->Canvas());
    whole.Canvas().Draw(0, 0, Form4->Image1->Canvas());

    TurnWheel(*Form4->Image1, 2);  // over the middle, x = 384
    const PlotView zoomed = Form4->Unit4.View;
    EXPECT_NEAR(zoomed.span, 768 * 0.64, 1e-9);
    EXPECT_NEAR(zoomed.first + 384 * zoomed.span / 768, 384, 1.0);  // the middle stays where it was
    EXPECT_NE(DifferingPixels(Form4->Image1->Canvas(), whole.Canvas()), 0);
    // The grid follows: a line every 32 samples at 1.5 pixels a sample.
    EXPECT_EQ(Form4->Label1->Caption(), TimeLabels[0]);

    DragMouse(*Form4->Image1, mbLeft, 400, 100, 300, 100);
    EXPECT_NEAR(Form4->Unit4.View.first, zoomed.first + 100 * zoomed.span / 768, 1e-6);
    DragMouse(*Form4->Image1, mbLeft, 100, 100, 700, 100);
    EXPECT_EQ(Form4->Unit4.View.first, 0);  // no further than the capture's start

    ClickMouse(*Form4->Image1, 200, 100, 2);
    EXPECT_EQ(Form4->Unit4.View.span, 768);
    EXPECT_EQ(DifferingPixels(Form4->Image1->Canvas(), whole.Canvas()), 0);
    TurnWheel(*Form4->Image1, 1);
    Form4->Button7->Click();
    EXPECT_EQ(DifferingPixels(Form4->Image1->Canvas(), whole.Canvas()), 0);
    TurnWheel(*Form4->Image1, -3);  // no further out than the whole capture
    EXPECT_EQ(Form4->Unit4.View.span, 768);
}

TEST_F(WaveformWindowTest, TheWaveListKeepsItsItemsReadable) {
    OpenWindow();
    FlatWaves(std::vector<int>(63, 50));
    Form4->RefreshWaveList();
    EXPECT_EQ(Form4->CheckListBox1->Columns(), 23);
    EXPECT_EQ(ListItems().back(), "wave62");
    EXPECT_GT(Form4->CheckListBox1->ColumnWidth(), TextWidth(*Form4->CheckListBox1, "wave62"));
}

// ---------------------------------------------------------------- transfer

TEST_F(WaveformWindowTest, ReceiveFourWavesFromTheTarget) {
    OpenWindow();
    Bytes frame{'r', 1, 4, 4, 0};
    for (int i = 0; i < 4096; ++i) frame.push_back(static_cast<unsigned char>(i % 7 == 0 ? 250 : 40));
    Form4->PageControl1->SetActivePageIndex(1);
    TargetSendsWhenWaited(frame);
    ClickTransfer(Form4->Button4);
    EXPECT_EQ(statuses, (L{"waiting for recive", "transfer", "transfer.", "transfer..", "transfer...", "transfer....",
                           "Ready"}));
    EXPECT_EQ(ListItems(), (L{"wave0", "wave1", "wave2", "wave3"}));
    EXPECT_EQ(Form4->CheckListBox1->Columns(), 3);
    EXPECT_EQ(CheckedCount(), 4);
    EXPECT_EQ(Form4->PageControl1->ActivePageIndex(), 0);
    EXPECT_EQ(Form4->Unit4.WaveCapture.Marker, 1);
    EXPECT_TRUE(Form4->Image1->HasPicture());
    EXPECT_EQ(pty.ReadAll(std::chrono::milliseconds(0)), Bytes{});  // the receive sends nothing
}

TEST_F(WaveformWindowTest, ARefusedTransferKeepsTheOldCaptureShownButNotSaveable) {
    OpenWindow();
    FlatWaves({70, 80});
    Form4->RefreshWaveList();
    TargetSendsWhenWaited({'r', 2});
    ClickTransfer(Form4->Button4);
    EXPECT_EQ(statuses.back(), "transfer aborted");
    EXPECT_EQ(ListItems(), (L{"wave0", "wave1"}));
    EXPECT_EQ(Pixel(300, 255 - 70), TraceColour(1));
    EXPECT_EQ(Form4->Unit4.WaveCapture.Marker, -1);
    AnswerSave(folder + "/refused");
    Form4->Button2->Click();
    EXPECT_FALSE(std::filesystem::exists(folder + "/refused"));
}

TEST_F(WaveformWindowTest, AFirstByteOtherThanRIsNoTransfer) {
    OpenWindow();
    FlatWaves({70});
    TargetSendsWhenWaited({'x'});
    ClickTransfer(Form4->Button4);
    EXPECT_EQ(statuses, (L{"waiting for recive", "no capture (first byte 0x78)"}));
    // Longer than the designed box: the box widens, so that the status reads whole
    // without the pointer over it, and "Abort Transfer" keeps beside it.
    EXPECT_EQ(CaretPosition(*Form4->Edit1), 0);
    EXPECT_EQ(Form4->Edit1->Hint(), "no capture (first byte 0x78)");
    EXPECT_GT(Form4->Edit1->Width(), 121);
    EXPECT_EQ(CutCaptions(*Form4), std::vector<std::string>{});
    EXPECT_EQ(Form4->Button5->Left(), Form4->Edit1->Left() + Form4->Edit1->Width() + 3);
    // A short status puts the designed box back.
    Form4->ShowInStatusBox("Ready");
    EXPECT_EQ(Form4->Edit1->Width(), 121);
    EXPECT_EQ(Form4->Button5->Left(), Form4->Edit1->Left() + 124);
    EXPECT_EQ(Form4->Unit4.WaveCapture.Marker, -1);
    EXPECT_EQ(ListItems(), (L{"0", "1", "2", "3", "6"}));
}

TEST_F(WaveformWindowTest, AbortWhileTheReceiveWaitsAndTheNextWaitsAfresh) {
    OpenWindow();
    PostLeftClick(*Form4->Button5);
    ClickTransfer(Form4->Button4);
    EXPECT_EQ(statuses, (L{"waiting for recive", "transfer aborted"}));
    EXPECT_TRUE(Form4->Unit4.AbortRequested);

    statuses.clear();
    TargetSendsWhenWaited({'x'});
    ClickTransfer(Form4->Button4);
    EXPECT_EQ(statuses, (L{"waiting for recive", "no capture (first byte 0x78)"}));
}

// While the receive waits, the other transfer button and its own do nothing; the
// list and the plot stay usable.
TEST_F(WaveformWindowTest, NoSecondTransferWhileOneWaits) {
    OpenWindow();
    FlatWaves({70});
    Form4->RefreshWaveList();
    PostLeftClick(*Form4->Button3);
    PostLeftClick(*Form4->Button4);
    PostLeftClick(*Form4->Button6);
    TargetSendsWhenWaited({'x'});
    ClickTransfer(Form4->Button4);
    EXPECT_EQ(statuses, (L{"waiting for recive", "no capture (first byte 0x78)"}));
    EXPECT_EQ(pty.ReadAll(std::chrono::milliseconds(50)), Bytes{});
    EXPECT_EQ(CheckedCount(), 0);
}

TEST_F(WaveformWindowTest, ClosingTheWindowEndsTheWait) {
    OpenWindow();
    PostCloseRequest(*Form4);
    ClickTransfer(Form4->Button4);
    EXPECT_EQ(statuses.back(), "transfer aborted");
}

// At 1200 baud the board's capture takes half a minute. A click on "Abort
// Transfer", or on the close box, while its data come ends it within a few
// milliseconds: the capture is absent, the old one stays shown, and a close closes.
TEST_F(WaveformWindowTest, AClickWhileTheDataComeEndsTheCapture) {
    const auto firmware = MakeBoard(true);
    OpenWindow();
    ASSERT_EQ(TargetPort.GetBaudRate(), 1200);
    for (const bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "Abort Transfer");
        // A fresh board each time: the one before still sends the rest of its capture.
        board->Stop();
        *firmware = false;
        board->Start(pty.Master());
        ASSERT_TRUE(RunUntil([&] { return firmware->load(); }, 10000));
        Form4->Show();
        FlatWaves({70, 80});
        Form4->RefreshWaveList();
        statuses.clear();
        MoveCursorOver(*Form4->Button5);
        using Clock = std::chrono::steady_clock;
        Clock::time_point clicked{};
        Form4->Edit1->OnChange = [&, closeBox](TObject*) {
            statuses.push_back(Form4->Edit1->Text());
            if (statuses.back() != "transfer." || clicked != Clock::time_point{}) return;
            clicked = Clock::now();
            if (closeBox) PostCloseRequest(*Form4);
            else PostLeftClick(*Form4->Button5);
        };
        // As at the bench: "PC --> " waits out the banner, "--> PC" then the capture.
        ClickTransfer(Form4->Button3);
        statuses.clear();
        ClickTransfer(Form4->Button4);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - clicked).count();
        ASSERT_NE(clicked, Clock::time_point{}) << ::testing::PrintToString(statuses);
        EXPECT_EQ(statuses, (L{"waiting for recive", "transfer", "transfer.", "transfer aborted"}));
        EXPECT_EQ(Form4->Unit4.WaveCapture.Marker, -1);
        EXPECT_EQ(ListItems(), (L{"wave0", "wave1"}));
        EXPECT_EQ(Form4->Unit4.WaveCapture.Sample(0, 300), 70);
        EXPECT_EQ(Form4->Visible(), !closeBox);
        // Generous: the capture itself would take 34 s.
        EXPECT_LT(ms, 5000);
        RecordProperty(closeBox ? "close_box_ms" : "abort_ms", std::to_string(ms));
        std::printf("capture at 1200 baud ended %.1f ms after the %s\n", ms, closeBox ? "close request" : "click");
    }
}

// The adapter pulled out while the data come: the capture ends as aborted, absent.
TEST_F(WaveformWindowTest, ALineLostWhileTheDataComeEndsTheCaptureAsAborted) {
    const std::string link = folder + "/board";
    auto line = std::make_unique<LinePty>();
    PointLink(link, line->path);
    WriteSettings("", link);
    OpenWindow();
    FlatWaves({70, 80});
    Form4->RefreshWaveList();
    keys->Key->OnClick = [&](TObject*) {
        target = std::thread([&] {
            Bytes frame{'r', 1, 4, 4, 0};
            frame.resize(5 + 300, 60);
            ASSERT_EQ(write(line->master, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            PointLink(link, folder + "/gone");
            line->HangUp();
        });
    };
    PostLeftClick(*keys->Key);
    ClickTransfer(Form4->Button4);
    EXPECT_EQ(statuses.back(), "transfer aborted");
    EXPECT_EQ(Form4->Unit4.WaveCapture.Marker, -1);
    EXPECT_EQ(ListItems(), (L{"wave0", "wave1"}));
    EXPECT_EQ(Form4->Unit4.WaveCapture.Sample(0, 300), 70);
}

TEST_F(WaveformWindowTest, SendAsksTheTargetAndWaitsForAQuietLine) {
    OpenWindow();
    ClickTransfer(Form4->Button3);
    EXPECT_EQ(statuses, (L{"waiting"}));
    EXPECT_EQ(pty.ReadAll(std::chrono::milliseconds(50)), (Bytes{27, 'T'}));

    PostLeftClick(*Form4->Button5);
    ClickTransfer(Form4->Button3);
    EXPECT_EQ(statuses, (L{"waiting", ""}));
    EXPECT_EQ(pty.ReadAll(std::chrono::milliseconds(50)), (Bytes{27, 'T'}));
}

TEST_F(WaveformWindowTest, APortThatCannotBeOpenedIsReportedByBothTransfers) {
    WriteSettings("", folder + "/no-such-device");
    OpenWindow();
    ASSERT_EQ(boxes.size(), 1u);  // the first idle call's
    ClickTransfer(Form4->Button4);
    ClickTransfer(Form4->Button3);
    ASSERT_EQ(boxes.size(), 3u);
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(boxes[i].text,
                  "Can't open COM2\n" + folder + "/no-such-device is not there: is the adapter plugged in?");
        EXPECT_EQ(boxes[i].caption, "COM ERROR");
        EXPECT_EQ(boxes[i].flags, MB_OK);
    }
    EXPECT_EQ(statuses, (L{"waiting for recive", "waiting"}));
}

// "PC --> " and then "--> PC" with the simulated board's firmware: the capture is
// asked for, the line goes quiet, and 1.5 s after the command the board sends it.
TEST_F(WaveformWindowTest, ACaptureFromTheSimulatedBoard) {
    const auto firmware = MakeBoard(false);
    OpenWindow();
    board->Start(pty.Master());
    ASSERT_TRUE(RunUntil([&] { return firmware->load(); }, 10000));
    Form4->PageControl1->SetActivePageIndex(1);

    ClickTransfer(Form4->Button3);
    ClickTransfer(Form4->Button4);
    EXPECT_EQ(statuses, (L{"waiting", "waiting for recive", "transfer", "transfer.", "transfer..", "transfer...",
                           "transfer....", "Ready"}));
    const std::vector<sim::Wave> waves = sim::MakeCapture(0);
    for (std::size_t w = 0; w < waves.size(); ++w)
        EXPECT_TRUE(std::equal(waves[w].begin(), waves[w].end(), Form4->Unit4.WaveCapture.WaveData.begin() + w * 1024)) << w;
    EXPECT_EQ(ListItems(), (L{"wave0", "wave1", "wave2", "wave3"}));
    EXPECT_EQ(Form4->PageControl1->ActivePageIndex(), 0);
    // The board's four waves differ in sample time: no grid, four traces.
    EXPECT_EQ(Form4->Label1->Caption(), "");
    for (int rank = 1; rank <= 4; ++rank) EXPECT_TRUE(Shows(TraceColour(rank), 0, 768, 0, 256)) << rank;

    // Saved, exported of each kind, and loaded back.
    const TWaveCapture received = Form4->Unit4.WaveCapture;
    AnswerSave(folder + "/board", 0);
    Form4->Button2->Click();
    EXPECT_EQ(Form4->Edit1->Text(), "saved");
    AnswerSave(folder + "/board", 2);
    Form4->Button2->Click();
    const Bytes table = ReadFile(folder + "/board.csv");
    const std::string text(table.begin(), table.end());
    EXPECT_EQ(text.substr(0, text.find("\r\n")),
              "position,wave0_time_us,wave0,wave1_time_us,wave1,wave2_time_us,wave2,wave3_time_us,wave3");
    AnswerSave(folder + "/board", 3);
    Form4->Button2->Click();
    EXPECT_EQ(Form4->Edit1->Text(), "saved");
    EXPECT_GT(ReadFile(folder + "/board.png").size(), 1000u);
    Form4->Unit4.WaveCapture = {};
    AnswerOpen(folder + "/board");
    Form4->Button1->Click();
    EXPECT_EQ(Form4->Unit4.WaveCapture.Marker, 1);
    EXPECT_EQ(Form4->Unit4.WaveCapture.WaveCount, 4);
    EXPECT_EQ(Form4->Unit4.WaveCapture.WaveData, received.WaveData);
    EXPECT_EQ(ListItems(), (L{"wave0", "wave1", "wave2", "wave3"}));
    // The table and the picture are no wave files, and loading one says so.
    for (const char* other : {"/board.csv", "/board.png"}) {
        AnswerOpen(folder + other);
        Form4->Button1->Click();
        EXPECT_EQ(Form4->Edit1->Text(),
                  "Can NOT load " + folder + other + " (it holds no capture: its first word is not 1)");
    }
}

}  // namespace
