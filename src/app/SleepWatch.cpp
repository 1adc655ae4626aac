/*
 * Subscribes to logind's sleep signal on the system bus and passes its flag on to the callback
 * given at construction.
 */
#include "app/SleepWatch.h"

#include "platform/DebugOutput.h"

#include <QDBusConnection>

namespace kivo {

SleepWatch::SleepWatch(std::function<void(bool)> onSleep, QObject* parent)
    : QObject(parent), onSleep_(std::move(onSleep)) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        DebugTrace("No system bus: suspend and resume are not watched\n");
        return;
    }
    // The slot is looked up by its text signature, so renaming it or changing its parameter breaks
    // the subscription at run time, not at compile time.
    listening_ =
        bus.connect("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                    "PrepareForSleep", this, SLOT(OnPrepareForSleep(bool)));
}

void SleepWatch::OnPrepareForSleep(bool start) {
    DebugTrace(start ? "System suspending\n" : "System resumed\n");
    if (onSleep_)
        onSleep_(start);
}

} // namespace kivo
