// What the session shows and asks of the main window. A test records it instead.
//
//   RunView      the text area and the bold status line, which the exchanges with
//                the bootloader report to, and the input during a run;
//   SessionView  besides: the text area's lines for the terminal, message boxes,
//                the idle wait, the status line, whether an exchange holds the port,
//                the close that a run held back, and whether the program has been
//                asked to end.
#pragma once

#include "base/Strings.h"
#include "core/bootloader/BootLink.h"

#include <cstdint>
#include <string>

class RunView {
public:
    virtual ~RunView() = default;
    // A report line followed by an empty line, caret to the end; the end comes into
    // view however far the text area was scrolled back.
    virtual void AppendMemoLine(const std::string& text) = 0;
    // A plain line: no empty line after it, no caret move. Like a report line, it
    // brings the end of the text into view.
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

class SessionView : public RunView {
public:
    // The text area's lines, which the terminal writes into; the caret to the end of
    // them; the text area shown as it now stands.
    virtual TStrings& MemoLines() = 0;
    virtual void CaretToEnd() = 0;
    virtual void RepaintMemo() = 0;
    // A message box with an OK button under `caption`.
    virtual void ShowError(const std::string& text, const std::string& caption) = 0;
    // The idle handler is not called again until `waitable` (the port's
    // ReadWaitHandle, or -1 for none) says a byte is there, a window event comes, or
    // `ms` have passed; with `ms` -1 no time ends the wait.
    virtual void IdleWaitFor(std::intptr_t waitable, int ms) = 0;
    // The status line at the bottom of the window, which no clearing of the text
    // area touches: the port, the link state and the last run's outcome.
    virtual void ShowStatusLine(const std::string& /*text*/) {}
    // A run, an identification or a capture holds the port (true) or has let it go:
    // nothing else may write to it meanwhile.
    virtual void PortHeld(bool /*held*/) {}
    // Why nothing can be sent to the board now ("Port COM2 (/dev/ttyUSB0) is lost:
    // Quorvel looks for it"), or empty when the port is open; told when it changes.
    virtual void SendOff(const std::string& /*reason*/) {}
    // A programming run has ended: a close that it held back is answered now, as
    // the close box would be.
    virtual void RunEnded() = 0;
    // Whether the program has been asked to end (a stop signal), also while no event
    // has been handled since: a wait for the board then ends at its next empty read.
    virtual bool StopRequested() const = 0;
};
