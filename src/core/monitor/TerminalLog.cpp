#include "core/monitor/TerminalLog.h"

#include <cerrno>
#include <cstring>

TerminalLog::~TerminalLog() {
    if (file && WritePending()) std::fclose(file);
}

bool TerminalLog::Start(const std::string& logPath, LogKind logKind, bool append, const AnsiString& lastLine,
                        std::uint32_t nowMs) {
    if (file) Stop(lastLine);
    failure.clear();
    pending.clear();
    path = logPath;
    kind = logKind;
    file = std::fopen(path.c_str(), append ? "ab" : "wb");
    if (!file) {
        failure = path + ": " + std::strerror(errno);
        return false;
    }
    // The pieces are ours: each goes to the system in one write.
    std::setvbuf(file, nullptr, _IONBF, 0);
    std::fseek(file, 0, SEEK_END);
    const long at = std::ftell(file);
    size = at > 0 ? static_cast<std::uint64_t>(at) : 0;
    doneOfLast = lastLine.size();
    lastWriteMs = nowMs;
    return true;
}

bool TerminalLog::Stop(const AnsiString& lastLine) {
    if (!file) return failure.empty();
    if (kind == LogKind::Text && doneOfLast < lastLine.size()) {
        Put(lastLine.data() + doneOfLast, lastLine.size() - doneOfLast);
        doneOfLast = lastLine.size();
    }
    const bool written = file && WritePending();
    if (file) std::fclose(file);
    file = nullptr;
    return written;
}

void TerminalLog::WriteIfDue(std::uint32_t nowMs) {
    if (!file || pending.empty() || nowMs - lastWriteMs < WriteEveryMs) return;
    lastWriteMs = nowMs;
    WritePending();
}

int TerminalLog::WaitMs(std::uint32_t nowMs) const {
    if (!file || pending.empty()) return -1;
    const std::uint32_t gone = nowMs - lastWriteMs;
    return gone >= WriteEveryMs ? 0 : static_cast<int>(WriteEveryMs - gone);
}

void TerminalLog::LineDone(const AnsiString& line) {
    if (!file || kind != LogKind::Text) return;
    if (doneOfLast < line.size()) pending.append(line, doneOfLast);
    pending += '\n';
    doneOfLast = 0;
    if (pending.size() >= PieceBytes) WritePending();
}

// The front of a line that never ends leaves the text area: what of it is not
// logged yet is logged now, so that the log holds the whole line.
void TerminalLog::LastLineCut(const AnsiString& gone) {
    if (!file || kind != LogKind::Text) return;
    if (doneOfLast < gone.size()) {
        Put(gone.data() + doneOfLast, gone.size() - doneOfLast);
        doneOfLast = 0;
    } else {
        doneOfLast -= gone.size();
    }
}

void TerminalLog::TakeReceived(const ReceivedPiece& piece) {
    if (!file || kind != LogKind::Raw) return;
    Put(reinterpret_cast<const char*>(piece.bytes), piece.count);
}

void TerminalLog::Put(const char* text, std::size_t count) {
    pending.append(text, count);
    if (pending.size() >= PieceBytes) WritePending();
}

bool TerminalLog::WritePending() {
    std::size_t done = 0;
    while (done < pending.size()) {
        const std::size_t put = std::fwrite(pending.data() + done, 1, pending.size() - done, file);
        if (put == 0) {
            Fail(errno);
            return false;
        }
        done += put;
        size += put;
    }
    pending.clear();
    return true;
}

// Nothing more goes to the file; what it holds stays as it is.
void TerminalLog::Fail(int error) {
    failure = path + ": " + std::strerror(error != 0 ? error : EIO);
    pending.clear();
    std::fclose(file);
    file = nullptr;
}

std::string LogSizeText(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    const bool mega = bytes >= 1024 * 1024;
    const std::uint64_t tenths = bytes * 10 / (mega ? 1024 * 1024 : 1024);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + (mega ? " MB" : " KB");
}
