// The standard controls that the windows name.
#pragma once

#include "platform/Forms.h"
#include "base/Strings.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTimer;

// Where the text of a label that stretches with its window gives way when it is
// longer than the label is wide.
enum TEllipsis { elMiddle, elEnd };

// A label anchored left and right holds running text (a path, a state): longer
// than the label, it gives way to an ellipsis, and its tooltip holds it whole.
class TLabel : public TControl {
public:
    explicit TLabel(TWinControl* parent);
    void SetCaption(const AnsiString& caption);
    const AnsiString& Caption() const { return caption; }
    void SetEllipsis(TEllipsis where);

private:
    AnsiString caption;
};

class TPopupMenu;

class TButton : public TControl {
public:
    explicit TButton(TWinControl* parent);
    void SetCaption(const AnsiString& caption);
    AnsiString Caption() const;
    // Clicks it as a person would.
    void Click();
    // The window's default button takes Enter, its cancel button Esc.
    void SetDefault(bool on);
    void SetCancel(bool on);
    // A click gives the window this modal result before OnClick runs; mrNone, the
    // default, leaves the window alone.
    void SetModalResult(int result) { modalResult = result; }
    // A click opens `menu` below the button in place of OnClick; its items'
    // function keys work while the window is active.
    void SetDropDownMenu(TPopupMenu* menu);
    TNotifyEvent OnClick;

private:
    int modalResult = 0;
    TPopupMenu* dropDownMenu = nullptr;
};

// Keys by their virtual key codes, for OnKeyDown.
constexpr int VK_RETURN = 0x0D;
constexpr int VK_UP = 0x26;
constexpr int VK_DOWN = 0x28;
// The function keys, VK_F1 + n - 1 for Fn.
constexpr int VK_F1 = 0x70;
constexpr int VK_F2 = 0x71;
constexpr int VK_F5 = 0x74;
constexpr int VK_F6 = 0x75;
constexpr int VK_F7 = 0x76;
constexpr int VK_F8 = 0x77;
constexpr int VK_F9 = 0x78;
constexpr int VK_F12 = 0x7B;
using TKeyEvent = std::function<void(TObject* Sender, int& Key, TShiftState Shift)>;

// A one-line text box. It takes its own typing: the window's key preview does not
// see what is typed into it. OnKeyDown sees Enter, Up and Down first; a handler
// that sets Key to 0 keeps the box from acting on it.
class TEdit : public TControl {
public:
    explicit TEdit(TWinControl* parent);
    AnsiString Text() const;
    void SetText(const AnsiString& text);
    // The whole text selected: what is typed next takes its place.
    void SelectAll();
    void SetReadOnly(bool readOnly);
    // The width at which the box shows `text` whole, in the font it shows.
    int WidthFor(const AnsiString& text) const;
    // After every change of the text, by the program or the user.
    TNotifyEvent OnChange;
    TKeyEvent OnKeyDown;

private:
    class Box;
};

enum TScrollStyle { ssNone, ssVertical };

