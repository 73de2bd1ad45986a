// The terminal display: every byte the running target sends, as text. Control
// codes show as their number in angle brackets, and the codes 14..23 announce
// binary values that show as numbers.
#include "monitor/TypedValue.h"
#include "shell/Unit1.h"

void TForm1::ShowTerminalByte(int b, int lineCount) {
    TStrings& lines = *Memo1->Lines;
    const int last = lineCount - 1;
    TUnit1State& u = Unit1;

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
        CaretToEnd();
    } else if (b >= 32) {
        lines.AppendTo(last, AnsiString(1, static_cast<char>(b)));
    } else {
        lines.AppendTo(last, "<" + std::to_string(b) + ">");
    }
}
