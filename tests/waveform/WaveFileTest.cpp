// The wave file on disk: what a save writes byte for byte, what a load takes back,
// and the files it refuses without changing anything.
#include "core/waveform/PlotScale.h"
#include "core/waveform/WaveFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// Lays out a 32-bit value lowest byte first, as the file stores its header words: 1024 (0x400)
// becomes 0, 4, 0, 0. The cast to unsigned comes first so that a negative value shifts as plain
// bits; -1 gives four bytes of 255.
Bytes Word(std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 24)};
}

// Builds the 12 header bytes in file order: marker, wave count, wave length. Tests append data to
// the result or cut it with resize, so order and size here must match what LoadWaveFile reads.
Bytes Header(std::int32_t marker, std::int32_t count, std::int32_t length) {
    Bytes bytes = Word(marker);
    for (std::int32_t w : {count, length}) {
        const Bytes b = Word(w);
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    return bytes;
}

// A capture of `count` waves of `length` bytes with random contents.
TWaveCapture RandomCapture(int count, int length, unsigned seed) {
    TWaveCapture capture;
    capture.Marker = 1;
    capture.WaveCount = count;
    capture.WaveLength = length;
    std::mt19937 random(seed);
    // The whole data area is filled, not only count * length bytes, so a load that changes
    // anything past its data shows up in a comparison. The same seed gives the same bytes in every
    // run.
    for (auto& b : capture.WaveData) b = static_cast<std::uint8_t>(random());
    return capture;
}

bool SameCapture(const TWaveCapture& a, const TWaveCapture& b) {
    return a.Marker == b.Marker && a.WaveCount == b.WaveCount && a.WaveLength == b.WaveLength &&
           a.WaveData == b.WaveData;
}

class WaveFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A random number and the test's name keep apart the folders of tests that run at the same
        // time.
        folder = fs::temp_directory_path() /
                 ("quorvel-wave-" + std::to_string(std::random_device{}()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string Path(const std::string& name) const { return (folder / name).string(); }
    void Write(const std::string& name, const Bytes& bytes) const {
        std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                           static_cast<std::streamsize>(bytes.size()));
    }
    Bytes Read(const std::string& name) const {
        // Binary mode and the stream buffer iterator take the bytes raw, with no white space
        // skipped. A file that cannot be opened gives an empty vector, not an error.
        std::ifstream in(Path(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    fs::path folder;
    std::string error;
};

TEST_F(WaveFileTest, FourWavesOfAKilobyteRoundTrip) {
    const TWaveCapture saved = RandomCapture(4, 1024, 7);
    ASSERT_TRUE(SaveWaveFile(Path("capture"), saved, error));
    const Bytes file = Read("capture");
    ASSERT_EQ(file.size(), 4108u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 12), (Bytes{1, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, 0}));
    EXPECT_TRUE(std::equal(file.begin() + 12, file.end(), saved.WaveData.begin()));

    // Loaded over a capture of other bytes: the file's 4096 replace the start, the
    // rest of the area stays as it was.
    TWaveCapture loaded = RandomCapture(9, 9, 8);
    loaded.Marker = -1;
    TWaveCapture expected = loaded;
    expected.Marker = 1;
    expected.WaveCount = 4;
    expected.WaveLength = 1024;
    std::copy(saved.WaveData.begin(), saved.WaveData.begin() + 4096, expected.WaveData.begin());
    EXPECT_EQ(LoadWaveFile(Path("capture"), loaded), WaveFileResult::Loaded);
    EXPECT_TRUE(SameCapture(loaded, expected));
}

TEST_F(WaveFileTest, SaveWithoutACaptureWritesNothing) {
    TWaveCapture capture = RandomCapture(4, 1024, 1);
    for (std::int32_t marker : {-1, 0, 2}) {
        capture.Marker = marker;
        EXPECT_FALSE(SaveWaveFile(Path("none"), capture, error));
        EXPECT_FALSE(SaveWaveCsv(Path("none.csv"), capture, error));
        EXPECT_FALSE(fs::exists(Path("none")));
        EXPECT_FALSE(fs::exists(Path("none.csv")));
        // The text stays empty, as the fixture made it: a false without a text means there was
        // nothing to save, while a save into a folder that does not exist sets one.
        EXPECT_EQ(error, "");
    }
}

TEST_F(WaveFileTest, AFirstWordOtherThanOneOnlyMarksTheCaptureAbsent) {
    Bytes file = Header(0, 4, 1024);
    // resize keeps the 12 header bytes and pads behind them, so the file is complete for 4 waves
    // of 1024 and only its first word can decide the result.
    file.resize(12 + 4096, 0x55);
    Write("zero", file);
    TWaveCapture capture = RandomCapture(2, 1024, 3);
    TWaveCapture expected = capture;
    // Only Marker follows the file. The count stays 2 instead of the file's 4, and the data is
    // untouched; the marker of 0 then stops the save below.
    expected.Marker = 0;
    EXPECT_EQ(LoadWaveFile(Path("zero"), capture), WaveFileResult::NotACapture);
    EXPECT_TRUE(SameCapture(capture, expected));
    EXPECT_FALSE(SaveWaveFile(Path("after"), capture, error));
    EXPECT_FALSE(fs::exists(Path("after")));
}

TEST_F(WaveFileTest, NoWavesIsACaptureWithoutData) {
    // The file ends with its header. Zero waves need zero bytes of data, so it is complete and not
    // a short file; count and length are taken over and the old data stays.
    Write("empty", Header(1, 0, 1024));
    TWaveCapture capture = RandomCapture(4, 1024, 4);
    const auto before = capture.WaveData;
    EXPECT_EQ(LoadWaveFile(Path("empty"), capture), WaveFileResult::Loaded);
    EXPECT_EQ(capture.WaveCount, 0);
    EXPECT_EQ(capture.WaveLength, 1024);
    EXPECT_EQ(capture.WaveData, before);
}

TEST_F(WaveFileTest, TheWholeDataAreaLoadsAndBytesAfterTheDataAreIgnored) {
    // Each product is exactly 65000, the size of the data area, so the limit itself must still
    // load.
    for (auto [count, length] : {std::pair{65000, 1}, std::pair{1, 65000}, std::pair{50, 1300}}) {
        Bytes file = Header(1, count, length);
        // Twenty bytes more than the area holds. Cut to a byte, i * 7 runs through all 256 values
        // before it repeats, so data taken from slightly the wrong place would show. Index 64999
        // gives 454993 mod 256 = 81.
        for (int i = 0; i < 65000 + 20; ++i) file.push_back(static_cast<unsigned char>(i * 7));
        Write("full", file);
        TWaveCapture capture;
        ASSERT_EQ(LoadWaveFile(Path("full"), capture), WaveFileResult::Loaded) << count << " x " << length;
        EXPECT_EQ(capture.WaveData[64999], static_cast<unsigned char>(64999 * 7));
        EXPECT_EQ(capture.WaveCount, count);
    }
}

// Whatever "Save" writes loads back: the header as it was, and the data as far as
// the area reaches, also for a capture from the target that announced more than
// the area holds; saved again, the file is the same byte for byte.
TEST_F(WaveFileTest, EveryCaptureThatSaveWritesLoadsBack) {
    // 63 * 1024 = 64512 still fits the area, 64 * 1024 = 65536 is 536 bytes too many, and 255 *
    // 65535 = 16711425 is far beyond it but fits an int, which the product below relies on.
    const std::pair<int, int> shapes[] = {{0, 1024},  {4, 1024}, {3, 7},       {63, 1024},
                                          {64, 1024}, {1, 65535}, {255, 65535}};
    for (auto [count, length] : shapes) {
        SCOPED_TRACE(std::to_string(count) + " x " + std::to_string(length));
        const TWaveCapture saved = RandomCapture(count, length, static_cast<unsigned>(count + length));
        ASSERT_TRUE(SaveWaveFile(Path("capture"), saved, error));
        TWaveCapture loaded = RandomCapture(2, 2, 99);
        loaded.Marker = -1;
        ASSERT_EQ(LoadWaveFile(Path("capture"), loaded), WaveFileResult::Loaded);
        EXPECT_EQ(loaded.Marker, 1);
        EXPECT_EQ(loaded.WaveCount, count);
        EXPECT_EQ(loaded.WaveLength, length);
        const auto kept = static_cast<long>(std::min(count * length, 65000));
        EXPECT_TRUE(std::equal(saved.WaveData.begin(), saved.WaveData.begin() + kept, loaded.WaveData.begin()));
        const Bytes first = Read("capture");
        ASSERT_TRUE(SaveWaveFile(Path("again"), loaded, error));
        EXPECT_EQ(Read("again"), first);
    }
    // The table of a capture is no wave file.
    ASSERT_TRUE(SaveWaveCsv(Path("table.csv"), RandomCapture(4, 1024, 1), error));
    TWaveCapture capture = RandomCapture(4, 1024, 2);
    // The table's text starts with "posi", which read as a word, lowest byte first, is 0x69736F70
    // and not 1. So it counts as no capture and is not refused as an incomplete one.
    EXPECT_EQ(LoadWaveFile(Path("table.csv"), capture), WaveFileResult::NotACapture);
    EXPECT_NE(capture.Marker, 1);
}

// Each of these is refused whole: the capture, Marker included, is as it was.
TEST_F(WaveFileTest, FilesThatDoNotHoldWhatTheyAnnounceAreRefused) {
    // The last two cases are about the arithmetic of the size check: 0x10000 * 0x10000 is 2^32,
    // which in 32 bits wraps to 0 and would pass for a capture without data.
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"empty file", {}},
        {"shorter than the first word", {1, 0}},
        {"no wave length", [] {
             Bytes b = Header(1, 4, 1024);
             b.resize(8);
             return b;
         }()},
        {"data one byte short", [] {
             Bytes b = Header(1, 4, 1024);
             b.resize(12 + 4095, 9);
             return b;
         }()},
        {"more than the data area, and short of filling it", [] {
             Bytes b = Header(1, 64, 1024);
             // 64 waves of 1024 announce 65536 bytes, of which the area can take 65000. The load
             // needs that smaller number, and 64999 is one short of it.
             b.resize(12 + 64999, 9);
             return b;
         }()},
        {"negative count", Header(1, -1, 10)},
        {"negative length", Header(1, 10, -1)},
        {"product beyond 32 bits", Header(1, 0x10000, 0x10000)},
        {"largest factors", Header(1, 0x7FFFFFFF, 0x7FFFFFFF)},
    };
    for (const auto& c : cases) {
        Write("bad", c.file);
        for (std::int32_t marker : {-1, 1}) {
            TWaveCapture capture = RandomCapture(3, 1024, 5);
            capture.Marker = marker;
            const TWaveCapture before = capture;
            EXPECT_EQ(LoadWaveFile(Path("bad"), capture), WaveFileResult::Refused) << c.what;
            EXPECT_TRUE(SameCapture(capture, before)) << c.what;
        }
    }
}

TEST_F(WaveFileTest, AFileThatCannotBeOpenedChangesNothing) {
    TWaveCapture capture = RandomCapture(3, 1024, 6);
    const TWaveCapture before = capture;
    EXPECT_EQ(LoadWaveFile(Path("missing"), capture), WaveFileResult::NotOpened);
    // Whether a folder opens as a stream differs between platforms and libraries, so the test asks
    // only that it does not load, not for one exact result.
    EXPECT_NE(LoadWaveFile(folder.string(), capture), WaveFileResult::Loaded);  // a folder holds no bytes
    EXPECT_TRUE(SameCapture(capture, before));
    EXPECT_FALSE(SaveWaveFile(Path("no/such/folder/capture"), capture, error));
    EXPECT_NE(error, "");
    EXPECT_FALSE(SaveWaveCsv(Path("no/such/folder/capture.csv"), capture, error));
    EXPECT_NE(error, "");
}

// A target may announce more than the data area holds (255 waves of 1024 bytes);
// the file keeps the header and what the area holds, and nothing is read past it.
TEST_F(WaveFileTest, AnOversizeCaptureIsSavedWithTheWholeAreaAndItsHeader) {
    const TWaveCapture capture = RandomCapture(255, 1024, 9);
    ASSERT_TRUE(SaveWaveFile(Path("big"), capture, error));
    const Bytes file = Read("big");
    ASSERT_EQ(file.size(), 12u + 65000u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 12), Header(1, 255, 1024));
    EXPECT_TRUE(std::equal(file.begin() + 12, file.end(), capture.WaveData.begin()));
}

