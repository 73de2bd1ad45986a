// Time stamps at the start of the board's lines: the time of day at which the
// line's first byte was read, to the millisecond ("12:03:44.123 "), in local time.
#pragma once

#include "core/monitor/Received.h"
#include "core/monitor/Terminal.h"
#include "base/Strings.h"

#include <string>

class TimeStamper {
public:
    // "HH:MM:SS.mmm " of `at`. The local time of the second is worked out once a
    // second, so that a stamp per line costs no more than a copy.
    const std::string& Stamp(ReceiveTime at);

private:
    long long second = -1;  // of the text in `stamp`, since the epoch
    std::string stamp = "00:00:00.000 ";
};

// Puts the stamp of `at` at the start of the last line when byte b begins it: the
// line is empty and b is no line break (a value byte of a typed value is no line
// break, whatever its value).
inline void StampLineStart(TimeStamper& stamper, const TTypedValueState& typed, TStrings& lines, int b,
                           ReceiveTime at) {
    if (!lines.LastEmpty() || (typed.TypedKind == TypedNone && (b == '\n' || b == '\r'))) return;
    lines.AppendTo(lines.Count() - 1, stamper.Stamp(at));
}
