#include "core/monitor/Terminal.h"

#include <string>

bool WriteTerminalByte(TTypedValueState& u, TStrings& lines, int last, int b) {
    TypedValueKind completed = TypedNone;
    switch (StepTypedValue(u, b, completed)) {
    case TypedStep::Completed:
        u.TypedText = FormatTypedValue(completed, u.TypedAccumulator);
        lines.AppendTo(last, u.TypedText);
        return false;
    case TypedStep::Announced:
    case TypedStep::Taken: return false;  // nothing shows before the value is whole
    case TypedStep::NotTyped: break;
    }
    if (b == '\t') {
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
