// The standard controls over Qt Widgets.
#include "platform/Controls.h"

#include "platform/Forms_qt.h"
#include "platform/TerminalView_qt.h"
#include "platform/Text_qt.h"
#include "platform/ToolImages_qt.h"

#include <QAbstractItemView>
#include <QAction>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShowEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

// Puts the program's control classes on top of Qt widgets. A control's constructor creates the Qt
// widget and hands it to TControl or TWinControl, and its methods cast Widget() back to the type
// created there, so the two must be changed together. Qt signals and overridden event methods lead
// to the program's handlers, which run through Guarded. The memo, list box, combo box and tab
// control each own a TStrings whose OnChange refreshes the widget, so text flows from list to
// widget; their destructors unhook that callback before deleting the list. The open dialog stands
// apart: it lives only for one Execute and writes its answer to FileName.
std::function<bool(TOpenDialog&)> OpenDialogHook;

// ---------------------------------------------------------------- label, button

namespace {

// The label of a TLabel: running text that gives way to an ellipsis where it must.
class RunningLabel : public QLabel {
public:
    // Keeps the full text apart from what QLabel shows, so that each resize shortens the original
    // again and a label that grows gets its lost words back.
    explicit RunningLabel(QWidget* parent) : QLabel(parent) {}
    void SetWhole(const QString& text) {
        whole = text;
        Fit();
    }
    void SetEllipsis(Qt::TextElideMode mode) {
        elide = mode;
        Fit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        Fit();
    }

private:
    // Text is cut only when the widget carries a true StretchedProperty and the whole is wider
    // than the room; otherwise it is set in full, whatever the width. With contents 100 pixels
    // wide and a margin of 2, the room is 96: a text of 96 stays whole, one of 97 gets the
    // ellipsis and moves to the tooltip.
    void Fit() {
        const int room = contentsRect().width() - 2 * margin();
        const bool cut = property(StretchedProperty).toBool() && fontMetrics().horizontalAdvance(whole) > room;
        setText(cut ? fontMetrics().elidedText(whole, elide, room) : whole);
        setToolTip(cut ? whole : QString());
    }
    QString whole;
    Qt::TextElideMode elide = Qt::ElideMiddle;
};

}  // namespace

TLabel::TLabel(TWinControl* parent) : TControl(parent, new RunningLabel(WidgetOf(*parent))) {}

void TLabel::SetCaption(const AnsiString& text) {
    // The caption is stored here as well because the widget's own text may be the shortened form.
    caption = text;
    static_cast<RunningLabel*>(Widget())->SetWhole(ToQString(text));
}

void TLabel::SetEllipsis(TEllipsis where) {
    // Any value other than elEnd puts the ellipsis in the middle.
    static_cast<RunningLabel*>(Widget())->SetEllipsis(where == elEnd ? Qt::ElideRight : Qt::ElideMiddle);
}

TButton::TButton(TWinControl* parent) : TControl(parent, new QPushButton(WidgetOf(*parent))) {
    auto* button = static_cast<QPushButton*>(Widget());
    // Only the window's default button takes Enter, not whichever one had the focus last.
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, [this, button] {
        if (dropDownMenu) {
            // The idle handler rests while the menu's own loop runs, as in a dialog's.
            TApplication::IdleHold hold;
            dropDownMenu->menu->exec(button->mapToGlobal(QPoint(0, button->height())));
            return;
        }
        if (modalResult != mrNone)
            if (TForm* form = ParentForm()) form->SetModalResult(modalResult);
        if (OnClick) Guarded([this] { OnClick(this); });
    });
}

// Tells both Qt and the form, since the form keeps its own record of the default button. A button
// with no form sets only the Qt flag.
void TButton::SetDefault(bool on) {
    static_cast<QPushButton*>(Widget())->setDefault(on);
    TForm* form = ParentForm();
    if (!form) return;
    // Switching off clears the form's record only if it still names this button; otherwise turning
    // off an old default would drop the one that replaced it.
    if (on) form->SetDefaultButton(this);
    else if (form->DefaultButton() == this) form->SetDefaultButton(nullptr);
}

// Qt has no cancel flag for a push button, so the form's record is all there is; without a form
// the call does nothing. As with the default button, only the current holder can clear the record.
void TButton::SetCancel(bool on) {
    TForm* form = ParentForm();
    if (!form) return;
    if (on) form->SetCancelButton(this);
    else if (form->CancelButton() == this) form->SetCancelButton(nullptr);
}

