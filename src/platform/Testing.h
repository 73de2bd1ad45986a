// Input as a person gives it, for tests that drive the real windows: the events
// go through the same Qt delivery as real ones.
#pragma once

#include "platform/Forms.h"

// Types one character into the form's focused control (the form itself when
// nothing has the focus).
void TypeChar(TForm& form, char32_t character);
// Presses `button` at (fromX, fromY) of the control, moves to (toX, toY) in steps
// of a few pixels, and releases; positions in the control's coordinates at the press.
void DragMouse(TControl& control, TMouseButton button, int fromX, int fromY, int toX, int toY);
// Puts the mouse cursor on the middle of the control.
void MoveCursorOver(TControl& control);
// A left click in the middle of the control, queued for the event loop; safe to
// call from any thread, so that a test can click while the program is busy.
void PostLeftClick(TControl& control);
// A request to close the window, as its close box makes; from any thread.
void PostCloseRequest(TForm& form);
// Closes the message box that is open `afterMs` from now, as a person would.
void CloseNextMessageBox(int afterMs);
