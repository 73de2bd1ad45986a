// The simulated board: a chip with flash, its serial bootloader and a firmware,
// seen from the far end of a serial line (a pty master).
//
// Life of the board, from every reset: the bootloader sends "Ok" and a line feed at
// the reset speed and waits a short window for ESC. ESC is answered with 'q' and
// the command loop begins; without it the firmware starts. In the command loop
// each ESC is answered with the prompt 'z', then the board reads the letter, the
// value's high and low byte and the last byte, acknowledges with the letter, runs
// the command's data phase and sends its completion. 'C' is acted on as soon as
// its letter arrives: acknowledged, then the firmware runs.
//
// Everything runs on one thread that owns the line. Requests from outside (stop,
// reset, capture, text burst) are flags plus a wake-up descriptor, checked in every
// wait, so that a reset or a stop takes effect at once, also in the middle of a
// command or of a paced transfer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Flash.h"
#include "Processor.h"

namespace sim {

// A fault strikes once, at one byte the board sends.
struct Fault {
    enum class Kind {
        Drop,         // the byte is not sent
        Flip,         // bit 0 of the byte is inverted
        WrongLetter,  // a letter is sent in the other case, any other byte as '?'
        Silence,      // from this byte on the board sends and answers nothing until a reset
        HangUp,       // the line is hung up before this byte
        WrongSpeed,   // the byte goes out, and the next speed switch (that of its own
                      // command, when that is a 'B') takes half the speed asked
        FlipIn,       // bit 0 of a byte the board receives is inverted: the offset-th
                      // byte of command `number` (0 its letter), Command anchor only
    };
    enum class Anchor {
        Byte,     // the number-th byte the board sends, counting from 1 since Start
        Command,  // reply byte `offset` of bootloader command `number` (ESCs counted from 1
                  // since Start); offset 0 is the prompt 'z', 1 the acknowledgement
    };
    Kind kind = Kind::Drop;
    Anchor anchor = Anchor::Byte;
    unsigned long number = 1;
    unsigned offset = 0;
    std::uint8_t bits = 0x01;  // Flip, FlipIn: the bits inverted
};

// "byte:N", "cmd:N" or "cmd:N+K"; nullopt for anything else.
std::optional<Fault> ParseFaultPlace(Fault::Kind kind, const std::string& place);

// What the firmware's text lines hold: the demo line with every kind of typed
// value, two channels of typed values for a plot (an unsigned 8-bit sine and a
// signed 8-bit triangle, none of whose bytes is 0), or the same as named numbers
// in a text line ("t=12 v=3.310V").
enum class TextForm { Demo, Typed, Named };

struct BoardOptions {
    Processor processor;                         // required: see ParseProcessorLine
    int resetRate = 1200;                        // line speed after every reset
    bool pace = false;                           // send at the line rate: 10 bit times a byte
    std::chrono::milliseconds greetingWindow{1000};  // how long the bootloader waits for ESC
    std::chrono::milliseconds eraseTime{0};      // per 'Y'
    std::chrono::milliseconds writeTime{0};      // per write row touched by a 'P'
    std::chrono::milliseconds replyLatency{0};   // before each prompt and acknowledgement
    int fastBlocks = 16;                         // erase blocks per 'X'; 0: no 'V', 'X', 'H' (answered '?')
    std::chrono::milliseconds resetEvery{0};     // automatic reset; 0 for never
    std::chrono::milliseconds textInterval{1000};    // one firmware text line each
    TextForm textForm = TextForm::Demo;
    std::chrono::milliseconds captureDelay{1500};    // from ESC 'T' to the capture
    std::vector<Fault> faults;
    std::function<void(const std::string&)> log;     // events, one line each; may be empty
    bool logBytes = false;  // also every byte on the line: "received 0x1B", "sent 0x7A"
    // Called on the board's thread when a hang-up fault strikes; whoever owns the
    // line closes it here. The board leaves the descriptor alone from then on.
    std::function<void()> onHangUp;
};

class Board {
public:
    explicit Board(BoardOptions options);
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // Powers the board up on `fd` (a pty master; it stays the caller's) and runs it
    // on its own thread until Stop or a hang-up. Start again after either to power
    // it up afresh; the flash and the fault counters carry over.
    void Start(int fd);
    void Stop();
    bool Running() const { return running; }
    bool HungUp() const { return hungUp; }

    // The keys of the board's own terminal.
    void PressReset();
    void RequestCapture();  // the firmware sends a capture at once
    void RequestBurst();    // the firmware prints a burst of text lines at once

    std::vector<std::uint8_t> ReadFlash(std::uint32_t address, std::size_t count) const;
    void LoadFlash(std::uint32_t address, const std::vector<std::uint8_t>& data);
    // Worn cells that hold the bits of `mask` at the values of `value` (Flash::Stick).
    void StickBits(std::uint32_t address, std::uint8_t mask, std::uint8_t value);
    double Rate() const { return rate; }

private:
    struct StopNow {};
    struct ResetNow {};
    using Clock = std::chrono::steady_clock;

    void Life();
    void PowerUp();
    void CommandLoop();
    void RunCommand(std::uint8_t letter);
    // The fast transfer's commands (FastCommands.cpp); false for a letter that is not one.
    bool RunFastCommand(std::uint8_t letter, std::uint32_t address, std::uint8_t last);
    void OfferFast();
    void WriteBlocks(std::uint32_t address, std::uint8_t count);
    void SendBlockCrcs(std::uint32_t address, std::uint8_t count);
    [[noreturn]] void RunFirmware();
    void SendTextLine();
    void SendCapture();
    void HoldResetFor(Clock::duration time);

    void CheckRequests();
    void PauseUntil(Clock::time_point until);
    void Pause(std::chrono::milliseconds time) { PauseUntil(Clock::now() + time); }
    std::optional<std::uint8_t> Receive(std::optional<Clock::time_point> deadline = std::nullopt);
    // A byte of the command loop; a FlipIn fault strikes here.
    std::uint8_t ReceiveByte();
    void Respond(std::uint8_t byte);
    void Send(std::uint8_t byte);
    void Send(const std::string& text);
    void Send(const std::vector<std::uint8_t>& bytes);
    void WriteToLine(std::uint8_t byte);
    double PeerRate() const;
    void Wake();
    void Log(const std::string& text) const;
    void LogByte(const char* what, std::uint8_t byte) const;

    BoardOptions options;
    mutable std::mutex flashLock;
    Flash flash;

    int fd = -1;
    int wakeFd = -1;
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<bool> hungUp{false};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> resetRequested{false};
    std::atomic<bool> captureRequested{false};
    std::atomic<bool> burstRequested{false};
    std::atomic<double> rate{0.0};

    // State of the current power-up; only the board's thread touches it.
    Clock::time_point nextReset;
    Clock::time_point lineFree;
    std::deque<std::uint8_t> received;
    std::uint8_t upperAddress = 0;
    bool firmware = false;
    unsigned textLines = 0;
    unsigned captures = 0;

    // Counters that faults are aimed by; they run on across resets and Starts.
    unsigned long bytesSent = 0;
    unsigned long commands = 0;
    bool inCommand = false;
    unsigned replyIndex = 0;
    unsigned receiveIndex = 0;  // bytes received in the current command, its letter the 0th
    std::vector<bool> struck;
    bool halveNextSpeed = false;  // a wrong-speed fault has struck
};

}  // namespace sim
