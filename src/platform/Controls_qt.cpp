// The standard controls over Qt Widgets.
#include "platform/Controls.h"

#include "platform/Forms_qt.h"
#include "platform/TerminalView_qt.h"
#include "platform/Text_qt.h"

#include <QAbstractItemView>
#include <QAction>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShowEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

std::function<bool(TOpenDialog&)> OpenDialogHook;

// ---------------------------------------------------------------- label, button

namespace {

// The label of a TLabel: running text that gives way to an ellipsis where it must.
class RunningLabel : public QLabel {
public:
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
    caption = text;
    static_cast<RunningLabel*>(Widget())->SetWhole(ToQString(text));
}

void TLabel::SetEllipsis(TEllipsis where) {
    static_cast<RunningLabel*>(Widget())->SetEllipsis(where == elEnd ? Qt::ElideRight : Qt::ElideMiddle);
}

TButton::TButton(TWinControl* parent) : TControl(parent, new QPushButton(WidgetOf(*parent))) {
    auto* button = static_cast<QPushButton*>(Widget());
    // Only the window's default button takes Enter, not whichever one had the focus last.
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, [this] {
        if (modalResult != mrNone)
            if (TForm* form = ParentForm()) form->SetModalResult(modalResult);
        if (OnClick) Guarded([this] { OnClick(this); });
    });
}

void TButton::SetDefault(bool on) {
    static_cast<QPushButton*>(Widget())->setDefault(on);
    TForm* form = ParentForm();
    if (!form) return;
    if (on) form->SetDefaultButton(this);
    else if (form->DefaultButton() == this) form->SetDefaultButton(nullptr);
}

void TButton::SetCancel(bool on) {
    TForm* form = ParentForm();
    if (!form) return;
    if (on) form->SetCancelButton(this);
    else if (form->CancelButton() == this) form->SetCancelButton(nullptr);
}

void TButton::SetCaption(const AnsiString& text) {
    static_cast<QPushButton*>(Widget())->setText(ToQString(text));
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
    Editor(TMemo* owner, QWidget* parent) : QPlainTextEdit(parent), owner(owner) {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        frame.setSingleShot(true);
        frame.setInterval(16);
        QObject::connect(&frame, &QTimer::timeout, [this] { Sync(); });
    }
    void Changed() {
        dirty = true;
        if (!frame.isActive()) frame.start();
    }
    void Sync() {
        frame.stop();
        if (!dirty) return;
        dirty = false;
        const TStrings& lines = *owner->Lines;
        QString text;
        for (int i = 0; i < lines.Count(); ++i) text += (i > 0 ? "\n" : "") + ToQString(lines.Strings(i));
        setPlainText(text);
    }

private:
    TMemo* owner;
    QTimer frame;
    bool dirty = false;
};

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
    struct Fill : QObject {
        explicit Fill(QWidget* w) : QObject(w) {}
        bool eventFilter(QObject* object, QEvent* e) override {
            if (e->type() == QEvent::Resize) {
                auto* area = static_cast<QWidget*>(object);
                for (QWidget* shown : area->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                    shown->setGeometry(area->rect());
            }
            return false;
        }
    };
    Widget()->installEventFilter(new Fill(Widget()));
    MakeView(false);
}

TMemo::~TMemo() {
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
    delete Shown();
    view = nullptr;
    editor = nullptr;
    if (readOnly) view = new View(this, Widget());
    else editor = new Editor(this, Widget());
    QAbstractScrollArea* shown = Shown();
    shown->setGeometry(0, 0, Width(), Height());
    Widget()->setFocusProxy(shown);
    if (!fontFamily.empty()) SetFontName(fontFamily);
    SetScrollBars(scrollBars);
    SetWordWrap(wordWrap);
    shown->show();
    if (view) view->Changed(0, false);
    else editor->Changed();
    FlushView();
}

void TMemo::SetSelStart(std::size_t position) {
    selStart = std::min(position, Lines->TextLength());
    if (view) view->Changed(Lines->Count(), false);
}

void TMemo::SetReadOnly(bool readOnly) {
    if (readOnly != (view != nullptr)) MakeView(readOnly);
}

