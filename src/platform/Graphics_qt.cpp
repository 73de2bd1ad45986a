// The waveform window's controls over Qt Widgets.
//
// The canvas writes the bitmap's pixels itself for lines and rectangles, so that
// they come out exactly as the header says whatever the paint engine does with
// end points; only text goes through QPainter. A change asks for one repaint of the
// image, however many lines it drew, so that a plot of many waves costs a repaint
// once.
#include "platform/Graphics.h"

#include "platform/Forms_qt.h"
#include "platform/Text_qt.h"

#include "base/SafeFile.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QImage>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>

#include <algorithm>
#include <cstdlib>
#include <vector>

// Keeps each picture in an in-memory image that drawing calls write to, and shows it through a
// widget that passes mouse, wheel and resize events to its owner. Drawing ends in the canvas's
// `changed` callback: for a shown image it asks for a repaint, for a bitmap it does nothing.
// Images and check lists are made in two steps: HostFor picks the widget they stand in, then
// Follow lets a scroll box track their size. The check list rebuilds its rows from Items through
// OnChange and blocks its signals during the program's own changes, so that OnClick tells of the
// user's alone.
std::function<bool(TSaveDialog&)> SaveDialogHook;

namespace {

// A plain colour holds red in its lowest byte and blue in its third, the reverse of QRgb: 0x0000FF
// becomes qRgb(255, 0, 0). A set top byte marks a system colour, which ToQColor has to look up.
QRgb ToRgb(TColor color) {
    if (color & 0xFF000000u) return ToQColor(color).rgb();  // a system colour
    return qRgb(color & 255, (color >> 8) & 255, (color >> 16) & 255);
}

TColor FromRgb(QRgb rgb) { return RGB(qRed(rgb), qGreen(rgb), qBlue(rgb)); }

}  // namespace

// ---------------------------------------------------------------- canvas

struct TCanvas::Impl {
    // Must stay a 32-bit format, because Plot, Line and Span write its rows as QRgb. A resize
    // replaces the image inside this object, so the surface's pointer to it stays good.
    QImage image;
    QFont font;
    int penX = 0;
    int penY = 0;
    // Called without a test after drawing, so it must hold a function; an empty std::function
    // would throw.
    std::function<void()> changed;

    void Plot(int x, int y, QRgb colour) {
        if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return;
        reinterpret_cast<QRgb*>(image.scanLine(y))[x] = colour;
    }
    // Bresenham's walk from (x0, y0), stopping one step before (x1, y1). The
    // pixels go straight into the bitmap: a plot of many waves draws a million.
    void Line(int x0, int y0, int x1, int y1, QRgb colour) {
        // bits() makes the image's data unshared if need be, once here for the whole line rather
        // than at each pixel.
        QRgb* const pixels = reinterpret_cast<QRgb*>(image.bits());
        // bytesPerLine counts bytes; the walk adds whole pixels, so the row distance is turned
        // into pixels.
        const qsizetype stride = image.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
        const int width = image.width(), height = image.height();
        const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        // dy is kept negative, so this is the longer way's lead over the other. From (0, 0) to (3,
        // 1): dx 3, dy -1, error 2. The walk draws (0, 0), (1, 0) and (2, 1), then stands on (3,
        // 1) and leaves it undrawn.
        int error = dx + dy;
        // A line wholly inside the bitmap, as a plot's traces are, walks a pointer
        // by the same steps without a test at each pixel, and without a branch the
        // processor could guess wrong: a steep trace's steps sideways are irregular.
        const auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < width && y < height; };
        // The walk never leaves the rectangle between its two ends, so testing the ends covers
        // each pixel. An end just outside, such as x equal to the width, takes the slower loop
        // although that point is not drawn.
        if (inside(x0, y0) && inside(x1, y1)) {
            QRgb* at = pixels + y0 * stride + x0;
            const qsizetype down = sy * stride;
            // Each step moves one pixel along the longer direction, so the larger distance is the
            // number of pixels. A line of no length draws nothing.
            for (int steps = std::max(dx, -dy); steps > 0; --steps) {
                *at = colour;
                const int twice = 2 * error;
                // Both tests use the same `twice`, taken before the error changes, as in the loop
                // below. As 0 or 1 they multiply the steps, which takes the place of branches.
                const int alongX = twice >= dy, alongY = twice <= dx;
                error += alongX * dy + alongY * dx;
                at += alongX * sx + alongY * down;
            }
            return;
        }
        // Pixels outside are walked but not written. Cutting the line at the edge first would
        // start it with another error and could move the visible pixels.
        while (x0 != x1 || y0 != y1) {
            if (x0 >= 0 && y0 >= 0 && x0 < width && y0 < height) pixels[y0 * stride + x0] = colour;
            const int twice = 2 * error;
            if (twice >= dy) {
                error += dy;
                x0 += sx;
            }
            if (twice <= dx) {
                error += dx;
                y0 += sy;
            }
        }
    }
    void Span(int left, int right, int y, QRgb colour) {  // left..right-1
        if (y < 0 || y >= image.height()) return;
        // Clipping may leave right at or below left, and then nothing is written. Rectangle relies
        // on this when it is too narrow to have an inside.
        left = std::max(left, 0);
        right = std::min(right, image.width());
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = left; x < right; ++x) row[x] = colour;
    }
};

