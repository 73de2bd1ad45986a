// A log of the session in a file, of one of two kinds chosen when it starts:
//   Text  the text area's lines as it shows them (typed values as numbers, control
//         codes as <n>, the program's own lines, time stamps when they are on), each
//         written once it is done, joined by line feeds; a stop writes the last line
//         as far as it has come, and the next log goes on from there;
//   Raw   the board's bytes as they came (ReceivedHook).
// What is logged gathers in memory and goes to the file in pieces: when 64 KiB
// have gathered, when the session's idle call finds half a second gone since the
// last write, and at the stop. A write that fails stops the log at once; what was
// written before stays in the file, and Failure() says why.
#pragma once

#include "core/monitor/Received.h"
#include "base/Strings.h"

#include <cstdint>
#include <cstdio>
#include <string>

enum class LogKind { Text, Raw };

class TerminalLog : public TLinesTap, public ReceivedConsumer {
public:
    TerminalLog() = default;
    ~TerminalLog() override;
    TerminalLog(const TerminalLog&) = delete;
    TerminalLog& operator=(const TerminalLog&) = delete;

    // Opens `path`, adding to its end or replacing it. `lastLine` is the text
    // area's last line as it stands: a text log takes what comes after it. False,
    // with the system's reason in Failure(), when the file does not open.
    bool Start(const std::string& path, LogKind kind, bool append, const AnsiString& lastLine, std::uint32_t nowMs);
    // Writes the rest of `lastLine` (of a text log) and what has gathered, and
    // closes the file; false when that write failed (Failure() says why).
    bool Stop(const AnsiString& lastLine);
    bool Active() const { return file != nullptr; }
    LogKind Kind() const { return kind; }
    const std::string& Path() const { return path; }
    // The file's size as written so far; it grows a piece at a time, so that a
    // status line that shows it changes only now and then.
    std::uint64_t Size() const { return size; }
    // Why the last log ended by itself: the path and the system's words; empty
    // while it runs and after a stop that wrote everything.
    const std::string& Failure() const { return failure; }
    // Writes what has gathered when half a second has gone since the last write.
    void WriteIfDue(std::uint32_t nowMs);
    // How long until that is due; -1 while nothing has gathered.
    int WaitMs(std::uint32_t nowMs) const;

    void LineDone(const AnsiString& line) override;
    void LastLineCut(const AnsiString& gone) override;
    void TakeReceived(const ReceivedPiece& piece) override;

private:
    static constexpr std::size_t PieceBytes = 64 * 1024;
    static constexpr std::uint32_t WriteEveryMs = 500;

    void Put(const char* text, std::size_t count);
    bool WritePending();
    void Fail(int error);

    std::FILE* file = nullptr;
    LogKind kind = LogKind::Text;
    std::string path;
    std::string pending;
    std::uint64_t size = 0;  // bytes in the file
    std::size_t doneOfLast = 0;  // characters of the text area's last line already logged
    std::uint32_t lastWriteMs = 0;
    std::string failure;
};

// "12 bytes", "4.5 KB", "12.3 MB": a log's size for the status line.
std::string LogSizeText(std::uint64_t bytes);
