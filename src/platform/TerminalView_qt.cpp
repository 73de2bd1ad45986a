// The view of a read-only memo. It holds no copy of the text: a paint lays out
// only the lines in sight, straight from the list. A long line is laid out in
// pieces of at most Chunk characters, each starting a row of its own, so that a
// target that never ends its line costs a frame no more than a short one. The
// scroll bar counts lines; wheel, keys and a drag scroll by rows, within a line
// too. While the view shows the end it stays there as the text grows; scrolled
// away from it, it holds its place however the text grows or the caret moves,
// until it shows the end again. A change to the list only starts
// a frame timer (16 ms): the view catches up with the list once a frame, however
// many lines came meanwhile.
#include "platform/TerminalView_qt.h"

#include "platform/Forms_qt.h"
#include "platform/Text_qt.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

TMemo::View::View(TMemo* owner, QWidget* parent) : QAbstractScrollArea(parent), owner(owner) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    // Only the face: the size comes from the memo, as the window sets it.
    setFont(FixedPitchFace({}));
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

// The oldest text has left the list: what is in sight stays in sight, and the
// selection stays on the characters it chose. A cut within the first line moves
// its characters to pieces that start `cut` characters later.
void TMemo::View::DroppedFront(int count, std::size_t cut) {
    droppedFront += count;
    top.line -= count;
    if (top.line < 0) top = Place{};
    if (cut > 0) {
        if (top.line == 0) {
            const std::size_t first = static_cast<std::size_t>(top.piece) * Chunk;
            top = Place{0, first > cut ? static_cast<int>((first - cut) / Chunk) : 0, 0};
        }
        for (TextPos* at : {&anchor, &cursor})
            if (at->line == droppedFront) at->column = at->column > cut ? at->column - cut : 0;
    }
    if (!frame.isActive()) frame.start();
}

void TMemo::View::Changed(int first, bool appended) {
    if (first != Clean) {
        changed = true;
        // Sync shows a text put in anew from its start; one that only grew, or lost
        // its front, stays where it is in sight.
        if (first == 0 && !appended) firstRewritten = true;
        // A line that is rewritten takes the selection over it away.
        if (!appended && HasSelection() && first <= Relative(std::max(anchor, cursor).line))
            anchor = cursor = TextPos{};
    }
    if (!frame.isActive()) frame.start();
}

void TMemo::View::Sync() {
    frame.stop();
    if (changed) {
        // A text put in whole with the caret at its start is shown from its start.
        if (firstRewritten && owner->selStart == 0) {
            top = Place{};
            atEnd = false;
        }
        changed = firstRewritten = false;
    }
    KeepTopInText();
    UpdateBar();
    viewport()->update();
}

// From wherever the view was scrolled to: it shows the end, and follows it again.
void TMemo::View::ShowEnd() {
    atEnd = true;
    if (!frame.isActive()) frame.start();
}

void TMemo::View::SetWrap(bool on) {
    wrap = on;
    Sync();
}

// The text as the view draws it: each line put together from its pieces.
QString TMemo::View::Text() const {
    QString text;
    const TStrings& lines = *owner->Lines;
    for (int i = 0; i < lines.Count(); ++i) {
        if (i > 0) text += QChar('\n');
        for (int piece = 0; piece < Pieces(i); ++piece) text += PieceText(i, piece);
    }
    return text;
}

