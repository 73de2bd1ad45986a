// The standard controls over Qt Widgets.
#include "platform/Controls.h"

#include "platform/Forms_qt.h"
#include "platform/Text_qt.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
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
    QObject::connect(static_cast<QPushButton*>(Widget()), &QPushButton::clicked, [this] {
        if (OnClick) Guarded([this] { OnClick(this); });
    });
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

        if (owner->selStart + 2 >= lines.TextLength()) {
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
};

TMemo::TMemo(TWinControl* parent) : TControl(parent, new QWidget(WidgetOf(*parent))), Lines(new TStrings) {
    view = new View(this, Widget());
    view->setGeometry(0, 0, Width(), Height());
    Lines->OnChange = [this](int first, bool appended) { view->Changed(first, appended); };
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
    delete Lines;
}

void TMemo::SetSelStart(std::size_t position) {
    selStart = std::min(position, Lines->TextLength());
    view->Changed(Lines->Count(), false);
}

void TMemo::SetReadOnly(bool readOnly) { view->setReadOnly(readOnly); }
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

TComboBox::TComboBox(TWinControl* parent)
    : TControl(parent, new QComboBox(WidgetOf(*parent))), Items(new TStrings) {
    Items->OnChange = [this](int, bool) {
        auto* box = static_cast<QComboBox*>(Widget());
        const int index = box->currentIndex();
        box->clear();
        for (int i = 0; i < Items->Count(); ++i) box->addItem(ToQString(Items->Strings(i)));
        box->setCurrentIndex(index < Items->Count() ? index : -1);
    };
}

TComboBox::~TComboBox() {
    Items->OnChange = nullptr;
    delete Items;
}

int TComboBox::ItemIndex() const { return static_cast<QComboBox*>(Widget())->currentIndex(); }

void TComboBox::SetItemIndex(int index) {
    static_cast<QComboBox*>(Widget())->setCurrentIndex(index >= 0 && index < Items->Count() ? index : -1);
}

AnsiString TComboBox::Text() const { return Items->Strings(ItemIndex()); }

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