void TMemo::SetFontName(const AnsiString& family) {
    fontFamily = family;
    // Only the face: the size stays the memo's, as the window sets it.
    QFont face;
    face.setFamily(ToQString(family));
    face.setStyleHint(QFont::Monospace);
    face.setFixedPitch(true);
    Shown()->setFont(face);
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

void TMemo::FlushView() {
    if (view) view->Sync();
    else editor->Sync();
}

AnsiString TMemo::ViewText() const { return FromQString(view ? view->Text() : editor->toPlainText()); }

std::vector<AnsiString> TMemo::ShownRows() const {
    std::vector<AnsiString> rows;
    if (view)
        for (const QString& row : view->ShownRows()) rows.push_back(FromQString(row));
    return rows;
}

AnsiString TMemo::SelectedText() const {
    if (view) return FromQString(view->SelectedText());
    return FromQString(editor->textCursor().selectedText().replace(QChar::ParagraphSeparator, '\n'));
}

TPoint TMemo::CharPoint(int line, std::size_t column) const {
    if (!view) return {-1, -1};
    const QPoint point = view->CharPoint(line, column);
    if (point.x() < 0) return {-1, -1};
    const QPoint inMemo = view->viewport()->mapTo(Widget(), point);
    return {inMemo.x(), inMemo.y()};
}

// ---------------------------------------------------------------- panel, shape

namespace {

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

void CallMouseDown(const TMouseEvent& handler, TObject* sender, const QMouseEvent* event) {
    if (!handler) return;
    const Qt::MouseButton pressed = event->button();
    const TMouseButton button = pressed == Qt::RightButton ? mbRight : pressed == Qt::MiddleButton ? mbMiddle : mbLeft;
    const QPoint at = event->position().toPoint();
    Guarded([&] { handler(sender, button, ShiftOf(event->buttons(), event->modifiers()), at.x(), at.y()); });
}

void CallMouseMove(const TMouseMoveEvent& handler, TObject* sender, const QMouseEvent* event, QPoint at) {
    if (handler) Guarded([&] { handler(sender, ShiftOf(event->buttons(), event->modifiers()), at.x(), at.y()); });
}

// ---------------------------------------------------------------- menu button

// The button's menu: a click on the button opens it below the button, and the idle
// handler rests while it is open, as in every menu and dialog.
class TMenuButton::Menu : public QMenu {
public:
    explicit Menu(QWidget* parent) : QMenu(parent) {}
};

TMenuButton::TMenuButton(TWinControl* parent) : TControl(parent, new QPushButton(WidgetOf(*parent))) {
    auto* button = static_cast<QPushButton*>(Widget());
    button->setAutoDefault(false);
    menu = new Menu(button);
    QObject::connect(button, &QPushButton::clicked, [this, button] {
        TApplication::IdleHold hold;
        menu->exec(button->mapToGlobal(QPoint(0, button->height())));
    });
}

TMenuButton::~TMenuButton() = default;

void TMenuButton::SetCaption(const AnsiString& caption) {
    static_cast<QPushButton*>(Widget())->setText(ToQString(caption));
}

TMenuItem* TMenuButton::Add(const AnsiString& caption) {
    auto item = std::make_unique<TMenuItem>();
    TMenuItem* made = item.get();
    made->action = menu->addAction(ToQString(caption));
    // Its shortcut works while the menu is closed too.
    Widget()->addAction(made->action);
    QObject::connect(made->action, &QAction::triggered, [made] {
        if (made->OnClick) Guarded([made] { made->OnClick(made); });
    });
    items.push_back(std::move(item));
    shown.push_back(made);
    return made;
}

void TMenuButton::AddSeparator() { menu->addSeparator(); }

void TMenuItem::SetCaption(const AnsiString& caption) { action->setText(ToQString(caption)); }
AnsiString TMenuItem::Caption() const { return FromQString(action->text()); }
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
    Widget()->update();
}
void TShape::SetPenColor(TColor color) {
    static_cast<Surface*>(Widget())->pen = ToQColor(color);
    Widget()->update();
}

// ---------------------------------------------------------------- tool bar

std::string TImageList::Image(int index) const {
    if (index < 0 || index >= Count()) return {};
    return images[static_cast<std::size_t>(index)];
}

namespace {

// A small chart: two axes and a line that rises and falls, as the style offers none.
QIcon PlotIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QApplication::palette().color(QPalette::WindowText), 2));
    painter.drawLine(4, 3, 4, 28);
    painter.drawLine(4, 28, 29, 28);
    painter.setPen(QPen(QColor(0, 160, 0), 3));
    const QPoint wave[] = {{6, 22}, {11, 12}, {16, 18}, {21, 7}, {28, 15}};
    painter.drawPolyline(wave, 5);
    return QIcon(pixmap);
}

QIcon StyleIcon(const std::string& name) {
    static const std::pair<const char*, QStyle::StandardPixmap> icons[] = {
        {"open", QStyle::SP_DialogOpenButton},   {"program", QStyle::SP_ArrowDown},
        {"link", QStyle::SP_DriveNetIcon},       {"settings", QStyle::SP_FileDialogDetailedView},
        {"chip", QStyle::SP_DriveHDIcon},        {"terminal", QStyle::SP_ComputerIcon},
        {"help", QStyle::SP_DialogHelpButton},
    };
    for (const auto& [key, pixmap] : icons)
        if (name == key) return QApplication::style()->standardIcon(pixmap);
    if (name == "plot") return PlotIcon();
    return {};
}

}  // namespace

