/*
 * Subscribes to logind's sleep signal on construction and hands its flag to the callback; without
 * a system bus the object exists but stays silent.
 */
#include "platform/qt/DBusSleepWatch.h"

#include "platform/DebugOutput.h"

#include <QDBusConnection>

namespace kivo {

DBusSleepWatch::DBusSleepWatch(std::function<void(bool)> onSleep) : onSleep_(std::move(onSleep)) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        DebugTrace("No system bus: suspend and resume are not watched\n");
        return;
    }
    // IsListening reports this result. The signal is matched by its text signature, so the slot
    // must keep its single bool parameter.
    listening_ =
        bus.connect("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                    "PrepareForSleep", this, SLOT(OnPrepareForSleep(bool)));
}

void DBusSleepWatch::OnPrepareForSleep(bool start) {
    DebugTrace(start ? "System suspending\n" : "System resumed\n");
    if (onSleep_)
        onSleep_(start);
}

std::unique_ptr<SleepWatch> StartSleepWatch(std::function<void(bool suspending)> onSleep) {
    return std::make_unique<DBusSleepWatch>(std::move(onSleep));
}

} // namespace kivo
