// Application, forms and the control base over Qt Widgets.
//
// The idle handler is driven by a zero-interval timer: it fires whenever the
// event loop has nothing else to do, in the main loop and in every nested loop
// (ShowModal, RunUntil). One function, Wake, decides when it may run again, and
// one hold (IdleHold) keeps it back while a message box or file dialog is open
// and inside ProcessMessages; it is never re-entered. When the handler leaves Done
// true the timer stops until the next event arrives; when it asks to wait for a
// port (ReadyNotifier), the loop serves events meanwhile and the first event, the
// port or the time ends the wait. A wait without a time limit arms no timer at all:
// on a silent line the loop sleeps in the system until a byte or an event comes.
#include "platform/Forms.h"

#include "base/Exception.h"
#include "platform/FontConfiguration.h"
#include "platform/Forms_qt.h"
#include "platform/Text_qt.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QWindow>
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QGridLayout>
#include <QSpacerItem>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <chrono>

TApplication* Application = nullptr;
std::function<int(const AnsiString&, const AnsiString&, int)> MessageBoxHook;

QColor ToQColor(TColor color) {
    if (color == clActiveBorder) return QApplication::palette().color(QPalette::Active, QPalette::Mid);
    if (color == clWindowText) return QApplication::palette().color(QPalette::Active, QPalette::WindowText);
    return QColor(color & 255, (color >> 8) & 255, (color >> 16) & 255);
}

// ---------------------------------------------------------------- exceptions

void Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        if (Application) Application->ShowException(e);
    } catch (...) {
        if (Application) Application->ShowException(Exception("Unknown exception"));
    }
}

// ---------------------------------------------------------------- controls

TControl::TControl(TWinControl* parent, QWidget* widget) : parent(parent), widget(widget) {
    if (!parent) return;
    parent->children.push_back(this);
    // A window's own colour is its background, not its controls': without every role
    // set here, a form's colour would reach the buttons and scroll bars through the
    // palette, and black captions would stand on dark green.
    const QPalette system = QApplication::palette();
    QPalette own = widget->palette();
    for (int group = 0; group < QPalette::NColorGroups; ++group)
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto g = static_cast<QPalette::ColorGroup>(group);
            const auto r = static_cast<QPalette::ColorRole>(role);
            own.setColor(g, r, system.color(g, r));
        }
    widget->setPalette(own);
}

void TControl::Repaint() { widget->repaint(); }

TPoint TControl::ScreenOrigin() const {
    const QPoint at = widget->mapToGlobal(QPoint(0, 0));
    return {at.x(), at.y()};
}

TPoint GetCursorPos() {
    const QPoint at = QCursor::pos();
    return {at.x(), at.y()};
}

TControl::~TControl() {
    if (parent) {
        auto& c = parent->children;
        c.erase(std::remove(c.begin(), c.end(), this), c.end());
    }
}

void TControl::SetBounds(int left, int top, int width, int height) {
    widget->setGeometry(left, top, width, height);
}
int TControl::Left() const { return widget->x(); }
int TControl::Top() const { return widget->y(); }
int TControl::Width() const { return widget->width(); }
int TControl::Height() const { return widget->height(); }

void TControl::SetAnchors(TAnchors a) {
    anchors = a;
    widget->setProperty(StretchedProperty, (a & akLeft) && (a & akRight));
    if (parent) {
        rightGap = parent->ClientWidth() - (Left() + Width());
        bottomGap = parent->ClientHeight() - (Top() + Height());
    }
}

void TControl::ParentResized(int width, int height) {
    QRect g = widget->geometry();
    if (anchors & akRight) {
        int right = width - rightGap;
        if (anchors & akLeft) g.setWidth(std::max(0, right - g.left()));
        else g.moveLeft(right - g.width());
    }
    if (anchors & akBottom) {
        int bottom = height - bottomGap;
        if (anchors & akTop) g.setHeight(std::max(0, bottom - g.top()));
        else g.moveTop(bottom - g.height());
    }
    if (g != widget->geometry()) widget->setGeometry(g);
}

void TControl::SetAlign(TAlign a) {
    align = a;
    if (parent) parent->ChildrenResized();
}

TForm* TControl::ParentForm() const {
    const TControl* top = this;
    while (top->parent) top = top->parent;
    return dynamic_cast<TForm*>(const_cast<TControl*>(top));
}

void TControl::SetVisible(bool visible) {
    widget->setVisible(visible);
    if (parent && align != alNone) parent->ChildrenResized();
}
bool TControl::Visible() const { return !widget->isHidden(); }
void TControl::SetFocus() { widget->setFocus(Qt::OtherFocusReason); }
void TControl::SetHint(const AnsiString& hint) { widget->setToolTip(ToQString(hint)); }
AnsiString TControl::Hint() const { return FromQString(widget->toolTip()); }
void TControl::SetEnabled(bool enabled) { widget->setEnabled(enabled); }
bool TControl::Enabled() const { return widget->isEnabled(); }

