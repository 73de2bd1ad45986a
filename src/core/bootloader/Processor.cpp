/*
 * Asks the bootloader for the device ID word and turns the matching line of a text list into a
 * memory layout. ReadProcessorId supplies the word, FindProcessorLine looks for its key among the
 * lines LoadProcessorList kept, and ApplyProcessorLine parses the line found. A failed exchange or
 * search gives -1, while a malformed field throws EConvertError.
 */
#include "core/bootloader/Processor.h"

#include "base/Exception.h"
#include "base/Strings.h"

#include <charconv>
#include <limits>
#include <cstdint>

namespace {

constexpr int UpperIdAddress = 63;  // bits 16..23 of the device ID word's address
constexpr int IdAddress = 0xFFFE;   // with the upper byte: 0x3FFFFE
constexpr int BootFieldLength = 5;
constexpr int ListHeadingLines = 2;
// 2097151, the largest KiB count whose product with 1024 still fits in 32 bits.
constexpr std::int32_t MaxKib = INT32_MAX / 1024;

// The text between the first `open` and the first `close` of the line; empty when
// either is missing or they come in the wrong order, which the conversion rejects.
std::string Between(const std::string& line, char open, char close) {
    const auto from = line.find(open);
    const auto to = line.find(close);
    if (from == std::string::npos || to == std::string::npos || to <= from) return {};
    return line.substr(from + 1, to - from - 1);
}

// At most `length` characters after the first `open`.
std::string After(const std::string& line, char open, std::size_t length) {
    const auto from = line.find(open);
    return from == std::string::npos ? std::string() : line.substr(from + 1, length);
}

// The whole text must be consumed, so a blank on either side throws, as do an empty field and a
// value beyond 32 bits; a leading minus is accepted.
std::int32_t Decimal(const std::string& text) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end)
        throw EConvertError("Processor list: '" + text + "' is not a decimal number");
    return value;
}

}  // namespace

int ReadProcessorId(Bootloader& boot) {
    if (!boot.Command(Wire::UpperAddress, 0, UpperIdAddress)) return -1;
    if (!boot.SendCommand(Wire::ReadBack, IdAddress, 2)) return -1;
    // One reply comes before the two data bytes and one after them. All four are waited for, so
    // that none is left to be taken for the answer to the next command.
    if (boot.WaitReply() < 0) return -1;
    const int low = boot.WaitReply();
    if (low < 0) return -1;
    const int high = boot.WaitReply();
    if (high < 0) return -1;
    if (boot.WaitReply() < 0) return -1;
    if (!boot.Command(Wire::UpperAddress, 0, 0)) return -1;
    return low + 256 * high;
}

bool LoadProcessorList(const std::string& path, std::vector<std::string>& lines, FileProblem* problem) {
    std::string text;
    FileProblem why;
    if (!ReadRegularFile(path, std::numeric_limits<std::size_t>::max(), BeyondBound::Ignore, text, why)) {
        if (problem) *problem = why;
        return false;
    }
    TStrings file;
    file.SetText(text);
    // Cleared only after a successful read, so a failure leaves the caller's lines alone. A file
    // of two lines or fewer gives an empty list and still returns true.
    lines.clear();
    for (int i = ListHeadingLines; i < file.Count(); ++i) lines.push_back(file.Strings(i));
    return true;
}

int ProcessorListFileLine(int index) { return index + 1 + ListHeadingLines; }

std::string ProcessorSearchText(int word) {
    constexpr char Digits[] = "0123456789ABCDEF";
    // Words that differ only in their low five bits share a key: 0x1085 and 0x1095 both give
    // ".108,".
    const int key = (word >> 4) & 0xFFE;
    return {'.', Digits[(key >> 8) & 15], Digits[(key >> 4) & 15], Digits[key & 15], ','};
}

int FindProcessorLine(const std::vector<std::string>& lines, int word) {
    const std::string wanted = ProcessorSearchText(word);
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(wanted) != std::string::npos) return static_cast<int>(i);
    return -1;
}

std::string ApplyProcessorLine(const std::string& line, TProcessorLayout& layout) {
    // The separators are searched from the start of the line, so a '-' in the name makes the
    // memory field empty and throws. PIC18F4520.108,64:32;32-2048 gives 64, 32, 32 * 1024 = 32768
    // and 2048.
    layout.EraseBlockSize = Decimal(Between(line, ',', ':'));
    layout.WriteRowSize = Decimal(Between(line, ':', ';'));
    const std::string memory = Between(line, ';', '-');
    const std::int32_t kib = Decimal(memory);
    if (kib > MaxKib || kib < -MaxKib)
        throw EConvertError("Processor list: memory of " + memory + " KiB is out of range");
    // Taken in bytes at once, so that a failure in the boot field leaves a size that means something.
    layout.MemorySize = kib * 1024;
    layout.BootAreaSize = Decimal(After(line, '-', BootFieldLength));
    return line.substr(0, line.find('.'));
}

std::string ProcessorStatusText(const std::string& name, const TProcessorLayout& layout) {
    return name + "      mem=" + std::to_string(layout.MemorySize) + "      boot=" +
           std::to_string(layout.BootAreaSize) + "      p/e=" + std::to_string(layout.WriteRowSize) + "/" +
           std::to_string(layout.EraseBlockSize);
}
