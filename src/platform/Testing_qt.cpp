#include "platform/Testing.h"

#include "platform/Controls.h"
#include "platform/Forms_qt.h"
#include "platform/Text_qt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QPalette>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QToolButton>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QMouseEvent>
#include <QUrl>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

// The cast is unchecked, so it holds just as long as the widget behind a TEdit is a QLineEdit.
int CaretPosition(TEdit& box) { return static_cast<QLineEdit*>(WidgetOf(box))->cursorPosition(); }

void TypeChar(TForm& form, char32_t character) {
    QWidget* target = QApplication::focusWidget();
    // The focus belongs to the whole application and may lie in another window. Without the window
    // check the key would go to that window instead of this form.
    if (!target || target->window() != WidgetOf(form)) target = WidgetOf(form);
    // A character above U+FFFF becomes two UTF-16 units here, and both travel in the text of one
    // event.
    const QString text = QString::fromUcs4(&character, 1);
    // Carriage return is the one character that gets a key code. Others arrive as Key_unknown, so
    // the receiver has to go by the text.
    const int key = character == '\r' ? Qt::Key_Return : Qt::Key_unknown;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

void TypeShortcut(TForm& form, char letter) {
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != WidgetOf(form)) target = WidgetOf(form);
    // toupper is undefined for negative values other than EOF, hence the step through unsigned
    // char.
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    // Expects a letter from A to Z in either case, since key and text are both offsets from 'A'.
    // With 'c' the offset is 2, which gives Key_C and the text character 3.
    const int key = Qt::Key_A + (upper - 'A');
    const QString text(QChar(upper - 'A' + 1));  // the control character the shortcut types
    QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::ControlModifier, text);
    QApplication::sendEvent(target, &release);
}

// The widget under the press receives all the events, even where the path leaves it, just as Qt
// keeps sending a drag to the widget that took the press.
void DragMouse(TControl& control, TMouseButton button, int fromX, int fromY, int toX, int toY) {
    QWidget* outer = WidgetOf(control);
    QWidget* widget = outer->childAt(fromX, fromY);
    if (!widget) widget = outer;
    // Whatever is neither right nor middle counts as left.
    const Qt::MouseButton qtButton = button == mbRight    ? Qt::RightButton
                                     : button == mbMiddle ? Qt::MiddleButton
                                                          : Qt::LeftButton;
    // The path is fixed in screen coordinates before the press. If the program moves or resizes
    // the widget during the drag, later points still follow the same path on the screen.
    const QPoint startGlobal = outer->mapToGlobal(QPoint(fromX, fromY));
    auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButton which, Qt::MouseButtons held) {
        // Worked out anew for each event, because the widget may have moved since the last one.
        const QPointF local = widget->mapFromGlobal(global);
        QMouseEvent event(type, local, local, global, which, held, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    };
    // Qt counts the button among those held during its press and no longer at its release, so the
    // last argument differs between the two.
    send(QEvent::MouseButtonPress, startGlobal, qtButton, qtButton);
    const int dx = toX - fromX, dy = toY - fromY;
    // One step for each 5 pixels of the longer side, and at least one, so that a drag of no length
    // still sends a move. For dx = 23 and dy = 2 there are 4 steps, at offsets (5,0), (11,1),
    // (17,1) and (23,2). Multiplying before dividing makes the last step land exactly on the end.
    const int steps = std::max(1, std::max(std::abs(dx), std::abs(dy)) / 5);
    for (int i = 1; i <= steps; ++i)
        send(QEvent::MouseMove, startGlobal + QPoint(dx * i / steps, dy * i / steps), Qt::NoButton, qtButton);
    send(QEvent::MouseButtonRelease, startGlobal + QPoint(dx, dy), qtButton, Qt::NoButton);
}