void TControl::SetColor(TColor color) {
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, ToQColor(color));
    p.setColor(QPalette::Button, ToQColor(color));
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}

void TControl::SetFont(int pixelHeight, bool bold, TColor color) {
    QFont f = widget->font();
    f.setPixelSize(pixelHeight);
    f.setBold(bold);
    widget->setFont(f);
    // Without a colour of its own the text keeps the palette's, in every group.
    if (color == clWindowText) return;
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, ToQColor(color));
    p.setColor(QPalette::ButtonText, ToQColor(color));
    widget->setPalette(p);
}

void TControl::SetFontPoints(int points) {
    QFont f = widget->font();
    f.setPointSize(points);
    widget->setFont(f);
}

int TControl::FontPoints() const { return widget->font().pointSize(); }

// Keeps anchored children in place when the container changes size.
class TWinControl::AnchorFilter : public QObject {
public:
    explicit AnchorFilter(TWinControl* owner) : QObject(owner->Widget()), owner(owner) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) owner->ChildrenResized();
        return false;
    }

private:
    TWinControl* owner;
};

TWinControl::TWinControl(TWinControl* parent, QWidget* widget) : TControl(parent, widget) {
    widget->installEventFilter(new AnchorFilter(this));
}

int TWinControl::ClientWidth() const { return Widget()->width(); }
int TWinControl::ClientHeight() const { return Widget()->height(); }

void TWinControl::ChildrenResized() {
    const int width = ClientWidth();
    int top = 0;
    int bottom = ClientHeight();
    for (TControl* child : children) {
        if (child->widget->isHidden()) continue;
        const int height = child->Height();
        if (child->align == alTop) {
            child->widget->setGeometry(0, top, width, height);
            top += height;
        } else if (child->align == alBottom) {
            bottom -= height;
            child->widget->setGeometry(0, bottom, width, height);
        }
    }
    for (TControl* child : children) {
        if (child->align == alClient) child->widget->setGeometry(0, top, width, std::max(0, bottom - top));
        else if (child->align == alNone) child->ParentResized(width, ClientHeight());
    }
}

// ---------------------------------------------------------------- fitting text

// The room the style leaves for a control's text, measured as the style draws it.
int TextRoom(const QWidget* widget) {
    if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    }
    if (const auto* box = qobject_cast<const QCheckBox*>(widget)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        return box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->contentsRect().width() - 2 * label->margin();
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.rect = edit->rect();
        option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
        const QMargins margins = edit->textMargins();
        // The box keeps a margin of two pixels on each side of its text.
        return edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit).width() - margins.left() -
               margins.right() - 2 * 2;
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = false;
        return combo->style()
            ->subControlRect(QStyle::CC_ComboBox, &option,
                             QStyle::SC_ComboBoxEditField, combo)
            .width();
    }
    return -1;
}

namespace {

// Between two controls in a row that the fitting moves apart.
constexpr int RowGap = 3;
// Between the last control of a row and its container's edge.
constexpr int EdgeGap = 4;

// A label that stretches with its window (anchored left and right) holds running
// text, a path or a state, that may be longer than any window: it shows what fits.
int NeededWidth(const QWidget* widget, TAnchors anchors) {
    const QFontMetrics metrics(widget->font());
    if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
        if (button->text().isEmpty()) return 0;
        const QStyle* style = button->style();
        return metrics.horizontalAdvance(button->text()) + style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
               2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    }
    if (const auto* box = qobject_cast<const QCheckBox*>(widget)) return box->text().isEmpty() ? 0 : box->sizeHint().width();
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        const bool stretched = (anchors & akLeft) && (anchors & akRight);
        return label->text().isEmpty() || label->wordWrap() || stretched ? 0 : label->sizeHint().width();
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->isEditable() ? 0 : combo->sizeHint().width();
    if (const auto* pages = qobject_cast<const QTabWidget*>(widget)) return pages->tabBar()->sizeHint().width() + EdgeGap;
    if (const auto* tabs = qobject_cast<const QTabBar*>(widget)) return tabs->sizeHint().width();
    return 0;
}

// A button, check box or label whose caption lacks room takes the narrower cut of
// its face when the caption then shows whole, and keeps its designed size: the
// windows were drawn for a face narrower than many systems' own.
bool TakeNarrowerCut(QWidget* widget) {
    QString text;
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) text = button->text();
    else if (const auto* label = qobject_cast<const QLabel*>(widget)) text = label->text();
    if (text.isEmpty()) return false;
    QFont narrower = widget->font();
    narrower.setStretch(QFont::SemiCondensed);
    if (QFontMetrics(narrower).horizontalAdvance(text) > TextRoom(widget)) return false;
    widget->setFont(narrower);
    return true;
}

}  // namespace

