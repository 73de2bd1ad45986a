// The application object, forms and the base of every control: the vocabulary the
// program's windows are written in. Qt stays behind these classes; only the
// platform's own sources include it.
//
// Event handlers are std::function members named as the windows' events are
// (OnClick, OnKeyPress, OnClose). The platform calls every handler, and the idle
// handler, through one wrapper that shows an escaping exception in the standard
// exception display and lets the loop go on.
#pragma once

#include "base/Strings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QWidget;

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

using TColor = std::uint32_t;  // 0x00BBGGRR
constexpr TColor RGB(int r, int g, int b) {
    return static_cast<TColor>((r & 255) | ((g & 255) << 8) | ((b & 255) << 16));
}
constexpr TColor clBlack = RGB(0, 0, 0);
constexpr TColor clWhite = RGB(255, 255, 255);
// No colour at all.
constexpr TColor clNone = 0x1FFFFFFF;
// System colours: drawn in the colour the system's palette gives them.
constexpr TColor clActiveBorder = 0x8000000A;
// The palette's text colour: text that is given no colour of its own follows it,
// so that it stays readable in a dark palette too.
constexpr TColor clWindowText = 0x80000008;

struct TPoint {
    int x = 0;
    int y = 0;
};
// The mouse cursor's position on the screen.
TPoint GetCursorPos();

enum TAnchorKind : int { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = int;

// Alignment to an edge of the parent: alTop and alBottom controls keep their own
// height across the parent's whole width, stacked in the order they were aligned;
// an alClient control fills what they leave.
enum TAlign { alNone, alTop, alBottom, alClient };

// Shift state of mouse and key events.
enum TShiftFlag : int { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32 };
using TShiftState = int;
enum TMouseButton { mbLeft, mbRight, mbMiddle };

class TWinControl;
class TForm;

class TControl : public TObject {
public:
    ~TControl() override;

    void SetBounds(int left, int top, int width, int height);
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;

    // Anchors keep the distances to the parent's edges that the control has when
    // they are set.
    void SetAnchors(TAnchors anchors);
    void SetAlign(TAlign align);
    void SetVisible(bool visible);
    bool Visible() const;
    // Gives the control the keyboard focus within its window.
    virtual void SetFocus();
    void SetHint(const AnsiString& hint);
    AnsiString Hint() const;
    // A disabled control is shown greyed and takes no input.
    void SetEnabled(bool enabled);
    bool Enabled() const;
    void SetColor(TColor color);
    void SetFont(int pixelHeight, bool bold, TColor color = clWindowText);
    void SetFontPoints(int points);
    int FontPoints() const;

    // Paints the control now, not at the next pass of the event loop.
    void Repaint();
    // Where the control's top-left corner lies on the screen.
    TPoint ScreenOrigin() const;

protected:
    TControl(TWinControl* parent, QWidget* widget);
    QWidget* Widget() const { return widget; }
    friend QWidget* WidgetOf(const TControl& control);
    void ParentResized(int width, int height);
    // The window the control stands in; null for a window itself.
    TForm* ParentForm() const;

private:
    friend class TWinControl;
    TWinControl* parent;
    QWidget* widget;
    TAlign align = alNone;
    TAnchors anchors = akLeft | akTop;
    int rightGap = 0;
    int bottomGap = 0;
};

class TWinControl : public TControl {
public:
    int ClientWidth() const;
    int ClientHeight() const;

protected:
    TWinControl(TWinControl* parent, QWidget* widget);
    // Widens every control whose text does not fit it in the font it shows, and
    // moves its neighbours in the same row aside; returns how much wider this
    // control must be to hold them all (0 when it holds them).
    int FitToText();

private:
    friend class TControl;
    void ChildrenResized();
    void MakeRoom(TControl* grown, int oldLeft, int oldRight);
    std::vector<TControl*> children;
    class AnchorFilter;
};

enum TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;

enum TPosition { poDesigned, poScreenCenter };

// Results of a modal window.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;

// A top-level window. Width and Height are the outer size, as the windows are
// designed; the client area is that less a fixed frame allowance, the same on
// every system, so that the designed control positions fit.
class TForm : public TWinControl {
public:
    static constexpr int FrameWidth = 7;
    static constexpr int FrameHeight = 23;