// Takes ownership of `impl`, which NewCanvas allocates.
TCanvas::TCanvas(Impl* impl) : impl(impl) {}
// Defined here, where Impl is complete; the unique_ptr in the header could not delete it.
TCanvas::~TCanvas() = default;

int TCanvas::Width() const { return impl->image.width(); }
int TCanvas::Height() const { return impl->image.height(); }

void TCanvas::MoveTo(int x, int y) {
    impl->penX = x;
    impl->penY = y;
}

// The end point is left for the next LineTo, which starts by drawing it. The last point of a chain
// stays undrawn.
void TCanvas::LineTo(int x, int y) {
    impl->Line(impl->penX, impl->penY, x, y, ToRgb(Pen.Color));
    impl->penX = x;
    impl->penY = y;
    impl->changed();
}

void TCanvas::Rectangle(int left, int top, int right, int bottom) {
    // Corners may come in any order. With no width or height left nothing is drawn and no repaint
    // is asked for.
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    if (right - left < 1 || bottom - top < 1) return;
    const QRgb fill = ToRgb(Brush.Color), outline = ToRgb(Pen.Color);
    // The fill keeps one pixel inside the outline. Rectangle(0, 0, 4, 3) fills x 1 and 2 in row 1,
    // and outlines rows 0 and 2 and columns 0 and 3.
    for (int y = top + 1; y < bottom - 1; ++y) impl->Span(left + 1, right - 1, y, fill);
    impl->Span(left, right, top, outline);
    impl->Span(left, right, bottom - 1, outline);
    for (int y = top; y < bottom; ++y) {
        impl->Plot(left, y, outline);
        impl->Plot(right - 1, y, outline);
    }
    impl->changed();
}

void TCanvas::TextOut(int x, int y, const AnsiString& text) {
    const QString shown = ToQString(text);
    QPainter painter(&impl->image);
    painter.setFont(impl->font);
    const QFontMetrics metrics(impl->font);
    painter.fillRect(QRect(x, y, metrics.horizontalAdvance(shown), metrics.height()), ToQColor(Brush.Color));
    painter.setPen(ToQColor(Font.Color));
    // drawText places the baseline, while y is the top of the text, so the ascent is added.
    painter.drawText(x, y + metrics.ascent(), shown);
    painter.end();
    impl->changed();
}

int TCanvas::TextWidth(const AnsiString& text) const {
    return QFontMetrics(impl->font).horizontalAdvance(ToQString(text));
}

int TCanvas::TextHeight() const { return QFontMetrics(impl->font).height(); }

void TCanvas::Draw(int x, int y, const TCanvas& source) {
    QPainter painter(&impl->image);
    painter.drawImage(x, y, source.impl->image);
    painter.end();
    impl->changed();
}

// The test comes first because QImage::pixel gives no usable colour outside the image.
TColor TCanvas::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= Width() || y >= Height()) return clBlack;
    return FromRgb(impl->image.pixel(x, y));
}

// ---------------------------------------------------------------- image

namespace {

// The picture as PNG, written whole or not at all.
bool SavePng(const QImage& image, const AnsiString& path, std::string& error) {
    // The PNG is encoded in memory first, so a picture that cannot be encoded never gets as far as
    // the file.
    error.clear();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        error = "the picture could not be encoded";
        return false;
    }
    // The view does not copy; `bytes` lives until the call has returned.
    return SaveFileWhole(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), error);
}

