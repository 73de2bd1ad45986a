// Pieces the platform's Qt sources share; nothing outside platform/ includes this.
#pragma once

#include "platform/Controls.h"
#include "platform/Forms.h"

#include <QColor>
#include <QObject>
#include <QPoint>
#include <QStringList>

class QFont;
class QMouseEvent;
class QString;

#include <cstdint>
#include <functional>
#include <memory>

QColor ToQColor(TColor color);

// The mouse buttons held and the keys pressed with a mouse event.
TShiftState ShiftOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers keys);
// A press, or a move to `at` in the sender's coordinates, handed to its handler
// when it has one.
void CallMouseDown(const TMouseEvent& handler, TObject* sender, const QMouseEvent* event);
void CallMouseMove(const TMouseMoveEvent& handler, TObject* sender, const QMouseEvent* event, QPoint at);

inline QWidget* WidgetOf(const TControl& control) { return control.widget; }

// A face for the text areas that is really fixed-pitch: `family` when it is, else
// the first that is of the system's fixed face and a few that each system has,
// else any fixed-pitch face installed. A desktop theme may name a proportional
// face as its fixed one, and a Windows system may lack a face another has.
QFont FixedPitchFace(const QString& family);
// The faces the windows' captions ask for, in order, the first one present
// taken: faces that this system has, where the default may name a missing one.
QStringList CaptionFaces();
// The room the style leaves for a control's text, measured as the style draws it;
// -1 for a control that shows no text of this kind.
int TextRoom(const QWidget* widget);

// Set on a widget anchored left and right: it stretches with its window.
inline constexpr const char* StretchedProperty = "quorvelStretched";

// A widget with this property set takes its own typing: the key preview passes it by.
inline constexpr const char* OwnTypingProperty = "quorvelOwnTyping";

class TApplication::IdleHold {
public:
    IdleHold();
    ~IdleHold();
    IdleHold(const IdleHold&) = delete;
    IdleHold& operator=(const IdleHold&) = delete;
};

// The system's requests to end the program, as long as the watch lives: `stop`
// runs in the event loop, never inside a signal handler (SIGTERM, SIGINT and SIGHUP
// on POSIX, where the handler only writes a byte to a pipe that the loop reads).
class StopSignalWatch {
public:
    explicit StopSignalWatch(std::function<void()> stop);
    ~StopSignalWatch();
    // Whether a request has come while the watch lives, whether or not the loop has
    // run `stop` for it yet.
    bool Signalled() const;
    StopSignalWatch(const StopSignalWatch&) = delete;
    StopSignalWatch& operator=(const StopSignalWatch&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// What the idle handler's wait for its port rests on: `ready` runs in the event
// loop when `waitable` signals, a descriptor that turns readable on POSIX, an event
// handle that is set on Windows. It starts disabled.
class ReadyNotifier {
public:
    ReadyNotifier(std::intptr_t waitable, std::function<void()> ready);
    ~ReadyNotifier();
    std::intptr_t Waitable() const { return waitable; }
    void SetEnabled(bool enabled);
    ReadyNotifier(const ReadyNotifier&) = delete;
    ReadyNotifier& operator=(const ReadyNotifier&) = delete;

private:
    struct Impl;
    std::intptr_t waitable;
    std::unique_ptr<Impl> impl;
};

// Key preview: hands every typed character to the key-press handler of a form
// that asked for it, before the focused control sees it.
class FormKeyFilter : public QObject {
public:
    explicit FormKeyFilter(QObject* parent) : QObject(parent) {}
    bool eventFilter(QObject* object, QEvent* event) override;
    static void Register(TForm* form);
    static void Unregister(TForm* form);
};
