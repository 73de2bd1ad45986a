#include "core/monitor/Terminal.h"

#include <string>

bool WriteTerminalByte(TTypedValueState& u, TStrings& lines, int last, int b) {
    if (u.TypedKind != TypedNone) {
        if (u.TypedRemaining >= 1) {
            if (u.TypedKind == TypedSigned && (b & 0x80) && u.TypedRemaining == u.TypedLength)
                u.TypedAccumulator = 0xFFFFFFFFu;  // sign extension of a negative value
            u.TypedAccumulator = (u.TypedAccumulator << 8) | static_cast<std::uint32_t>(b);
            --u.TypedRemaining;
        }
        if (u.TypedRemaining == 0) {
            u.TypedText = FormatTypedValue(u.TypedKind, u.TypedAccumulator);
            lines.AppendTo(last, u.TypedText);
            u.TypedKind = TypedNone;
        }
    } else if (IsTypedValueCode(b)) {
        u.TypedAccumulator = 0;
        const TypedValueCode code = TypedValueCodeOf(b);
        if (code.kind != TypedNone) {
            u.TypedKind = code.kind;
            u.TypedRemaining = code.length;
            u.TypedLength = code.length;
        }
    } else if (b == '\t') {
        lines.AppendTo(last, "\t");
    } else if (b == '\n' || b == '\r') {
        lines.Add("");
        return true;
    } else if (b >= 32) {
        lines.AppendTo(last, AnsiString(1, static_cast<char>(b)));
    } else {
        lines.AppendTo(last, "<" + std::to_string(b) + ">");
    }
    return false;
}

AnsiString EchoedKeyText(char key) {
    return static_cast<signed char>(key) >= 32 ? AnsiString(1, key) : "<" + AnsiString(1, key) + ">";
}

void WriteSentLine(TStrings& lines, const AnsiString& sent, const std::string& stamp) {
    AnsiString shown = stamp + SentMarker;
    for (const char c : sent) shown += EchoedKeyText(c);
    if (lines.Count() > 0 && lines.Strings(lines.Count() - 1).empty()) lines.SetString(lines.Count() - 1, shown);
    else lines.Add(shown);
    lines.Add("");
}