TCanvas::Impl* NewCanvas(int width, int height, const QFont& font, std::function<void()> changed) {
    auto* impl = new TCanvas::Impl;
    // At least one pixel each way: a QImage without width or height is null and cannot be painted
    // on. Resized applies the same minimum when it compares sizes.
    impl->image = QImage(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
    impl->image.fill(Qt::white);
    impl->font = font;
    impl->changed = std::move(changed);
    return impl;
}

}  // namespace

class TImage::Surface : public QWidget {
public:
    // Runs while the TImage is still under construction, so the owner is only stored. Without
    // mouse tracking, moves would arrive only while a button is held.
    Surface(TImage* owner, QWidget* parent) : QWidget(parent), owner(owner) { setMouseTracking(true); }
    // Points into the canvas's Impl and is not owned; null until Canvas() is first called and
    // again once the TImage is being destroyed.
    const QImage* picture = nullptr;
    // Set from the first change until the next paint, so further changes cost only a test. On a
    // hidden widget update() does nothing and the flag stays set, but showing the widget paints it
    // and clears the flag.
    bool pending = false;

    void Changed() {
        if (pending) return;
        pending = true;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        pending = false;
        if (!picture) return;
        QPainter painter(this);
        painter.drawImage(0, 0, *picture);
    }
    void resizeEvent(QResizeEvent*) override { owner->Resized(); }
    void mousePressEvent(QMouseEvent* event) override { CallMouseDown(owner->OnMouseDown, owner, event); }
    void mouseMoveEvent(QMouseEvent* event) override {
        CallMouseMove(owner->OnMouseMove, owner, event, event->position().toPoint());
    }
    // QWidget's own version would call mousePressEvent. This one does not, so the second press of
    // a double click reaches OnDblClick and not OnMouseDown.
    void mouseDoubleClickEvent(QMouseEvent*) override {
        if (owner->OnDblClick) Guarded([this] { owner->OnDblClick(owner); });
    }
    void wheelEvent(QWheelEvent* event) override {
        if (!owner->OnMouseWheel) {
            // An ignored wheel event goes on to the parent widget, so an image without a wheel
            // handler still lets its scroll box scroll.
            event->ignore();
            return;
        }
        const QPoint at = event->position().toPoint();
        const TShiftState shift = ShiftOf(event->buttons(), event->modifiers());
        Guarded([&] { owner->OnMouseWheel(owner, shift, event->angleDelta().y(), at.x(), at.y()); });
    }

private:
    TImage* owner;
};

TImage::TImage(TWinControl* parent) : TControl(parent, new Surface(this, TScrollBox::HostFor(parent))) {
    TScrollBox::Follow(parent, *this);
}

void TImage::Resized() {
    // Without a canvas there is nothing to renew; Canvas() will take the size of that moment. An
    // unchanged size keeps the picture.
    if (!canvas || (canvas->Width() == std::max(1, Width()) && canvas->Height() == std::max(1, Height()))) return;
    // Only the image is replaced: references to the canvas, its colours, font and pen place stay
    // as they were. It must be in place before OnResize, whose handler draws on it.
    canvas->impl->image = QImage(std::max(1, Width()), std::max(1, Height()), QImage::Format_RGB32);
    canvas->impl->image.fill(Qt::white);
    canvas->impl->changed();
    if (OnResize) Guarded([this] { OnResize(this); });
}

TImage::~TImage() {
    // The canvas is destroyed right after this body, before the TControl base. A surface still
    // pointing at its image could paint freed memory.
    static_cast<Surface*>(Widget())->picture = nullptr;
}

TCanvas& TImage::Canvas() {
    if (!canvas) {
        auto* surface = static_cast<Surface*>(Widget());
        // The canvas takes the widget's font as it is at this first use; a later change of the
        // widget's font does not reach it.
        TCanvas::Impl* impl = NewCanvas(Width(), Height(), surface->font(), [surface] { surface->Changed(); });
        canvas.reset(new TCanvas(impl));
        surface->picture = &impl->image;
        surface->Changed();
    }
    return *canvas;
}

// True from the first call of Canvas(), the const one included, even if nothing was drawn.
bool TImage::HasPicture() const { return canvas != nullptr; }