// Cuts a text at each CRLF. A line end at the very end adds no empty line, so "a\r\nb\r\n" gives
// two lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        // Without a further CRLF, end is npos, and substr cuts the oversized length down to the
        // rest of the text.
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 2;
    }
    return lines;
}

TEST_F(WaveFileTest, TheTableHasARowPerSamplePositionAndAColumnPerWave) {
    TWaveCapture capture;
    capture.Marker = 1;
    capture.WaveCount = 2;
    capture.WaveLength = 1024;
    for (int w = 0; w < 2; ++w) {
        // Start slot and ring contents both differ by w, so a column that took the other wave's
        // start or samples would show a wrong number.
        capture.WaveData[w * 1024 + wfRingStart] = static_cast<std::uint8_t>(200 + w);
        capture.WaveData[w * 1024 + wfTimeIndex] = 3;  // 52 us a sample
        for (int s = 0; s < 256; ++s) capture.WaveData[w * 1024 + wfRing + s] = static_cast<std::uint8_t>(s + w);
        for (int k = 0; k < 512; ++k) capture.WaveData[w * 1024 + wfAfterZero + k] = static_cast<std::uint8_t>(k / 2);
    }
    ASSERT_TRUE(SaveWaveCsv(Path("table.csv"), capture, error));
    const Bytes file = Read("table.csv");
    const std::vector<std::string> lines = Lines(std::string(file.begin(), file.end()));
    // One heading, 256 rows from the ring for positions -256 to -1, and 512 rows from the samples
    // after zero for 0 to 511.
    ASSERT_EQ(lines.size(), 1u + 768u);
    EXPECT_EQ(lines[0], "position,time_us,wave0,wave1");
    EXPECT_EQ(lines[1], "-256,-13312,200,202");     // ring slot 200 first, then 201 + 1
    EXPECT_EQ(lines[1 + 55], "-201,-10452,255,1");  // slot 255 of wave 0, slot 0 of wave 1 (256 + 1 wraps)
    EXPECT_EQ(lines[1 + 56], "-200,-10400,0,2");
    EXPECT_EQ(lines[1 + 256], "0,0,0,0");
    EXPECT_EQ(lines[768], "511,26572,255,255");

    // Waves of different sample times each have a time column of their own; one
    // outside the table leaves it empty.
    capture.WaveData[1024 + wfTimeIndex] = 4;  // 105 us
    ASSERT_TRUE(SaveWaveCsv(Path("mixed.csv"), capture, error));
    const Bytes mixed = Read("mixed.csv");
    const std::vector<std::string> mixedLines = Lines(std::string(mixed.begin(), mixed.end()));
    EXPECT_EQ(mixedLines[0], "position,wave0_time_us,wave0,wave1_time_us,wave1");
    EXPECT_EQ(mixedLines[1], "-256,-13312,200,-26880,202");
    EXPECT_EQ(mixedLines[768], "511,26572,255,53655,255");
    capture.WaveData[1024 + wfTimeIndex] = 18;
    // The empty time keeps its comma, hence the two in a row before 202, and wave1 stays in its
    // own column.
    EXPECT_EQ(Lines(WaveCsvText(capture))[1], "-256,-13312,200,,202");
}

TEST_F(WaveFileTest, TheTableTakesTheWavesThatStartInsideTheDataArea) {
    TWaveCapture capture = RandomCapture(255, 1024, 10);
    ASSERT_TRUE(SaveWaveCsv(Path("many.csv"), capture, error));
    const Bytes file = Read("many.csv");
    const std::vector<std::string> lines = Lines(std::string(file.begin(), file.end()));
    ASSERT_EQ(lines.size(), 769u);
    // Wave 63 starts at 63 * 1024 = 64512, inside the 65000 bytes; wave 64 would start at 65536.
    // So 64 of the 255 announced waves get a column. A wave's own time column stands before it, so
    // the text after the last comma is always a wave's.
    EXPECT_EQ(lines[0].substr(lines[0].rfind(',') + 1), "wave63");
    // Wave 63 ends beyond the area: its last samples read as 0.
    EXPECT_EQ(lines[768].substr(lines[768].rfind(',') + 1), "0");
}

}  // namespace
