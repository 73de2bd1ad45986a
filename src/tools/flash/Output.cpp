#include "tools/flash/Output.h"

#include "tools/flash/Options.h"
#include "app/session/RunText.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int BarMin = 10;
constexpr int BarMax = 40;

// Rounds to whole seconds first: 75.4 becomes 75 and prints "1:15". Minutes do not carry into
// hours, so 3725 prints "62:05".
std::string Duration(double seconds) {
    const long s = std::lround(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

// The decimal sign comes from the C numeric locale. JSON output goes through here and needs a
// point, so the program has to stay in a locale that writes one.
std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The length of the well-formed UTF-8 sequence that starts at `at`, 0 when none
// does: no overlong form, no surrogate, nothing above U+10FFFF.
std::size_t Utf8Length(const unsigned char* at, const unsigned char* end) {
    // The caller guarantees at least one byte. Leads C0 and C1 are left out below because they
    // could only begin overlong forms.
    const unsigned char lead = *at;
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range of the second byte, narrower after some leads
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 followed by less than A0 would be overlong, and ED followed by more than 9F would be
        // a surrogate. The F0 and F4 limits below guard the overlong forms and the top of Unicode
        // in the same way.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The length test stands first, so a sequence cut off by the end of the text is refused before
    // at[1] is read.
    if (static_cast<std::size_t>(end - at) < length || at[1] < low || at[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((at[i] & 0xC0) != 0x80) return 0;
    return length;
}

// JSON strings are Unicode, and the names here are what the file system and the
// command line hold: bytes. Well-formed UTF-8 goes out as it is. Any other byte from
// 0x80 up becomes the character of its value, \u0080 to \u00FF, as Latin-1 reads
// it: the object stays valid, no byte is lost, and a Windows-1252 name reads as
// close as Latin-1 comes to it.
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    const auto* at = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = at + text.size();
    while (at < end) {
        const unsigned char u = *at;
        if (const std::size_t length = u >= 0x80 ? Utf8Length(at, end) : 0) {
            quoted.append(reinterpret_cast<const char*>(at), length);
            at += length;
            continue;
        }
        if (u == '"' || u == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(u);
        } else if (u < 0x20 || u >= 0x80) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            quoted += escape;
        } else {
            quoted += static_cast<char>(u);
        }
        ++at;
    }
    return quoted + "\"";
}

// Fields appear in the order of the calls, and a repeated key is not noticed. Raw inserts its text
// unquoted, so it must already be valid JSON, such as "null" or the Close() of another object.
class JsonObject {
public:
    void Text(const char* key, const std::string& value) { Field(key, Quoted(value)); }
    void TextOrNull(const char* key, const std::string& value) { Field(key, value.empty() ? "null" : Quoted(value)); }
    void Number(const char* key, long value) { Field(key, std::to_string(value)); }
    void Number(const char* key, double value, int decimals) { Field(key, Fixed(value, decimals)); }
    void Raw(const char* key, const std::string& value) { Field(key, value); }
    std::string Close() const { return "{" + body + "}"; }

private:
    void Field(const char* key, const std::string& value) {
        if (!body.empty()) body += ",";
        body += Quoted(key) + ":" + value;
    }
    std::string body;
};

}  // namespace

FlashOutput::FlashOutput(OutputStyle style, std::FILE* out, std::FILE* err) : style(style), out(out), err(err) {}

// The bar is ended even when the text goes to the error stream, since both may share one terminal.
// The flush keeps lines of the two streams in the order they were written.
void FlashOutput::Line(std::FILE* stream, const std::string& text) {
    BreakBar();
    std::fputs((text + "\n").c_str(), stream);
    std::fflush(stream);
}

// The text is remembered even when nothing is printed. JSON mode keeps it off standard output,
// where the object must stand alone.
void FlashOutput::Info(const std::string& text) {
    lastLine = text;
    if (!style.quiet && !style.json) Line(out, text);
}

// JSON mode does not silence warnings, because they go to the error stream.
void FlashOutput::Warning(const std::string& text) {
    lastLine = text;
    if (!style.quiet) Line(err, text);
}

// Printed in every style. lastError is kept apart from lastLine so that a later message does not
// replace the cause.
void FlashOutput::Error(const std::string& text) {
    lastLine = text;
    lastError = text;
    Line(err, text);
}

void FlashOutput::BeginProgress(BlockSpan blocks) {
    span = blocks;
    progressing = true;
    lastTenth = -1;
    firstAddress = -1;
    begun = Clock::now();
    firstLineBytes = lineBytes ? lineBytes() : 0;
}

// A line that is not the bar's own starts below the bar.
void FlashOutput::BreakBar() {
    if (!barShown) return;
    std::fputs("\n", out);
    std::fflush(out);
    barShown = false;
}

std::string FlashOutput::Figures(long address, int percent, const char* rateUnit) const {
    std::string text = ProgressText(static_cast<std::int32_t>(address), percent);
    const double elapsed = std::chrono::duration<double>(Clock::now() - firstStatus).count();
    const long done = address - firstAddress;
    if (done > 0 && elapsed > 0) {
        const double pace = done / elapsed;
        const double lineTime = std::chrono::duration<double>(Clock::now() - begun).count();
        const double rate = lineBytes ? (lineBytes() - firstLineBytes) / lineTime : pace;
        const double left = (span.end - address) / pace;
        text += "  " + std::to_string(std::lround(rate)) + rateUnit + "  " +
                (style.terminal ? Duration(left) : std::to_string(std::lround(left)) + " s") + " left";
    }
    return text;
}

void FlashOutput::Progress(std::int32_t address, int percent) {
    if (!progressing) return;
    if (firstAddress < 0) {
        firstAddress = address;
        firstStatus = Clock::now();
    }
    if (style.quiet || style.json) return;
    if (!style.terminal) {
        // One line for each tenth entered: 3 and 8 percent share tenth 0, and a jump from 8 to 35
        // prints a single line.
        const int tenth = percent / 10;
        if (tenth == lastTenth) return;
        lastTenth = tenth;
        Line(out, Figures(address, percent, " bytes/s"));
        return;
    }
    const std::string figures = Figures(address, percent, " B/s");
    // With 80 columns and 45 characters of figures the bar gets 30, and the line is 30 + 3 + 45 =
    // 78 long, within the 79 allowed below.
    const int width = std::clamp(style.columns - static_cast<int>(figures.size()) - 5, BarMin, BarMax);
    // The clamp keeps both string lengths from going negative if percent leaves 0 to 100.
    const int filled = std::clamp(percent * width / 100, 0, width);
    std::string line = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(width - filled), '.') + "] " + figures;
    // A line that wraps could not be redrawn in place: a narrow terminal gets the
    // figures alone, cut to its width.
    const auto room = static_cast<std::size_t>(std::max(style.columns - 1, 1));
    if (line.size() > room) line = figures.substr(0, room);
    // The carriage return goes back to the line's start, and the escape sequence clears what a
    // longer previous line left behind.
    std::fputs(("\r" + line + "\033[K").c_str(), out);
    std::fflush(out);
    barShown = true;
}

