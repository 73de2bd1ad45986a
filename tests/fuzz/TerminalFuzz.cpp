// The terminal writer on arbitrary bytes into a line list with a small limit, fed
// as the idle poll feeds it (a received 0 is dropped, the last line's index is
// taken afresh for every byte). The bounded list must always be the newest lines
// of the same bytes written into a list without a limit, whole; its text length
// must add up; no line may hold a line break.
#include "FuzzFile.h"

#include "core/monitor/Terminal.h"
#include "base/Strings.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int limit = 1 + data[0] % 8;
    TStrings bounded;
    bounded.SetMaxCount(limit);
    TStrings whole;
    TTypedValueState boundedTyped, wholeTyped;
    bounded.Add("");
    whole.Add("");
    for (std::size_t i = 1; i < size; ++i) {
        const int b = data[i];
        if (b == 0) continue;
        const bool a = WriteTerminalByte(boundedTyped, bounded, bounded.Count() - 1, b);
        const bool c = WriteTerminalByte(wholeTyped, whole, whole.Count() - 1, b);
        if (a != c) fuzz::Fail("the caret moved in one list and not the other");
    }
    if (bounded.Count() > limit) fuzz::Fail("more lines than the limit");
    if (bounded.Count() != std::min(limit, whole.Count())) fuzz::Fail("lines missing below the limit");
    std::size_t length = 0;
    const int offset = whole.Count() - bounded.Count();
    for (int i = 0; i < bounded.Count(); ++i) {
        const std::string& line = bounded.Strings(i);
        if (line != whole.Strings(offset + i)) fuzz::Fail("line " + std::to_string(i) + " is not the newest text");
        if (line.find_first_of("\r\n") != std::string::npos) fuzz::Fail("a line holds a line break");
        length += line.size() + (i > 0 ? 2 : 0);
    }
    if (length != bounded.TextLength()) fuzz::Fail("the text length does not add up");
    if (boundedTyped.TypedRemaining != wholeTyped.TypedRemaining || boundedTyped.TypedKind != wholeTyped.TypedKind)
        fuzz::Fail("a value in progress differs");
    return 0;
}