// A multi-line text area over its own line list. The view keeps no copy of the
// text: it draws the lines in sight straight from the list, so the list alone
// costs memory. It follows the list at most about 60 times a second, so a fast
// line is not slowed down by painting. Its face is fixed-pitch; lines wrap at
// the edge unless word wrap is turned off, and then they are cut there.
class TMemo : public TControl {
public:
    explicit TMemo(TWinControl* parent);
    ~TMemo() override;
    TStrings* Lines;
    void Clear() { Lines->Clear(); }
    // A fixed-pitch face by name; where the system lacks it, the system's own
    // fixed-pitch face.
    void SetFontName(const AnsiString& family);
    AnsiString FontName() const;
    // Whether the face shown has characters of one width.
    bool FixedPitch() const;
    // The width of `text` in the face and size shown, and the width a line has
    // between the margins.
    int ShownTextWidth(const AnsiString& text) const;
    int TextRoom() const;
    void SetScrollBars(TScrollStyle bars);
    void SetWordWrap(bool wrap);
    // The caret as a position in the whole text (lines with CR LF).
    void SetSelStart(std::size_t position);
    std::size_t SelStart() const { return selStart; }
    // A read-only memo shows the list; one that is not also takes what a person
    // types into it.
    void SetReadOnly(bool readOnly);
    // Brings the view up to date within one frame.
    void Repaint();
    // Of a read-only memo: brings the end of the text into view, however far the
    // view was scrolled back, within one frame. Without it a view scrolled back
    // holds its place as the text grows.
    void ShowEnd();
    // Brings the view up to date now (tests and benchmarks read the view).
    void FlushView();
    // The text the view draws its lines from, lines joined by line feeds.
    AnsiString ViewText() const;
    // Of a read-only memo: the rows in sight now, top to bottom, as they are drawn.
    std::vector<AnsiString> ShownRows() const;
    // The text the mouse has selected, lines joined by line feeds.
    AnsiString SelectedText() const;
    // Of a read-only memo: the middle of character `column` of line `line` in the
    // control's coordinates; (-1, -1) when it is not in sight.
    TPoint CharPoint(int line, std::size_t column) const;

private:
    class View;
    class Editor;
    void MakeView(bool readOnly);
    class QAbstractScrollArea* Shown() const;
    View* view = nullptr;
    Editor* editor = nullptr;
    std::size_t selStart = 0;
    AnsiString fontFamily;
    TScrollStyle scrollBars = ssVertical;
    bool wordWrap = true;
};

class TPanel : public TControl {
public:
    explicit TPanel(TWinControl* parent);
    void SetCaption(const AnsiString& caption);
    TNotifyEvent OnClick;
};

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;

// A filled square with an outline.
class TShape : public TControl {
public:
    explicit TShape(TWinControl* parent);
    void SetBrushColor(TColor color);
    void SetPenColor(TColor color);
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;

private:
    class Surface;
};

// Images by what they stand for: "open", "program", "link", "settings", "chip",
// "terminal", "help", "plot". The platform paints them itself, at the size and
// pixel density they are shown at.
class TImageList : public TObject {
public:
    void Add(const std::string& name) { images.push_back(name); }
    int Count() const { return static_cast<int>(images.size()); }
    // The name of image `index`; empty outside the list.
    std::string Image(int index) const;

private:
    std::vector<std::string> images;
};

class QAction;

// A command of a menu, checkable or not.
class TMenuItem : public TObject {
public:
    // Taken as it stands: an '&' is shown, not a mnemonic.
    void SetCaption(const AnsiString& caption);
    AnsiString Caption() const;
    void SetCheckable(bool checkable);
    bool Checked() const;
    // Not called back, as a program's change is not.
    void SetChecked(bool checked);
    void SetEnabled(bool enabled);
    bool Enabled() const;
    // A function key (VK_F1 + n - 1) that chooses the command, shown beside its
    // caption; it works while the window of the push button the menu opens from is
    // active (TButton::SetDropDownMenu).
    void SetShortCut(int virtualKey);
    // Chooses it as a person would: a checkable item changes its check first.
    void Click();
    TNotifyEvent OnClick;

private:
    friend class TPopupMenu;
    QAction* action = nullptr;
};

// A menu of commands that opens from a tool button's arrow, from a push button or
// on a right click over a control.
class TPopupMenu : public TObject {
public:
    TPopupMenu();
    ~TPopupMenu() override;
    // An item without `onClick` is a greyed note.
    TMenuItem* Add(const AnsiString& caption, TNotifyEvent onClick);
    void AddSeparator();
    void Clear();
    // The items, separators not counted; Items is null outside them.
    int Count() const { return static_cast<int>(items.size()); }
    TMenuItem* Items(int index) const;
    // Brings the items up to date as the menu does when it opens (OnPopup).
    void Update();
    // Chooses item `index` of the menu as it opens, as a person would.
    void Click(int index);
    // A right click on `control` opens the menu there.
    void OpensOnRightClick(TControl& control);
    // Just before the menu opens, in time to bring its items up to date.
    TNotifyEvent OnPopup;

private:
    friend class TButton;
    friend class TToolButton;
    class QMenu* menu;
    std::vector<std::unique_ptr<TMenuItem>> items;
};

class TToolBar;

