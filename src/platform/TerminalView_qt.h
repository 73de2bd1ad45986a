// The view of a read-only memo, which draws the lines in sight straight from the
// memo's list; only the memo in Controls_qt.cpp includes this.
#pragma once

#include "platform/Controls.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstddef>

class QPainter;
class QTextLayout;

class TMemo::View : public QAbstractScrollArea {
public:
    View(TMemo* owner, QWidget* parent);

    void DroppedFront(int count, std::size_t cut);
    void Changed(int first, bool appended);
    void Sync();
    void SetWrap(bool on);
    void ShowEnd();
    QString Text() const;
    QStringList ShownRows() const;
    QString SelectedText() const;
    QPoint CharPoint(int line, std::size_t column) const;
    void SelectAll();
    void Copy() const;

    static constexpr int Clean = 1 << 30;
    static constexpr std::size_t Chunk = 1024;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // A place in the text of a read-only memo: a line by its number since the list
    // began, so that it keeps its meaning when the oldest lines go, and a character
    // of that line.
    struct TextPos {
        long long line = 0;
        std::size_t column = 0;
        friend bool operator<(const TextPos& a, const TextPos& b) {
            return a.line != b.line ? a.line < b.line : a.column < b.column;
        }
        friend bool operator==(const TextPos& a, const TextPos& b) { return a.line == b.line && a.column == b.column; }
    };
    // The first row in sight: row `row` of piece `piece` of line `line`.
    struct Place {
        int line = 0;
        int piece = 0;
        int row = 0;
    };
    static constexpr int Margin = 4;  // around the text, inside the frame

    void DrawChosenBreaks(QPainter& painter, const QTextLayout& layout, qreal y, long long absolute,
                          std::size_t pieceStart, const TextPos& from, const TextPos& to) const;
    int RowHeight() const;
    int RowsInSight() const;
    int FullRowsInSight() const;
    int Relative(long long line) const;
    int Pieces(int line) const;
    QString PieceText(int line, int piece) const;
    void LayOut(QTextLayout& layout, int line, int piece) const;
    int RowsOf(int line, int piece) const;
    Place EndTop() const;
    Place Top() const;
    Place Step(Place at, int rows) const;
    bool Before(const Place& a, const Place& b) const;
    void ScrollRows(int rows);
    void ScrollTo(Place first, bool end);
    void KeepTopInText();
    void UpdateBar();
    template <class Visit> void ForEachShownPiece(Visit visit) const;
    TextPos PositionAt(QPoint point) const;
    TextPos Clamped(TextPos at) const;
    bool HasSelection() const;
    void DragScroll();

    TMemo* owner;
    QTimer frame;
    QTimer dragScroll;
    bool changed = false;         // the list changed since the last frame
    bool firstRewritten = false;  // its first line was put in anew, not only grown or cut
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
