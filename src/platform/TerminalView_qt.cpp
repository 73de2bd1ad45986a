// The standard controls over Qt Widgets.
#include "platform/Controls.h"

#include "platform/Forms_qt.h"
#include "platform/Text_qt.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cctype>
#include <cmath>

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

namespace {

// A place in the text of a read-only memo: a line by its number since the list
// began, so that it keeps its meaning when the oldest lines go, and a character
// of that line.
struct TextPos {
    long long line = 0;
    std::size_t column = 0;
};

bool operator<(const TextPos& a, const TextPos& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
}
bool operator==(const TextPos& a, const TextPos& b) { return a.line == b.line && a.column == b.column; }

}  // namespace

// The view of a read-only memo. It holds no copy of the text: a paint lays out
// only the lines in sight, straight from the list. A long line is laid out in
// pieces of at most Chunk characters, each starting a row of its own, so that a
// target that never ends its line costs a frame no more than a short one. The
// scroll bar counts lines; wheel, keys and a drag scroll by rows, within a line
// too. While the view shows the end it stays there as the text grows, and a
// caret put at the end brings it back there.
class TMemo::View : public QAbstractScrollArea {
public:
    View(TMemo* owner, QWidget* parent) : QAbstractScrollArea(parent), owner(owner) {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setFocusPolicy(Qt::StrongFocus);
        viewport()->setCursor(Qt::IBeamCursor);
        // Only the face: the size comes from the memo, as the window sets it.
        QFont fixed;
        fixed.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        fixed.setStyleHint(QFont::Monospace);
        setFont(fixed);
        frame.setSingleShot(true);
        frame.setInterval(16);
        QObject::connect(&frame, &QTimer::timeout, [this] { Sync(); });
        dragScroll.setInterval(50);
        QObject::connect(&dragScroll, &QTimer::timeout, [this] { DragScroll(); });
        QObject::connect(verticalScrollBar(), &QScrollBar::valueChanged, [this](int value) {
            if (settingBar) return;
            top = Place{value, 0, 0};
            atEnd = value >= verticalScrollBar()->maximum();
            viewport()->update();
        });
    }

    // The oldest lines have left the list: what is in sight stays in sight.
    void DroppedFront(int count) {
        droppedFront += count;
        top.line -= count;
        if (top.line < 0) top = Place{};
        if (dirtyFrom != Clean) dirtyFrom = std::max(0, dirtyFrom - count);
        if (!frame.isActive()) frame.start();
    }

    void Changed(int first, bool appended) {
        if (first != Clean) {
            dirtyFrom = std::min(dirtyFrom, first);
            // A line that is rewritten takes the selection over it away.
            if (!appended && HasSelection() && first <= Relative(std::max(anchor, cursor).line))
                anchor = cursor = TextPos{};
        }
        if (!frame.isActive()) frame.start();
    }

    void Sync() {
        frame.stop();
        const TStrings& lines = *owner->Lines;
        if (dirtyFrom != Clean) {
            // A text put in whole with the caret at its start is shown from its start.
            if (dirtyFrom == 0 && owner->selStart == 0) {
                top = Place{};
                atEnd = false;
            } else if (owner->selStart + 2 >= lines.TextLength()) {
                atEnd = true;
            }
            dirtyFrom = Clean;
        }
        KeepTopInText();
        UpdateBar();
        viewport()->update();
    }

    void SetWrap(bool on) {
        wrap = on;
        Sync();
    }

    // The text as the view draws it: each line put together from its pieces.
    QString Text() const {
        QString text;
        const TStrings& lines = *owner->Lines;
        for (int i = 0; i < lines.Count(); ++i) {
            if (i > 0) text += QChar('\n');
            for (int piece = 0; piece < Pieces(i); ++piece) text += PieceText(i, piece);
        }
        return text;
    }

    QStringList ShownRows() const {
        QStringList rows;
        ForEachShownPiece([&](int, int, const QTextLayout& layout, int firstRow, qreal) {
            for (int r = firstRow; r < layout.lineCount(); ++r) {
                const QTextLine row = layout.lineAt(r);
                rows << layout.text().mid(row.textStart(), row.textLength());
            }
            return true;
        });
        // The last piece's rows below the bottom edge are not in sight.
        return rows.mid(0, std::min<qsizetype>(rows.size(), RowsInSight()));
    }