    TForm();
    ~TForm() override;

    void SetCaption(const AnsiString& caption);
    AnsiString Caption() const;
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    // Outer size; also the smallest the window may be made, when minimum is set.
    void SetDesignSize(int width, int height, bool minimum);
    void SetWidth(int width);
    void SetHeight(int height);
    void SetLeft(int left);
    void SetTop(int top);
    void SetPosition(TPosition position) { Position = position; }
    void SetKeyPreview(bool on) { KeyPreview = on; }

    // Makes the window visible and brings it in front of the others.
    void Show();
    // Gives the window the keyboard focus. The system may take a moment: Active()
    // tells when the window has it.
    void SetFocus() override;
    bool Active() const;
    void Close();
    // Runs a local event loop until the window is closed; the idle handler runs in it.
    // The result is the modal result that ended it: what SetModalResult or a button's
    // modal result gave, mrCancel when the window was closed by its frame.
    int ShowModal();
    // A result other than mrNone ends a modal display at once with that result.
    void SetModalResult(int result);
    int ModalResult() const { return modalResult; }
    void EndModal(int result) { SetModalResult(result); }

    // Enter clicks the default button, unless the focus is on another button, which
    // Enter then clicks; Esc clicks the cancel button. Buttons name themselves
    // (TButton::SetDefault, SetCancel).
    void SetDefaultButton(TControl* button) { defaultButton = button; }
    void SetCancelButton(TControl* button) { cancelButton = button; }
    TControl* DefaultButton() const { return defaultButton; }
    TControl* CancelButton() const { return cancelButton; }

    TCloseEvent OnClose;
    TKeyPressEvent OnKeyPress;
    // When the window goes from hidden to shown.
    TNotifyEvent OnShow;
    // When its size has changed, after the anchored controls have followed.
    TNotifyEvent OnResize;
    // Files dropped on the window from a file manager, by their local paths.
    std::function<void(TObject* Sender, const std::vector<AnsiString>& paths)> OnDropFiles;

    // A function key (VK_F1 to VK_F12) that runs `command` while the window has
    // the focus. Such a key types no character: the key preview never sees it.
    void SetKeyCommand(int virtualKey, TNotifyEvent command);
    // The command of a function key; null when it has none.
    const TNotifyEvent* KeyCommand(int virtualKey) const;

    // Places the window where the stored position says when it lies on a screen
    // (clamped to it), else centres it; a size of 0 means none was stored. The
    // size never exceeds the screen's area, wherever the window goes.
    void PlaceOnScreen(int left, int top, int width, int height);

    TPosition Position = poDesigned;
    bool KeyPreview = false;

protected:
    // Makes a control that lives as long as the form.
    template <class T, class... Args> T* Make(Args&&... args) {
        auto object = std::make_unique<T>(std::forward<Args>(args)...);
        T* made = object.get();
        owned.push_back(std::move(object));
        return made;
    }

private:
    std::vector<std::unique_ptr<TObject>> owned;
    class Window;
    friend class Window;
    bool QueryClose();
    void CentreOnScreen();
    void FitMinimumToScreen();
    Window* window;
    int minWidth = 0;
    int minHeight = 0;
    bool shownOnce = false;
    int modalResult = mrNone;
    class QEventLoop* modalLoop = nullptr;
    TControl* defaultButton = nullptr;
    TControl* cancelButton = nullptr;
    std::vector<std::pair<int, TNotifyEvent>> keyCommands;
};

// Width and height of the primary screen's area for windows.
int ScreenWidth();
int ScreenHeight();

using TIdleEvent = std::function<void(TObject* Sender, bool& Done)>;

// A form that is made when it is first used, not at the start, so that the windows
// behind commands cost the main window's first frame nothing. It stands where the
// form's pointer would: Form2->Execute(), *Form2, a TForm*.
template <class T> class TFormOnFirstUse {
public:
    T* operator->() { return Get(); }
    T& operator*() { return *Get(); }
    operator T*() { return Get(); }
    T* Get() {
        if (!form && make) form.reset(make());
        return form.get();
    }
    void MakeWith(std::function<T*()> maker) {
        form.reset();
        make = std::move(maker);
    }
    // Ends the form; none is made after it.
    void Reset() {
        form.reset();
        make = nullptr;
    }

private:
    std::function<T*()> make;
    std::unique_ptr<T> form;
};

class TApplication : public TObject {
public:
    TApplication();
    ~TApplication() override;