void FlashOutput::ProgressDone() {
    // Plain, quiet and JSON output have no bar and get no closing line, nor does a terminal where
    // a message has just ended the bar.
    if (!barShown) return;
    const int width = std::clamp(style.columns - 40, BarMin, BarMax);
    const double elapsed = std::chrono::duration<double>(Clock::now() - firstStatus).count();
    const std::string figures = "100%  " + std::to_string(span.Bytes()) + " bytes in " + Fixed(elapsed, 1) + " s";
    std::string line = "[" + std::string(static_cast<std::size_t>(width), '#') + "] " + figures;
    const auto room = static_cast<std::size_t>(std::max(style.columns - 1, 1));
    if (line.size() > room) line = figures.substr(0, room);
    std::fputs(("\r" + line + "\033[K").c_str(), out);
    BreakBar();
}

// An incomplete run leaves the bar where it stopped and only moves below it. Progress calls after
// this are ignored until the next BeginProgress.
void FlashOutput::EndProgress(bool complete) {
    if (complete) ProgressDone();
    progressing = false;
    BreakBar();
}

std::string OutcomeName(int exitCode) {
    switch (exitCode) {
    case FlashExit::Ok: return "ok";
    case FlashExit::VerifyError: return "verify-error";
    case FlashExit::NoResponse: return "no-response";
    case FlashExit::FileError: return "file-error";
    case FlashExit::PortError: return "port-error";
    case FlashExit::Aborted: return "aborted";
    // Takes FlashExit::Usage and also any code without a case of its own.
    default: return "usage-error";
    }
}

std::string ResultJson(const FlashResult& r) {
    JsonObject json;
    json.Text("outcome", OutcomeName(r.exitCode));
    json.Number("exit_code", static_cast<long>(r.exitCode));
    json.TextOrNull("job", r.job);
    json.TextOrNull("file", r.file);
    json.TextOrNull("port", r.port);
    json.TextOrNull("device", r.device);
    // The same six keys are written either way, as null without an identification, so a reader can
    // rely on them. A key added to one branch belongs in the other too.
    if (r.identified) {
        json.TextOrNull("processor", r.processor);
        char id[8];
        // The mask limits the number to four hex digits, so "0x003C" and its terminator fit the
        // eight bytes.
        std::snprintf(id, sizeof id, "0x%04X", r.deviceId & 0xFFFF);
        json.Text("device_id", id);
        json.Number("memory", static_cast<long>(r.memory));
        json.Number("boot", static_cast<long>(r.boot));
        json.Number("write_row", static_cast<long>(r.writeRow));
        json.Number("erase_block", static_cast<long>(r.eraseBlock));
    } else {
        for (const char* key : {"processor", "device_id", "memory", "boot", "write_row", "erase_block"})
            json.Raw(key, "null");
    }
    json.Number("bytes", r.bytes);
    json.Number("seconds", r.seconds, 3);
    // A run with no measured time reports 0 instead of dividing by zero.
    json.Number("bytes_per_second", static_cast<long>(r.seconds > 0 ? std::lround(r.bytes / r.seconds) : 0));
    json.Number("baud", static_cast<long>(r.baud));
    json.Number("prog_baud", static_cast<long>(r.progBaud));
    json.Text("message", r.message);
    // Unlike the fields above, these two are absent, not null, when nothing differs. Address and
    // both bytes are decimal, so an erased byte shows as 255.
    if (r.difference.count > 0) {
        JsonObject first;
        first.Number("address", static_cast<long>(r.difference.address));
        first.Number("board", static_cast<long>(r.difference.board));
        first.Number("expected", static_cast<long>(r.difference.expected));
        json.Raw("first_difference", first.Close());
        json.Number("differing_bytes", static_cast<long>(r.difference.count));
    }
    return json.Close();
}