    QString SelectedText() const {
        if (!HasSelection()) return {};
        const TStrings& lines = *owner->Lines;
        const TextPos from = Clamped(std::min(anchor, cursor)), to = Clamped(std::max(anchor, cursor));
        std::string text;
        for (long long line = from.line; line <= to.line; ++line) {
            const AnsiString& whole = lines.Strings(Relative(line));
            const std::size_t start = line == from.line ? from.column : 0;
            const std::size_t end = line == to.line ? to.column : whole.size();
            if (line > from.line) text += '\n';
            if (end > start) text.append(whole, start, end - start);
        }
        return ToQString(text);
    }

    QPoint CharPoint(int line, std::size_t column) const {
        QPoint point(-1, -1);
        const int piece = static_cast<int>(column / Chunk);
        ForEachShownPiece([&](int l, int p, const QTextLayout& layout, int, qreal y) {
            if (l != line || p != piece) return true;
            const int at = static_cast<int>(column % Chunk);
            const QTextLine row = layout.lineForTextPosition(at);
            if (!row.isValid()) return false;
            const qreal x = row.cursorToX(at), next = row.cursorToX(at + 1);
            point = QPoint(Margin + static_cast<int>((x + next) / 2), static_cast<int>(y + row.y() + RowHeight() / 2));
            if (point.y() >= viewport()->height()) point = QPoint(-1, -1);
            return false;
        });
        return point;
    }

    void SelectAll() {
        const TStrings& lines = *owner->Lines;
        anchor = TextPos{droppedFront, 0};
        cursor = TextPos{droppedFront + std::max(0, lines.Count() - 1), lines.Strings(lines.Count() - 1).size()};
        viewport()->update();
    }

    void Copy() const {
        if (!HasSelection()) return;
        QGuiApplication::clipboard()->setText(SelectedText());
    }

