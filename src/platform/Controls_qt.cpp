// The standard controls over Qt Widgets.
#include "platform/Controls.h"

#include "platform/Forms_qt.h"
#include "platform/Text_qt.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

std::function<bool(TOpenDialog&)> OpenDialogHook;

// ---------------------------------------------------------------- label, button

TLabel::TLabel(TWinControl* parent) : TControl(parent, new QLabel(WidgetOf(*parent))) {}

void TLabel::SetCaption(const AnsiString& text) {
    caption = text;
    static_cast<QLabel*>(Widget())->setText(ToQString(text));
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

// ---------------------------------------------------------------- memo

// The memo's view. It mirrors the line list: every change marks the first line
// that differs, and a frame timer rewrites the view from there on; a line that
// only grew gets just its new end. A long line is shown as blocks of at most
// Chunk characters, so that a target that never ends its line costs the text
// layout no more per frame than a short one.
class TMemo::View : public QPlainTextEdit {
public:
    View(TMemo* owner, QWidget* parent) : QPlainTextEdit(parent), owner(owner) {
        setUndoRedoEnabled(false);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // Only the face: the size comes from the memo, as the window sets it.
        QFont fixed;
        fixed.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        fixed.setStyleHint(QFont::Monospace);
        setFont(fixed);
        frame.setSingleShot(true);
        frame.setInterval(16);
        QObject::connect(&frame, &QTimer::timeout, [this] { Sync(); });
    }

    // The oldest lines have left the list: the indexes of the dirty mark follow the
    // list at once, the blocks of the lines shown go at the next frame.
    void DroppedFront(int count) {
        droppedFront += count;
        if (dirtyFrom == Clean) return;
        if (dirtyFrom < count) {
            dirtyFrom = 0;
            appendedOnly = false;
        } else {
            dirtyFrom -= count;
        }
    }

    void Changed(int first, bool appended) {
        if (first < dirtyFrom) {
            dirtyFrom = first;
            appendedOnly = appended;
        } else if (first == dirtyFrom) {
            appendedOnly = appendedOnly && appended;
        }
        if (!frame.isActive()) frame.start();
    }

    void Sync() {
        frame.stop();
        RemoveDropped();
        if (dirtyFrom == Clean) return;
        const TStrings& lines = *owner->Lines;
        const int first = std::min(dirtyFrom, lines.Count());
        const bool shown = first < static_cast<int>(firstBlock.size());
        // Whole blocks of line `first` that stay as they are.
        const std::size_t keptChunks =
            appendedOnly && shown ? shownLength[static_cast<std::size_t>(first)] / Chunk : 0;
        dirtyFrom = Clean;
        appendedOnly = false;

        const int fromBlock = (shown ? firstBlock[static_cast<std::size_t>(first)] : BlocksShown()) +
                              static_cast<int>(keptChunks);
        firstBlock.resize(static_cast<std::size_t>(first));
        shownLength.resize(static_cast<std::size_t>(first));

        QString tail;
        int block = fromBlock;
        auto breakLine = [&] {
            if (block > 0) tail += QChar('\n');
            ++block;
        };
        for (int i = first; i < lines.Count(); ++i) {
            const AnsiString& line = lines.Strings(i);
            const std::size_t from = i == first ? keptChunks * Chunk : 0;
            firstBlock.push_back(i == first ? fromBlock - static_cast<int>(keptChunks) : block);
            shownLength.push_back(line.size());
            if (from > 0 && from == line.size()) continue;  // its kept blocks hold it all
            std::size_t at = from;
            do {
                breakLine();
                tail += ToQString(line.substr(at, Chunk));
                at += Chunk;
            } while (at < line.size());
        }

        QTextCursor cursor(document());
        if (fromBlock == 0) {
            cursor.movePosition(QTextCursor::Start);
        } else {
            cursor = QTextCursor(document()->findBlockByNumber(fromBlock - 1));
            cursor.movePosition(QTextCursor::EndOfBlock);
        }
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.insertText(tail);

        // A text put in whole with the caret at its start is shown from its start.
        if (fromBlock == 0 && owner->selStart == 0) {
            QTextCursor start(document());
            setTextCursor(start);
            verticalScrollBar()->setValue(0);
        } else if (owner->selStart + 2 >= lines.TextLength()) {
            QTextCursor end(document());
            end.movePosition(QTextCursor::End);
            setTextCursor(end);
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        }
    }

    // The lines as the view holds them, each put back together from its blocks. A
    // break that no piece boundary explains (after a block that is not a whole
    // piece, or before an empty one) shows as a line break.
    QString Text() const {
        QString text;
        QTextBlock block = document()->begin();
        for (std::size_t i = 0; i < firstBlock.size(); ++i) {
            if (i > 0) text += QChar('\n');
            const int end = i + 1 < firstBlock.size() ? firstBlock[i + 1] : document()->blockCount();
            for (int b = firstBlock[i]; b < end && block.isValid(); ++b, block = block.next()) {
                if (b > firstBlock[i] &&
                    (block.text().isEmpty() || block.previous().text().size() != static_cast<qsizetype>(Chunk)))
                    text += QChar('\n');
                text += block.text();
            }
        }
        return text;
    }

    static constexpr int Clean = 1 << 30;
    static constexpr std::size_t Chunk = 1024;
    TMemo* owner;
    QTimer frame;
    int dirtyFrom = Clean;
    bool appendedOnly = false;
    std::vector<int> firstBlock;           // the view block where each shown line starts
    std::vector<std::size_t> shownLength;  // the length of each line as shown

private:
    int BlocksShown() const { return firstBlock.empty() ? 0 : document()->blockCount(); }

    // Takes the blocks of the lines that left the list off the top of the view.
    void RemoveDropped() {
        if (droppedFront == 0) return;
        const auto gone = static_cast<std::size_t>(droppedFront);
        droppedFront = 0;
        if (gone >= firstBlock.size()) {
            // Nothing shown stays: the view starts again from the list's first line.
            clear();
            firstBlock.clear();
            shownLength.clear();
            if (dirtyFrom == Clean && owner->Lines->Count() > 0) dirtyFrom = 0;
            appendedOnly = false;
            return;
        }
        const int blocks = firstBlock[gone];
        QTextCursor cursor(document());
        cursor.setPosition(document()->findBlockByNumber(blocks).position(), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        firstBlock.erase(firstBlock.begin(), firstBlock.begin() + static_cast<std::ptrdiff_t>(gone));
        shownLength.erase(shownLength.begin(), shownLength.begin() + static_cast<std::ptrdiff_t>(gone));
        for (int& b : firstBlock) b -= blocks;
    }

    int droppedFront = 0;  // lines gone from the list's front since the last frame
};

TMemo::TMemo(TWinControl* parent) : TControl(parent, new QWidget(WidgetOf(*parent))), Lines(new TStrings) {
    view = new View(this, Widget());
    view->setGeometry(0, 0, Width(), Height());
    Lines->OnChange = [this](int first, bool appended) { view->Changed(first, appended); };
    Lines->OnDropFront = [this](int count, std::size_t length) {
        // The caret stays on the same character of the text.
        selStart = selStart > length ? selStart - length : 0;
        view->DroppedFront(count);
    };
    struct Fill : QObject {
        View* v;
        explicit Fill(QWidget* w, View* v) : QObject(w), v(v) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Resize) v->setGeometry(v->parentWidget()->rect());
            return false;
        }
    };
    Widget()->installEventFilter(new Fill(Widget(), view));
}

