// What the session shows and asks of the windows: the main window's text area and
// bold status line, and the input during a run. A test records it instead.
#pragma once

#include "core/bootloader/BootLink.h"

#include <string>

class SessionView {
public:
    virtual ~SessionView() = default;
    // A report line followed by an empty line, caret to the end.
    virtual void AppendMemoLine(const std::string& text) = 0;
    // A plain line: no empty line after it, no caret move.
    virtual void AddMemoLine(const std::string& text) = 0;
    // Empties the text area.
    virtual void ClearMemo() = 0;
    // The bold status line, shown at once.
    virtual void ShowStatus(const std::string& text) = 0;
    // The block loop of a run begins (the abort panel shows), and before each block
    // the view says whether to go on.
    virtual void LoopStarts() {}
    virtual BlockCheck BeforeBlock() { return BlockCheck::Go; }
};