// ---------------------------------------------------------------- bitmap

TBitmap::TBitmap(int width, int height, const TCanvas& like)
    : canvas(new TCanvas(NewCanvas(width, height, like.impl->font, [] {}))) {}

TBitmap::~TBitmap() = default;

bool TBitmap::SaveToFile(const AnsiString& path, std::string& error) const {
    return SavePng(canvas->impl->image, path, error);
}

// ---------------------------------------------------------------- scroll box

class TScrollBox::Box : public QScrollArea {
public:
    explicit Box(QWidget* parent) : QScrollArea(parent) {
        // Fit sets the area's size itself; a resizable widget would be stretched by the scroll
        // area.
        setWidgetResizable(false);
        setWidget(new QWidget);
        widget()->resize(0, 0);
    }
    // The children outlive this part of the box: they are deleted by QWidget's
    // destructor, whose hide and destroyed notices must not reach it any more.
    ~Box() override {
        for (QWidget* child : followed) {
            child->removeEventFilter(watch);
            // Follow connected with this box as the context, so naming it as receiver cuts that
            // connection and leaves other listeners alone.
            QObject::disconnect(child, &QObject::destroyed, this, nullptr);
        }
        followed.clear();
    }

    // The area spans what stands in it, from its top left corner.
    void Fit() {
        // Each child adds a rectangle from (0, 0) to its bottom right corner. One at (10, 20) of
        // 100 by 50 ends at (109, 69) and gives an area of 110 by 70. With no child the span is
        // invalid and the area shrinks to nothing.
        QRect span;
        for (QWidget* child : followed)
            if (!(child->isHidden() && child->testAttribute(Qt::WA_WState_ExplicitShowHide)))
                span |= QRect(QPoint(0, 0), child->geometry().bottomRight());
        const QSize size = span.isValid() ? span.size() : QSize(0, 0);
        if (widget()->size() != size) widget()->resize(size);
    }

    class Watch : public QObject {
    public:
        explicit Watch(Box* box) : QObject(box), box(box) {}
        bool eventFilter(QObject*, QEvent* event) override {
            switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide: box->Fit(); break;
            default: break;
            }
            // False lets the child go on to handle the event itself.
            return false;
        }

    private:
        Box* box;
    };

    // Not owned. A child's entry goes when its `destroyed` signal comes.
    std::vector<QWidget*> followed;
    Watch* watch = new Watch(this);
};

TScrollBox::TScrollBox(TWinControl* parent) : TWinControl(parent, new Box(WidgetOf(*parent))) {}

// `parent` must not be null. The cast to Box holds because TScrollBox's constructor makes its
// widget a Box.
QWidget* TScrollBox::HostFor(TWinControl* parent) {
    if (auto* box = dynamic_cast<TScrollBox*>(parent)) return static_cast<Box*>(WidgetOf(*box))->widget();
    return WidgetOf(*parent);
}

// Does nothing for other parents, so constructors call it without asking. The control's widget
// must exist by then.
void TScrollBox::Follow(TWinControl* parent, TControl& control) {
    auto* scrollBox = dynamic_cast<TScrollBox*>(parent);
    if (!scrollBox) return;
    auto* box = static_cast<Box*>(WidgetOf(*scrollBox));
    QWidget* widget = WidgetOf(control);
    box->followed.push_back(widget);
    widget->installEventFilter(box->watch);
    // By the time `destroyed` is sent the widget part is already gone, so the pointer is compared
    // and never followed.
    QObject::connect(widget, &QObject::destroyed, box, [box, widget] {
        box->followed.erase(std::remove(box->followed.begin(), box->followed.end(), widget), box->followed.end());
    });
    box->Fit();
}

// ---------------------------------------------------------------- check list

class TCheckListBox::List : public QListWidget {
public:
    List(TCheckListBox* owner, QWidget* parent) : QListWidget(parent), owner(owner) {
        setSelectionMode(QAbstractItemView::SingleSelection);
        setUniformItemSizes(true);
        setIconSize(QSize(KeySize, KeySize));
        // Comes for a click on the box or on the text. Keyboard toggles arrive through itemChanged
        // instead.
        QObject::connect(this, &QListWidget::itemClicked, [this] { Clicked(); });
        QObject::connect(this, &QListWidget::itemChanged, [this] {
            // A click toggles the check as its button is released; the click itself follows.
            if (!releasing) Clicked();
        });
    }

