/*
 * Turns a run of program memory bytes into Intel HEX text and saves it. HexFileText cuts the data
 * into rows, skips the wholly erased ones and hands the others to RecordText, which appends each
 * record to one string and closes it with a checksum. The text is complete in memory before
 * WriteHexFile passes it on to be saved.
 */
#include "core/bootloader/HexWriter.h"

#include "base/SafeFile.h"

#include <algorithm>

namespace {

constexpr std::uint32_t RowBytes = 16;
constexpr int DataRecord = 0;
constexpr int EndOfFileRecord = 1;
constexpr int UpperAddressRecord = 4;

class RecordText {
public:
    explicit RecordText(std::string& out) : out(out) {}

    void Record(int type, std::uint32_t offset, const std::uint8_t* bytes, std::size_t count) {
        sum = 0;
        out += ':';
        Byte(static_cast<int>(count));
        Byte(static_cast<int>(offset >> 8));
        Byte(static_cast<int>(offset));
        Byte(type);
        for (std::size_t i = 0; i < count; ++i) Byte(bytes[i]);
        Byte(-sum);  // the record's bytes, checksum included, add up to 0
        out += '\n';
    }

private:
    void Byte(int value) {
        static constexpr char Digits[] = "0123456789ABCDEF";
        // The mask lets callers pass a whole offset or a negative sum: for a sum of 0x1E, -sum
        // goes out as E2.
        value &= 0xFF;
        out += Digits[value >> 4];
        out += Digits[value & 15];
        sum += value;
    }

    std::string& out;
    int sum = 0;
};

bool Erased(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (bytes[i] != 0xFF) return false;
    return true;
}

}  // namespace

std::string HexFileText(std::uint32_t address, const std::vector<std::uint8_t>& data) {
    std::string text;
    RecordText records(text);
    // The loader's base starts at 0 too, so data below 65536 needs no address record.
    std::uint32_t upper = 0;
    std::size_t i = 0;
    while (i < data.size()) {
        const std::uint32_t at = address + static_cast<std::uint32_t>(i);
        // A record ends at the next 16-byte boundary, so rows line up with the
        // memory's and no record runs across a 64 KiB boundary.
        const std::size_t count = std::min<std::size_t>(RowBytes - at % RowBytes, data.size() - i);
        if (!Erased(&data[i], count)) {
            // Checked only for rows that are written. Unerased data from 0x1FFF8 on gives upper 1
            // with 8 bytes, then upper 2 for 0x20000.
            if (at >> 16 != upper) {
                upper = at >> 16;
                const std::uint8_t value[2] = {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)};
                records.Record(UpperAddressRecord, 0, value, 2);
            }
            records.Record(DataRecord, at & 0xFFFF, &data[i], count);
        }
        i += count;
    }
    // Written even when there are no data records, since the loader warns about a file without it.
    records.Record(EndOfFileRecord, 0, nullptr, 0);
    return text;
}

bool WriteHexFile(const std::string& path, std::uint32_t address, const std::vector<std::uint8_t>& data,
                  std::string& error) {
    return SaveFileWhole(path, HexFileText(address, data), error);
}