void TButton::SetCaption(const AnsiString& text) {
    static_cast<QPushButton*>(Widget())->setText(ToQString(text));
}
void TButton::SetDropDownMenu(TPopupMenu* menu) {
    if (dropDownMenu) Widget()->removeAction(dropDownMenu->menu->menuAction());
    dropDownMenu = menu;
    // The items' shortcuts count in this button's window, as a menu bar's do in its own.
    if (menu) Widget()->addAction(menu->menu->menuAction());
}
AnsiString TButton::Caption() const { return FromQString(static_cast<QPushButton*>(Widget())->text()); }
void TButton::Click() { static_cast<QPushButton*>(Widget())->click(); }

// ---------------------------------------------------------------- edit

namespace {

// The keys that OnKeyDown is told of; 0 for the others.
int KeyCode(const QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    default: return 0;
    }
}

// Each modifier adds its own bit: Ctrl+Shift gives 4 | 1 = 5.
TShiftState KeyShift(const QKeyEvent* event) {
    TShiftState shift = 0;
    if (event->modifiers() & Qt::ShiftModifier) shift |= ssShift;
    if (event->modifiers() & Qt::ControlModifier) shift |= ssCtrl;
    if (event->modifiers() & Qt::AltModifier) shift |= ssAlt;
    return shift;
}

}  // namespace

class TEdit::Box : public QLineEdit {
public:
    Box(TEdit* owner, QWidget* parent) : QLineEdit(parent), owner(owner) {
        setProperty(OwnTypingProperty, true);
    }

protected:
    // Offers the reported keys to OnKeyDown before the line edit sees them. The handler works on
    // key while code keeps the original, so a key that the handler set to 0 can be told from one
    // that was never reported: the first is swallowed, the second goes on to Qt as usual.
    void keyPressEvent(QKeyEvent* event) override {
        const int code = KeyCode(event);
        int key = code;
        if (code != 0 && owner->OnKeyDown) Guarded([&] { owner->OnKeyDown(owner, key, KeyShift(event)); });
        if (code == 0 || key != 0) QLineEdit::keyPressEvent(event);
    }

private:
    TEdit* owner;
};

TEdit::TEdit(TWinControl* parent) : TControl(parent, new Box(this, WidgetOf(*parent))) {
    QObject::connect(static_cast<QLineEdit*>(Widget()), &QLineEdit::textChanged, [this] {
        if (OnChange) Guarded([this] { OnChange(this); });
    });
}
AnsiString TEdit::Text() const { return FromQString(static_cast<QLineEdit*>(Widget())->text()); }
// A read-only box is a status: it shows the start of a text longer than itself,
// and the whole of it under the pointer.
void TEdit::SetText(const AnsiString& text) {
    auto* box = static_cast<QLineEdit*>(Widget());
    box->setText(ToQString(text));
    if (!box->isReadOnly()) return;
    box->setCursorPosition(0);
    box->setToolTip(ToQString(text));
}
void TEdit::SelectAll() { static_cast<QLineEdit*>(Widget())->selectAll(); }
void TEdit::SetReadOnly(bool readOnly) { static_cast<QLineEdit*>(Widget())->setReadOnly(readOnly); }
int TEdit::WidthFor(const AnsiString& text) const {
    return QFontMetrics(Widget()->font()).horizontalAdvance(ToQString(text)) + Width() - TextRoom(Widget());
}

// ---------------------------------------------------------------- memo

// The view of a memo that is not read-only: a person's typing stays in it until
// the program changes the list, which then shows whole again. No window fills
// such a memo with much text.
class TMemo::Editor : public QPlainTextEdit {
public:
    // Changes to the list are gathered: Changed marks the text stale and starts a single-shot
    // timer of 16 ms, and Sync then rebuilds the text once for all of them.
    Editor(TMemo* owner, QWidget* parent) : QPlainTextEdit(parent), owner(owner) {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        frame.setSingleShot(true);
        frame.setInterval(16);
        QObject::connect(&frame, &QTimer::timeout, [this] { Sync(); });
    }
    void Changed() {
        dirty = true;
        // A running timer is not started again; otherwise a steady stream of changes could put the
        // refresh off without end.
        if (!frame.isActive()) frame.start();
    }
    void Sync() {
        frame.stop();
        // Without a change in the list the text is left alone, which is what lets a person's
        // typing survive a flush.
        if (!dirty) return;
        dirty = false;
        const TStrings& lines = *owner->Lines;
        QString text;
        // The break goes before every line but the first, so "a" and "b" give "a\nb" with no empty
        // row at the end.
        for (int i = 0; i < lines.Count(); ++i) text += (i > 0 ? "\n" : "") + ToQString(lines.Strings(i));
        setPlainText(text);
    }

private:
    TMemo* owner;
    QTimer frame;
    bool dirty = false;
};