    static constexpr int Clean = 1 << 30;
    static constexpr std::size_t Chunk = 1024;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(viewport());
        painter.setPen(palette().color(QPalette::Text));
        const TextPos from = std::min(anchor, cursor), to = std::max(anchor, cursor);
        ForEachShownPiece([&](int line, int piece, const QTextLayout& layout, int, qreal y) {
            QList<QTextLayout::FormatRange> selected;
            const long long absolute = droppedFront + line;
            if (HasSelection() && from.line <= absolute && absolute <= to.line) {
                const std::size_t pieceStart = static_cast<std::size_t>(piece) * Chunk;
                const std::size_t start = absolute == from.line ? from.column : 0;
                const std::size_t end = absolute == to.line ? to.column : Clean;
                const std::size_t first = std::max(start, pieceStart);
                const std::size_t last = std::min(end, pieceStart + static_cast<std::size_t>(layout.text().size()));
                if (last > first) {
                    QTextLayout::FormatRange range;
                    range.start = static_cast<int>(first - pieceStart);
                    range.length = static_cast<int>(last - first);
                    range.format.setBackground(palette().brush(QPalette::Highlight));
                    range.format.setForeground(palette().brush(QPalette::HighlightedText));
                    selected << range;
                }
            }
            layout.draw(&painter, QPointF(Margin, y), selected);
            if (HasSelection() && from.line <= absolute && absolute <= to.line)
                DrawChosenBreaks(painter, layout, y, absolute, static_cast<std::size_t>(piece) * Chunk, from, to);
            return true;
        });
    }

    // As Qt's text views show them: a wrapped row whose end is chosen is filled to
    // the edge, and a chosen break after a line or a piece shows as a narrow mark.
    void DrawChosenBreaks(QPainter& painter, const QTextLayout& layout, qreal y, long long absolute,
                          std::size_t pieceStart, const TextPos& from, const TextPos& to) const {
        const qreal mark = QFontMetricsF(font()).horizontalAdvance(QChar(' ')) / 2;
        for (int r = 0; r < layout.lineCount(); ++r) {
            const QTextLine row = layout.lineAt(r);
            const std::size_t end = pieceStart + static_cast<std::size_t>(row.textStart() + row.textLength());
            const bool chosenFromBefore = absolute > from.line || from.column <= end;
            const bool goesOn = absolute < to.line || to.column > end;
            if (!chosenFromBefore || !goesOn) continue;
            const qreal left = Margin + row.naturalTextWidth();
            const qreal right = r + 1 < layout.lineCount() ? viewport()->width() : left + mark;
            painter.fillRect(QRectF(left, y + row.y(), right - left, RowHeight()),
                             palette().brush(QPalette::Highlight));
        }
    }

    void resizeEvent(QResizeEvent* event) override {
        QAbstractScrollArea::resizeEvent(event);
        KeepTopInText();
        UpdateBar();
    }

    void wheelEvent(QWheelEvent* event) override {
        wheelTurn += event->angleDelta().y();
        const int notches = wheelTurn / 120;
        wheelTurn -= notches * 120;
        if (notches != 0) ScrollRows(-notches * QApplication::wheelScrollLines());
        event->accept();
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (event->matches(QKeySequence::Copy)) Copy();
        else if (event->matches(QKeySequence::SelectAll)) SelectAll();
        else if (event->key() == Qt::Key_Up) ScrollRows(-1);
        else if (event->key() == Qt::Key_Down) ScrollRows(1);
        else if (event->key() == Qt::Key_PageUp) ScrollRows(-std::max(1, RowsInSight() - 1));
        else if (event->key() == Qt::Key_PageDown) ScrollRows(std::max(1, RowsInSight() - 1));
        else if (event->key() == Qt::Key_Home) ScrollTo(Place{}, false);
        else if (event->key() == Qt::Key_End) ScrollTo(Place{}, true);
        else return QAbstractScrollArea::keyPressEvent(event);
        event->accept();
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        const QPoint point = event->position().toPoint();
        const TextPos at = PositionAt(point);
        cursor = at;
        if (!(event->modifiers() & Qt::ShiftModifier)) anchor = at;
        // A third click soon after a double click, in the same place, takes the line.
        if (doubleClicked.isValid() && doubleClicked.elapsed() < QApplication::doubleClickInterval() &&
            (point - doubleClickedAt).manhattanLength() <= QApplication::startDragDistance()) {
            const TextPos line = Clamped(at);
            anchor = TextPos{line.line, 0};
            cursor = TextPos{line.line, owner->Lines->Strings(Relative(line.line)).size()};
        }
        doubleClicked.invalidate();
        pressAt = point;
        dragged = false;
        selecting = true;
        viewport()->update();
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        if (!selecting) return;
        dragAt = event->position().toPoint();
        // A hand that shakes on a click chooses nothing, nor undoes a word or line chosen.
        if (!dragged && (dragAt - pressAt).manhattanLength() < QApplication::startDragDistance()) return;
        dragged = true;
        const bool outside = dragAt.y() < 0 || dragAt.y() >= viewport()->height();
        if (outside && !dragScroll.isActive()) dragScroll.start();
        if (!outside) dragScroll.stop();
        cursor = PositionAt(dragAt);
        viewport()->update();
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !selecting) return;
        selecting = false;
        dragScroll.stop();
        // The system's selection clipboard, where it has one, takes what the mouse chose.
        if (HasSelection() && QGuiApplication::clipboard()->supportsSelection())
            QGuiApplication::clipboard()->setText(SelectedText(), QClipboard::Selection);
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        // A word: a run of characters that are neither space nor punctuation.
        const TextPos at = Clamped(PositionAt(event->position().toPoint()));
        const AnsiString& line = owner->Lines->Strings(Relative(at.line));
        const auto inWord = [&](std::size_t i) {
            const unsigned char c = static_cast<unsigned char>(line[i]);
            return c == '_' || std::isalnum(c) || c >= 0xC0;
        };
        std::size_t start = at.column, end = at.column;
        while (start > 0 && inWord(start - 1)) --start;
        while (end < line.size() && inWord(end)) ++end;
        anchor = TextPos{at.line, start};
        cursor = TextPos{at.line, end};
        doubleClicked.start();
        doubleClickedAt = pressAt = event->position().toPoint();
        dragged = false;
        selecting = true;
        viewport()->update();
    }

    void contextMenuEvent(QContextMenuEvent* event) override {
        const auto keys = [](QKeySequence::StandardKey key) {
            return '\t' + QKeySequence(key).toString(QKeySequence::NativeText);
        };
        QMenu menu(this);
        QAction* copy = menu.addAction(QObject::tr("&Copy") + keys(QKeySequence::Copy));
        copy->setEnabled(HasSelection());
        QObject::connect(copy, &QAction::triggered, [this] { Copy(); });
        menu.addSeparator();
        QAction* all = menu.addAction(QObject::tr("Select All") + keys(QKeySequence::SelectAll));
        all->setEnabled(owner->Lines->TextLength() > 0);
        QObject::connect(all, &QAction::triggered, [this] { SelectAll(); });
        TApplication::IdleHold hold;
        menu.exec(event->globalPos());
    }