int TWinControl::FitToText() {
    // A hidden window learns of a change of its size only when it is shown: its
    // controls first take the places their anchors give them in its present size.
    ChildrenResized();
    std::vector<TControl*> order = children;
    std::stable_sort(order.begin(), order.end(), [](TControl* a, TControl* b) { return a->Left() < b->Left(); });
    // The pages of a page control are as wide as the control: what one of them
    // lacks, the control lacks.
    auto* pageControl = qobject_cast<QTabWidget*>(Widget());
    const bool pages = pageControl != nullptr;
    // A page not shown yet has no size of its own, and the control lays its pages
    // out only once it is shown: each is given the area below the tabs meanwhile.
    // A page lies in the control's page stack, at its top left corner; once the
    // control has been shown the stack has its place below the tabs and its size,
    // which the control does not lay out again when it is shown once more.
    if (pages) {
        const int frame = pageControl->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, pageControl);
        const int tabs = pageControl->tabBar()->sizeHint().height();
        for (TControl* child : children) {
            if (child->widget->isVisible()) continue;
            const QWidget* stack = child->widget->parentWidget();
            const bool laidOut = stack && stack != pageControl && stack->y() > 0;
            child->widget->setGeometry(laidOut ? QRect(QPoint(0, 0), stack->size())
                                               : QRect(0, 0, Width() - 2 * frame, Height() - tabs - 2 * frame));
        }
    }
    int lacking = 0;
    for (TControl* child : order) {
        auto* inner = dynamic_cast<TWinControl*>(child);
        int extra = inner ? inner->FitToText() : 0;
        // A page, or an area aligned to the container's sides, is as wide as the
        // container: what it lacks, the container lacks.
        if (pages || child->align != alNone) {
            lacking = std::max(lacking, extra);
            continue;
        }
        extra = std::max(extra, NeededWidth(child->widget, child->anchors) - child->Width());
        if (extra <= 0 || TakeNarrowerCut(child->widget)) continue;
        QRect place = child->widget->geometry();
        const int oldLeft = place.left();
        const int oldRight = place.left() + place.width();
        // A control held at the right edge grows to the left.
        if ((child->anchors & akRight) && !(child->anchors & akLeft)) place.setLeft(place.left() - extra);
        else place.setWidth(place.width() + extra);
        child->widget->setGeometry(place);
        MakeRoom(child, oldLeft, oldRight);
    }
    if (pages) return std::max(lacking, NeededWidth(Widget(), anchors) - Width());
    // A row pushed past the left edge comes back in, and the container widens for it.
    int left = 0;
    for (TControl* child : children) left = std::min(left, child->Left());
    if (left < 0)
        for (TControl* child : children) child->widget->move(child->Left() - left, child->Top());
    // What the container lacks is the room of the controls that keep their place
    // from the left; those held at the right edge move with it.
    int right = 0;
    for (TControl* child : children) {
        child->SetAnchors(child->anchors);
        if (child->align == alNone && !(child->anchors & akRight))
            right = std::max(right, child->Left() + child->Width() + EdgeGap);
    }
    return std::max({0, lacking, right - ClientWidth()});
}

// The controls in the same row as `grown` keep clear of it, and of each other in
// turn; one that stretches with the window gives up room at its near edge instead.
void TWinControl::MakeRoom(TControl* grown, int oldLeft, int oldRight) {
    const QRect g = grown->widget->geometry();
    const int right = g.left() + g.width();
    for (TControl* other : children) {
        if (other == grown) continue;
        QRect o = other->widget->geometry();
        if (o.top() >= g.top() + g.height() || g.top() >= o.top() + o.height()) continue;
        const bool stretched = (other->anchors & akLeft) && (other->anchors & akRight);
        const int otherLeft = o.left();
        const int otherRight = o.left() + o.width();
        int shift = 0;
        if (otherLeft >= oldRight && otherLeft < right + RowGap) shift = right + RowGap - otherLeft;
        else if (otherRight <= oldLeft && otherRight > g.left() - RowGap) shift = g.left() - RowGap - otherRight;
        if (shift == 0) continue;
        if (stretched) {
            if (shift > 0) o.setLeft(o.left() + shift);
            else o.setRight(o.right() + shift);
            other->widget->setGeometry(o);
            continue;
        }
        other->widget->move(o.left() + shift, o.top());
        MakeRoom(other, otherLeft, otherRight);
    }
}

