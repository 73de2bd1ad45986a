#include <gtest/gtest.h>

#include "core/bootloader/HexImage.h"
#include "support/HeldFifo.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ---- Writing records by hand -------------------------------------------------

std::string TwoDigits(int value)
{
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

std::string Record(int type, int address, const std::vector<int>& bytes)
{
    std::vector<int> fields{static_cast<int>(bytes.size()), address >> 8, address & 0xFF, type};
    fields.insert(fields.end(), bytes.begin(), bytes.end());
    std::string text = ":";
    int sum = 0;
    for (int field : fields) {
        text += TwoDigits(field);
        sum += field;
    }
    return text + TwoDigits(-sum) + "\n";
}

std::string Data(int address, const std::vector<int>& bytes) { return Record(0, address, bytes); }
std::string Upper(int upper) { return Record(4, 0, {upper >> 8, upper & 0xFF}); }
std::string Segment(int segment) { return Record(2, 0, {segment >> 8, segment & 0xFF}); }
const std::string EndOfFile = ":00000001FF\n";
const std::string NoEnd = "Warning - no end record: the file may be cut short";

std::string WithWrongChecksum(std::string record)
{
    char& last = record[record.size() - 2];
    last = last == '0' ? '1' : '0';
    return record;
}

std::string Lowered(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'F')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::vector<int> Counting(int count, int first = 0)
{
    std::vector<int> bytes;
    for (int i = 0; i < count; ++i)
        bytes.push_back((first + i) & 0xFF);
    return bytes;
}

// ---- Files and images ----------------------------------------------------------

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (fs::path(testing::TempDir()) / "heximage-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TempFolder()
    {
        if (!path_.empty()) {
            std::error_code ignored;
            fs::remove_all(path_, ignored);
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool Made() const { return !path_.empty(); }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Loaded {
    bool ok = false;
    THexImage image;
    std::vector<std::string> warnings;
};

// On the heap: an image is too big to be comfortable on a test's stack.
std::unique_ptr<Loaded> Load(const std::string& path)
{
    auto loaded = std::make_unique<Loaded>();
    loaded->ok = LoadHexFile(path, loaded->image,
                             [&](const std::string& line) { loaded->warnings.push_back(line); });
    return loaded;
}

// The cells a load should give: 255 everywhere but where a byte is named.
using Cells = std::vector<int>;

Cells Blank() { return Cells(THexImage::CellCount, 255); }

// `dump` holds the bytes of addresses 0.. onwards; every cell beyond it must be 255.
testing::AssertionResult SameCells(const THexImage& image, const Cells& dump)
{
    for (int address = 0; address < THexImage::CellCount; ++address) {
        const int expected = address < static_cast<int>(dump.size()) ? dump[address] : 255;
        if (image.cells[address] != expected)
            return testing::AssertionFailure()
                   << "cell " << address << " holds " << image.cells[address] << ", expected "
                   << expected;
    }
    return testing::AssertionSuccess();
}

Cells Bytes(const std::string& content)
{
    Cells cells;
    for (unsigned char c : content)
        cells.push_back(c);
    return cells;
}

// ---- Independent tools -----------------------------------------------------------

std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs a shell command with its output sent to `log`; true when it succeeds.
bool RunLogged(const std::string& command, const std::string& log)
{
    return std::system((command + " >" + Quoted(log) + " 2>&1").c_str()) == 0;
}

bool HaveProgram(const std::string& name)
{
    return std::system(("command -v " + Quoted(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// Debian's python3-intelhex goes with the system interpreter, which need not be the
// first python3 on the path.
std::string PythonWithIntelHex()
{
    for (const char* python : {"python3", "/usr/bin/python3"}) {
        const std::string probe = Quoted(python) + " -c 'import intelhex' >/dev/null 2>&1";
        if (std::system(probe.c_str()) == 0)
            return python;
    }
    return {};
}

// write OUT.hex RECORD_BYTES ADDRESS:FILE...   the files' bytes as a HEX file
// dump IN.hex OUT.bin OUT.range               what IntelHex reads below 64 KiB: the
//                                              bytes of 0..0xFFFF filled with 0xFF,
//                                              and "lowest highest" (or "none")
const char* IntelHexScript = R"(import sys
from intelhex import IntelHex

if sys.argv[1] == "write":
    ih = IntelHex()
    for region in sys.argv[4:]:
        address, path = region.split(":", 1)
        with open(path, "rb") as f:
            for i, b in enumerate(f.read()):
                ih[int(address, 0) + i] = b
    ih.write_hex_file(sys.argv[2], byte_count=int(sys.argv[3]))
else:
    low = IntelHex(sys.argv[2])[0:0x10000]
    low.padding = 0xFF
    with open(sys.argv[3], "wb") as f:
        f.write(bytes(low.tobinarray(start=0, size=0x10000)))
    with open(sys.argv[4], "w") as f:
        f.write("none" if len(low) == 0 else "%d %d" % (low.minaddr(), low.maxaddr()))
)";

struct Range {
    std::int32_t lowest = THexImage::NoLowestAddress;
    std::int32_t highest = 0;
};

class Tools {
public:
    explicit Tools(const TempFolder& folder) : folder_(folder), log_(folder / "tool.log") {}

    std::string Log() const { return ReadFile(log_); }

    bool Run(const std::string& command) { return RunLogged(command, log_); }

    bool IntelHex(const std::string& python, const std::string& arguments)
    {
        const std::string script = folder_ / "intelhex_tool.py";
        WriteFile(script, IntelHexScript);
        return Run(Quoted(python) + " " + Quoted(script) + " " + arguments);
    }

    // What IntelHex reads from `hex` below 64 KiB.
    bool IntelHexReading(const std::string& python, const std::string& hex, Cells& dump, Range& range)
    {
        const std::string bin = folder_ / "intelhex.bin";
        const std::string rangeFile = folder_ / "intelhex.range";
        if (!IntelHex(python, "dump " + Quoted(hex) + " " + Quoted(bin) + " " + Quoted(rangeFile)))
            return false;
        dump = Bytes(ReadFile(bin));
        std::istringstream words(ReadFile(rangeFile));
        if (words.str() != "none")
            words >> range.lowest >> range.highest;
        return dump.size() == 0x10000;
    }

    // What srec_cat reads from `hex` below 64 KiB, and the address ranges srec_info
    // lists for that part.
    bool SrecordReading(const std::string& hex, Cells& dump, Range& range)
    {
        const std::string bin = folder_ / "srec.bin";
        const std::string info = folder_ / "srec.info";
        const std::string lowPart = Quoted(hex) + " -Intel -crop 0 0x10000";
        if (!Run("srec_cat " + lowPart + " -fill 0xFF 0 0x10000 -o " + Quoted(bin) + " -Binary") ||
            !RunLogged("srec_info " + lowPart, info))
            return false;
        dump = Bytes(ReadFile(bin));
        const std::string listing = ReadFile(info);
        const std::regex span("([0-9A-Fa-f]+) - ([0-9A-Fa-f]+)");
        for (auto it = std::sregex_iterator(listing.begin(), listing.end(), span);
             it != std::sregex_iterator(); ++it) {
            const auto from = static_cast<std::int32_t>(std::stol((*it)[1], nullptr, 16));
            const auto to = static_cast<std::int32_t>(std::stol((*it)[2], nullptr, 16));
            range.lowest = std::min(range.lowest, from);
            range.highest = std::max(range.highest, to);
        }
        return dump.size() == 0x10000;
    }

private:
    const TempFolder& folder_;
    std::string log_;
};

struct Region {
    int address;
    int length;
};

// Random bytes for each region, each in its own binary file; returns the files
// paired with their addresses.
std::vector<std::pair<int, std::string>> RandomRegions(const TempFolder& folder,
                                                       const std::vector<Region>& regions,
                                                       unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::pair<int, std::string>> files;
    for (const Region& region : regions) {
        std::string content;
        for (int i = 0; i < region.length; ++i)
            content += static_cast<char>(byte(random));
        const std::string path = folder / ("region-" + std::to_string(files.size()) + ".bin");
        WriteFile(path, content);
        files.emplace_back(region.address, path);
    }
    return files;
}

std::string ExampleFolder() { return std::string(QUORVEL_SOURCE_DIR) + "/examples"; }

}  // namespace

// ---- Digits ---------------------------------------------------------------------

TEST(HexDigit, ValueOfEachKindOfCharacter)
{
    const std::pair<char, int> table[] = {
        {'0', 0},  {'9', 9},  {'A', 10}, {'F', 15}, {'a', 10}, {'f', 15},
        // Not hexadecimal, and not rejected either.
        {':', 10}, {'G', 16}, {'g', 16}, {'z', 35}, {'/', -1}, {' ', -16},
    };
    for (const auto& [c, value] : table)
        EXPECT_EQ(HexDigitValue(c), value) << "'" << c << "'";
}

// ---- Loading hand-written files ---------------------------------------------------

struct LoadCase {
    const char* name;
    std::string text;
    std::vector<std::pair<int, int>> bytes;  // address, value
    std::int32_t lowest;
    std::int32_t highest;
    std::vector<std::string> warnings;
    bool dataAbove = false;  // data at 65536 and above was passed over
};

std::ostream& operator<<(std::ostream& out, const LoadCase& c) { return out << c.name; }

class HexLoad : public testing::TestWithParam<LoadCase> {};

TEST_P(HexLoad, GivesTheImage)
{
    const LoadCase& c = GetParam();
    TempFolder folder;
    ASSERT_TRUE(folder.Made());
    const std::string path = folder / "case.hex";
    WriteFile(path, c.text);

    const auto loaded = Load(path);
    ASSERT_TRUE(loaded->ok);
    Cells expected = Blank();
    for (const auto& [address, value] : c.bytes)
        expected[address] = value;
    EXPECT_TRUE(SameCells(loaded->image, expected));
    EXPECT_EQ(loaded->image.LowestAddress, c.lowest);
    EXPECT_EQ(loaded->image.HighestAddress, c.highest);
    EXPECT_EQ(loaded->warnings, c.warnings);
    EXPECT_EQ(loaded->image.DataAbove, c.dataAbove);
    EXPECT_EQ(loaded->image.EndRecord,
              std::find(c.warnings.begin(), c.warnings.end(), NoEnd) == c.warnings.end());
}

constexpr std::int32_t None = THexImage::NoLowestAddress;

std::vector<std::pair<int, int>> Placed(int address, const std::vector<int>& bytes)
{
    std::vector<std::pair<int, int>> placed;
    for (int value : bytes)
        placed.emplace_back(address++, value);
    return placed;
}

// `count` one-byte records from 0x800 on, each with a wrong checksum.
std::string WrongChecksums(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += WithWrongChecksum(Data(0x800 + i, {i}));
    return text + EndOfFile;
}

// The warnings for them: the first ten by line, then the count of the others.
std::vector<std::string> WrongChecksumWarnings(int count)
{
    std::vector<std::string> warnings;
    for (int line = 1; line <= std::min(count, 10); ++line)
        warnings.push_back("Warning - checksum error in line " + std::to_string(line));
    if (count == 11)
        warnings.push_back("Warning - 1 more checksum error");
    else if (count > 11)
        warnings.push_back("Warning - " + std::to_string(count - 10) + " more checksum errors");
    return warnings;
}

INSTANTIATE_TEST_SUITE_P(
    HexRecords, HexLoad,
    testing::Values(
        LoadCase{"EmptyFile", "", {}, None, 0, {NoEnd}},
        LoadCase{"NoColon", "no records here\r\n0800 12 34\n", {}, None, 0, {NoEnd}},
        LoadCase{"ReadsToTheEndWithoutEndRecord", Data(0x800, {1, 2}) + "\n\n" + Data(0x900, {3}),
                 {{0x800, 1}, {0x801, 2}, {0x900, 3}}, 0x800, 0x900, {NoEnd}},
        LoadCase{"NothingReadAfterEndRecord",
                 Data(0x800, {1}) + EndOfFile + Data(0x900, {3}) + ":0209", {{0x800, 1}},
                 0x800, 0x800, {}},
        LoadCase{"JunkBetweenRecordsSkipped",
                 "header 12\r\n" + Data(0x800, {0x5A}) + "ff 00 ;" + Data(0x801, {0xA5}) + EndOfFile,
                 {{0x800, 0x5A}, {0x801, 0xA5}}, 0x800, 0x801, {}},
        // Skipped records are not read, so their checksum is not looked at either.
        LoadCase{"DataAboveTheLowest64KiBSkipped",
                 Data(0x800, {1}) + Upper(1) + Data(0x0000, {9, 9}) +
                     WithWrongChecksum(Data(0x900, {9})) + Upper(0) + Data(0xA00, {4}) + EndOfFile,
                 {{0x800, 1}, {0xA00, 4}}, 0x800, 0xA00, {}, true},
        // The segment's base is its value times 16: 0x0080 puts 0x0010 at 0x0810.
        LoadCase{"SegmentBelow64KiBPlacesTheData",
                 Segment(0x0080) + Data(0x0010, {1, 2}) + Segment(0) + Data(0x0900, {3}) + EndOfFile,
                 {{0x0810, 1}, {0x0811, 2}, {0x0900, 3}}, 0x0810, 0x0900, {}},
        // 0x1000 * 16 + 0x0800 is 0x10800, not the program at 0x0800.
        LoadCase{"SegmentAbove64KiBSkipped",
                 Data(0x0800, {1}) + Segment(0x1000) + Data(0x0800, {9, 9}) + EndOfFile, {{0x0800, 1}},
                 0x0800, 0x0800, {}, true},
        LoadCase{"SegmentToTheEdge",
                 Segment(0x0FFF) + Data(0x000F, {5}) + Data(0x0010, {9}) + EndOfFile, {{0xFFFF, 5}},
                 0xFFFF, 0xFFFF, {}, true},
        LoadCase{"LastBaseRecordHolds",
                 Upper(1) + Segment(0x0080) + Data(0, {6}) + Segment(0) + Upper(2) + Data(0x0800, {9}) +
                     EndOfFile,
                 {{0x0800, 6}}, 0x0800, 0x0800, {}, true},
        LoadCase{"WrongSegmentChecksumReportedAndUsed",
                 WithWrongChecksum(Segment(0x0080)) + Data(0, {7}) + EndOfFile, {{0x0800, 7}}, 0x0800,
                 0x0800, {"Warning - checksum error in line 1"}},
        LoadCase{"OtherRecordTypesIgnored",
                 Record(3, 0, {0, 0, 8, 0}) + Record(5, 0, {0, 0, 8, 0}) + Data(0x800, {7}) + EndOfFile,
                 {{0x800, 7}}, 0x800, 0x800, {}},
        LoadCase{"UpperCaseDigits", Data(0x800, {0xAB, 0xCD, 0xEF, 0x01}) + EndOfFile,
                 Placed(0x800, {0xAB, 0xCD, 0xEF, 0x01}), 0x800, 0x803, {}},
        LoadCase{"LowerCaseDigits", Lowered(Data(0x800, {0xAB, 0xCD, 0xEF, 0x01}) + EndOfFile),
                 Placed(0x800, {0xAB, 0xCD, 0xEF, 0x01}), 0x800, 0x803, {}},
        LoadCase{"WrongChecksumLoadedAndReported",
                 Data(0x800, {1}) + "\r\n" + WithWrongChecksum(Data(0x801, {2, 3})) + EndOfFile,
                 {{0x800, 1}, {0x801, 2}, {0x802, 3}}, 0x800, 0x802,
                 {"Warning - checksum error in line 3"}},
        LoadCase{"TenChecksumErrorsNamed", WrongChecksums(10), Placed(0x800, Counting(10)), 0x800, 0x809,
                 WrongChecksumWarnings(10)},
        LoadCase{"EleventhChecksumErrorCounted", WrongChecksums(11), Placed(0x800, Counting(11)), 0x800, 0x80A,
                 WrongChecksumWarnings(11)},
        LoadCase{"ManyChecksumErrorsCounted", WrongChecksums(256), Placed(0x800, Counting(256)), 0x800, 0x8FF,
                 WrongChecksumWarnings(256)},
        LoadCase{"WrongExtendedChecksumReportedAndUsed",
                 WithWrongChecksum(Upper(1)) + Data(0x800, {1}) + EndOfFile, {}, None, 0,
                 {"Warning - checksum error in line 1"}, true},
        LoadCase{"LaterRecordWins", Data(0x800, {1, 2, 3, 4}) + Data(0x802, {7}) + EndOfFile,
                 {{0x800, 1}, {0x801, 2}, {0x802, 7}, {0x803, 4}}, 0x800, 0x803, {}},
        LoadCase{"EmptyRecordAlone", Data(0x900, {}) + EndOfFile, {}, 0x900, 0x8FF, {}},
        LoadCase{"EmptyRecordBelowData", Data(0x800, {1}) + Data(0x700, {}) + EndOfFile, {{0x800, 1}},
                 0x700, 0x800, {}},
        LoadCase{"EmptyRecordAboveData", Data(0x800, {1}) + Data(0xC00, {}) + EndOfFile, {{0x800, 1}},
                 0x800, 0xBFF, {}},
        LoadCase{"RecordRunsPast64KiB", Data(0xFFF0, Counting(32)) + EndOfFile,
                 Placed(0xFFF0, Counting(32)), 65520, 65551, {}},
        LoadCase{"LongestRecordAtTheTop", Data(0xFFFF, Counting(255, 1)) + EndOfFile,
                 Placed(0xFFFF, Counting(255, 1)), 65535, 65789, {}},
        LoadCase{"CutShortInItsData", Data(0x800, {1}) + ":04090000AABB", {{0x800, 1}}, 0x800,
                 0x800,
                 {"Warning - record cut short at the end of the file, line 2, not loaded", NoEnd}},
        LoadCase{"CutShortInItsHeader", Data(0x800, {1}) + "\n\n:040", {{0x800, 1}}, 0x800,
                 0x800,
                 {"Warning - record cut short at the end of the file, line 4, not loaded", NoEnd}},
        LoadCase{"CutShortExtendedAddressKeepsUpperZero", ":0200000400",
                 {}, None, 0,
                 {"Warning - record cut short at the end of the file, line 1, not loaded", NoEnd}},
        LoadCase{"CutShortSegmentAddress", Data(0x800, {1}) + ":020000020", {{0x800, 1}}, 0x800, 0x800,
                 {"Warning - record cut short at the end of the file, line 2, not loaded", NoEnd}},
        // The data is all there, only the checksum and the end record are not.
        LoadCase{"MissingChecksumAtTheEnd", ":0108000042", {{0x800, 0x42}}, 0x800, 0x800,
                 {"Warning - checksum error in line 1", NoEnd}},
        LoadCase{"ShortLineKeepsTheNextRecord", ":0108000042\n" + Data(0x900, {0x43}) + EndOfFile,
                 {{0x800, 0x42}, {0x900, 0x43}}, 0x800, 0x900,
                 {"Warning - checksum error in line 1"}},
        // 16 * HexDigitValue('G') + HexDigitValue('0') = 256, which the cell keeps.
        LoadCase{"NonHexDigitsTakenAsTheyCome", ":01080000G0F7\n" + EndOfFile, {{0x800, 256}}, 0x800,
                 0x800, {}},
        // '/' counts -1, which puts this record below address 0.
        LoadCase{"RecordOutsideTheCellsDropped", Data(0x800, {1}) + ":01/8000042C5\n" + EndOfFile,
                 {{0x800, 1}}, 0x800, 0x800,
                 {"Warning - record outside the image in line 2, not loaded"}},
        // "G1D0" is the address 66000, past 65536 like any address there: a record
        // without data there must not become the lowest address.
        LoadCase{"EmptyRecordPastTheCellsPassedOver", Data(0x800, {1}) + ":00G1D0002F\n" + EndOfFile,
                 {{0x800, 1}}, 0x800, 0x800, {}}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST(HexLoadFile, FailedOpenLeavesTheLastImage)
{
    TempFolder folder;
    ASSERT_TRUE(folder.Made());
    const std::string path = folder / "good.hex";
    WriteFile(path, Data(0x800, {1, 2, 3}) + EndOfFile);

    auto image = std::make_unique<THexImage>();
    ASSERT_TRUE(LoadHexFile(path, *image));
    const auto before = std::make_unique<THexImage>(*image);

    EXPECT_FALSE(LoadHexFile(folder / "missing.hex", *image));
    EXPECT_TRUE(SameCells(*image, Cells(before->cells.begin(), before->cells.end())));
    EXPECT_EQ(image->LowestAddress, 0x800);
    EXPECT_EQ(image->HighestAddress, 0x802);
}

// What the user names is read only when it is a regular file of a size a HEX file
// can have: a FIFO and a device are refused before anything is read from them.
TEST(HexLoadFile, OddFilesAreRefusedAndLeaveTheLastImage)
{
    TempFolder folder;
    ASSERT_TRUE(folder.Made());
    const std::string good = folder / "good.hex";
    WriteFile(good, Data(0x800, {1, 2, 3}) + EndOfFile);
    const HeldFifo fifo(folder / "fifo.hex");
    ASSERT_TRUE(fifo.Made());
    const std::string large = folder / "large.hex";
    WriteFile(large, "");
    fs::resize_file(large, LargestHexFileBytes + 1);

    struct Case {
        std::string path;
        std::string reason;
        bool missing = false;
    };
    const Case cases[] = {
        {folder / "fifo.hex", "it is not a regular file"},
        {"/dev/zero", "it is not a regular file"},
        {folder / "", "it is a folder"},
        {large, "it is larger than " + std::to_string(LargestHexFileBytes) + " bytes"},
        {folder / "missing.hex", "No such file or directory", true},
    };
    auto image = std::make_unique<THexImage>();
    ASSERT_TRUE(LoadHexFile(good, *image));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FileProblem problem;
        EXPECT_FALSE(LoadHexFile(c.path, *image, {}, &problem));
        EXPECT_EQ(problem.text, c.reason);
        EXPECT_EQ(problem.missing, c.missing);
        EXPECT_EQ(image->cells[0x800], 1);
        EXPECT_EQ(image->LowestAddress, 0x800);
        EXPECT_EQ(image->HighestAddress, 0x802);
    }
}

TEST(HexLoadFile, EachLoadStartsFromABlankImage)
{
    TempFolder folder;
    ASSERT_TRUE(folder.Made());
    const std::string first = folder / "first.hex";
    const std::string second = folder / "second.hex";
    WriteFile(first, Data(0x800, {1, 2, 3}) + Data(0xF000, {4}));
    WriteFile(second, Data(0x900, {5}));

    auto image = std::make_unique<THexImage>();
    ASSERT_TRUE(LoadHexFile(first, *image));
    ASSERT_TRUE(LoadHexFile(second, *image));
    Cells expected = Blank();
    expected[0x900] = 5;
    EXPECT_TRUE(SameCells(*image, expected));
    EXPECT_EQ(image->LowestAddress, 0x900);
    EXPECT_EQ(image->HighestAddress, 0x900);
}

// ---- Cross-checks with independent tools ------------------------------------------

struct ToolCase {
    const char* name;
    int recordBytes;
    std::vector<Region> regions;
    unsigned seed;
    bool segmented = false;  // srec_cat writes extended segment addresses (type 2)
};

std::ostream& operator<<(std::ostream& out, const ToolCase& c) { return out << c.name; }

const ToolCase ToolCases[] = {
    {"ThreeRegions16", 16, {{0x0800, 0x300}, {0x1001, 0x7F}, {0x4567, 0x1234}}, 1},
    {"OddStartsOddLengths27", 27, {{0x0801, 301}, {0x2223, 77}, {0xFFB3, 77}}, 2},
    {"LongRecordsToTheTop255", 255, {{0x0800, 0x800}, {0xC001, 0x3FFF}}, 3},
    {"ByteRecords1", 1, {{0x0803, 40}, {0x7FFF, 3}}, 4},
    {"AlsoAbove64KiB32", 32, {{0x0800, 0x100}, {0xFF00, 0x100}, {0x10100, 0x200}}, 5},
};

// Written with extended segment addresses, which only srec_cat writes; IntelHex
// reads them too.
const ToolCase SegmentedCases[] = {
    {"AlsoAbove64KiB32", 32, {{0x0800, 0x100}, {0xFF00, 0x100}, {0x10100, 0x200}}, 6, true},
    {"ToTheTop255", 255, {{0x0801, 0x2345}, {0xC001, 0x3FFF}}, 7, true},
};

bool AnyAbove64KiB(const std::vector<Region>& regions)
{
    return std::any_of(regions.begin(), regions.end(),
                       [](const Region& r) { return r.address + r.length > 0x10000; });
}

// The loader's reading of `hex` is the tool's: every cell, both addresses, no
// warning, and whether data above 64 KiB was passed over.
void ExpectLoadedAs(const std::string& hex, const Cells& dump, const Range& range, bool above)
{
    const auto loaded = Load(hex);
    ASSERT_TRUE(loaded->ok);
    EXPECT_EQ(loaded->image.DataAbove, above);
    EXPECT_TRUE(SameCells(loaded->image, dump));
    EXPECT_EQ(loaded->image.LowestAddress, range.lowest);
    EXPECT_EQ(loaded->image.HighestAddress, range.highest);
    EXPECT_EQ(loaded->warnings, std::vector<std::string>{});
}

class HexSrecord : public testing::TestWithParam<ToolCase> {};

TEST_P(HexSrecord, LoadsWhatSrecCatReads)
{
    if (!HaveProgram("srec_cat") || !HaveProgram("srec_info"))
        GTEST_SKIP() << "srec_cat/srec_info missing (Debian package srecord, see scripts/setup-deps)";
    const ToolCase& c = GetParam();
    TempFolder folder;
    ASSERT_TRUE(folder.Made());
    Tools tools(folder);

    std::string inputs;
    for (const auto& [address, file] : RandomRegions(folder, c.regions, c.seed))
        inputs += " " + Quoted(file) + " -Binary -offset " + std::to_string(address);
    const std::string hex = folder / "srec.hex";
    ASSERT_TRUE(tools.Run("srec_cat" + inputs + " -o " + Quoted(hex) + " -Intel -Output_Block_Size " +
                          std::to_string(c.recordBytes) + (c.segmented ? " --address-length=3" : "")))
        << tools.Log();
    if (c.segmented) {
        ASSERT_NE(ReadFile(hex).find(":02000002"), std::string::npos) << "no segment record written";
    }

    Cells dump;
    Range range;
    ASSERT_TRUE(tools.SrecordReading(hex, dump, range)) << tools.Log();
    ExpectLoadedAs(hex, dump, range, AnyAbove64KiB(c.regions));

    const std::string python = PythonWithIntelHex();
    if (!c.segmented || python.empty())
        return;
    Cells intelDump;
    Range intelRange;
    ASSERT_TRUE(tools.IntelHexReading(python, hex, intelDump, intelRange)) << tools.Log();
    ExpectLoadedAs(hex, intelDump, intelRange, AnyAbove64KiB(c.regions));
}

INSTANTIATE_TEST_SUITE_P(HexTools, HexSrecord, testing::ValuesIn(ToolCases),
                         [](const testing::TestParamInfo<ToolCase>& info) {
                             return std::string(info.param.name);
                         });
INSTANTIATE_TEST_SUITE_P(HexSegments, HexSrecord, testing::ValuesIn(SegmentedCases),
                         [](const testing::TestParamInfo<ToolCase>& info) {
                             return std::string(info.param.name);
                         });

class HexIntelHex : public testing::TestWithParam<ToolCase> {};

TEST_P(HexIntelHex, LoadsWhatIntelHexReads)
{
    const std::string python = PythonWithIntelHex();
    if (python.empty())
        GTEST_SKIP() << "python3 with intelhex missing (Debian package python3-intelhex, see "
                        "scripts/setup-deps)";
    const ToolCase& c = GetParam();
    TempFolder folder;
    ASSERT_TRUE(folder.Made());
    Tools tools(folder);

    std::string regions;
    for (const auto& [address, file] : RandomRegions(folder, c.regions, c.seed))
        regions += " " + Quoted(std::to_string(address) + ":" + file);
    const std::string hex = folder / "intelhex.hex";
    ASSERT_TRUE(tools.IntelHex(python, "write " + Quoted(hex) + " " +
                                           std::to_string(c.recordBytes) + regions))
        << tools.Log();

    Cells dump;
    Range range;
    ASSERT_TRUE(tools.IntelHexReading(python, hex, dump, range)) << tools.Log();
    ExpectLoadedAs(hex, dump, range, AnyAbove64KiB(c.regions));
}

INSTANTIATE_TEST_SUITE_P(HexTools, HexIntelHex, testing::ValuesIn(ToolCases),
                         [](const testing::TestParamInfo<ToolCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- The example firmware ----------------------------------------------------------

// Every examples/NAME/NAME.asm with its checked-in NAME.hex.
std::vector<fs::path> ExampleSources()
{
    std::vector<fs::path> sources;
    for (const auto& entry : fs::directory_iterator(ExampleFolder())) {
        const fs::path source = entry.path() / (entry.path().filename().string() + ".asm");
        if (entry.is_directory() && fs::exists(source))
            sources.push_back(source);
    }
    return sources;
}

bool Assemble(Tools& tools, const fs::path& source, const std::string& hex)
{
    return tools.Run("gpasm -p 18f4520 -o " + Quoted(hex) + " " + Quoted(source.string()));
}

TEST(HexExample, CheckedInHexIsWhatTheSourceAssemblesTo)
{
    if (!HaveProgram("gpasm"))
        GTEST_SKIP() << "gpasm missing (Debian package gputils, see scripts/setup-deps)";
    const auto sources = ExampleSources();
    ASSERT_FALSE(sources.empty()) << "no example in " << ExampleFolder();
    for (const fs::path& source : sources) {
        SCOPED_TRACE(source.string());
        TempFolder folder;
        ASSERT_TRUE(folder.Made());
        Tools tools(folder);
        const std::string built = folder / "built.hex";
        ASSERT_TRUE(Assemble(tools, source, built)) << tools.Log();

        const std::string checkedIn = fs::path(source).replace_extension(".hex").string();
        const auto fromSource = Load(built);
        const auto fromRepository = Load(checkedIn);
        ASSERT_TRUE(fromSource->ok);
        ASSERT_TRUE(fromRepository->ok) << checkedIn;
        EXPECT_TRUE(SameCells(fromRepository->image,
                              Cells(fromSource->image.cells.begin(), fromSource->image.cells.end())));
        EXPECT_EQ(fromRepository->image.LowestAddress, fromSource->image.LowestAddress);
        EXPECT_EQ(fromRepository->image.HighestAddress, fromSource->image.HighestAddress);
        EXPECT_EQ(fromRepository->warnings, std::vector<std::string>{});

        // The bootloader owns everything below 0x800 and cannot write the
        // configuration words, so the file must not reach either.
        EXPECT_GE(fromRepository->image.LowestAddress, 0x800);
        EXPECT_LT(fromRepository->image.HighestAddress, 0x10000);
        std::istringstream lines(ReadFile(checkedIn));
        for (std::string line; std::getline(lines, line);) {
            if (line.size() >= 9 && line.compare(7, 2, "04") == 0) {
                EXPECT_EQ(line.substr(9, 4), "0000") << line;
            }
        }
    }
}

TEST(HexExample, LoadsWhatIntelHexReadsFromGpasmOutput)
{
    if (!HaveProgram("gpasm"))
        GTEST_SKIP() << "gpasm missing (Debian package gputils, see scripts/setup-deps)";
    const std::string python = PythonWithIntelHex();
    if (python.empty())
        GTEST_SKIP() << "python3 with intelhex missing (Debian package python3-intelhex, see "
                        "scripts/setup-deps)";
    const auto sources = ExampleSources();
    ASSERT_FALSE(sources.empty()) << "no example in " << ExampleFolder();
    for (const fs::path& source : sources) {
        SCOPED_TRACE(source.string());
        TempFolder folder;
        ASSERT_TRUE(folder.Made());
        Tools tools(folder);
        const std::string built = folder / "built.hex";
        ASSERT_TRUE(Assemble(tools, source, built)) << tools.Log();

        Cells dump;
        Range range;
        ASSERT_TRUE(tools.IntelHexReading(python, built, dump, range)) << tools.Log();
        const auto loaded = Load(built);
        ASSERT_TRUE(loaded->ok);
        EXPECT_TRUE(SameCells(loaded->image, dump));
        EXPECT_EQ(loaded->image.LowestAddress, range.lowest);
        EXPECT_EQ(loaded->image.HighestAddress, range.highest);
        EXPECT_EQ(loaded->warnings, std::vector<std::string>{});
    }
}
