// Input as a person gives it, for tests that drive the real windows: the events
// go through the same Qt delivery as real ones.
#pragma once

#include "platform/Forms.h"

// Types one character into the form's focused control (the form itself when
// nothing has the focus).
void TypeChar(TForm& form, char32_t character);
// Ctrl and a letter, as a person presses a shortcut, to the focused control.
void TypeShortcut(TForm& form, char letter);
// Presses `button` at (fromX, fromY) of the control, moves to (toX, toY) in steps
// of a few pixels, and releases; positions in the control's coordinates at the press.
// The events go to the innermost part of the control under the press.
void DragMouse(TControl& control, TMouseButton button, int fromX, int fromY, int toX, int toY);
// Clicks the left button `times` times in quick succession at (x, y) of the
// control, as a double or a triple click; to the innermost part under the point.
void ClickMouse(TControl& control, int x, int y, int times);
// Turns the mouse wheel over the middle of the control by `notches`, away from
// the user when positive.
void TurnWheel(TControl& control, int notches);
// The text on the system's clipboard.
AnsiString ClipboardText();
// Puts the mouse cursor on the middle of the control.
void MoveCursorOver(TControl& control);
// A left click in the middle of the control, queued for the event loop; safe to
// call from any thread, so that a test can click while the program is busy.
void PostLeftClick(TControl& control);
// A request to close the window, as its close box makes; from any thread.
void PostCloseRequest(TForm& form);
// Closes the message box that is open `afterMs` from now, as a person would.
void CloseNextMessageBox(int afterMs);
// Runs the event loop for `ms` with no timer or check of its own, so that what
// the process costs meanwhile is the program's alone.
void RunLoopFor(int ms);
