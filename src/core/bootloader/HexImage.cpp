#include "core/bootloader/HexImage.h"

#include <fstream>
#include <streambuf>

int HexDigitValue(int c)
{
    return c < 59 ? c - 48 : (c & 31) + 9;
}

namespace {

// HexDigitValue gives -48..40 for a byte, so two "digits" make at most this much;
// it sizes the buffer a data record is held in until it is known to be whole.
constexpr int LargestFieldByte = 16 * 40 + 40;

// The reading layer: finds records and reads their fields as hexadecimal digits,
// keeping count of the line it is on for the warnings.
class RecordReader {
public:
    explicit RecordReader(std::streambuf& source) : source_(source) {}

    // Skips everything up to and including the next ':'; false at the end of the
    // file. The line of that ':' becomes the record's line.
    bool NextRecord()
    {
        for (int c = Take(); c != End; c = Take()) {
            if (c == ':') {
                recordLine_ = line_;
                sum_ = 0;
                return true;
            }
        }
        return false;
    }

    // Two digits, most significant first, taken whatever characters they are; false
    // when the file ends first. Every byte read goes into the record's sum.
    bool Byte(int& value)
    {
        const int high = Take();
        if (high == End)
            return false;
        const int low = Take();
        if (low == End)
            return false;
        value = 16 * HexDigitValue(high) + HexDigitValue(low);
        sum_ += value;
        return true;
    }

    // Four digits as two bytes, high byte first.
    bool Word(int& value)
    {
        int high = 0;
        int low = 0;
        if (!Byte(high) || !Byte(low))
            return false;
        value = 256 * high + low;
        return true;
    }

    // Reads the checksum digits that follow the record's data and tells whether the
    // record's bytes add up to 0. A ':' there is left for the scan: it starts the next
    // record, which a short line must not swallow. A checksum that is missing is wrong.
    bool ChecksumFits()
    {
        int digits[2];
        for (int& digit : digits) {
            const int c = source_.sgetc();
            if (c == End || c == ':')
                return false;
            digit = Take();
        }
        const int checksum = 16 * HexDigitValue(digits[0]) + HexDigitValue(digits[1]);
        return ((sum_ + checksum) & 0xFF) == 0;
    }

    int RecordLine() const { return recordLine_; }

private:
    static constexpr int End = std::streambuf::traits_type::eof();

    int Take()
    {
        const int c = source_.sbumpc();
        if (c == '\n')
            ++line_;
        return c;
    }

    std::streambuf& source_;
    int line_ = 1;
    int recordLine_ = 1;
    int sum_ = 0;
};

void Warn(const std::function<void(const std::string&)>& warn, const std::string& text)
{
    if (warn)
        warn(text);
}

std::string CutShort(int line)
{
    return "Warning - record cut short at the end of the file, line " + std::to_string(line) +
           ", not loaded";
}

std::string ChecksumError(int line)
{
    return "Warning - checksum error in line " + std::to_string(line);
}

std::string OutsideImage(int line)
{
    return "Warning - record outside the image in line " + std::to_string(line) +
           ", not loaded";
}

}  // namespace

// The applying layer: what each record does to the image.
bool LoadHexFile(const std::string& path, THexImage& image,
                 const std::function<void(const std::string&)>& warn)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;

    image.cells.fill(255);
    image.HighestAddress = 0;
    image.LowestAddress = THexImage::NoLowestAddress;
    int upperAddress = 0;

    RecordReader reader(*file.rdbuf());
    std::int16_t data[LargestFieldByte];
    while (reader.NextRecord()) {
        const int line = reader.RecordLine();
        int count = 0;
        int address = 0;
        int type = 0;
        if (!reader.Byte(count) || !reader.Word(address) || !reader.Byte(type)) {
            Warn(warn, CutShort(line));
            return true;
        }

        if (type == 1)
            return true;

        if (type == 4) {
            int upper = 0;
            if (!reader.Word(upper)) {
                Warn(warn, CutShort(line));
                return true;
            }
            if (!reader.ChecksumFits())
                Warn(warn, ChecksumError(line));
            upperAddress = upper;
            continue;
        }

        // Data above the lowest 64 KiB is passed over unread, digits and all.
        if (type != 0 || upperAddress != 0)
            continue;

        for (int i = 0; i < count; ++i) {
            int value = 0;
            if (!reader.Byte(value)) {
                Warn(warn, CutShort(line));
                return true;
            }
            data[i] = static_cast<std::int16_t>(value);
        }
        if (!reader.ChecksumFits())
            Warn(warn, ChecksumError(line));

        // Hexadecimal digits cannot place a record outside the cells; other
        // characters in its count or address can, and such a record is not kept,
        // also one without data whose address lies past the last cell.
        const int bytes = count > 0 ? count : 0;
        if (address < 0 || address >= THexImage::CellCount || address + bytes > THexImage::CellCount) {
            Warn(warn, OutsideImage(line));
            continue;
        }

        if (address < image.LowestAddress)
            image.LowestAddress = address;
        for (int i = 0; i < bytes; ++i)
            image.cells[address + i] = data[i];
        const int reached = address + bytes;
        if (image.HighestAddress < reached)
            image.HighestAddress = reached - 1;
    }
    return true;
}