    void Clicked() {
        if (owner->OnClick) Guarded([this] { owner->OnClick(owner); });
    }

    // Columns side by side when there are several, each at least as wide as the
    // widest item; one column that scrolls down otherwise.
    void Arrange() {
        const QSignalBlocker quiet(this);
        // For a widest text of 112 and a check box of 13 this gives 112 + 13 + 9 + 16 = 150. Three
        // columns in a view of 400 would get 133 each, so they become 150 wide and the list
        // scrolls sideways.
        const int needed = widest + style()->pixelMetric(QStyle::PM_IndicatorWidth) + KeySize + 16;
        const int viewWidth = viewport()->width();
        const bool several = owner->columns > 1;
        setFlow(QListView::TopToBottom);
        setWrapping(several);
        setVerticalScrollBarPolicy(several ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        columnWidth = std::max(several ? viewWidth / owner->columns : viewWidth, needed);
        const QSize cell(columnWidth, owner->itemHeight);
        // Runs again at every resize; with the same cell the items already have the right size and
        // no new layout is needed.
        if (gridSize() == cell) return;
        setGridSize(cell);
        for (int i = 0; i < count(); ++i) item(i)->setSizeHint(cell);
    }

    // Items from `first` on are new; the widest one so far is kept for Arrange. A
    // change that leaves the count as it was only changed texts: the items keep
    // their checks and colours.
    void ItemsChanged(int first) {
        const QSignalBlocker quiet(this);
        const QFontMetrics metrics(font());
        if (owner->Items->Count() == count()) {
            for (int i = first; i < count(); ++i) item(i)->setText(ToQString(owner->Items->Strings(i)));
            widest = 0;
            for (int i = 0; i < count(); ++i) widest = std::max(widest, metrics.horizontalAdvance(item(i)->text()));
            Arrange();
            return;
        }
        if (first == 0) widest = 0;
        while (count() > first) delete takeItem(count() - 1);
        for (int i = first; i < owner->Items->Count(); ++i) {
            auto* it = new QListWidgetItem(ToQString(owner->Items->Strings(i)));
            it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            it->setCheckState(Qt::Unchecked);
            it->setData(Qt::DecorationRole, QColor(Qt::transparent));
            it->setSizeHint(gridSize());
            widest = std::max(widest, metrics.horizontalAdvance(it->text()));
            addItem(it);
        }
        Arrange();
    }

    QRect CheckRect(int index) {
        QListWidgetItem* it = item(index);
        // Scrolling comes first: the rectangle is in the viewport's coordinates, and a click can
        // only hit a row in view. `index` must be valid, as both callers check.
        scrollToItem(it);
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = visualItemRect(it);
        // The style computes a place for the check box only when the option says there is one.
        option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        option.text = it->text();
        return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
    }

    void Click(QPoint at) {
        // Goes to the viewport as real mouse events do, so toggling, the `releasing` flag and
        // OnClick work the same way. sendEvent returns after the event is handled, so the caller
        // sees the result at once.
        auto send = [&](QEvent::Type type, Qt::MouseButtons held) {
            const QPointF local(at);
            QMouseEvent event(type, local, local, viewport()->mapToGlobal(local), Qt::LeftButton, held,
                              Qt::NoModifier);
            QApplication::sendEvent(viewport(), &event);
        };
        send(QEvent::MouseButtonPress, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, Qt::NoButton);
    }

    // The colour key's square, small enough for the designed item height.
    static constexpr int KeySize = 9;
    int columnWidth = 0;
    int widest = 0;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Without this flag a click on a check box would call OnClick twice, once for the changed
        // check and once for the click.
        releasing = true;
        QListWidget::mouseReleaseEvent(event);
        releasing = false;
    }
    void resizeEvent(QResizeEvent* event) override {
        QListWidget::resizeEvent(event);
        Arrange();
    }

private:
    TCheckListBox* owner;
    bool releasing = false;
};

