#include "platform/Testing.h"

#include "platform/Forms_qt.h"
#include "platform/Text_qt.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <cstdlib>

void TypeChar(TForm& form, char32_t character) {
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != WidgetOf(form)) target = WidgetOf(form);
    const QString text = QString::fromUcs4(&character, 1);
    const int key = character == '\r' ? Qt::Key_Return : Qt::Key_unknown;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

void TypeShortcut(TForm& form, char letter) {
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != WidgetOf(form)) target = WidgetOf(form);
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    const int key = Qt::Key_A + (upper - 'A');
    const QString text(QChar(upper - 'A' + 1));  // the control character the shortcut types
    QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::ControlModifier, text);
    QApplication::sendEvent(target, &release);
}

void DragMouse(TControl& control, TMouseButton button, int fromX, int fromY, int toX, int toY) {
    QWidget* outer = WidgetOf(control);
    QWidget* widget = outer->childAt(fromX, fromY);
    if (!widget) widget = outer;
    const Qt::MouseButton qtButton = button == mbRight    ? Qt::RightButton
                                     : button == mbMiddle ? Qt::MiddleButton
                                                          : Qt::LeftButton;
    const QPoint startGlobal = outer->mapToGlobal(QPoint(fromX, fromY));
    auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButton which, Qt::MouseButtons held) {
        const QPointF local = widget->mapFromGlobal(global);
        QMouseEvent event(type, local, local, global, which, held, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    };
    send(QEvent::MouseButtonPress, startGlobal, qtButton, qtButton);
    const int dx = toX - fromX, dy = toY - fromY;
    const int steps = std::max(1, std::max(std::abs(dx), std::abs(dy)) / 5);
    for (int i = 1; i <= steps; ++i)
        send(QEvent::MouseMove, startGlobal + QPoint(dx * i / steps, dy * i / steps), Qt::NoButton, qtButton);
    send(QEvent::MouseButtonRelease, startGlobal + QPoint(dx, dy), qtButton, Qt::NoButton);
}

void ClickMouse(TControl& control, int x, int y, int times) {
    QWidget* outer = WidgetOf(control);
    QWidget* widget = outer->childAt(x, y);
    if (!widget) widget = outer;
    const QPointF local = widget->mapFrom(outer, QPoint(x, y));
    const QPointF global = outer->mapToGlobal(QPointF(x, y));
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
    QWheelEvent event(local, outer->mapToGlobal(QPointF(middle)), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

AnsiString ClipboardText() { return FromQString(QGuiApplication::clipboard()->text()); }

void MoveCursorOver(TControl& control) {
    QWidget* widget = WidgetOf(control);
    QCursor::setPos(widget->mapToGlobal(widget->rect().center()));
}

void PostLeftClick(TControl& control) {
    QWidget* widget = WidgetOf(control);
    const QPointF local = widget->rect().center();
    const QPointF global = widget->mapToGlobal(local);
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonPress, local, local, global,
                                                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonRelease, local, local, global,
                                                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

void PostCloseRequest(TForm& form) { QCoreApplication::postEvent(WidgetOf(form), new QCloseEvent); }

void CloseNextMessageBox(int afterMs) {
    QTimer::singleShot(afterMs, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->done(0);
    });
}

void RunLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
