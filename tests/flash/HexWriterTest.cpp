// The HEX writer of a read-back: its records, and that the loader and an
// independent tool read the same bytes from what it writes.
#include "core/bootloader/HexImage.h"
#include "core/bootloader/HexWriter.h"

#include "FlashTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace flashtest;

namespace {

// One record as the format defines it, checksum included.
std::string Record(int type, int offset, const std::vector<int>& bytes) {
    // The checksum covers count, address, type and data alike. Record(4, 0, {0x00, 0x01}) sums
    // 02+00+00+04+00+01 = 07 and gives ":020000040001F9".
    std::vector<int> fields{static_cast<int>(bytes.size()), offset >> 8, offset & 0xFF, type};
    fields.insert(fields.end(), bytes.begin(), bytes.end());
    std::string text = ":";
    int sum = 0;
    char digits[4];
    for (const int field : fields) {
        std::snprintf(digits, sizeof digits, "%02X", field & 0xFF);
        text += digits;
        sum += field;
    }
    // The two's complement of the sum, cut to its low byte: 07 gives F9, so that a whole record
    // adds up to 0 modulo 256.
    std::snprintf(digits, sizeof digits, "%02X", -sum & 0xFF);
    return text + digits + "\n";
}

// No range check: from + count must not pass the end of the bytes.
std::vector<int> Ints(const Bytes& bytes, std::size_t from, std::size_t count) {
    return std::vector<int>(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + count));
}

Bytes Random(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (auto& b : bytes) b = static_cast<unsigned char>(random());
    return bytes;
}

const std::string EndOfFile = ":00000001FF\n";

}  // namespace

// 0x0805 is off a boundary, so the first record takes just 11 bytes, up to 0x0810; 16 more reach
// 0x0820 and the last 13 make up the 40.
TEST(HexWriter, RecordsEndOnSixteenByteBoundaries) {
    const Bytes data = Random(40, 1);
    EXPECT_EQ(HexFileText(0x0805, data), Record(0, 0x0805, Ints(data, 0, 11)) + Record(0, 0x0810, Ints(data, 11, 16)) +
                                             Record(0, 0x0820, Ints(data, 27, 13)) + EndOfFile);
}

// 0x12 falls in the row at 0x0810 and 0x3F in the row at 0x0830. One byte other than 0xFF keeps
// its whole row, the 0xFF around it included.
TEST(HexWriter, ErasedRowsAreLeftOut) {
    Bytes data(64, 0xFF);
    data[0x12] = 0x00;
    data[0x3F] = 0xFE;
    EXPECT_EQ(HexFileText(0x0800, data),
              Record(0, 0x0810, Ints(data, 0x10, 16)) + Record(0, 0x0830, Ints(data, 0x30, 16)) + EndOfFile);
    EXPECT_EQ(HexFileText(0x0800, Bytes(4096, 0xFF)), EndOfFile);
    EXPECT_EQ(HexFileText(0x0800, {}), EndOfFile);
}

// Eight bytes fill 0xFFF8 to 0xFFFF. The next address is 0x10000, whose upper half 0x0001 goes
// into a type 4 record before the offsets start again at 0.
TEST(HexWriter, AnExtendedAddressWhereTheDataCrosses64KiB) {
    const Bytes data = Random(16, 2);
    EXPECT_EQ(HexFileText(0xFFF8, data), Record(0, 0xFFF8, Ints(data, 0, 8)) + Record(4, 0, {0x00, 0x01}) +
                                             Record(0, 0x0000, Ints(data, 8, 8)) + EndOfFile);
}

TEST(HexWriter, WhatItWritesLoadsIntoTheSameImage) {
    TempFolder folder;
    Bytes data = Random(0x7800, 3);
    // A hole of 0x1000 bytes and an erased tail of 0x300, both on row boundaries. The data ends at
    // 0x7FFF, so the last record must end at 0x7CFF.
    std::fill(data.begin() + 0x100, data.begin() + 0x1100, 0xFF);
    std::fill(data.end() - 0x300, data.end(), 0xFF);
    const std::string path = folder / "read.hex";
    std::string error;
    ASSERT_TRUE(WriteHexFile(path, 0x0800, data, error)) << error;

    THexImage image;
    std::vector<std::string> warnings;
    ASSERT_TRUE(LoadHexFile(path, image, [&](const std::string& w) { warnings.push_back(w); }));
    EXPECT_TRUE(warnings.empty());
    for (std::size_t i = 0; i < THexImage::CellCount; ++i) {
        const int expected = i >= 0x0800 && i < 0x0800 + data.size() ? data[i - 0x0800] : 0xFF;
        ASSERT_EQ(image.cells[i], expected) << i;
    }
    EXPECT_EQ(image.LowestAddress, 0x0800);
    EXPECT_EQ(image.HighestAddress, static_cast<std::int32_t>(0x0800 + data.size() - 0x300 - 1));

    // The loader's part has been checked by now; the skip leaves the test here where the second
    // reader is missing.
    if (std::system("command -v srec_cat >/dev/null 2>&1") != 0) GTEST_SKIP() << "srec_cat is not installed";
    const std::string bin = folder / "read.bin";
    // Rows left out of the file are filled with 0xFF again, up to the exclusive end 0x8000. The
    // offset moves 0x0800 to 0, or the binary would begin with padding.
    const std::string command = "srec_cat '" + path + "' -Intel -fill 0xFF 0x0800 0x8000 -crop 0x0800 0x8000 " +
                                "-offset -0x0800 -o '" + bin + "' -Binary";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string bytes = ReadFile(bin);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), data);
}

TEST(HexWriter, AFileThatCannotBeWrittenLeavesNothingBehind) {
    TempFolder folder;
    std::string error;
    EXPECT_FALSE(WriteHexFile(folder / "none/read.hex", 0x0800, Random(32, 4), error));
    EXPECT_EQ(error, "No such file or directory");

    // A folder of that name is refused and kept.
    std::filesystem::create_directory(folder / "taken.hex");
    std::filesystem::create_directory(folder / "taken.hex/inside");
    EXPECT_FALSE(WriteHexFile(folder / "taken.hex", 0x0800, Random(32, 4), error));
    EXPECT_EQ(error, "Is a directory");
    EXPECT_TRUE(std::filesystem::exists(folder / "taken.hex/inside"));
    // Counts the top level: taken.hex alone, so neither attempt left a partial or temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 1);
}

TEST(HexWriter, AnEarlierFileIsReplacedWhole) {
    TempFolder folder;
    const std::string path = folder / "read.hex";
    // Far longer than the new text, so a file written over without being cut would keep a tail of
    // x.
    WriteFile(path, std::string(100000, 'x'));
    std::string error;
    const Bytes data = Random(48, 5);
    ASSERT_TRUE(WriteHexFile(path, 0x1000, data, error)) << error;
    EXPECT_EQ(ReadFile(path), HexFileText(0x1000, data));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 1);
}