// ---------------------------------------------------------------- forms

class TForm::Window : public QWidget {
public:
    explicit Window(TForm* owner) : owner(owner) { setAcceptDrops(true); }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (owner->OnDropFiles && !LocalPaths(event->mimeData()).empty()) event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override {
        const std::vector<AnsiString> paths = LocalPaths(event->mimeData());
        if (!owner->OnDropFiles || paths.empty()) return;
        event->acceptProposedAction();
        Guarded([&] { owner->OnDropFiles(owner, paths); });
    }
    void closeEvent(QCloseEvent* event) override {
        // A modal window closed by its frame, or by anything but a result, is cancelled.
        if (owner->modalLoop && owner->modalResult == mrNone) owner->modalResult = mrCancel;
        if (owner->QueryClose()) {
            event->accept();
            if (owner->modalLoop) owner->modalLoop->quit();
            if (Application && Application->MainForm == owner) Application->Terminate();
        } else {
            owner->modalResult = mrNone;
            event->ignore();
        }
    }
    // A window restored from its icon is shown again by the system, but it was never
    // hidden: only a hidden-to-shown change counts.
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        if (!event->spontaneous() && owner->OnShow) Guarded([&] { owner->OnShow(owner); });
    }
    // After the anchored controls have followed.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (owner->OnResize) Guarded([&] { owner->OnResize(owner); });
    }

private:
    // The local files among what is dragged; a web address is none.
    static std::vector<AnsiString> LocalPaths(const QMimeData* data) {
        std::vector<AnsiString> paths;
        if (!data) return paths;
        for (const QUrl& url : data->urls())
            if (url.isLocalFile()) paths.push_back(FromQString(url.toLocalFile()));
        return paths;
    }

    TForm* owner;
};

void TForm::SetKeyCommand(int virtualKey, TNotifyEvent command) {
    for (auto& [key, known] : keyCommands)
        if (key == virtualKey) {
            known = std::move(command);
            return;
        }
    keyCommands.emplace_back(virtualKey, std::move(command));
}

const TNotifyEvent* TForm::KeyCommand(int virtualKey) const {
    for (const auto& [key, command] : keyCommands)
        if (key == virtualKey && command) return &command;
    return nullptr;
}

TForm::TForm() : TWinControl(nullptr, new Window(this)) {
    window = static_cast<Window*>(Widget());
    // The windows are designed for an 11-pixel face; controls that want another set it.
    QFont font = window->font();
    if (const QStringList faces = CaptionFaces(); !faces.isEmpty()) font.setFamilies(faces);
    font.setPixelSize(11);
    window->setFont(font);
    FormKeyFilter::Register(this);
}

TForm::~TForm() {
    FormKeyFilter::Unregister(this);
    while (!owned.empty()) owned.pop_back();  // the latest made first: children before parents
    delete window;
}

bool TForm::QueryClose() {
    TCloseAction action = Application && Application->MainForm == this ? caFree : caHide;
    if (OnClose) Guarded([&] { OnClose(this, action); });
    return action != caNone;
}

void TForm::SetCaption(const AnsiString& caption) { window->setWindowTitle(ToQString(caption)); }
AnsiString TForm::Caption() const { return FromQString(window->windowTitle()); }

void TForm::SetDesignSize(int width, int height, bool minimum) {
    window->resize(width - FrameWidth, height - FrameHeight);
    if (minimum) {
        minWidth = width;
        minHeight = height;
        window->setMinimumSize(width - FrameWidth, height - FrameHeight);
    }
}

// The design is the least size, but never more than the screen's area for windows:
// where the design does not fit, the window does, and its contents scroll. Done as
// the window is shown, so that the anchors keep the designed distances.
void TForm::FitMinimumToScreen() {
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    if (minWidth > 0)
        window->setMinimumSize(std::min(minWidth, area.width()) - FrameWidth,
                               std::min(minHeight, area.height()) - FrameHeight);
    if (Width() > area.width() || Height() > area.height())
        window->resize(std::min(Width(), area.width()) - FrameWidth, std::min(Height(), area.height()) - FrameHeight);
}

int TForm::Width() const { return window->width() + FrameWidth; }
int TForm::Height() const { return window->height() + FrameHeight; }
int TForm::Left() const { return window->x(); }
int TForm::Top() const { return window->y(); }

void TForm::SetWidth(int width) {
    window->resize(std::max(width - FrameWidth, window->minimumWidth()), window->height());
}
void TForm::SetHeight(int height) {
    window->resize(window->width(), std::max(height - FrameHeight, window->minimumHeight()));
}
namespace {

// Qt keeps a window's edges as ints: a place so far out that the far edge would
// pass the end of the range (a hand-edited settings file) is taken back to where
// any window still fits.
constexpr int FarthestPlace = 1 << 30;
int Reachable(int at) { return std::clamp(at, -FarthestPlace, FarthestPlace); }

}  // namespace

