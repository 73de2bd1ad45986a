#include "core/bootloader/HexImage.h"

#include "core/bootloader/Protocol.h"

#include <string_view>

int HexDigitValue(int c) { return c < 59 ? c - 48 : (c & 31) + 9; }

namespace {

// HexDigitValue gives -48..40 for a byte, so two "digits" make at most this much;
// it sizes the buffer a data record is held in until it is known to be whole.
constexpr int LargestFieldByte = 16 * 40 + 40;

// The reading layer: finds records and reads their fields as hexadecimal digits,
// keeping count of the line it is on for the warnings.
class RecordReader {
public:
    explicit RecordReader(std::string_view source) : source_(source) {}

    // Skips everything up to and including the next ':'; false at the end of the
    // file. The line of that ':' becomes the record's line.
    bool NextRecord() {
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
    bool Byte(int& value) {
        const int high = Take();
        if (high == End) return false;
        const int low = Take();
        if (low == End) return false;
        value = 16 * HexDigitValue(high) + HexDigitValue(low);
        sum_ += value;
        return true;
    }

    // Four digits as two bytes, high byte first.
    bool Word(int& value) {
        int high = 0;
        int low = 0;
        if (!Byte(high) || !Byte(low)) return false;
        value = 256 * high + low;
        return true;
    }

    // Reads the checksum digits that follow the record's data and tells whether the
    // record's bytes add up to 0. A ':' there is left for the scan: it starts the next
    // record, which a short line must not swallow. A checksum that is missing is wrong.
    bool ChecksumFits() {
        int digits[2];
        for (int& digit : digits) {
            const int c = Peek();
            if (c == End || c == ':') return false;
            digit = Take();
        }
        const int checksum = 16 * HexDigitValue(digits[0]) + HexDigitValue(digits[1]);
        return ((sum_ + checksum) & 0xFF) == 0;
    }

    int RecordLine() const { return recordLine_; }

private:
    static constexpr int End = -1;

    int Peek() const { return at_ < source_.size() ? static_cast<unsigned char>(source_[at_]) : End; }

    int Take() {
        const int c = Peek();
        if (c == End) return End;
        ++at_;
        if (c == '\n') ++line_;
        return c;
    }

    std::string_view source_;
    std::size_t at_ = 0;
    int line_ = 1;
    int recordLine_ = 1;
    int sum_ = 0;
};

void Warn(const std::function<void(const std::string&)>& warn, const std::string& text) {
    if (warn) warn(text);
}

std::string CutShort(int line) {
    return "Warning - record cut short at the end of the file, line " + std::to_string(line) + ", not loaded";
}

std::string ChecksumError(int line) { return "Warning - checksum error in line " + std::to_string(line); }

// A file whose every record has a wrong checksum would push the run's own lines
// out of sight: the first ones are named, one line counts the rest.
constexpr int NamedChecksumErrors = 10;

std::string MoreChecksumErrors(int more) {
    return "Warning - " + std::to_string(more) + " more checksum error" + (more == 1 ? "" : "s");
}

std::string OutsideImage(int line) {
    return "Warning - record outside the image in line " + std::to_string(line) + ", not loaded";
}

std::string NoEndRecord() { return "Warning - no end record: the file may be cut short"; }

// The applying layer: what each record does to the image. True when the end
// record came.
bool ApplyRecords(std::string_view text, THexImage& image, const std::function<void(const std::string&)>& warn,
                  int& checksumErrors) {
    // Where a data record's address counts from: set by the extended segment
    // address (its value times 16) and the extended linear address (times 65536).
    std::int64_t base = 0;

    RecordReader reader(text);
    std::int16_t data[LargestFieldByte];
    while (reader.NextRecord()) {
        const int line = reader.RecordLine();
        int count = 0;
        int address = 0;
        int type = 0;
        if (!reader.Byte(count) || !reader.Word(address) || !reader.Byte(type)) {
            Warn(warn, CutShort(line));
            return false;
        }

        if (type == 1) return true;

        if (type == 2 || type == 4) {
            int value = 0;
            if (!reader.Word(value)) {
                Warn(warn, CutShort(line));
                return false;
            }
            if (!reader.ChecksumFits() && ++checksumErrors <= NamedChecksumErrors) Warn(warn, ChecksumError(line));
            base = std::int64_t{value} * (type == 2 ? 16 : 65536);
            continue;
        }
        if (type != 0) continue;

        // Data at 65536 and above is passed over unread, digits and all.
        const std::int64_t start = base + address;
        if (start >= AddressSpaceEnd) {
            image.DataAbove = image.DataAbove || count > 0;
            continue;
        }

        for (int i = 0; i < count; ++i) {
            int value = 0;
            if (!reader.Byte(value)) {
                Warn(warn, CutShort(line));
                return false;
            }
            data[i] = static_cast<std::int16_t>(value);
        }
        if (!reader.ChecksumFits() && ++checksumErrors <= NamedChecksumErrors) Warn(warn, ChecksumError(line));

        // Hexadecimal digits cannot place a record outside the cells; other
        // characters in its count, address or base can, and such a record is not
        // kept, also one without data whose address lies past the last cell.
        const int bytes = count > 0 ? count : 0;
        if (start < 0 || start + bytes > THexImage::CellCount) {
            Warn(warn, OutsideImage(line));
            continue;
        }

        const auto at = static_cast<std::int32_t>(start);
        if (at < image.LowestAddress) image.LowestAddress = at;
        for (int i = 0; i < bytes; ++i) image.cells[at + i] = data[i];
        const int reached = at + bytes;
        if (image.HighestAddress < reached) image.HighestAddress = reached - 1;
    }
    return false;
}

}  // namespace

bool LoadHexFile(const std::string& path, THexImage& image, const std::function<void(const std::string&)>& warn,
                 FileProblem* problem) {
    std::string text;
    FileProblem why;
    if (!ReadRegularFile(path, LargestHexFileBytes, BeyondBound::Refuse, text, why)) {
        if (problem) *problem = why;
        return false;
    }

    image.cells.fill(255);
    image.HighestAddress = 0;
    image.LowestAddress = THexImage::NoLowestAddress;
    image.DataAbove = false;
    int checksumErrors = 0;
    image.EndRecord = ApplyRecords(text, image, warn, checksumErrors);
    if (checksumErrors > NamedChecksumErrors) Warn(warn, MoreChecksumErrors(checksumErrors - NamedChecksumErrors));
    if (!image.EndRecord) Warn(warn, NoEndRecord());
    return true;
}