void MoveMouse(TControl& control, int x, int y) {
    QWidget* outer = WidgetOf(control);
    QWidget* widget = outer->childAt(x, y);
    if (!widget) widget = outer;
    const QPointF local = widget->mapFrom(outer, QPoint(x, y));
    // With no button held, Qt hands a move just to widgets that have mouse tracking on. The
    // system's cursor stays where it is, unlike in MoveCursorOver.
    QMouseEvent move(QEvent::MouseMove, local, local, outer->mapToGlobal(QPointF(x, y)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

void ClickMouse(TControl& control, int x, int y, int times) {
    QWidget* outer = WidgetOf(control);
    QWidget* widget = outer->childAt(x, y);
    if (!widget) widget = outer;
    const QPointF local = widget->mapFrom(outer, QPoint(x, y));
    const QPointF global = outer->mapToGlobal(QPointF(x, y));
    // Three clicks go out as press, double click, press, each followed by its release. With zero
    // or fewer times nothing is sent.
    for (int i = 0; i < times; ++i) {
        // The second press of a pair arrives as a double click, as the system makes it.
        const QEvent::Type press = i % 2 == 1 ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress;
        QMouseEvent down(press, local, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &down);
        QMouseEvent up(QEvent::MouseButtonRelease, local, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &up);
    }
}

void TurnWheel(TControl& control, int notches) {
    QWidget* outer = WidgetOf(control);
    const QPoint middle = outer->rect().center();
    QWidget* widget = outer->childAt(middle);
    if (!widget) widget = outer;
    const QPointF local = widget->mapFrom(outer, middle);
    // Qt measures the turn in eighths of a degree, and a usual notch is 15 degrees, hence 120. Two
    // notches towards the user give -240. The pixel distance stays empty, as with a plain wheel.
    QWheelEvent event(local, outer->mapToGlobal(QPointF(middle)), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

AnsiString ClipboardText() { return FromQString(QGuiApplication::clipboard()->text()); }

void MoveCursorOver(TControl& control) {
    QWidget* widget = WidgetOf(control);
    QCursor::setPos(widget->mapToGlobal(widget->rect().center()));
}

// The events go to the control's own widget, not to a child under its middle as in ClickMouse.
void PostLeftClick(TControl& control) {
    QWidget* widget = WidgetOf(control);
    const QPointF local = widget->rect().center();
    const QPointF global = widget->mapToGlobal(local);
    // Posted events must come from new, because the queue takes them over and deletes them after
    // delivery. Press and release keep their order in the queue.
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonPress, local, local, global,
                                                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonRelease, local, local, global,
                                                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

// The call returns at once; the window's close handling runs when the event loop reaches the
// event.
void PostCloseRequest(TForm& form) { QCoreApplication::postEvent(WidgetOf(form), new QCloseEvent); }

// Call this before the code that opens the box, since a modal box blocks its caller; the box's own
// event loop then runs the timer. If the active modal window is something else at that moment, or
// there is none, nothing is closed and no second try follows.
void CloseNextMessageBox(int afterMs) {
    QTimer::singleShot(afterMs, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->done(0);
    });
}

void WhenMessageBoxOpens(std::function<void(const AnsiString&)> action, int closeAfterMs, bool* lingered) {
    auto* watch = new QTimer(qApp);
    watch->setInterval(5);
    QObject::connect(watch, &QTimer::timeout, [watch, action, closeAfterMs, lingered] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        watch->deleteLater();
        QPointer<QMessageBox> open(box);
        QTimer::singleShot(closeAfterMs, [open, lingered] {
            if (!open || !open->isVisible()) return;
            *lingered = true;
            open->done(0);
        });
        action(FromQString(box->text()));
    });
    watch->start();
}

void PressEnterInNextMessageBox(int afterMs) {
    QTimer::singleShot(afterMs, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        QWidget* target = box->focusWidget() ? box->focusWidget() : box;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, "\r");
        QApplication::sendEvent(target, &release);
    });
}

// Qt's own way into its shortcuts for a synthetic key, as its test library takes it.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text = QString(), bool autorep = false,
                                               ushort count = 1);

void PressKey(TForm& form, int virtualKey) {
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != WidgetOf(form)) target = WidgetOf(form);
    const bool function = virtualKey >= VK_F1 && virtualKey < VK_F1 + 12;
    const int key = function                 ? Qt::Key_F1 + (virtualKey - VK_F1)
                    : virtualKey == VK_UP    ? Qt::Key_Up
                    : virtualKey == VK_DOWN  ? Qt::Key_Down
                                             : Qt::Key_Return;
    // A shortcut takes its key before the focused control, as a real key press goes.
    if (function && qt_sendShortcutOverrideEvent(target, 0, key, Qt::NoModifier)) return;
    const QString text = key == Qt::Key_Return ? QString("\r") : QString();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

void DropFiles(TForm& form, const std::vector<std::string>& paths) {
    QWidget* window = WidgetOf(form);
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& path : paths) urls.push_back(QUrl::fromLocalFile(ToQString(path)));
    data.setUrls(urls);
    const QPoint at(window->width() / 2, window->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    if (!enter.isAccepted()) return;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
}

void TypeInNextFileDialog(const AnsiString& name, int afterMs) {
    // Converted now and captured by value, because the caller's string may be gone when the timer
    // fires.
    const QString typed = ToQString(name);
    QTimer::singleShot(afterMs, [typed] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        // Found by the object name that Qt's own file dialog gives its name box.
        if (auto* box = dialog->findChild<QLineEdit*>("fileNameEdit")) box->setText(typed);
        // Called by name because accept is protected in QFileDialog, and queued so that the dialog
        // closes after this timer handler has returned.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
}

namespace {

// The texts a control shows: its caption, or every item of a list it drops down.
QStringList TextsOf(const QWidget* widget) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return {button->text()};
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        // Running text that stretches with the window shows what fits.
        if (label->wordWrap() || label->property(StretchedProperty).toBool()) return {};
        return {label->text()};
    }
    // A read-only box shows a status; what is typed into one that is not is the user's.
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->isReadOnly() ? QStringList{edit->text()} : QStringList{};
    if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
        QStringList items;
        if (!combo->isEditable())
            for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
        return items;
    }
    return {};
}

}  // namespace