// The memo's own widget is a plain container; the view or editor inside it can be replaced while
// the container, its place and its parent stay. After MakeView exactly one of view and editor is
// set, and the callbacks choose by that.
TMemo::TMemo(TWinControl* parent) : TControl(parent, new QWidget(WidgetOf(*parent))), Lines(new TStrings) {
    Lines->OnChange = [this](int first, bool appended) {
        if (view) view->Changed(first, appended);
        else editor->Changed();
    };
    Lines->OnDropFront = [this](int count, std::size_t length, std::size_t cut) {
        // The caret stays on the same character of the text.
        selStart = selStart > length ? selStart - length : 0;
        if (view) view->DroppedFront(count, cut);
        else editor->Changed();
    };
    // Keeps the inner widget as large as the container, which has no layout to do it. Only direct
    // children are resized, since the viewport and scroll bars deeper down are placed by the
    // scroll area itself.
    struct Fill : QObject {
        explicit Fill(QWidget* w) : QObject(w) {}
        bool eventFilter(QObject* object, QEvent* e) override {
            if (e->type() == QEvent::Resize) {
                auto* area = static_cast<QWidget*>(object);
                for (QWidget* shown : area->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                    shown->setGeometry(area->rect());
            }
            // False lets the container handle the event as well; the filter only listens.
            return false;
        }
    };
    // The filter is a child of the widget that it watches and is deleted with it.
    Widget()->installEventFilter(new Fill(Widget()));
    MakeView(false);
}

TMemo::~TMemo() {
    // Both callbacks capture this memo, so they are taken off before the list goes.
    Lines->OnChange = nullptr;
    Lines->OnDropFront = nullptr;
    delete Lines;
}

QAbstractScrollArea* TMemo::Shown() const {
    if (view) return view;
    return editor;
}

// A memo is made editable, as a new memo is; the one that a window makes
// read-only gets the view that draws from the list instead.
void TMemo::MakeView(bool readOnly) {
    // On the constructor's call there is nothing to delete, and deleting a null pointer does
    // nothing. Later, text typed into an editor goes with it, since the replacement is filled from
    // Lines.
    delete Shown();
    view = nullptr;
    editor = nullptr;
    if (readOnly) view = new View(this, Widget());
    else editor = new Editor(this, Widget());
    QAbstractScrollArea* shown = Shown();
    // The container sends no resize event for a new child, so the first size has to be set by
    // hand.
    shown->setGeometry(0, 0, Width(), Height());
    Widget()->setFocusProxy(shown);
    // The new widget starts with Qt's defaults, so the settings remembered in the memo are applied
    // again. An empty family means that no face was chosen, and the inherited font stays.
    if (!fontFamily.empty()) SetFontName(fontFamily);
    SetScrollBars(scrollBars);
    SetWordWrap(wordWrap);
    shown->show();
    if (view) view->Changed(0, false);
    else editor->Changed();
    // Fills the new widget now, so that it doesn't stand empty until a later refresh.
    FlushView();
}

void TMemo::SetSelStart(std::size_t position) {
    // A position past the end becomes the end of the text. In an editable memo the value is only
    // stored; the editor's cursor doesn't move.
    selStart = std::min(position, Lines->TextLength());
    // Lines count from 0, so Count() lies just past the last one: the view is told of a change
    // that starts after all the text.
    if (view) view->Changed(Lines->Count(), false);
}

void TMemo::SetReadOnly(bool readOnly) {
    // Rebuilds only when the mode really changes; a repeated call would otherwise throw the widget
    // and its state away for nothing.
    if (readOnly != (view != nullptr)) MakeView(readOnly);
}

QFont FixedPitchFace(const QString& family) {
#ifdef Q_OS_WIN
    const QStringList known{"Consolas", "Courier New", "Lucida Console"};
#else
    const QStringList known{"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", "Monospace"};
#endif
    QStringList wanted;
    if (!family.isEmpty()) wanted << family;
    wanted << QFontDatabase::systemFont(QFontDatabase::FixedFont).family() << known;
    for (const QString& name : wanted) {
        QFont face(name);
        face.setStyleHint(QFont::Monospace);
        if (QFontInfo(face).fixedPitch()) return face;
    }
    for (const QString& name : QFontDatabase::families())
        if (QFontDatabase::isFixedPitch(name)) return QFont(name);
    QFont face(wanted.front());
    face.setStyleHint(QFont::Monospace);
    return face;
}

QStringList CaptionFaces() {
#ifdef Q_OS_WIN
    return {"Segoe UI", "Tahoma", "Microsoft Sans Serif", "Arial"};
#else
    return {};
#endif
}

void TMemo::SetFontName(const AnsiString& family) {
    fontFamily = family;
    // Only the face: the size stays the memo's, as the window sets it.
    Shown()->setFont(FixedPitchFace(ToQString(family)));
    if (view) view->Sync();
}

AnsiString TMemo::FontName() const { return FromQString(QFontInfo(Shown()->font()).family()); }
bool TMemo::FixedPitch() const { return QFontInfo(Shown()->font()).fixedPitch(); }
int TMemo::ShownTextWidth(const AnsiString& text) const {
    return QFontMetrics(Shown()->font()).horizontalAdvance(ToQString(text));
}
// From the control's own width, so that it holds also before the memo is shown.
int TMemo::TextRoom() const {
    const QAbstractScrollArea* area = Shown();
    return area->width() - 2 * area->frameWidth() - area->verticalScrollBar()->sizeHint().width() - 8;
}

void TMemo::SetScrollBars(TScrollStyle bars) {
    scrollBars = bars;
    Shown()->setVerticalScrollBarPolicy(bars == ssVertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TMemo::SetWordWrap(bool wrap) {
    wordWrap = wrap;
    if (view) view->SetWrap(wrap);
    else editor->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TMemo::Repaint() {
    if (view) view->Changed(View::Clean, false);
}

void TMemo::ShowEnd() {
    if (view) view->ShowEnd();
}

// Brings the shown text up to date with Lines at once; call it before reading the widget's state
// right after a change.
void TMemo::FlushView() {
    if (view) view->Sync();
    else editor->Sync();
}

// Reads what the widget holds, not Lines: it may lag behind a recent change, and in an editable
// memo it includes what was typed.
AnsiString TMemo::ViewText() const { return FromQString(view ? view->Text() : editor->toPlainText()); }

// An editable memo has no view to ask, so the result is then empty.
std::vector<AnsiString> TMemo::ShownRows() const {
    std::vector<AnsiString> rows;
    if (view)
        for (const QString& row : view->ShownRows()) rows.push_back(FromQString(row));
    return rows;
}

AnsiString TMemo::SelectedText() const {
    if (view) return FromQString(view->SelectedText());
    // Qt separates the lines of a selection with the paragraph separator U+2029, which is turned
    // back into a plain line break.
    return FromQString(editor->textCursor().selectedText().replace(QChar::ParagraphSeparator, '\n'));
}

// The point is relative to the memo's top-left corner. An editable memo, or a negative x from the
// view, gives {-1, -1}, so callers need to test only x.
TPoint TMemo::CharPoint(int line, std::size_t column) const {
    if (!view) return {-1, -1};
    const QPoint point = view->CharPoint(line, column);
    if (point.x() < 0) return {-1, -1};
    // The view answers in coordinates of its viewport; mapping them to the container adds whatever
    // offset lies between the two.
    const QPoint inMemo = view->viewport()->mapTo(Widget(), point);
    return {inMemo.x(), inMemo.y()};
}

// ---------------------------------------------------------------- panel, shape

namespace {

// QLabel has no signal for a plain click, so this one calls back itself, when the left button goes
// down and not when it is released.
class ClickLabel : public QLabel {
public:
    explicit ClickLabel(QWidget* parent) : QLabel(parent) {}
    std::function<void()> clicked;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && clicked) clicked();
    }
};

}  // namespace

TShiftState ShiftOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers keys) {
    TShiftState shift = 0;
    if (buttons & Qt::LeftButton) shift |= ssLeft;
    if (buttons & Qt::RightButton) shift |= ssRight;
    if (buttons & Qt::MiddleButton) shift |= ssMiddle;
    if (keys & Qt::ShiftModifier) shift |= ssShift;
    if (keys & Qt::ControlModifier) shift |= ssCtrl;
    if (keys & Qt::AltModifier) shift |= ssAlt;
    return shift;
}

// The button is the one that caused the event, while the shift state holds all that are down, this
// one included. Pressing the right button with the left and Shift held gives mbRight and 16 | 8 |
// 1 = 25.
void CallMouseDown(const TMouseEvent& handler, TObject* sender, const QMouseEvent* event) {
    if (!handler) return;
    const Qt::MouseButton pressed = event->button();
    const TMouseButton button = pressed == Qt::RightButton ? mbRight : pressed == Qt::MiddleButton ? mbMiddle : mbLeft;
    const QPoint at = event->position().toPoint();
    Guarded([&] { handler(sender, button, ShiftOf(event->buttons(), event->modifiers()), at.x(), at.y()); });
}

// The caller passes the point, because a handler that moves the control needs a position other
// than the one in the event.
void CallMouseMove(const TMouseMoveEvent& handler, TObject* sender, const QMouseEvent* event, QPoint at) {
    if (handler) Guarded([&] { handler(sender, ShiftOf(event->buttons(), event->modifiers()), at.x(), at.y()); });
}

// ---------------------------------------------------------------- panel

TPanel::TPanel(TWinControl* parent) : TControl(parent, new ClickLabel(WidgetOf(*parent))) {
    auto* label = static_cast<ClickLabel*>(Widget());
    label->setAlignment(Qt::AlignCenter);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setLineWidth(2);
    label->clicked = [this] {
        if (OnClick) Guarded([this] { OnClick(this); });
    };
}

void TPanel::SetCaption(const AnsiString& caption) {
    static_cast<QLabel*>(Widget())->setText(ToQString(caption));
}

class TShape::Surface : public QWidget {
public:
    Surface(TShape* owner, QWidget* parent) : QWidget(parent), owner(owner) {}
    QColor brush = Qt::white;
    QColor pen = Qt::black;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(pen);
        p.setBrush(brush);
        // A pen one pixel wide draws the right and bottom edges one pixel beyond the rectangle's
        // size. For a square of 20 by 20 the rectangle is therefore 19 by 19, and its outline
        // covers pixels 0 to 19.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    void mousePressEvent(QMouseEvent* event) override { CallMouseDown(owner->OnMouseDown, owner, event); }
    void mouseMoveEvent(QMouseEvent* event) override {
        // Coordinates of the square where it stands now: the event's are relative
        // to where it stood when the event was made.
        CallMouseMove(owner->OnMouseMove, owner, event, mapFromGlobal(event->globalPosition().toPoint()));
    }

private:
    TShape* owner;
};

TShape::TShape(TWinControl* parent) : TControl(parent, new Surface(this, WidgetOf(*parent))) {}

void TShape::SetBrushColor(TColor color) {
    static_cast<Surface*>(Widget())->brush = ToQColor(color);
    // Only asks for a repaint, so several colour changes in a row are drawn together at the next
    // pass of the event loop.
    Widget()->update();
}
void TShape::SetPenColor(TColor color) {
    static_cast<Surface*>(Widget())->pen = ToQColor(color);
    Widget()->update();
}

// ---------------------------------------------------------------- tool bar

std::string TImageList::Image(int index) const {
    // An index out of range gives an empty name, for which StyleIcon finds no entry; so
    // SetImageIndex(-1) takes a button's icon away.
    if (index < 0 || index >= Count()) return {};
    return images[static_cast<std::size_t>(index)];
}

class TToolBar::Bar : public QWidget {
public:
    Bar(TToolBar* owner, QWidget* parent) : QWidget(parent), owner(owner) {}

protected:
    // Places the buttons again as the bar appears, so that those hidden or shown beforehand are
    // counted.
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        owner->Reflow();
    }

private:
    TToolBar* owner;
};

