// Input as a person gives it, for tests that drive the real windows: the events
// go through the same Qt delivery as real ones.
#pragma once

#include "platform/Controls.h"
#include "platform/Forms.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Types one character into the form's focused control (the form itself when
// nothing has the focus).
void TypeChar(TForm& form, char32_t character);
// Ctrl and a letter, as a person presses a shortcut, to the focused control.
void TypeShortcut(TForm& form, char letter);
// Presses `button` at (fromX, fromY) of the control, moves to (toX, toY) in steps
// of a few pixels, and releases; positions in the control's coordinates at the press.
// The events go to the innermost part of the control under the press.
void DragMouse(TControl& control, TMouseButton button, int fromX, int fromY, int toX, int toY);
// Moves the mouse, no button held, to (x, y) of the control; to the innermost part
// under the point.
void MoveMouse(TControl& control, int x, int y);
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
// Once a message box opens, `action` with its text, on the windows' thread; should
// the box still be open `closeAfterMs` later, it is closed as a person would close
// it, and `lingered` is set, so that a test that fails still ends.
void WhenMessageBoxOpens(std::function<void(const AnsiString& text)> action, int closeAfterMs, bool* lingered);
// Presses Enter in the message box that is open `afterMs` from now: its default
// button answers.
void PressEnterInNextMessageBox(int afterMs);
// Presses a key that types no character (VK_UP, VK_DOWN, VK_RETURN, a function
// key) on the focused control of the form; a function key that is a shortcut of
// the window chooses its command.
void PressKey(TForm& form, int virtualKey);
// Drags the files at `paths` over the middle of the window and drops them, as a
// file manager does.
void DropFiles(TForm& form, const std::vector<std::string>& paths);
// Types `name` into the file name box of the file dialog that is open `afterMs`
// from now and presses its Open button, as a person would.
void TypeInNextFileDialog(const AnsiString& name, int afterMs);
// Of a window and every control in it, shown or not: the text that does not fit
// its control in the control's font, one line for each ("QPushButton 'Stop waiting':
// 69 > 67"), and an empty list when every caption fits.
std::vector<std::string> CutCaptions(TForm& form);
// Where the text box's caret stands, in characters from the start of its text.
int CaretPosition(TEdit& box);
// The tooltips of the window's buttons: one line for each button that has none.
std::vector<std::string> ButtonsWithoutHint(TForm& form);
// The tool button's image as it is drawn `size` x `size` units large on a screen
// of `scale` pixels to a unit, greyed as for a disabled button when `disabled`:
// its pixels row by row as 0xAARRGGBB, as many as it has; empty without an image.
std::vector<std::uint32_t> ToolImagePixels(TToolButton& button, int size, double scale, bool disabled);
// How long a text caret's blink takes now, in ms; 0 while it stays on.
int CaretFlashTime();
// Puts a dark palette (light text on dark grey) in place of the system's, for
// the windows made from now on; false puts the system's back.
void UseDarkPalette(bool dark);
// Of a window: the labels and check boxes whose text stands out from what lies
// behind it by less than 4.5:1, one line for each.
std::vector<std::string> FaintTexts(TForm& form);
// Runs the event loop for `ms` with no timer or check of its own, so that what
// the process costs meanwhile is the program's alone.
void RunLoopFor(int ms);
