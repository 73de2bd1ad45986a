// The port's wait on Windows: an event handle that the port sets when a byte
// arrives (a pending WaitCommEvent) or the device fails.
#include "platform/Forms_qt.h"

#include <QWinEventNotifier>

#include <windows.h>

struct ReadyNotifier::Impl {
    QWinEventNotifier notifier;
    explicit Impl(std::intptr_t event) : notifier(reinterpret_cast<HANDLE>(event)) {}
};

ReadyNotifier::ReadyNotifier(std::intptr_t waitable, std::function<void()> ready)
    : waitable(waitable), impl(std::make_unique<Impl>(waitable)) {
    impl->notifier.setEnabled(false);
    QObject::connect(&impl->notifier, &QWinEventNotifier::activated, [ready = std::move(ready)] { ready(); });
}

ReadyNotifier::~ReadyNotifier() = default;

void ReadyNotifier::SetEnabled(bool enabled) { impl->notifier.setEnabled(enabled); }