private:
    // The first row in sight: row `row` of piece `piece` of line `line`.
    struct Place {
        int line = 0;
        int piece = 0;
        int row = 0;
    };
    static constexpr int Margin = 4;  // around the text, inside the frame

    // The height of a laid-out line of text, as Qt's text views give their rows.
    int RowHeight() const { return std::max(1, static_cast<int>(std::ceil(QFontMetricsF(font()).height()))); }
    int RowsInSight() const { return std::max(1, (viewport()->height() - Margin + RowHeight() - 1) / RowHeight()); }
    int FullRowsInSight() const { return std::max(1, (viewport()->height() - 2 * Margin) / RowHeight()); }
    int Relative(long long line) const { return static_cast<int>(line - droppedFront); }

    int Pieces(int line) const {
        const std::size_t length = owner->Lines->Strings(line).size();
        return length == 0 ? 1 : static_cast<int>((length + Chunk - 1) / Chunk);
    }
    QString PieceText(int line, int piece) const {
        const AnsiString& whole = owner->Lines->Strings(line);
        const std::size_t from = static_cast<std::size_t>(piece) * Chunk;
        return from < whole.size() ? ToQString(whole.substr(from, Chunk)) : QString();
    }

    void LayOut(QTextLayout& layout, int line, int piece) const {
        layout.setText(PieceText(line, piece));
        layout.setFont(font());
        QTextOption option;
        option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        option.setTabStopDistance(80);
        layout.setTextOption(option);
        const qreal width = wrap ? std::max(1, viewport()->width() - 2 * Margin) : 1e7;
        layout.beginLayout();
        for (int n = 0;; ++n) {
            QTextLine row = layout.createLine();
            if (!row.isValid()) break;
            row.setLineWidth(width);
            row.setPosition(QPointF(0, n * RowHeight()));
        }
        layout.endLayout();
    }
    int RowsOf(int line, int piece) const {
        if (!wrap) return 1;
        QTextLayout layout;
        LayOut(layout, line, piece);
        return std::max(1, layout.lineCount());
    }

    // The first row in sight when the view shows the end: the last full rows.
    Place EndTop() const {
        const TStrings& lines = *owner->Lines;
        if (lines.Count() == 0) return {};
        Place at{lines.Count() - 1, Pieces(lines.Count() - 1) - 1, 0};
        at.row = RowsOf(at.line, at.piece) - 1;
        return Step(at, -(FullRowsInSight() - 1));
    }
    Place Top() const { return atEnd ? EndTop() : top; }

    // The place `rows` rows below (above, when negative), within the text.
    Place Step(Place at, int rows) const {
        const TStrings& lines = *owner->Lines;
        while (rows > 0) {
            const int count = RowsOf(at.line, at.piece);
            if (at.row + rows < count) {
                at.row += rows;
                break;
            }
            rows -= count - at.row;
            if (at.piece + 1 < Pieces(at.line)) at = Place{at.line, at.piece + 1, 0};
            else if (at.line + 1 < lines.Count()) at = Place{at.line + 1, 0, 0};
            else {
                at.row = count - 1;
                break;
            }
        }
        while (rows < 0) {
            if (at.row + rows >= 0) {
                at.row += rows;
                break;
            }
            rows += at.row + 1;
            if (at.piece > 0) at.piece -= 1;
            else if (at.line > 0) at = Place{at.line - 1, Pieces(at.line - 1) - 1, 0};
            else {
                at.row = 0;
                break;
            }
            at.row = RowsOf(at.line, at.piece) - 1;
        }
        return at;
    }

    bool Before(const Place& a, const Place& b) const {
        if (a.line != b.line) return a.line < b.line;
        if (a.piece != b.piece) return a.piece < b.piece;
        return a.row < b.row;
    }

    void ScrollRows(int rows) {
        const Place next = Step(Top(), rows);
        ScrollTo(next, !Before(next, EndTop()));
    }
    void ScrollTo(Place first, bool end) {
        atEnd = end;
        top = end ? EndTop() : first;
        UpdateBar();
        viewport()->update();
    }

    // After lines changed or went, or the width did: the first row in sight is
    // one the text has, and no row lies below the end's place.
    void KeepTopInText() {
        const TStrings& lines = *owner->Lines;
        if (top.line >= lines.Count()) top = Place{std::max(0, lines.Count() - 1), 0, 0};
        top.piece = std::min(top.piece, Pieces(top.line) - 1);
        top.row = std::min(top.row, RowsOf(top.line, top.piece) - 1);
        if (Before(EndTop(), top)) atEnd = true;
    }

    void UpdateBar() {
        settingBar = true;
        const Place end = EndTop();
        QScrollBar* bar = verticalScrollBar();
        bar->setRange(0, end.line);
        bar->setPageStep(FullRowsInSight());
        bar->setValue(Top().line);
        settingBar = false;
    }

    // Calls visit(line, piece, layout, first row in sight, y of the piece's top)
    // for each piece in sight, top to bottom, until it returns false.
    template <class Visit> void ForEachShownPiece(Visit visit) const {
        const TStrings& lines = *owner->Lines;
        const Place first = Top();
        qreal y = Margin - first.row * RowHeight();
        Place at{first.line, first.piece, 0};
        while (at.line < lines.Count() && y < viewport()->height()) {
            QTextLayout layout;
            LayOut(layout, at.line, at.piece);
            if (!visit(at.line, at.piece, layout, at.line == first.line && at.piece == first.piece ? first.row : 0, y))
                return;
            y += std::max(1, layout.lineCount()) * RowHeight();
            if (at.piece + 1 < Pieces(at.line)) ++at.piece;
            else at = Place{at.line + 1, 0, 0};
        }
    }

    // The character nearest to a point of the viewport; above the text its start,
    // below it its end.
    TextPos PositionAt(QPoint point) const {
        const TStrings& lines = *owner->Lines;
        if (lines.Count() == 0) return TextPos{droppedFront, 0};
        TextPos found{droppedFront + lines.Count() - 1, lines.Strings(lines.Count() - 1).size()};
        ForEachShownPiece([&](int line, int piece, const QTextLayout& layout, int firstRow, qreal y) {
            const int rows = std::max(1, layout.lineCount());
            if (point.y() >= y + rows * RowHeight()) return true;
            int row = static_cast<int>(std::floor((point.y() - y) / RowHeight()));
            row = std::max(row, firstRow);
            row = std::clamp(row, 0, rows - 1);
            int column = 0;
            if (layout.lineCount() > 0) {
                const QTextLine shown = layout.lineAt(row);
                column = shown.xToCursor(point.x() - Margin);
                // A wrapped row ends before the space it broke at.
                if (row + 1 < layout.lineCount() && column >= shown.textStart() + shown.textLength())
                    column = shown.textStart() + shown.textLength() - 1;
            }
            found = TextPos{droppedFront + line,
                            static_cast<std::size_t>(piece) * Chunk + static_cast<std::size_t>(column)};
            return false;
        });
        return found;
    }

    TextPos Clamped(TextPos at) const {
        const TStrings& lines = *owner->Lines;
        if (at.line < droppedFront) return TextPos{droppedFront, 0};
        if (Relative(at.line) >= lines.Count())
            return TextPos{droppedFront + std::max(0, lines.Count() - 1), lines.Strings(lines.Count() - 1).size()};
        at.column = std::min(at.column, lines.Strings(Relative(at.line)).size());
        return at;
    }
    bool HasSelection() const { return !(anchor == cursor); }

    void DragScroll() {
        if (!selecting) {
            dragScroll.stop();
            return;
        }
        ScrollRows(dragAt.y() < 0 ? -1 : 1);
        cursor = PositionAt(QPoint(dragAt.x(), std::clamp(dragAt.y(), 0, viewport()->height() - 1)));
    }

    TMemo* owner;
    QTimer frame;
    QTimer dragScroll;
    int dirtyFrom = Clean;
    bool wrap = true;
    bool atEnd = false;
    bool settingBar = false;
    bool selecting = false;
    Place top;
    long long droppedFront = 0;  // lines gone from the list's front since it began
    TextPos anchor, cursor;      // the selection: where the mouse went down and where it is
    QPoint pressAt, dragAt;
    bool dragged = false;
    QElapsedTimer doubleClicked;
    QPoint doubleClickedAt;
    int wheelTurn = 0;
};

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
    Lines->OnDropFront = [this](int count, std::size_t length) {
        // The caret stays on the same character of the text.
        selStart = selStart > length ? selStart - length : 0;
        if (view) view->DroppedFront(count);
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
