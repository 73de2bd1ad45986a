// Pieces the platform's Qt sources share; nothing outside platform/ includes this.
#pragma once

#include "platform/Forms.h"

#include <QColor>
#include <QObject>

QColor ToQColor(TColor color);

inline QWidget* WidgetOf(const TControl& control) { return control.widget; }

class TApplication::IdleHold {
public:
    IdleHold();
    ~IdleHold();
    IdleHold(const IdleHold&) = delete;
    IdleHold& operator=(const IdleHold&) = delete;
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
