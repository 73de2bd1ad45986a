// The terminal writer: every byte the running target sends, as text in a list of
// lines. Printable bytes extend the last line, CR and LF each start a new one,
// other control codes show as their number in angle brackets, and the codes 14..23
// announce binary values that show as numbers.
#pragma once

#include "core/monitor/TypedValue.h"
#include "base/Strings.h"

#include <cstdint>

// Writes byte b (1..255) into `lines`, whose last line is `lastLine` (an index
// that no longer exists changes no line). True when the caret goes to the end.
bool WriteTerminalByte(TTypedValueState& typed, TStrings& lines, int lastLine, int b);

// What the key echo shows for `key`: the character itself from 32 on (read as a
// signed byte), any other between "<" and ">".
AnsiString EchoedKeyText(char key);

// What the input line sent, set apart from the board's text: on a line of its own
// that begins with `stamp` (empty without time stamps) and SentMarker, each
// character as the key echo shows it; the board's next text starts the line after.
inline constexpr const char* SentMarker = ">> ";
void WriteSentLine(TStrings& lines, const AnsiString& sent, const std::string& stamp);