TToolBar::TToolBar(TWinControl* parent) : TWinControl(parent, new Bar(this, WidgetOf(*parent))) {}

void TToolBar::SetButtonSize(int width, int height) {
    buttonWidth = width;
    buttonHeight = height;
    Reflow();
}

void TToolBar::Reflow() {
    int left = 0;
    for (TToolButton* button : buttons) {
        auto* tool = static_cast<QToolButton*>(WidgetOf(*button));
        tool->setIconSize(QSize(buttonWidth - 8, buttonHeight - 6));
        // The arrow of a menu takes a width of its own, so that the image keeps its size.
        int width = buttonWidth;
        if (tool->menu()) {
            QStyleOptionToolButton option;
            option.initFrom(tool);
            width += tool->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, tool);
        }
        button->SetBounds(left, 2, width, buttonHeight);
        if (button->Visible()) left += width;
    }
}

TToolButton::TToolButton(TToolBar* parent) : TControl(parent, new QToolButton(WidgetOf(*parent))), bar(parent) {
    auto* tool = static_cast<QToolButton*>(Widget());
    tool->setAutoRaise(true);
    QObject::connect(tool, &QToolButton::clicked, [this] {
        if (OnClick) Guarded([this] { OnClick(this); });
    });
    bar->buttons.push_back(this);
    bar->Reflow();
}