void TForm::SetLeft(int left) { window->move(Reachable(left), window->y()); }
void TForm::SetTop(int top) { window->move(window->x(), Reachable(top)); }

void TForm::PlaceOnScreen(int left, int top, int width, int height) {
    const bool stored = width > 0 && height > 0;
    if (stored) {
        SetWidth(width);
        SetHeight(height);
    }
    // A hand-edited file may hold any int: the point a little inside the stored
    // corner is found in a wider type and brought back into the int range.
    const auto inside = [](int at) {
        return static_cast<int>(std::clamp<long long>(at + 20LL, INT_MIN, INT_MAX));
    };
    QScreen* placed = stored ? QGuiApplication::screenAt(QPoint(inside(left), inside(top))) : nullptr;
    // The size fits the screen in every case, also the one the window is centred
    // on when the stored place lies off every screen, so that no oversized window
    // is saved back and comes back at every start.
    QScreen* screen = placed ? placed : QGuiApplication::primaryScreen();
    if (!screen) {
        Position = poScreenCenter;
        return;
    }
    const QRect area = screen->availableGeometry();
    const int w = std::min(Width(), area.width());
    const int h = std::min(Height(), area.height());
    if (w != Width() || h != Height()) window->resize(w - FrameWidth, h - FrameHeight);
    if (!placed) {
        Position = poScreenCenter;
        return;
    }
    window->move(std::clamp(left, area.left(), area.right() - w + 1),
                 std::clamp(top, area.top(), area.bottom() - h + 1));
    Position = poDesigned;
}

void TForm::CentreOnScreen() {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    window->move(area.left() + (area.width() - Width()) / 2,
                 area.top() + (area.height() - Height()) / 2);
}

int ScreenWidth() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().width() : 0;
}

int ScreenHeight() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().height() : 0;
}

void TForm::Show() {
    // Every caption fits in the font it is shown in: what the controls lack, the
    // window gains, and it is never made smaller than that again.
    if (const int more = FitToText(); more > 0) {
        if (minWidth > 0) minWidth += more;
        window->resize(window->width() + more, window->height());
    }
    FitMinimumToScreen();
    if (Position == poScreenCenter && !shownOnce) CentreOnScreen();
    shownOnce = true;
    // A window that appears comes up in front; one that is there already is brought there.
    if (window->isVisible()) window->raise();
    else window->show();
}

bool TForm::Active() const { return window->isActiveWindow(); }

void TForm::SetFocus() { window->activateWindow(); }

void TForm::Close() { window->close(); }

int TForm::ShowModal() {
    modalResult = mrNone;
    window->setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    modalLoop = &loop;
    Show();
    SetFocus();
    // The result may already be there: a handler of the showing ended the display.
    if (window->isVisible()) loop.exec();
    // A close that reached the window only as an event leaves it to be hidden here.
    if (window->isVisible()) window->hide();
    modalLoop = nullptr;
    window->setWindowModality(Qt::NonModal);
    return modalResult;
}

