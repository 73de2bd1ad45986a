// The serial line as the core sees it: a byte at a time with the port's fixed
// time-outs, and its speed. The program's port (CommPortLink), the tests and the
// benchmarks provide one; nothing in the core sees a port or a window.
#pragma once

class ByteLink {
public:
    virtual ~ByteLink() = default;
    // 0..255, or -1 when no byte came within about 100 ms (at once on a closed line).
    virtual int ReadByte() = 0;
    virtual bool WriteByte(int value) = 0;
    virtual bool SetBaudRate(int rate) = 0;
    virtual bool PurgeReceive() = 0;
    // False once the line is gone (the device hung up or failed).
    virtual bool IsOpen() const = 0;
    // Whether the program has been asked to end (a stop signal): every wait for the
    // board asks after each read that came back empty, and ends when it holds.
    virtual bool StopRequested() const { return false; }
    // The line's speed in baud as the PC side runs it; 0 where a link cannot tell.
    virtual int BaudRate() const { return 0; }
};
