// The tool bar's images, painted with QPainter on a grid of 32 x 32 units.
//
// An image is painted when it is first shown, at the size and pixel density it is
// shown at, so that it is sharp on every screen; nothing is looked up or read, and
// a hidden button costs nothing. Each picture has a dark outline and light fills,
// so that it reads both on the main window's dark green and on the light face of
// a button under the mouse. Edges lie on half units: a one-unit outline then
// covers whole pixels at 1x and 2x.
#include "platform/ToolImages_qt.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

namespace {

constexpr double Grid = 32;  // the units across a picture

const QColor Ink(34, 38, 42);  // every outline
const QColor Paper(252, 252, 248);
const QColor PaperLine(150, 160, 170);
const QColor GridLine(214, 222, 228);
const QColor Steel(200, 207, 216);
const QColor Amber(226, 160, 44);
const QColor AmberLight(250, 204, 92);
const QColor Blue(46, 116, 214);
const QColor Green(52, 178, 74);
const QColor ChipBody(64, 70, 80);
const QColor Screen(26, 32, 36);
const QColor Prompt(96, 222, 110);
const QColor Trace(40, 137, 57);

void Outlined(QPainter& painter, const QColor& fill) {
    painter.setPen(QPen(Ink, 1, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
    painter.setBrush(fill);
}

// A chip in its package, pins to the left and right of `body`.
void DrawChip(QPainter& painter, const QRectF& body, int pinsPerSide) {
    const double pitch = (body.height() - 2) / pinsPerSide;
    Outlined(painter, Steel);
    for (int i = 0; i < pinsPerSide; ++i) {
        const double top = body.top() + 1 + i * pitch + (pitch - 3) / 2;
        painter.drawRect(QRectF(body.left() - 4, top, 4, 3));
        painter.drawRect(QRectF(body.right(), top, 4, 3));
    }
    Outlined(painter, ChipBody);
    painter.drawRoundedRect(body, 1, 1);
}

// An arrow of `colour` from `tail` to `tip` (both on its middle line), its shaft
// `shaft` and its head `head` units wide, `headLength` long.
void DrawArrow(QPainter& painter, QPointF tail, QPointF tip, double shaft, double head, double headLength,
               const QColor& colour) {
    const QLineF line(tail, tip);
    const QPointF along = (tip - tail) / line.length();
    const QPointF across(-along.y(), along.x());
    const QPointF neck = tip - along * headLength;
    const QPointF outline[] = {tail + across * shaft / 2, neck + across * shaft / 2, neck + across * head / 2, tip,
                               neck - across * head / 2,  neck - across * shaft / 2, tail - across * shaft / 2};
    Outlined(painter, colour);
    painter.drawPolygon(outline, 7);
}

// Select a file: a folder opening, a document in it.
void DrawOpen(QPainter& painter) {
    Outlined(painter, Amber);
    const QPointF back[] = {{2.5, 27.5}, {2.5, 5.5}, {11.5, 5.5}, {13.5, 8.5}, {26.5, 8.5}, {26.5, 27.5}};
    painter.drawPolygon(back, 6);
    Outlined(painter, Paper);
    painter.drawRect(QRectF(7.5, 3.5, 15, 17));
    painter.setPen(QPen(PaperLine, 1));
    for (double y : {7.5, 10.5, 13.5}) painter.drawLine(QPointF(10, y), QPointF(20, y));
    Outlined(painter, AmberLight);
    const QPointF front[] = {{2.5, 27.5}, {7.5, 14.5}, {30.5, 14.5}, {25.5, 27.5}};
    painter.drawPolygon(front, 4);
}

// Transfer to the chip: an arrow down into it.
void DrawProgram(QPainter& painter) {
    DrawChip(painter, QRectF(7.5, 17.5, 17, 12), 2);
    DrawArrow(painter, {16, 1.5}, {16, 22.5}, 6, 15, 9, Blue);
}

// The link both ways between the computer and the board.
void DrawLink(QPainter& painter) {
    DrawArrow(painter, {2.5, 10.5}, {29.5, 10.5}, 6, 14, 10, Blue);
    DrawArrow(painter, {29.5, 21.5}, {2.5, 21.5}, 6, 14, 10, Green);
}

// A gear of eight teeth, its outline one polygon (boolean operations on paths
// would cost the gear half a millisecond).
void DrawSettings(QPainter& painter) {
    const QPointF centre(16, 16);
    constexpr double root = 10, tip = 14.5, halfWidth = 3;
    QPolygonF outline;
    for (int i = 0; i < 8; ++i) {
        QTransform turn;
        turn.translate(centre.x(), centre.y());
        turn.rotate(45 * i);
        const double foot = std::sqrt(root * root - halfWidth * halfWidth);
        for (const QPointF& corner : {QPointF(-halfWidth, -foot), QPointF(-halfWidth, -tip), QPointF(halfWidth, -tip),
                                      QPointF(halfWidth, -foot)})
            outline << turn.map(corner);
        turn.rotate(22.5);
        outline << turn.map(QPointF(0, -root));
    }
    QPainterPath gear;
    gear.setFillRule(Qt::OddEvenFill);
    gear.addPolygon(outline);
    gear.closeSubpath();
    gear.addEllipse(centre, 4.5, 4.5);
    Outlined(painter, Steel);
    painter.drawPath(gear);
}

// The processor: a chip with four pins a side, its notch and the mark of pin 1.
void DrawChipImage(QPainter& painter) {
    const QRectF body(10.5, 2.5, 11, 27);
    DrawChip(painter, body, 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Steel);
    painter.drawEllipse(QPointF(body.left() + 3, body.top() + 4.5), 1.3, 1.3);
    painter.setBrush(Ink);
    painter.drawPie(QRectF(body.center().x() - 2.5, body.top() - 2.5, 5, 5), 180 * 16, 180 * 16);
}

// The terminal: a screen with a prompt and the cursor.
void DrawTerminal(QPainter& painter) {
    Outlined(painter, Steel);
    painter.drawRect(QRectF(12.5, 24.5, 7, 3));
    painter.drawRoundedRect(QRectF(7.5, 27.5, 17, 2), 1, 1);
    painter.drawRoundedRect(QRectF(1.5, 3.5, 29, 21), 2, 2);
    Outlined(painter, Screen);
    painter.drawRect(QRectF(4.5, 6.5, 23, 15));
    painter.setPen(QPen(Prompt, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF chevron[] = {{8.5, 10}, {12.5, 14}, {8.5, 18}};
    painter.drawPolyline(chevron, 3);
    painter.setPen(QPen(Prompt, 2, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(15, 18), QPointF(21, 18));
}

// Help: a question mark in a circle.
void DrawHelp(QPainter& painter) {
    Outlined(painter, Blue);
    painter.drawEllipse(QPointF(16, 16), 13.5, 13.5);
    QPainterPath mark;
    mark.moveTo(11.5, 12);
    mark.arcTo(QRectF(11.5, 7.5, 9, 9), 180, -240);
    mark.lineTo(16, 18);
    mark.lineTo(16, 19.5);
    painter.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(mark);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(16, 24), 2, 2);
}

// The live plot: a chart with a line that rises and falls.
void DrawPlot(QPainter& painter) {
    Outlined(painter, Paper);
    painter.drawRoundedRect(QRectF(2.5, 3.5, 27, 25), 1.5, 1.5);
    painter.setPen(QPen(GridLine, 1));
    for (double x : {9.5, 16.5, 23.5}) painter.drawLine(QPointF(x, 5), QPointF(x, 27));
    painter.drawLine(QPointF(4, 16.5), QPointF(28, 16.5));
    painter.setPen(QPen(Trace, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF wave[] = {{5.5, 23}, {10.5, 12}, {15.5, 18.5}, {21, 7.5}, {26.5, 14}};
    painter.drawPolyline(wave, 5);
}

struct Picture {
    const char* name;
    void (*draw)(QPainter&);
};

const Picture Pictures[] = {
    {"open", DrawOpen},      {"program", DrawProgram},   {"link", DrawLink}, {"settings", DrawSettings},
    {"chip", DrawChipImage}, {"terminal", DrawTerminal}, {"help", DrawHelp}, {"plot", DrawPlot},
};

// Paints its picture as a square that fits the size asked for (a tool button with
// an arrow for its menu asks for less width than height), once for each size and
// mode; a mode other than the normal one is made from the normal pixmap as the
// style makes it for any icon (greyed when disabled).
class PictureEngine : public QIconEngine {
public:
    explicit PictureEngine(const Picture& picture) : picture(picture) {}
    QIconEngine* clone() const override { return new PictureEngine(picture); }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        const int side = std::min(size.width(), size.height());
        const QString key =
            QStringLiteral("tool-image-%1-%2-%3").arg(QLatin1String(picture.name)).arg(side).arg(int(mode));
        QPixmap pixmap;
        if (QPixmapCache::find(key, &pixmap)) return pixmap;
        if (mode == QIcon::Normal) {
            pixmap = QPixmap(side, side);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(side / Grid, side / Grid);
            picture.draw(painter);
        } else {
            QStyleOption option;
            option.palette = QApplication::palette();
            pixmap =
                QApplication::style()->generatedIconPixmap(mode, this->pixmap(size, QIcon::Normal, state), &option);
        }
        QPixmapCache::insert(key, pixmap);
        return pixmap;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal scale = painter->device()->devicePixelRatio();
        QPixmap shown = pixmap(rect.size() * scale, mode, state);
        shown.setDevicePixelRatio(scale);
        const QSize side = shown.deviceIndependentSize().toSize();
        painter->drawPixmap(QRect(rect.center() - QPoint(side.width() / 2, side.height() / 2), side), shown);
    }

private:
    const Picture& picture;
};

}  // namespace

QIcon ToolImage(const std::string& name) {
    for (const Picture& picture : Pictures)
        if (name == picture.name) return QIcon(new PictureEngine(picture));
    return {};
}