// Width, height and position are checked separately, so one caption can give several lines. For
// the position, 1 is added to right() because QRect counts it as left + width - 1.
std::vector<std::string> CutCaptions(TForm& form) {
    std::vector<std::string> cut;
    auto report = [&](const QWidget* widget, const QString& text, int need, int room) {
        // A text that fills its room exactly still fits.
        if (need <= room) return;
        cut.push_back(std::string(widget->metaObject()->className()) + " '" + FromQString(text) + "': " +
                      std::to_string(need) + " > " + std::to_string(room));
    };
    for (const QWidget* widget : WidgetOf(form)->findChildren<QWidget*>()) {
        const QFontMetrics metrics(widget->font());
        if (const auto* tabs = qobject_cast<const QTabBar*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i) {
                const QRect tab = tabs->tabRect(i);
                report(tabs, tabs->tabText(i), metrics.horizontalAdvance(tabs->tabText(i)), tab.width());
                // Checks that the tab itself lies within the strip: a tab at 180 with a width of
                // 60 ends at 240 and is reported in a strip 200 wide.
                report(tabs, tabs->tabText(i), tab.left() + tab.width(), tabs->width());
            }
            continue;
        }
        const int room = TextRoom(widget);
        if (room < 0) continue;
        for (const QString& text : TextsOf(widget)) {
            if (text.isEmpty()) continue;
            report(widget, text, metrics.horizontalAdvance(text), room);
            report(widget, text, metrics.height(), widget->height());
        }
        // A control that the fitting widened still lies inside its container.
        if (widget->parentWidget() && !qobject_cast<const QTabBar*>(widget->parentWidget()))
            report(widget, TextsOf(widget).value(0), widget->geometry().right() + 1, widget->parentWidget()->width());
    }
    return cut;
}