TMemo::~TMemo() {
    Lines->OnChange = nullptr;
    Lines->OnDropFront = nullptr;
    delete Lines;
}

void TMemo::SetSelStart(std::size_t position) {
    selStart = std::min(position, Lines->TextLength());
    view->Changed(Lines->Count(), false);
}

void TMemo::SetReadOnly(bool readOnly) { view->setReadOnly(readOnly); }

void TMemo::SetFontName(const AnsiString& family) {
    // Only the face: the size stays the memo's, as the window sets it.
    QFont face;
    face.setFamily(ToQString(family));
    face.setStyleHint(QFont::Monospace);
    face.setFixedPitch(true);
    view->setFont(face);
}

AnsiString TMemo::FontName() const { return FromQString(QFontInfo(view->font()).family()); }
bool TMemo::FixedPitch() const { return QFontInfo(view->font()).fixedPitch(); }

void TMemo::SetScrollBars(TScrollStyle bars) {
    view->setVerticalScrollBarPolicy(bars == ssVertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TMemo::SetWordWrap(bool wrap) {
    view->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}
void TMemo::Repaint() { view->Changed(View::Clean, false); }
void TMemo::FlushView() { view->Sync(); }

AnsiString TMemo::ViewText() const { return FromQString(view->Text()); }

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

TShiftState ShiftOf(const QMouseEvent* event) {
    TShiftState shift = 0;
    if (event->buttons() & Qt::LeftButton) shift |= ssLeft;
    if (event->buttons() & Qt::RightButton) shift |= ssRight;
    if (event->buttons() & Qt::MiddleButton) shift |= ssMiddle;
    if (event->modifiers() & Qt::ShiftModifier) shift |= ssShift;
    if (event->modifiers() & Qt::ControlModifier) shift |= ssCtrl;
    if (event->modifiers() & Qt::AltModifier) shift |= ssAlt;
    return shift;
}

}  // namespace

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
    void mousePressEvent(QMouseEvent* event) override {
        if (!owner->OnMouseDown) return;
        const TMouseButton button = event->button() == Qt::RightButton    ? mbRight
                                    : event->button() == Qt::MiddleButton ? mbMiddle
                                                                          : mbLeft;
        const QPoint at = event->position().toPoint();
        Guarded([&] { owner->OnMouseDown(owner, button, ShiftOf(event), at.x(), at.y()); });
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!owner->OnMouseMove) return;
        // Coordinates of the square where it stands now: the event's are relative
        // to where it stood when the event was made.
        const QPoint at = mapFromGlobal(event->globalPosition().toPoint());
        Guarded([&] { owner->OnMouseMove(owner, ShiftOf(event), at.x(), at.y()); });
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

QIcon StyleIcon(const std::string& name) {
    static const std::pair<const char*, QStyle::StandardPixmap> icons[] = {
        {"open", QStyle::SP_DialogOpenButton},   {"program", QStyle::SP_ArrowDown},
        {"link", QStyle::SP_DriveNetIcon},       {"settings", QStyle::SP_FileDialogDetailedView},
        {"chip", QStyle::SP_DriveHDIcon},        {"terminal", QStyle::SP_ComputerIcon},
        {"help", QStyle::SP_DialogHelpButton},
    };
    for (const auto& [key, pixmap] : icons)
        if (name == key) return QApplication::style()->standardIcon(pixmap);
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

TToolButton::TToolButton(TToolBar* parent)
    : TControl(parent, new QToolButton(WidgetOf(*parent))), bar(parent) {
    auto* tool = static_cast<QToolButton*>(Widget());
    tool->setAutoRaise(true);
    QObject::connect(tool, &QToolButton::clicked, [this] {
        if (OnClick) Guarded([this] { OnClick(this); });
    });
    bar->buttons.push_back(this);
    bar->Reflow();
}

void TToolButton::SetImageIndex(int index) {
    if (bar->Images) static_cast<QToolButton*>(Widget())->setIcon(StyleIcon(bar->Images->Image(index)));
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

TCheckBox::TCheckBox(TWinControl* parent) : TControl(parent, new QCheckBox(WidgetOf(*parent))) {}
void TCheckBox::SetCaption(const AnsiString& caption) {
    static_cast<QCheckBox*>(Widget())->setText(ToQString(caption));
}
bool TCheckBox::Checked() const { return static_cast<QCheckBox*>(Widget())->isChecked(); }
void TCheckBox::SetChecked(bool checked) { static_cast<QCheckBox*>(Widget())->setChecked(checked); }

// ---------------------------------------------------------------- pages

TPageControl::TPageControl(TWinControl* parent) : TWinControl(parent, new QTabWidget(WidgetOf(*parent))) {}

int TPageControl::ActivePageIndex() const { return static_cast<QTabWidget*>(Widget())->currentIndex(); }
void TPageControl::SetActivePageIndex(int index) { static_cast<QTabWidget*>(Widget())->setCurrentIndex(index); }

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
    QString chosen = QFileDialog::getOpenFileName(QApplication::activeWindow(), ToQString(Title),
                                                  ToQString(FileName), QtFilter(Filter));
    if (chosen.isEmpty()) return false;
    if (!DefaultExt.empty() && QFileInfo(chosen).suffix().isEmpty()) chosen += "." + ToQString(DefaultExt);
    FileName = FromQString(chosen);
    return true;
}
