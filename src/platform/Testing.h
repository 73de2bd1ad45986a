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
// Closes the message box that is open `afterMs` from now, as a person would.
void CloseNextMessageBox(int afterMs);
