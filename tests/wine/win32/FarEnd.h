// The far end of the serial line for a test program under Wine: wine_peer holds
// the pty behind the program's COM port and does what the program asks of it over
// the program's standard error (requests) and standard input (answers).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// The line's settings as the far end sees them on the pty.
struct LineSettings {
    int rate = 0;
    bool ixon = false;
    bool ixoff = false;
    bool crtscts = false;
};

class FarEnd {
public:
    // The COM port that the far end is linked to, and one that is sure not to exist.
    static std::string Port();
    static std::string MissingPort();

    void Send(const Bytes& bytes);
    void SendLater(int ms, const Bytes& bytes);
    // What arrives until `count` bytes are there or the line is quiet for `quietMs`.
    Bytes Receive(std::size_t count, int quietMs = 1000);
    void Drain();
    LineSettings Line();
    // Flow control on, as the device's last user may leave it.
    void FlowOn();
    // The line stops taking bytes from the program, until Release.
    void Hold();
    void Release();

    // The line goes away as a pulled adapter does, and a new one comes under the
    // same COM port.
    void Vanish();
    void Return();

    // The simulated board powers up on the line: it greets at 1200 baud and waits
    // `escWindowMs` for ESC before its firmware runs (5000 when negative).
    void StartBoard(int escWindowMs = -1);
    Bytes BoardFlash(std::uint32_t address, std::size_t count);
    // The board's events so far ("firmware runs", ...), separated by "|".
    std::string BoardLog();
    // The waves of the board's capture number `sequence`, one after another.
    Bytes BoardCapture(unsigned sequence);
    void StopBoard();

private:
    // Sends one request and returns the text after "ok"; throws on anything else.
    std::string Ask(const std::string& request);
};

std::string HexText(const Bytes& bytes);