QStringList TMemo::View::ShownRows() const {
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

QString TMemo::View::SelectedText() const {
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

QPoint TMemo::View::CharPoint(int line, std::size_t column) const {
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

void TMemo::View::SelectAll() {
    const TStrings& lines = *owner->Lines;
    anchor = TextPos{droppedFront, 0};
    cursor = TextPos{droppedFront + std::max(0, lines.Count() - 1), lines.Strings(lines.Count() - 1).size()};
    viewport()->update();
}

void TMemo::View::Copy() const {
    if (!HasSelection()) return;
    QGuiApplication::clipboard()->setText(SelectedText());
}

void TMemo::View::paintEvent(QPaintEvent*) {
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
void TMemo::View::DrawChosenBreaks(QPainter& painter, const QTextLayout& layout, qreal y, long long absolute,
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

void TMemo::View::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    KeepTopInText();
    UpdateBar();
}

void TMemo::View::wheelEvent(QWheelEvent* event) {
    wheelTurn += event->angleDelta().y();
    const int notches = wheelTurn / 120;
    wheelTurn -= notches * 120;
    if (notches != 0) ScrollRows(-notches * QApplication::wheelScrollLines());
    event->accept();
}

void TMemo::View::keyPressEvent(QKeyEvent* event) {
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

void TMemo::View::mousePressEvent(QMouseEvent* event) {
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

void TMemo::View::mouseMoveEvent(QMouseEvent* event) {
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

void TMemo::View::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !selecting) return;
    selecting = false;
    dragScroll.stop();
    // The system's selection clipboard, where it has one, takes what the mouse chose.
    if (HasSelection() && QGuiApplication::clipboard()->supportsSelection())
        QGuiApplication::clipboard()->setText(SelectedText(), QClipboard::Selection);
}

void TMemo::View::mouseDoubleClickEvent(QMouseEvent* event) {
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

void TMemo::View::contextMenuEvent(QContextMenuEvent* event) {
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

// The height of a laid-out line of text, as Qt's text views give their rows.
int TMemo::View::RowHeight() const { return std::max(1, static_cast<int>(std::ceil(QFontMetricsF(font()).height()))); }
int TMemo::View::RowsInSight() const {
    return std::max(1, (viewport()->height() - Margin + RowHeight() - 1) / RowHeight());
}
int TMemo::View::FullRowsInSight() const { return std::max(1, (viewport()->height() - 2 * Margin) / RowHeight()); }
int TMemo::View::Relative(long long line) const { return static_cast<int>(line - droppedFront); }

int TMemo::View::Pieces(int line) const {
    const std::size_t length = owner->Lines->Strings(line).size();
    return length == 0 ? 1 : static_cast<int>((length + Chunk - 1) / Chunk);
}
QString TMemo::View::PieceText(int line, int piece) const {
    const AnsiString& whole = owner->Lines->Strings(line);
    const std::size_t from = static_cast<std::size_t>(piece) * Chunk;
    return from < whole.size() ? ToQString(whole.substr(from, Chunk)) : QString();
}

void TMemo::View::LayOut(QTextLayout& layout, int line, int piece) const {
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
int TMemo::View::RowsOf(int line, int piece) const {
    if (!wrap) return 1;
    QTextLayout layout;
    LayOut(layout, line, piece);
    return std::max(1, layout.lineCount());
}

// The first row in sight when the view shows the end: the last full rows.
TMemo::View::Place TMemo::View::EndTop() const {
    const TStrings& lines = *owner->Lines;
    if (lines.Count() == 0) return {};
    Place at{lines.Count() - 1, Pieces(lines.Count() - 1) - 1, 0};
    at.row = RowsOf(at.line, at.piece) - 1;
    return Step(at, -(FullRowsInSight() - 1));
}
TMemo::View::Place TMemo::View::Top() const { return atEnd ? EndTop() : top; }

// The place `rows` rows below (above, when negative), within the text.
TMemo::View::Place TMemo::View::Step(Place at, int rows) const {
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

bool TMemo::View::Before(const Place& a, const Place& b) const {
    if (a.line != b.line) return a.line < b.line;
    if (a.piece != b.piece) return a.piece < b.piece;
    return a.row < b.row;
}

void TMemo::View::ScrollRows(int rows) {
    const Place next = Step(Top(), rows);
    ScrollTo(next, !Before(next, EndTop()));
}
void TMemo::View::ScrollTo(Place first, bool end) {
    atEnd = end;
    top = end ? EndTop() : first;
    UpdateBar();
    viewport()->update();
}

// After lines changed or went, or the width did: the first row in sight is
// one the text has, and no row lies below the end's place.
void TMemo::View::KeepTopInText() {
    const TStrings& lines = *owner->Lines;
    if (top.line >= lines.Count()) top = Place{std::max(0, lines.Count() - 1), 0, 0};
    top.piece = std::min(top.piece, Pieces(top.line) - 1);
    top.row = std::min(top.row, RowsOf(top.line, top.piece) - 1);
    // A view that shows the end, a text that fits in sight among them, follows it.
    if (!Before(top, EndTop())) atEnd = true;
}

void TMemo::View::UpdateBar() {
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
template <class Visit> void TMemo::View::ForEachShownPiece(Visit visit) const {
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
TMemo::View::TextPos TMemo::View::PositionAt(QPoint point) const {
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

TMemo::View::TextPos TMemo::View::Clamped(TextPos at) const {
    const TStrings& lines = *owner->Lines;
    if (at.line < droppedFront) return TextPos{droppedFront, 0};
    if (Relative(at.line) >= lines.Count())
        return TextPos{droppedFront + std::max(0, lines.Count() - 1), lines.Strings(lines.Count() - 1).size()};
    at.column = std::min(at.column, lines.Strings(Relative(at.line)).size());
    return at;
}
bool TMemo::View::HasSelection() const { return !(anchor == cursor); }

void TMemo::View::DragScroll() {
    if (!selecting) {
        dragScroll.stop();
        return;
    }
    ScrollRows(dragAt.y() < 0 ? -1 : 1);
    cursor = PositionAt(QPoint(dragAt.x(), std::clamp(dragAt.y(), 0, viewport()->height() - 1)));
}