// The window closes when control is back in its loop, so that a button's click
// handler that runs after its modal result can still take the result back.
void TForm::SetModalResult(int result) {
    modalResult = result;
    if (result == mrNone || !modalLoop) return;
    QMetaObject::invokeMethod(
        window,
        [this] {
            if (modalResult != mrNone && modalLoop && window->isVisible()) window->close();
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------- application

struct TApplication::Impl {
    explicit Impl(TApplication* owner) : owner(owner) {}
    TApplication* owner;
    std::unique_ptr<QApplication> app;
    QTimer* idleTimer = nullptr;  // zero interval: runs the handler when the loop idles
    QTimer* restTimer = nullptr;  // single shot: the end of a wait the handler asked for
    std::unique_ptr<ReadyNotifier> notifier;  // the port of that wait
    int held = 0;          // message boxes, file dialogs and ProcessMessages in progress
    bool inIdle = false;
    bool resting = false;
    bool running = false;  // inside Run's message loop
    bool stopRequested = false;
    // From Run's start until the main form has shown its first frame: the idle
    // handler (the port's opening, the processor list) and the window icon wait,
    // so that the window paints first.
    bool beforeFirstFrame = false;
    bool firstFrameShown = false;
    // How long the first frame may take before the idle handler runs all the same.
    static constexpr int FirstFrameWaitMs = 1000;
    std::vector<AnsiString> iconFiles;  // the program's icon, read once the first frame is out
    // A blinking text caret wakes the program twice a second: after a while without
    // input it stays on without blinking, as desktops do, until the next key or click.
    static constexpr int CaretBlinksForMs = 10000;
    QTimer* caretTimer = nullptr;
    int caretFlashMs = 0;  // the system's blink while the caret rests, else 0
    const StopSignalWatch* watch = nullptr;  // while Run's loop runs
    QTimer* stopTimer = nullptr;  // repeats the steps of a stop until the main form has closed
    struct Wait {
        bool asked = false;
        std::intptr_t waitable = -1;
        int ms = NoTimeLimit;
    } wait;
    class Restarter;

    // The one place that lets the handler run again: after an event, the end of a
    // wait, or the end of a hold.
    void Wake() {
        if (resting) {
            resting = false;
            restTimer->stop();
            if (notifier) notifier->SetEnabled(false);
        }
        if (idleTimer && owner->OnIdle && held == 0 && !inIdle && !beforeFirstFrame && !idleTimer->isActive())
            idleTimer->start();
    }

    void Tick() {
        if (!owner->OnIdle || held > 0 || inIdle || beforeFirstFrame) {
            idleTimer->stop();
            return;
        }
        bool done = true;
        wait = {};
        inIdle = true;
        Guarded([&] { owner->OnIdle(owner, done); });
        inIdle = false;
        if (done || held > 0) {
            idleTimer->stop();
        } else if (wait.asked) {
            idleTimer->stop();
            Rest();
        }
    }

    // A stop closes what is in front of the main form, then the main form. A step
    // that cannot finish now (a modal loop still unwinding, a long operation that
    // ends at its next block) is taken again on the timer.
    void Stop() {
        stopRequested = true;
        if (!stopTimer) {
            stopTimer = new QTimer(qApp);
            stopTimer->setInterval(20);
            QObject::connect(stopTimer, &QTimer::timeout, [this] { StopStep(); });
        }
        stopTimer->start();
        StopStep();
    }

    void StopStep() {
        TForm* main = owner->MainForm;
        if (!main || !WidgetOf(*main)->isVisible()) {
            stopTimer->stop();
            return;
        }
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
            return;
        }
        main->Close();
    }

    // Called once the main form's first paint is done, or when none came in time
    // (a window that starts minimised is never painted).
    void FirstFrameShown() {
        if (!beforeFirstFrame) return;
        beforeFirstFrame = false;
        firstFrameShown = true;
        ShowIcon();
        Wake();
    }

    void ShowIcon() {
        if (iconFiles.empty()) return;
        QIcon icon;
        for (const AnsiString& file : iconFiles) icon.addFile(ToQString(file));
        QApplication::setWindowIcon(icon);
    }

    void InputCame() {
        if (caretFlashMs > 0) QApplication::setCursorFlashTime(caretFlashMs);
        caretFlashMs = 0;
        caretTimer->start();
    }

    void RestCaret() {
        if (caretFlashMs > 0 || QApplication::cursorFlashTime() <= 0) return;
        caretFlashMs = QApplication::cursorFlashTime();
        QApplication::setCursorFlashTime(0);
    }

    void Rest() {
        resting = true;
        if (wait.waitable >= 0) {
            if (!notifier || notifier->Waitable() != wait.waitable)
                notifier = std::make_unique<ReadyNotifier>(wait.waitable, [this] { Wake(); });
            notifier->SetEnabled(true);
        } else if (notifier) {
            notifier->SetEnabled(false);
        }
        if (wait.ms == NoTimeLimit) restTimer->stop();
        else restTimer->start(wait.ms);
    }
};

// Every event that is not a timer's ends a wait: input, paint, a posted call.
class TApplication::Impl::Restarter : public QObject {
public:
    explicit Restarter(TApplication::Impl* impl) : impl(impl) {}
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::Timer) impl->Wake();
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::FocusIn: impl->InputCame(); break;
        default: break;
        }
        // Queued, so that it runs when the whole frame has been painted and sent.
        if (event->type() == QEvent::Paint && impl->beforeFirstFrame && impl->owner->MainForm &&
            object == WidgetOf(*impl->owner->MainForm))
            QMetaObject::invokeMethod(qApp, [impl = impl] { impl->FirstFrameShown(); }, Qt::QueuedConnection);
        return false;
    }

private:
    TApplication::Impl* impl;
};

TApplication::IdleHold::IdleHold() {
    if (Application) ++Application->impl->held;
}

TApplication::IdleHold::~IdleHold() {
    if (Application && --Application->impl->held == 0) Application->impl->Wake();
}

// ---------------------------------------------------------------- key preview

namespace {
std::vector<TForm*>& KeyPreviewForms() {
    static std::vector<TForm*> forms;
    return forms;
}
}  // namespace

