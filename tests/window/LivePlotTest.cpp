// The live plot on Qt's offscreen platform, fed by the simulated board's firmware
// through the real terminal: the channels and their latest values, pause, the CSV
// of every sample, and the terminal showing everything as before.
#include "WindowTest.h"

#include "Board.h"
#include "app/liveplot/LivePlot.h"
#include "app/shell/Unit1.h"
#include "platform/Graphics.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

class LivePlotTest : public WindowTest {
protected:
    void TearDown() override {
        if (board) board->Stop();
        SaveDialogHook = nullptr;
        WindowTest::TearDown();
    }

    // The board's firmware runs, writing a line every 10 ms, and the plot is opened
    // after its banner, as the firmware's lines come.
    TLivePlotForm& OpenOnRunningFirmware(sim::TextForm form) {
        sim::BoardOptions options;
        options.processor = *sim::ParseProcessorLine(sim::DefaultProcessorLine);
        options.textForm = form;
        options.textInterval = std::chrono::milliseconds(10);
        board = std::make_unique<sim::Board>(options);
        CreateWindows();
        WaitForWaiting();
        board->Start(pty.Master());
        EXPECT_TRUE(RunUntil([] { return Form1->session.Unit1.TargetConnected; }, 5000));
        Form1->Button1->Click();  // "Continue": the firmware starts
        EXPECT_TRUE(RunUntil([this] { return !MatchingMemoLines(std::regex("application .*")).empty(); }, 5000));
        Form1->PlotButton->Click();
        TLivePlotForm& plot = *Form1->LivePlot();
        if (form == sim::TextForm::Named) plot.SetSource(SampleSource::TextNumbers);
        return plot;
    }

    // The board stops; the plot has taken what the terminal took.
    void StopBoard(TLivePlotForm& plot) {
        board->Stop();
        std::size_t rows = 0;
        RunUntil([&] {
            const bool still = plot.Samples().Rows() == rows;
            rows = plot.Samples().Rows();
            return still;
        }, 300);
        RunUntil([] { return false; }, 100);
    }

    std::vector<std::string> MatchingMemoLines(const std::regex& pattern) const {
        std::vector<std::string> lines;
        for (const std::string& line : MemoLines())
            if (std::regex_match(line, pattern)) lines.push_back(line);
        return lines;
    }

    std::unique_ptr<sim::Board> board;
};

const std::regex NamedLine("t=[0-9]+ v=[0-9.]+V");

// The last `count` of `lines`, which hold at most one more: the line cut by the opening.
std::vector<std::string> Newest(const std::vector<std::string>& lines, std::size_t count) {
    EXPECT_GE(lines.size(), count);
    EXPECT_LE(lines.size(), count + 1);
    return std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(std::min(count, lines.size())), lines.end());
}