// The List is made before Items exists and only stores its owner. OnChange is set last, when
// `list` can be used.
TCheckListBox::TCheckListBox(TWinControl* parent)
    : TControl(parent, new List(this, TScrollBox::HostFor(parent))), Items(new TStrings) {
    list = static_cast<List*>(Widget());
    TScrollBox::Follow(parent, *this);
    // The clamp keeps the start within the rows present: with 5 rows, a change reported at 7
    // rebuilds from 5 on, so no row is skipped.
    Items->OnChange = [this](int first, bool) { list->ItemsChanged(std::clamp(first, 0, list->count())); };
}

TCheckListBox::~TCheckListBox() {
    // Cut first, so that nothing Items does while it is deleted can reach the list.
    Items->OnChange = nullptr;
    delete Items;
}

bool TCheckListBox::Checked(int index) const {
    // item() gives null for an index out of range, which counts as unchecked here and is ignored
    // by the setters.
    const QListWidgetItem* item = list->item(index);
    return item && item->checkState() == Qt::Checked;
}

void TCheckListBox::SetChecked(int index, bool checked) {
    QListWidgetItem* item = list->item(index);
    if (!item) return;
    const QSignalBlocker quiet(list);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    list->viewport()->update();
}

void TCheckListBox::SetColumns(int n) {
    // Anything below 2 means one column that scrolls down, and Arrange then does not divide by it.
    columns = n;
    list->Arrange();
}

void TCheckListBox::SetItemHeight(int height) {
    itemHeight = height;
    list->Arrange();
}

int TCheckListBox::ColumnWidth() const { return list->columnWidth; }

void TCheckListBox::SetItemColor(int index, TColor color) {
    QListWidgetItem* item = list->item(index);
    if (!item) return;
    const QSignalBlocker quiet(list);
    item->setData(Qt::DecorationRole, color == clNone ? QColor(Qt::transparent) : ToQColor(color));
}

TColor TCheckListBox::ItemColor(int index) const {
    const QListWidgetItem* item = list->item(index);
    if (!item) return clNone;
    const QColor color = item->data(Qt::DecorationRole).value<QColor>();
    // A system colour comes back as the plain RGB value it had when it was set.
    return color.alpha() == 0 ? clNone : RGB(color.red(), color.green(), color.blue());
}

void TCheckListBox::ClickCheck(int index) {
    if (index < 0 || index >= list->count()) return;
    list->Click(list->CheckRect(index).center());
}

void TCheckListBox::ClickText(int index) {
    if (index < 0 || index >= list->count()) return;
    const QRect check = list->CheckRect(index);
    // Twelve pixels right of the check box at its middle height: the same row but off the box, so
    // the check stays as it is.
    list->Click(QPoint(check.right() + 12, check.center().y()));
}

// ---------------------------------------------------------------- save dialog

bool TSaveDialog::Execute() {
    // The hook gets the whole dialog and must set FileName and FilterIndex itself.
    if (SaveDialogHook) return SaveDialogHook(*this);
    TApplication::IdleHold hold;
    // "Description|pattern|..." as Qt's "Description (pattern);;...".
    const QStringList parts = ToQString(Filter).split('|');
    QStringList filters;
    // Parts are taken in pairs, and a last one without a partner is dropped.
    // "Pictures|*.png;*.bmp" becomes "Pictures (*.png *.bmp)". A description that already has a
    // parenthesis is used as it is, so its own pattern counts and the second part does not.
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << (parts[i].contains('(') ? parts[i] : parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")");
    // value() allows a FilterIndex outside the list, where indexing would fail.
    QString selected = filters.value(FilterIndex - 1);
    const QString chosen =
        QFileDialog::getSaveFileName(QApplication::activeWindow(), ToQString(Title), ToQString(FileName),
                                     filters.join(";;"), &selected, QFileDialog::DontConfirmOverwrite);
    // Cancelled: FileName and FilterIndex keep their values.
    if (chosen.isEmpty()) return false;
    FileName = FromQString(QDir::toNativeSeparators(chosen));
    // Qt reports the chosen filter as text, so its place is searched for; if it is not found, the
    // first type is taken.
    const int index = static_cast<int>(filters.indexOf(selected));
    FilterIndex = index >= 0 ? index + 1 : 1;
    return true;
}

// ---------------------------------------------------------------- text

int TextWidth(const TControl& control, const AnsiString& text) {
    return QFontMetrics(WidgetOf(control)->font()).horizontalAdvance(ToQString(text));
}