class TToolButton : public TControl {
public:
    explicit TToolButton(TToolBar* parent);
    void SetImageIndex(int index);
    void Click();
    // An arrow beside the button opens `menu`; a click on the button itself still
    // calls OnClick.
    void SetDropDownMenu(TPopupMenu* menu);
    TNotifyEvent OnClick;

private:
    TToolBar* bar;
};

// Its visible buttons flow from the left edge; a hidden button takes no room.
class TToolBar : public TWinControl {
public:
    explicit TToolBar(TWinControl* parent);
    void SetImages(TImageList* images) { Images = images; }
    void SetButtonSize(int width, int height);
    void Reflow();

private:
    friend class TToolButton;
    class Bar;
    TImageList* Images = nullptr;
    std::vector<TToolButton*> buttons;
    int buttonWidth = 23;
    int buttonHeight = 22;
};

class TListBox : public TControl {
public:
    explicit TListBox(TWinControl* parent);
    ~TListBox() override;
    TStrings* Items;
};

// csDropDownList takes only its items; csDropDown also takes typed text.
enum TComboBoxStyle { csDropDownList, csDropDown };

class TComboBox : public TControl {
public:
    explicit TComboBox(TWinControl* parent);
    ~TComboBox() override;
    TStrings* Items;
    void SetStyle(TComboBoxStyle style);
    int ItemIndex() const;
    void SetItemIndex(int index);
    // The text of the selected item; with csDropDown, the text in the box.
    AnsiString Text() const;
    // csDropDown: puts text in the box, selecting the item that has it, if any.
    void SetText(const AnsiString& text);
    // The user chose an item or changed the text; not called for changes the
    // program makes.
    TNotifyEvent OnChange;
    // The list is about to open, in time to bring its items up to date.
    TNotifyEvent OnDropDown;

private:
    class Box;
    TComboBoxStyle style = csDropDownList;
};

class TCheckBox : public TControl {
public:
    explicit TCheckBox(TWinControl* parent);
    void SetCaption(const AnsiString& caption);
    bool Checked() const;
    void SetChecked(bool checked);
    // The user checked or cleared the box; not called for changes the program makes.
    TNotifyEvent OnClick;
};

// A plain area that holds controls, with no frame and no colour of its own: the
// window's shows through. Its controls' places and anchors are its own.
class TArea : public TWinControl {
public:
    explicit TArea(TWinControl* parent);
};

class TPageControl;

class TTabSheet : public TWinControl {
public:
    TTabSheet(TPageControl* parent, const AnsiString& caption);
};

class TPageControl : public TWinControl {
public:
    explicit TPageControl(TWinControl* parent);
    int ActivePageIndex() const;
    void SetActivePageIndex(int index);

private:
    friend class TTabSheet;
};

// A strip of tabs with no pages of its own: the window shows what the chosen tab
// stands for.
class TTabControl : public TControl {
public:
    explicit TTabControl(TWinControl* parent);
    ~TTabControl() override;
    TStrings* Tabs;
    int TabIndex() const;
    // Selects the tab without calling OnChange, as a program's change does.
    void SetTabIndex(int index);
    // Height the tabs need in the window's face.
    int TabsHeight() const;
    // The middle of tab `index`, in the control's coordinates: where a click chooses it.
    TPoint TabCenter(int index) const;
    // The user chose another tab.
    TNotifyEvent OnChange;
};

// Calls OnTimer every Interval milliseconds while it is enabled, from the event
// loop, also while a box or a long operation handles the events.
class TTimer : public TObject {
public:
    TTimer();
    ~TTimer() override;
    void SetInterval(int ms);
    void SetEnabled(bool enabled);
    bool Enabled() const;
    TNotifyEvent OnTimer;

private:
    std::unique_ptr<QTimer> timer;
};

class TOpenDialog : public TObject {
public:
    AnsiString Filter;      // "Description|pattern|Description|pattern"
    AnsiString DefaultExt;  // without the dot
    AnsiString FileName;
    AnsiString Title;
    // Asks the user for a file; true and FileName set when one was chosen.
    bool Execute();
};

// Set by tests to choose in place of a person.
extern std::function<bool(TOpenDialog& dialog)> OpenDialogHook;
