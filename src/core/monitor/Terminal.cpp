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
