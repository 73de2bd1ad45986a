// The bootloader's command protocol: strictly lock-step, one byte per port write.
//
//   PC: ESC            target: 'z' (the prompt)
//   PC: letter, value high, value low, last byte
//   target: acknowledgement (any value), the data phase, then the completion:
//           the letter in lower case for 'B', 'Y' and 'S', any byte for 'P' and 'T'.
//
// Every wait for a reply is bounded by WaitReply: 100 reads of the port's 100 ms
// time-out, about 10 s of silence. A stop request ends a wait at its next empty
// read instead. A failure ends the caller's whole operation; nothing is retried.
#pragma once

#include "core/bootloader/BootLink.h"
#include "core/bootloader/Wire.h"

#include <cstdint>

// Command addresses are 16 bits wide: no block may reach past this address.
constexpr std::int32_t AddressSpaceEnd = 0x10000;
// A read-back's count is one byte; a larger block is read back in pieces of
// ReadBackPiece, which divide it as both are powers of two.
constexpr std::int32_t MaxReadBack = 255;
constexpr std::int32_t ReadBackPiece = 128;

// The divisor that the 'B' command carries for a line speed.
constexpr int SpeedDivisor(int speed) { return 8000000 / speed - 1; }

// Why the last exchange failed, so that a caller that must never end silently can
// name it; Silence and Stopped have been told by WaitReply already.
enum class BootFailure { None, Silence, WrongPrompt, WrongCompletion, Stopped };

class Bootloader {
public:
    Bootloader(ByteLink& link, FlashEvents& events) : link(link), events(events) {}

    // One reply byte 0..255, or -1 after 100 empty reads; then the events have
    // been told of a NoResponse failure. With a stop requested, -1 after the first
    // empty read (Stopped).
    int WaitReply();
    // After an empty read: whether a stop request ends the wait. The exchange then
    // fails as Stopped, which the events are told of once: the waits of a clean-up
    // after it end at their first empty read too, without telling it again.
    bool StopEndsWait();
    // ESC, the prompt, then the letter and the three bytes. False when the prompt
    // did not come: silence (reported) or another byte (not reported).
    bool SendCommand(int letter, int value, int last);
    // A command without a data phase: SendCommand, the acknowledgement and the
    // completion, which must be the letter in lower case.
    bool Command(int letter, int value, int last);

    BootFailure LastFailure() const { return failure; }
    int LastByte() const { return lastByte; }  // what came instead, for WrongPrompt and WrongCompletion

    ByteLink& Link() { return link; }
    FlashEvents& Events() { return events; }

private:
    ByteLink& link;
    FlashEvents& events;
    BootFailure failure = BootFailure::None;
    int lastByte = -1;
    bool stopTold = false;
};

// Tells the events why the exchange that just failed ended: `failure` names the
// command (its letter, and the address or speed it carried), this fills in the
// kind and the byte that came. Nothing for silence or a stop, which WaitReply has told.
void ReportFailure(Bootloader& boot, FlashFailure failure);

// Waits at least ms + 1 milliseconds of the millisecond clock.
void DelayMs(int ms);

// "Run": ESC, any byte as the prompt, then 'C', 0, 0, 0 and one more reply whose
// value is not used. False when a wait ran out (reported).
bool SendRunCommand(Bootloader& boot);

// The diagnostic commands "R", "W" and "E": ESC, then every byte other than the
// prompt is dropped until 'z' comes, for at most WaitReply's bound; then the letter,
// 0x10, 0x00 and 2 (address 0x1000, last byte 2). False, with the letter not sent,
// when the prompt never came: nothing reported, unless a stop ended the wait.
bool SendDiagnostic(Bootloader& boot, int letter);
