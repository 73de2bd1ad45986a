// The port's wait on POSIX: its descriptor, readable when a byte or a hang-up is
// there.
#include "platform/Forms_qt.h"

#include <QSocketNotifier>

struct ReadyNotifier::Impl {
    QSocketNotifier notifier;
    explicit Impl(std::intptr_t descriptor) : notifier(static_cast<qintptr>(descriptor), QSocketNotifier::Read) {}
};

ReadyNotifier::ReadyNotifier(std::intptr_t waitable, std::function<void()> ready)
    : waitable(waitable), impl(std::make_unique<Impl>(waitable)) {
    impl->notifier.setEnabled(false);
    QObject::connect(&impl->notifier, &QSocketNotifier::activated, [ready = std::move(ready)] { ready(); });
}

ReadyNotifier::~ReadyNotifier() = default;

void ReadyNotifier::SetEnabled(bool enabled) { impl->notifier.setEnabled(enabled); }
