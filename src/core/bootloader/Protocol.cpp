#include "core/bootloader/Protocol.h"

#include <cctype>
#include <chrono>
#include <thread>

namespace {

// Each empty read has waited the port's 100 ms time-out: about 10 s of silence in all.
constexpr int ReplyReads = 100;
// A line that never stops sending must not hold a diagnostic command for ever.
constexpr int DiagnosticDroppedBytes = 4096;

long long ClockMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int Bootloader::WaitReply() {
    for (int i = 0; i < ReplyReads; ++i) {
        const int byte = link.ReadByte();
        if (byte >= 0) return byte;
        if (StopEndsWait()) return -1;
    }
    failure = BootFailure::Silence;
    lastByte = -1;
    events.Failure({});
    return -1;
}

bool Bootloader::StopEndsWait() {
    if (!link.StopRequested()) return false;
    failure = BootFailure::Stopped;
    lastByte = -1;
    if (!stopTold) events.Failure({.kind = FlashFailure::Kind::Stopped});
    stopTold = true;
    return true;
}

bool Bootloader::SendCommand(int letter, int value, int last) {
    failure = BootFailure::None;
    lastByte = -1;
    link.WriteByte(Wire::Esc);
    const int reply = WaitReply();
    if (reply < 0) return false;
    if (reply != Wire::Prompt) {
        failure = BootFailure::WrongPrompt;
        lastByte = reply;
        return false;
    }
    link.WriteByte(letter);
    link.WriteByte((value >> 8) & 255);
    link.WriteByte(value & 255);
    link.WriteByte(last & 255);
    return true;
}

bool Bootloader::Command(int letter, int value, int last) {
    if (!SendCommand(letter, value, last)) return false;
    if (WaitReply() < 0) return false;
    const int completion = WaitReply();
    if (completion < 0) return false;
    if (completion != std::tolower(letter)) {
        failure = BootFailure::WrongCompletion;
        lastByte = completion;
        return false;
    }
    return true;
}

void DelayMs(int ms) {
    const long long until = ClockMs() + ms + 1;
    // The clock decides the end, as in a busy wait, but it is read between short
    // sleeps so that the wait does not keep a processor busy.
    for (long long now = ClockMs(); now < until; now = ClockMs())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool SendRunCommand(Bootloader& boot) {
    ByteLink& link = boot.Link();
    link.WriteByte(Wire::Esc);
    if (boot.WaitReply() < 0) return false;
    link.WriteByte(Wire::RunFirmware);
    link.WriteByte(0);
    link.WriteByte(0);
    link.WriteByte(0);
    return boot.WaitReply() >= 0;
}

bool SendDiagnostic(Bootloader& boot, int letter) {
    ByteLink& link = boot.Link();
    link.WriteByte(Wire::Esc);
    int empty = 0;
    int dropped = 0;
    for (;;) {
        const int byte = link.ReadByte();
        if (byte == Wire::Prompt) break;
        if (byte < 0) {
            if (++empty == ReplyReads || boot.StopEndsWait()) return false;
        } else {
            empty = 0;
            if (++dropped == DiagnosticDroppedBytes) return false;
        }
    }
    link.WriteByte(letter);
    link.WriteByte(0x10);
    link.WriteByte(0x00);
    link.WriteByte(2);
    return true;
}

void ReportFailure(Bootloader& boot, FlashFailure failure) {
    switch (boot.LastFailure()) {
    case BootFailure::WrongPrompt: failure.kind = FlashFailure::Kind::NoPrompt; break;
    case BootFailure::WrongCompletion: failure.kind = FlashFailure::Kind::WrongReply; break;
    case BootFailure::Silence:
    case BootFailure::Stopped:
    case BootFailure::None: return;
    }
    failure.came = boot.LastByte();
    boot.Events().Failure(failure);
}