void TToolButton::SetImageIndex(int index) {
    if (bar->Images) static_cast<QToolButton*>(Widget())->setIcon(ToolImage(bar->Images->Image(index)));
}

void TToolButton::Click() { static_cast<QToolButton*>(Widget())->click(); }

void TToolButton::SetDropDownMenu(TPopupMenu* menu) {
    auto* tool = static_cast<QToolButton*>(Widget());
    tool->setMenu(menu ? menu->menu : nullptr);
    tool->setPopupMode(menu ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
    bar->Reflow();
}

// ---------------------------------------------------------------- menus

namespace {
// Captions are taken as they stand: an '&' in a path is no mnemonic.
QString MenuText(const AnsiString& caption) { return ToQString(caption).replace("&", "&&"); }
}  // namespace

void TMenuItem::SetCaption(const AnsiString& caption) { action->setText(MenuText(caption)); }
AnsiString TMenuItem::Caption() const { return FromQString(action->text().replace("&&", "&")); }
void TMenuItem::SetCheckable(bool checkable) { action->setCheckable(checkable); }
bool TMenuItem::Checked() const { return action->isChecked(); }
// Only a choice (trigger) calls OnClick, never a change of the check.
void TMenuItem::SetChecked(bool checked) { action->setChecked(checked); }
void TMenuItem::SetEnabled(bool enabled) { action->setEnabled(enabled); }
bool TMenuItem::Enabled() const { return action->isEnabled(); }
void TMenuItem::SetShortCut(int virtualKey) {
    action->setShortcut(QKeySequence(static_cast<Qt::Key>(Qt::Key_F1 + (virtualKey - VK_F1))));
    action->setShortcutContext(Qt::WindowShortcut);
}
void TMenuItem::Click() { action->trigger(); }

TPopupMenu::TPopupMenu() : menu(new QMenu) {
    QObject::connect(menu, &QMenu::aboutToShow, [this] {
        if (OnPopup) Guarded([this] { OnPopup(this); });
    });
}

TPopupMenu::~TPopupMenu() { delete menu; }

TMenuItem* TPopupMenu::Add(const AnsiString& caption, TNotifyEvent onClick) {
    TMenuItem* item = items.emplace_back(std::make_unique<TMenuItem>()).get();
    item->action = menu->addAction(MenuText(caption));
    item->action->setEnabled(static_cast<bool>(onClick));
    item->OnClick = std::move(onClick);
    QObject::connect(item->action, &QAction::triggered, [item] {
        // A copy: the handler may clear the menu, its own item with it.
        const TNotifyEvent onClick = item->OnClick;
        if (onClick) Guarded([&] { onClick(item); });
    });
    return item;
}

void TPopupMenu::AddSeparator() { menu->addSeparator(); }

void TPopupMenu::Clear() {
    menu->clear();
    items.clear();
}

TMenuItem* TPopupMenu::Items(int index) const {
    return index >= 0 && index < Count() ? items[static_cast<std::size_t>(index)].get() : nullptr;
}

void TPopupMenu::Update() {
    if (OnPopup) Guarded([this] { OnPopup(this); });
}

void TPopupMenu::Click(int index) {
    Update();
    if (TMenuItem* item = Items(index)) item->Click();
}

void TPopupMenu::OpensOnRightClick(TControl& control) {
    QWidget* widget = WidgetOf(control);
    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(widget, &QWidget::customContextMenuRequested,
                     [this, widget](const QPoint& at) { menu->popup(widget->mapToGlobal(at)); });
}

// ---------------------------------------------------------------- lists

TListBox::TListBox(TWinControl* parent)
    : TControl(parent, new QListWidget(WidgetOf(*parent))), Items(new TStrings) {
    // Any change refills the whole list, whatever line it concerns, and clearing drops the
    // selection.
    Items->OnChange = [this](int, bool) {
        auto* list = static_cast<QListWidget*>(Widget());
        list->clear();
        for (int i = 0; i < Items->Count(); ++i) list->addItem(ToQString(Items->Strings(i)));
    };
}

TListBox::~TListBox() {
    Items->OnChange = nullptr;
    delete Items;
}

class TComboBox::Box : public QComboBox {
public:
    Box(TComboBox* owner, QWidget* parent) : QComboBox(parent), owner(owner) {}
    // The list opens as wide as its longest item, so that a long device path shows whole.
    void showPopup() override {
        // The handler runs first because it may refill Items; the width is then measured on the
        // new list.
        if (owner->OnDropDown) Guarded([this] { owner->OnDropDown(owner); });
        // Room for the longest item, both frame edges and a scroll bar. Items of 300 with a frame
        // of 1 and a bar of 16 need 318; a wider box keeps its own width as the minimum.
        const int items = view()->sizeHintForColumn(0) + 2 * view()->frameWidth() +
                          view()->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        view()->setMinimumWidth(std::max(width(), items));
        QComboBox::showPopup();
    }

private:
    TComboBox* owner;
};

TComboBox::TComboBox(TWinControl* parent)
    : TControl(parent, new Box(this, WidgetOf(*parent))), Items(new TStrings) {
    auto* box = static_cast<QComboBox*>(Widget());
    Items->OnChange = [this, box](int, bool) {
        // The selection is kept by position and the typed text apart from it, because clear loses
        // both.
        const int index = box->currentIndex();
        const QString typed = box->currentText();
        const QSignalBlocker quiet(box);
        box->clear();
        for (int i = 0; i < Items->Count(); ++i) box->addItem(ToQString(Items->Strings(i)));
        // Qt selects the first item added to an empty box, so the old state is set again even when
        // it was -1. An index that the shorter list no longer has also becomes -1: 2 in a list of
        // two items.
        box->setCurrentIndex(index < Items->Count() ? index : -1);
        // Comes last, since setting the index replaces the text in the edit line.
        if (box->isEditable()) box->setEditText(typed);
    };
    // Qt sends activated only when a person chooses an item, so SetItemIndex and SetText don't
    // call OnChange.
    QObject::connect(box, &QComboBox::activated, [this] {
        if (OnChange) Guarded([this] { OnChange(this); });
    });
}

TComboBox::~TComboBox() {
    Items->OnChange = nullptr;
    delete Items;
}

void TComboBox::SetStyle(TComboBoxStyle newStyle) {
    style = newStyle;
    auto* box = static_cast<QComboBox*>(Widget());
    box->setEditable(style == csDropDown);
    if (style != csDropDown) return;
    // What is typed stays what was typed: no items are added, nothing is completed.
    box->setInsertPolicy(QComboBox::NoInsert);
    // Qt gives an editable box a completer of its own, so it can be removed only after
    // setEditable.
    box->setCompleter(nullptr);
    // The line edit exists only once the box is editable. Its textEdited reports typing but not
    // text set by the program, in keeping with activated above.
    QObject::connect(box->lineEdit(), &QLineEdit::textEdited, [this] {
        if (OnChange) Guarded([this] { OnChange(this); });
    });
}

int TComboBox::ItemIndex() const { return static_cast<QComboBox*>(Widget())->currentIndex(); }

void TComboBox::SetItemIndex(int index) {
    // Every index outside the list means no selection, which ItemIndex then reports as -1.
    static_cast<QComboBox*>(Widget())->setCurrentIndex(index >= 0 && index < Items->Count() ? index : -1);
}

AnsiString TComboBox::Text() const {
    if (style == csDropDown) return FromQString(static_cast<QComboBox*>(Widget())->currentText());
    return Items->Strings(ItemIndex());
}

void TComboBox::SetText(const AnsiString& text) {
    auto* box = static_cast<QComboBox*>(Widget());
    const QString shown = ToQString(text);
    // A text that differs even in case matches no item and clears the selection. An editable box
    // still shows it, because the edit line is set afterwards.
    box->setCurrentIndex(box->findText(shown, Qt::MatchExactly | Qt::MatchCaseSensitive));
    if (style == csDropDown) box->setEditText(shown);
}

TCheckBox::TCheckBox(TWinControl* parent) : TControl(parent, new QCheckBox(WidgetOf(*parent))) {
    QObject::connect(static_cast<QCheckBox*>(Widget()), &QCheckBox::clicked, [this] {
        if (OnClick) Guarded([this] { OnClick(this); });
    });
}
void TCheckBox::SetCaption(const AnsiString& caption) {
    static_cast<QCheckBox*>(Widget())->setText(ToQString(caption));
}
TTimer::TTimer() : timer(std::make_unique<QTimer>()) {
    QObject::connect(timer.get(), &QTimer::timeout, [this] {
        if (OnTimer) Guarded([this] { OnTimer(this); });
    });
}
TTimer::~TTimer() = default;
void TTimer::SetInterval(int ms) { timer->setInterval(ms); }
void TTimer::SetEnabled(bool enabled) {
    if (!enabled) timer->stop();
    else if (!timer->isActive()) timer->start();
}
bool TTimer::Enabled() const { return timer->isActive(); }

bool TCheckBox::Checked() const { return static_cast<QCheckBox*>(Widget())->isChecked(); }
void TCheckBox::SetChecked(bool checked) { static_cast<QCheckBox*>(Widget())->setChecked(checked); }

// ---------------------------------------------------------------- pages

TPageControl::TPageControl(TWinControl* parent) : TWinControl(parent, new QTabWidget(WidgetOf(*parent))) {}

int TPageControl::ActivePageIndex() const { return static_cast<QTabWidget*>(Widget())->currentIndex(); }
void TPageControl::SetActivePageIndex(int index) { static_cast<QTabWidget*>(Widget())->setCurrentIndex(index); }

TArea::TArea(TWinControl* parent) : TWinControl(parent, new QWidget(WidgetOf(*parent))) {}

TTabSheet::TTabSheet(TPageControl* parent, const AnsiString& caption)
    : TWinControl(parent, new QWidget(WidgetOf(*parent))) {
    // Pages are numbered in the order they are constructed; that number is the index TPageControl
    // uses.
    static_cast<QTabWidget*>(WidgetOf(*parent))->addTab(Widget(), ToQString(caption));
}

TTabControl::TTabControl(TWinControl* parent)
    : TControl(parent, new QTabBar(WidgetOf(*parent))), Tabs(new TStrings) {
    auto* bar = static_cast<QTabBar*>(Widget());
    bar->setDrawBase(true);
    bar->setExpanding(false);
    Tabs->OnChange = [this, bar](int, bool) {
        const int index = bar->currentIndex();
        // Removing and adding tabs changes the current one several times over; unblocked, each
        // change would reach OnChange.
        const QSignalBlocker quiet(bar);
        while (bar->count() > 0) bar->removeTab(0);
        for (int i = 0; i < Tabs->Count(); ++i) bar->addTab(ToQString(Tabs->Strings(i)));
        // A current tab that no longer exists falls back to the first: tab 3 of four becomes tab 0
        // when two remain. The first fill starts from -1 and also ends at 0.
        bar->setCurrentIndex(index >= 0 && index < Tabs->Count() ? index : 0);
    };
    QObject::connect(bar, &QTabBar::currentChanged, [this] {
        if (OnChange) Guarded([this] { OnChange(this); });
    });
}

TTabControl::~TTabControl() {
    Tabs->OnChange = nullptr;
    delete Tabs;
}

int TTabControl::TabIndex() const { return static_cast<QTabBar*>(Widget())->currentIndex(); }

void TTabControl::SetTabIndex(int index) {
    auto* bar = static_cast<QTabBar*>(Widget());
    // Qt reports a change of tab whoever made it, so the signal is held back here and OnChange
    // isn't called for the program's own choice.
    const QSignalBlocker quiet(bar);
    bar->setCurrentIndex(index);
}

// Uses the height that the bar asks for, not the one it has, so the answer doesn't depend on the
// bounds set so far.
int TTabControl::TabsHeight() const { return Widget()->sizeHint().height(); }

TPoint TTabControl::TabCenter(int index) const {
    const QPoint center = static_cast<QTabBar*>(Widget())->tabRect(index).center();
    return {center.x(), center.y()};
}

// ---------------------------------------------------------------- file dialog

namespace {

// "Description|pattern|..." to Qt's "Description (pattern);;...".
QString QtFilter(const AnsiString& filter) {
    QStringList parts = ToQString(filter).split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString pattern = QString(parts[i + 1]).replace(';', ' ');
        out << (parts[i].contains('(') ? parts[i] : parts[i] + " (" + pattern + ")");
    }
    return out.join(";;");
}

}  // namespace

bool TOpenDialog::Execute() {
    // A hook replaces the dialog altogether: it gets this object, and what it returns is the
    // result, so it has to set FileName itself.
    if (OpenDialogHook) return OpenDialogHook(*this);
    // Must be made before exec, whose local event loop it covers; it is released on either return.
    TApplication::IdleHold hold;
    QFileDialog dialog(QApplication::activeWindow(), ToQString(Title), ToQString(FileName), QtFilter(Filter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The dialog adds the extension to a name typed without one before it looks
    // for the file, so that "firmware" chooses firmware.hex.
    dialog.setDefaultSuffix(ToQString(DefaultExt));
    // Cancelling leaves FileName as it was, so the caller may use it again as the starting point.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    // Qt's dialogs give forward slashes on every system; the name is shown as the
    // system writes it.
    FileName = FromQString(QDir::toNativeSeparators(dialog.selectedFiles().first()));
    return true;
}