    void Initialize(int& argc, char** argv);
    template <class T, class... Args> void CreateForm(T*& form, Args&... args) {
        form = new T(args...);
        if (!MainForm) MainForm = form;
    }
    // The form is made at its first use, with these arguments, which must outlive it.
    template <class T, class... Args> void CreateForm(TFormOnFirstUse<T>& form, Args&... args) {
        form.MakeWith([&args...] { return new T(args...); });
    }
    // Shows the main form and runs the message loop until it has closed. Meanwhile
    // the system's requests to end the program (SIGTERM, SIGINT, SIGHUP) close the
    // main form as its close box would, without a question (StopRequested): a window
    // or box in front of it is closed first, as if cancelled, and a long operation
    // that owns the input sees the close request and ends. The idle handler first
    // runs once the main form has shown its first frame (or a second has passed
    // without one), so that the window paints before the handler's first work.
    void Run();
    // Whether such a request came: a close handler then asks nothing, since no one
    // may be there to answer. It holds from the moment the signal arrives, before the
    // loop has handled it, so that a long operation that handles no events (a wait
    // for the board) can end for it too.
    bool StopRequested() const;
    // The system ends the session (the desktop's log-out, Windows' shutdown), which
    // may end the process as soon as it is told: the main form closes at once, as
    // at a stop, inside whatever box or window is open; their loops end after it.
    void EndSession();
    // Handles the pending events only; the idle handler does not run inside it.
    void ProcessMessages();
    // For the idle handler: call it again when `waitable` signals (a descriptor that
    // turns readable on POSIX, an event handle that is set on Windows), a window
    // event arrives, or `ms` have passed, whichever comes first; a `waitable` of -1
    // rests on the time alone, an `ms` of NoTimeLimit on the rest alone, so that
    // nothing wakes the program on a silent line. Without this call it is called
    // again at once.
    static constexpr int NoTimeLimit = -1;
    void IdleWaitFor(std::intptr_t waitable, int ms);

    // For a long operation that owns the input: handles the pending events, so
    // that the windows repaint, but discards the input to them. A left-button
    // press and a request to close the main window, or `owner` (the window the
    // operation runs in), are recorded, not acted on.
    struct TRunEvents {
        bool leftButtonDown = false;
        bool closeRequested = false;
    };
    TRunEvents ProcessRunEvents(const TForm* owner = nullptr);
    void ShowException(const std::exception& e);
    // Runs the message loop, idle handler included, until done() holds or the
    // time is up; true when done() held. For tests and benchmarks.
    bool RunUntil(const std::function<bool()>& done, int timeoutMs);
    void Terminate();
    AnsiString ExeName() const;
    AnsiString Title() const;
    // The program's icon for its windows and the taskbar, from image files (":/..."
    // for those compiled into the program), and the id of its desktop entry, by which
    // a desktop matches the windows with the entry. The images are read once Run's
    // main form has shown its first frame, which they are not needed for.
    void SetIdentity(const AnsiString& desktopEntry, const std::vector<AnsiString>& iconFiles);

    TForm* MainForm = nullptr;
    TIdleEvent OnIdle;

    // Holds the idle handler back while it lives: a system dialog's own loop, the
    // pending events of ProcessMessages.
    class IdleHold;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

extern TApplication* Application;

// Calls a handler through the exception wrapper.
void Guarded(const std::function<void()>& handler);

// Message boxes: OK or Yes/No, no icon.
constexpr int MB_OK = 0x0;
constexpr int MB_YESNO = 0x4;
constexpr int IDOK = 1;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
int MessageBox(const AnsiString& text, const AnsiString& caption, int flags);

// Set by tests to answer in place of a person; it sees what would have been shown.
extern std::function<int(const AnsiString& text, const AnsiString& caption, int flags)> MessageBoxHook;

// The millisecond clock.
std::uint32_t GetTickMs();