std::vector<std::string> ButtonsWithoutHint(TForm& form) {
    std::vector<std::string> bare;
    for (const QAbstractButton* button : WidgetOf(form)->findChildren<QAbstractButton*>()) {
        // The tab strip's own scroll arrows are the style's, not the window's.
        if (qobject_cast<const QTabBar*>(button->parentWidget())) continue;
        // Check boxes and radio buttons are abstract buttons too, and are passed over here.
        if (!qobject_cast<const QPushButton*>(button) && !qobject_cast<const QToolButton*>(button)) continue;
        if (button->toolTip().isEmpty())
            bare.push_back(FromQString(button->text().isEmpty() ? QString("(icon)") : button->text()));
    }
    return bare;
}

std::vector<std::uint32_t> ToolImagePixels(TToolButton& button, int size, double scale, bool disabled) {
    const QIcon icon = static_cast<QToolButton*>(WidgetOf(button))->icon();
    const QImage image = icon.pixmap(QSize(size, size), scale, disabled ? QIcon::Disabled : QIcon::Normal)
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32);
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) pixels.push_back(image.pixel(x, y));
    return pixels;
}

int CaretFlashTime() { return QApplication::cursorFlashTime(); }

void UseDarkPalette(bool dark) {
    if (!dark) {
        // Taken from the style in use at the time of the call, so no earlier palette has to be
        // remembered.
        QApplication::setPalette(QApplication::style()->standardPalette());
        return;
    }
    QPalette palette;
    const QColor base(45, 45, 45), window(53, 53, 53), text(220, 220, 220);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
    palette.setColor(QPalette::HighlightedText, Qt::black);
    // setColor without a group fills all groups, so these greys for disabled controls must come
    // after the general colours or they would be overwritten.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(127, 127, 127));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(127, 127, 127));
    QApplication::setPalette(palette);
}

namespace {

// The relative luminance of WCAG, from 0 for black to 1 for white. Each channel is made linear
// first and then weighted by how bright the eye finds it.
double Luminance(const QColor& colour) {
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// What is drawn behind a widget: the nearest one, itself or a parent, that fills
// its background, else the window's.
QColor Behind(const QWidget* widget) {
    // A label that does not fill its background shows its parent through, so the walk goes upwards
    // and stops at the window at the latest.
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w->autoFillBackground() || w->isWindow()) return w->palette().color(w->backgroundRole());
    return widget->palette().color(QPalette::Window);
}

}  // namespace

std::vector<std::string> FaintTexts(TForm& form) {
    std::vector<std::string> faint;
    for (const QWidget* widget : WidgetOf(form)->findChildren<QWidget*>()) {
        QString text;
        if (const auto* label = qobject_cast<const QLabel*>(widget)) text = label->text();
        else if (const auto* box = qobject_cast<const QCheckBox*>(widget)) text = box->text();
        if (text.isEmpty()) continue;
        // The active group is named so that a disabled control or a window in the background is
        // judged by its normal text colour.
        const double a = Luminance(widget->palette().color(QPalette::Active, widget->foregroundRole()));
        const double b = Luminance(Behind(widget));
        // The lighter colour goes on top, so light on dark and dark on light count alike, from 1
        // for equal colours to 21 for black on white. Text of 220 on a window of 53, as in
        // UseDarkPalette, gives about 8.9 and is not reported.
        const double ratio = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
        if (ratio < 4.5) faint.push_back(FromQString(text) + ": " + std::to_string(ratio));
    }
    return faint;
}

void RunLoopFor(int ms) {
    QEventLoop loop;
    // The timer can fire only once exec is running, so the quit is not lost even when ms is 0.
    // Until then the loop sleeps between events instead of polling.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