class TToolBar::Bar : public QWidget {
public:
    Bar(TToolBar* owner, QWidget* parent) : QWidget(parent), owner(owner) {}

protected:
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
        button->SetBounds(left, 2, buttonWidth, buttonHeight);
        if (button->Visible()) left += buttonWidth;
    }
}

namespace {

// A style's icon costs milliseconds to find (a theme lookup, images read), so a
// button takes its icon when it is first shown: a hidden one never costs the start.
class StyleIconButton : public QToolButton {
public:
    using QToolButton::QToolButton;
    void SetIconName(std::string name) {
        iconName = std::move(name);
        if (isVisible()) TakeIcon();
    }

protected:
    void showEvent(QShowEvent* event) override {
        TakeIcon();
        QToolButton::showEvent(event);
    }

private:
    void TakeIcon() {
        if (iconName.empty()) return;
        setIcon(StyleIcon(iconName));
        iconName.clear();
    }
    std::string iconName;  // the icon still to take
};

}  // namespace

TToolButton::TToolButton(TToolBar* parent)
    : TControl(parent, new StyleIconButton(WidgetOf(*parent))), bar(parent) {
    auto* tool = static_cast<QToolButton*>(Widget());
    tool->setAutoRaise(true);
    QObject::connect(tool, &QToolButton::clicked, [this] {
        if (OnClick) Guarded([this] { OnClick(this); });
    });
    bar->buttons.push_back(this);
    bar->Reflow();
}

void TToolButton::SetImageIndex(int index) {
    if (bar->Images) static_cast<StyleIconButton*>(Widget())->SetIconName(bar->Images->Image(index));
}

void TToolButton::Click() { static_cast<QToolButton*>(Widget())->click(); }

// ---------------------------------------------------------------- lists

TListBox::TListBox(TWinControl* parent)
    : TControl(parent, new QListWidget(WidgetOf(*parent))), Items(new TStrings) {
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
        if (owner->OnDropDown) Guarded([this] { owner->OnDropDown(owner); });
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
        const int index = box->currentIndex();
        const QString typed = box->currentText();
        const QSignalBlocker quiet(box);
        box->clear();
        for (int i = 0; i < Items->Count(); ++i) box->addItem(ToQString(Items->Strings(i)));
        box->setCurrentIndex(index < Items->Count() ? index : -1);
        if (box->isEditable()) box->setEditText(typed);
    };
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
    box->setCompleter(nullptr);
    QObject::connect(box->lineEdit(), &QLineEdit::textEdited, [this] {
        if (OnChange) Guarded([this] { OnChange(this); });
    });
}

int TComboBox::ItemIndex() const { return static_cast<QComboBox*>(Widget())->currentIndex(); }

void TComboBox::SetItemIndex(int index) {
    static_cast<QComboBox*>(Widget())->setCurrentIndex(index >= 0 && index < Items->Count() ? index : -1);
}

AnsiString TComboBox::Text() const {
    if (style == csDropDown) return FromQString(static_cast<QComboBox*>(Widget())->currentText());
    return Items->Strings(ItemIndex());
}

void TComboBox::SetText(const AnsiString& text) {
    auto* box = static_cast<QComboBox*>(Widget());
    const QString shown = ToQString(text);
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
    static_cast<QTabWidget*>(WidgetOf(*parent))->addTab(Widget(), ToQString(caption));
}

TTabControl::TTabControl(TWinControl* parent)
    : TControl(parent, new QTabBar(WidgetOf(*parent))), Tabs(new TStrings) {
    auto* bar = static_cast<QTabBar*>(Widget());
    bar->setDrawBase(true);
    bar->setExpanding(false);
    Tabs->OnChange = [this, bar](int, bool) {
        const int index = bar->currentIndex();
        const QSignalBlocker quiet(bar);
        while (bar->count() > 0) bar->removeTab(0);
        for (int i = 0; i < Tabs->Count(); ++i) bar->addTab(ToQString(Tabs->Strings(i)));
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
    const QSignalBlocker quiet(bar);
    bar->setCurrentIndex(index);
}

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
    if (OpenDialogHook) return OpenDialogHook(*this);
    TApplication::IdleHold hold;
    QFileDialog dialog(QApplication::activeWindow(), ToQString(Title), ToQString(FileName), QtFilter(Filter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The dialog adds the extension to a name typed without one before it looks
    // for the file, so that "firmware" chooses firmware.hex.
    dialog.setDefaultSuffix(ToQString(DefaultExt));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    // Qt's dialogs give forward slashes on every system; the name is shown as the
    // system writes it.
    FileName = FromQString(QDir::toNativeSeparators(dialog.selectedFiles().first()));
    return true;
}
