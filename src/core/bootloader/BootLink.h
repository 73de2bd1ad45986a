// What the bootloader exchanges need of a serial line: a byte at a time with the
// port's fixed time-outs, and its speed. The program's port, the command-line
// flasher and the tests all provide one; the exchanges never see a window.
#pragma once

#include <string>

class BootLink {
public:
    virtual ~BootLink() = default;
    // 0..255, or -1 when no byte came within about 100 ms (at once on a closed line).
    virtual int ReadByte() = 0;
    virtual bool WriteByte(int value) = 0;
    virtual bool SetBaudRate(int rate) = 0;
    virtual bool PurgeReceive() = 0;
};

// Where the exchanges report to: the main window's text area and status line, or
// a terminal. Only the run's own texts come here, never a raw byte.
class BootReport {
public:
    virtual ~BootReport() = default;
    // A report line followed by an empty line, caret to the end.
    virtual void AppendMemoLine(const std::string& text) = 0;
    // A plain line: no empty line after it, no caret move.
    virtual void AddMemoLine(const std::string& text) = 0;
    // Empties the text area.
    virtual void ClearMemo() = 0;
    // The bold status line, shown at once.
    virtual void ShowStatus(const std::string& text) = 0;
};