std::string Number(float value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

TEST_F(LivePlotTest, TypedValuesAreChannelsByPlaceAndMatchWhatTheTerminalShows) {
    TLivePlotForm& plot = OpenOnRunningFirmware(sim::TextForm::Typed);
    ASSERT_TRUE(RunUntil([&] { return plot.Samples().Rows() >= 40; }, 10000));
    StopBoard(plot);
    const SampleStore& samples = plot.Samples();
    ASSERT_EQ(samples.Channels(), 2);
    EXPECT_EQ(samples.Name(0), "1");
    EXPECT_EQ(samples.Name(1), "2");
    // The terminal shows each line as the two numbers one after the other; the plot
    // has the lines from the first whole one after it opened.
    const std::vector<std::string> shown = Newest(MatchingMemoLines(std::regex("[0-9]+-?[0-9]+")), samples.Rows());
    for (std::size_t row = 0; row < samples.Rows(); ++row)
        ASSERT_EQ(Number(samples.Value(0, row)) + Number(samples.Value(1, row)), shown[row]) << "row " << row;
    // The latest value stands beside each name, and every channel is drawn in its colour.
    EXPECT_EQ(plot.ChannelList->Items->Strings(1), "2   " + Number(samples.Value(1, samples.Rows() - 1)));
    EXPECT_TRUE(plot.ChannelList->Checked(0) && plot.ChannelList->Checked(1));
    EXPECT_NE(plot.ChannelList->ItemColor(0), plot.ChannelList->ItemColor(1));
    EXPECT_EQ(samples.SamplesTaken(), 2 * samples.Rows());
}

TEST_F(LivePlotTest, NamedNumbersInTextLinesAreChannelsByNameWithTheirUnit) {
    TLivePlotForm& plot = OpenOnRunningFirmware(sim::TextForm::Named);
    ASSERT_TRUE(RunUntil([&] { return plot.Samples().Rows() >= 40; }, 10000));
    StopBoard(plot);
    const SampleStore& samples = plot.Samples();
    ASSERT_EQ(samples.Channels(), 2);
    EXPECT_EQ(samples.Name(0), "t");
    EXPECT_EQ(samples.Name(1), "v");
    EXPECT_EQ(samples.Unit(1), "V");
    const std::vector<std::string> shown = Newest(MatchingMemoLines(NamedLine), samples.Rows());
    const std::string& last = shown.back();
    const std::string v = last.substr(last.find("v=") + 2, last.size() - last.find("v=") - 3);
    EXPECT_EQ(samples.Latest(1), std::stod(v));
    EXPECT_EQ(plot.ChannelList->Items->Strings(1), "v   " + Number(std::stof(v)) + " V");
    EXPECT_EQ("t=" + Number(samples.Value(0, samples.Rows() - 1)), last.substr(0, last.find(' ')));
}

TEST_F(LivePlotTest, PauseHoldsTheViewWhileTheSamplesStillCount) {
    TLivePlotForm& plot = OpenOnRunningFirmware(sim::TextForm::Typed);
    ASSERT_TRUE(RunUntil([&] { return plot.Samples().Rows() >= 20; }, 10000));
    auto picture = [&] {
        plot.DrawFrame();
        const TCanvas& canvas = plot.PlotImage->Canvas();
        std::vector<TColor> pixels;
        for (int y = 0; y < canvas.Height(); ++y)
            for (int x = 0; x < canvas.Width(); ++x) pixels.push_back(canvas.Pixel(x, y));
        return pixels;
    };
    plot.PauseButton->Click();
    EXPECT_EQ(plot.PauseButton->Caption(), "Resume");
    const std::vector<TColor> held = picture();
    const std::uint64_t before = plot.Samples().SamplesTaken();
    ASSERT_TRUE(RunUntil([&] { return plot.Samples().SamplesTaken() >= before + 40; }, 10000));
    EXPECT_EQ(picture(), held);
    EXPECT_NE(plot.CountLabel->Caption().find("paused"), std::string::npos);
    plot.PauseButton->Click();
    EXPECT_NE(picture(), held);
}

TEST_F(LivePlotTest, TheCsvHoldsEverySampleAndThePngThePlot) {
    TLivePlotForm& plot = OpenOnRunningFirmware(sim::TextForm::Named);
    ASSERT_TRUE(RunUntil([&] { return plot.Samples().Rows() >= 30; }, 10000));
    StopBoard(plot);
    const std::string path = folder + "/samples";
    SaveDialogHook = [&](TSaveDialog& dialog) {
        dialog.FileName = path;
        return true;
    };
    plot.CsvButton->Click();
    std::ifstream file(path + ".csv");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), plot.Samples().Rows() + 1);
    EXPECT_EQ(lines[0], "time,t,v [V]\r");
    const std::vector<std::string> shown = Newest(MatchingMemoLines(NamedLine), lines.size() - 1);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = shown[i - 1];
        const std::string t = line.substr(2, line.find(' ') - 2);
        const std::string v = line.substr(line.find("v=") + 2, line.size() - line.find("v=") - 3);
        const std::string csv = lines[i];
        const std::string values = csv.substr(csv.find(',') + 1);
        EXPECT_EQ(values, t + "," + Number(std::stof(v)) + "\r") << i;
    }
    EXPECT_EQ(lines[1].substr(0, lines[1].find(',')), "0.000000");

    const std::string picture = folder + "/plot";
    SaveDialogHook = [&](TSaveDialog& dialog) {
        dialog.FileName = picture;
        return true;
    };
    plot.PictureButton->Click();
    std::ifstream png(picture + ".png", std::ios::binary);
    std::string signature(8, '\0');
    png.read(signature.data(), 8);
    EXPECT_EQ(signature, "\x89PNG\r\n\x1A\n");
    EXPECT_NE(plot.CountLabel->Caption().find("saved"), std::string::npos);
}

}  // namespace