void FormKeyFilter::Register(TForm* form) { KeyPreviewForms().push_back(form); }

namespace {

// A button that a key may click: one that the user could click too.
QAbstractButton* Clickable(TControl* button) {
    auto* widget = button ? qobject_cast<QAbstractButton*>(WidgetOf(*button)) : nullptr;
    return widget && widget->isVisible() && widget->isEnabled() ? widget : nullptr;
}

// Enter and Esc in a window with a default or a cancel button click that button
// before the focused control or the key preview sees the key.
bool DialogKey(QWidget* focus, const QKeyEvent* key) {
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    const bool escape = key->key() == Qt::Key_Escape || key->text() == QString(QChar(27));
    if (!enter && !escape) return false;
    for (TForm* form : KeyPreviewForms()) {
        if (WidgetOf(*form) != focus->window()) continue;
        QAbstractButton* button = nullptr;
        if (enter && form->DefaultButton()) {
            auto* focused = qobject_cast<QPushButton*>(focus);
            button = focused && focused->isEnabled() ? focused : Clickable(form->DefaultButton());
        } else if (escape) {
            button = Clickable(form->CancelButton());
        }
        if (!button) return false;
        button->click();
        return true;
    }
    return false;
}

// A function key with a command in its window runs it, wherever the focus is.
bool FunctionKey(QWidget* focus, const QKeyEvent* key) {
    if (key->key() < Qt::Key_F1 || key->key() > Qt::Key_F12 || key->modifiers() != Qt::NoModifier) return false;
    const int virtualKey = VK_F1 + (key->key() - Qt::Key_F1);
    for (TForm* form : KeyPreviewForms()) {
        if (WidgetOf(*form) != focus->window()) continue;
        const TNotifyEvent* command = form->KeyCommand(virtualKey);
        if (!command) return false;
        const TNotifyEvent run = *command;
        Guarded([&] { run(form); });
        return true;
    }
    return false;
}

}  // namespace

void FormKeyFilter::Unregister(TForm* form) {
    auto& forms = KeyPreviewForms();
    forms.erase(std::remove(forms.begin(), forms.end(), form), forms.end());
}

bool FormKeyFilter::eventFilter(QObject* object, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !object->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(object);
    // A key event climbs from the focused widget to its parents; take it once.
    QWidget* focus = QApplication::focusWidget();
    if (focus ? widget != focus : !widget->isWindow()) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Tab moves the focus between controls; it is no typed character.
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) return false;
    const QString text = key->text();
    if (FunctionKey(widget, key)) return true;
    if (DialogKey(widget, key)) return true;
    if (text.isEmpty() || widget->property(OwnTypingProperty).toBool()) return false;
    for (TForm* form : KeyPreviewForms()) {
        if (!form->KeyPreview || !form->OnKeyPress || WidgetOf(*form) != widget->window()) continue;
        char typed = ToAnsiChar(text.toUcs4().value(0));
        Guarded([&] { form->OnKeyPress(form, typed); });
        return typed == 0;
    }
    return false;
}

TApplication::TApplication() : impl(std::make_unique<Impl>(this)) { Application = this; }

TApplication::~TApplication() {
    if (Application == this) Application = nullptr;
}

void TApplication::Initialize(int& argc, char** argv) {
    if (!QApplication::instance())
        ReadFontConfigurationBeside([&] { impl->app = std::make_unique<QApplication>(argc, argv); });
    QApplication::setQuitOnLastWindowClosed(false);
    impl->idleTimer = new QTimer(qApp);
    impl->idleTimer->setInterval(0);
    QObject::connect(impl->idleTimer, &QTimer::timeout, [this] { impl->Tick(); });
    impl->restTimer = new QTimer(qApp);
    impl->restTimer->setSingleShot(true);
    // A coarse timer may end a little early, which would cost a second call to
    // find the time not yet up.
    impl->restTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(impl->restTimer, &QTimer::timeout, [this] { impl->Wake(); });
    impl->caretTimer = new QTimer(qApp);
    impl->caretTimer->setSingleShot(true);
    impl->caretTimer->setInterval(Impl::CaretBlinksForMs);
    QObject::connect(impl->caretTimer, &QTimer::timeout, [this] { impl->RestCaret(); });
    impl->caretTimer->start();
    auto* restarter = new Impl::Restarter(impl.get());
    restarter->setParent(qApp);
    qApp->installEventFilter(restarter);
    qApp->installEventFilter(new FormKeyFilter(qApp));
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, [this](QSessionManager&) { EndSession(); });
    // On Windows the end of a session may come as a quit alone.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [this] {
        if (impl->running) EndSession();
    });
    impl->Wake();
}

