// Pieces the platform's Qt sources share; nothing outside platform/ includes this.
#pragma once

#include "platform/Forms.h"

#include <QColor>
#include <QObject>

QColor ToQColor(TColor color);

// Holds the idle handler back while a system dialog (message box, file dialog)
// runs its own loop.
class DialogGuard {
public:
    DialogGuard();
    ~DialogGuard();
    DialogGuard(const DialogGuard&) = delete;
    DialogGuard& operator=(const DialogGuard&) = delete;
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