void TApplication::Run() {
    if (!MainForm) return;
    impl->beforeFirstFrame = true;
    QTimer::singleShot(Impl::FirstFrameWaitMs, qApp, [impl = impl.get()] { impl->FirstFrameShown(); });
    MainForm->Show();
    impl->Wake();
    StopSignalWatch watch([this] { impl->Stop(); });
    impl->watch = &watch;
    impl->running = true;
    QApplication::exec();
    impl->running = false;
    impl->watch = nullptr;
    if (impl->stopTimer) impl->stopTimer->stop();
    impl->stopRequested = false;
}

void TApplication::EndSession() {
    if (!MainForm || !WidgetOf(*MainForm)->isVisible()) return;
    impl->Stop();
    if (WidgetOf(*MainForm)->isVisible()) MainForm->Close();
}

bool TApplication::StopRequested() const { return impl->stopRequested || (impl->watch && impl->watch->Signalled()); }

void TApplication::ProcessMessages() {
    IdleHold hold;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::IdleWaitFor(std::intptr_t waitable, int ms) { impl->wait = {true, waitable, ms < 0 ? NoTimeLimit : ms}; }

namespace {

// Discards the input of a long operation's pending events and notes what it
// must know of them.
class RunEventFilter : public QObject {
public:
    RunEventFilter(QWidget* main, QWidget* owner) : main(main), owner(owner) {}
    TApplication::TRunEvents seen;

    bool eventFilter(QObject* object, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) seen.leftButtonDown = true;
            return true;
        case QEvent::Close:
            if (IsWindow(object, main) || IsWindow(object, owner)) {
                seen.closeRequested = true;
                return true;
            }
            return false;
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return true;
        default:
            return false;
        }
    }

private:
    static bool IsWindow(QObject* object, QWidget* window) {
        return window && (object == window || object == static_cast<QObject*>(window->windowHandle()));
    }
    QWidget* main;
    QWidget* owner;
};

}  // namespace

TApplication::TRunEvents TApplication::ProcessRunEvents(const TForm* owner) {
    IdleHold hold;
    RunEventFilter filter(MainForm ? WidgetOf(*MainForm) : nullptr, owner ? WidgetOf(*owner) : nullptr);
    qApp->installEventFilter(&filter);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    qApp->removeEventFilter(&filter);
    return filter.seen;
}

void TApplication::ShowException(const std::exception& e) {
    MessageBox(e.what(), Title(), MB_OK);
}

bool TApplication::RunUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done()) return true;
    QEventLoop loop;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&] { loop.quit(); });
    check.start();
    limit.start(timeoutMs);
    impl->Wake();
    loop.exec();
    return done();
}

// Quitting outside Run would leave Qt refusing every later local loop.
void TApplication::Terminate() {
    if (impl->running) QCoreApplication::quit();
}

AnsiString TApplication::ExeName() const {
    return FromQString(QCoreApplication::applicationFilePath());
}

AnsiString TApplication::Title() const {
    return FromQString(QCoreApplication::applicationName());
}

// Reading the icon's images would cost the first frame a few milliseconds: they
// are read once Run's main form has shown it, at once when that has happened.
void TApplication::SetIdentity(const AnsiString& desktopEntry, const std::vector<AnsiString>& iconFiles) {
    impl->iconFiles = iconFiles;
    if (impl->firstFrameShown) impl->ShowIcon();
    QGuiApplication::setDesktopFileName(ToQString(desktopEntry));
}

// ---------------------------------------------------------------- message box

// Once the program is asked to end no one may be there to answer: the text goes to
// standard error and the box's default answer is taken.
int MessageBox(const AnsiString& text, const AnsiString& caption, int flags) {
    if (Application && Application->StopRequested()) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return flags & MB_YESNO ? IDNO : IDOK;
    }
    if (MessageBoxHook) return MessageBoxHook(text, caption, flags);
    TApplication::IdleHold hold;
    QMessageBox box(QMessageBox::NoIcon, ToQString(caption), ToQString(text), QMessageBox::NoButton,
                    QApplication::activeWindow());
    // A box is as wide as its text; the window manager would cut a longer caption
    // short, with the title bar's buttons beside it.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        const int captionWidth = box.fontMetrics().horizontalAdvance(ToQString(caption)) + 140;
        grid->addItem(new QSpacerItem(captionWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (flags & MB_YESNO) {
        box.addButton(QMessageBox::Yes);
        box.setDefaultButton(box.addButton(QMessageBox::No));
    } else {
        box.addButton(QMessageBox::Ok);
    }
    const int answer = box.exec();
    if (flags & MB_YESNO) return answer == QMessageBox::Yes ? IDYES : IDNO;
    return IDOK;
}

std::uint32_t GetTickMs() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
