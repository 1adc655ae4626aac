/*
 * Turns a notice into a Notify call on the session bus and returns without waiting for the answer.
 * The reply arrives later through a watcher and brings the id the service gave the notice. That id
 * is kept under the notice's tag, so the next notice with the same tag replaces the one on screen.
 */
#include "platform/qt/DBusNotifier.h"

#include "platform/DebugOutput.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace kivo {

namespace {

constexpr int kExpireDefault = -1; // the service's own time-out
constexpr const char* kAppIcon = "kivo-hub";
constexpr const char* kDesktopEntry = "kivo-hub";

QString ToQ(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

DBusNotifier::DBusNotifier(QDBusConnection bus, std::string appName)
    : bus_(std::move(bus)), appName_(std::move(appName)) {}

bool DBusNotifier::Show(const DesktopNotice& notice) {
    // False only means that there is no bus. True means the call was handed over; a later refusal
    // shows up in the debug trace alone.
    if (!bus_.isConnected())
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                       "org.freedesktop.Notifications", "Notify");
    // A service that is not running must not be started on our behalf for a notice.
    call.setAutoStartService(false);
    // 0 asks for a new notice, which is also what an empty or unknown tag gives.
    unsigned replaces = 0;
    if (!notice.tag.empty())
        if (const auto found = shownIds_.find(notice.tag); found != shownIds_.end())
            replaces = found->second;
    QVariantMap hints;
    // The service expects a byte here; a plain int would travel as a different D-Bus type.
    hints.insert("urgency", QVariant::fromValue(static_cast<uchar>(notice.urgency)));
    // The icon installed under the themed name, and the menu entry (kivo-hub.desktop) the
    // desktop groups our notices under.
    hints.insert("desktop-entry", QString(kDesktopEntry));
    // Order and C++ types form the D-Bus signature of Notify, so replaces must stay unsigned and
    // the time-out a signed int.
    call << ToQ(appName_) << replaces << QString(kAppIcon) << ToQ(notice.summary) << ToQ(notice.body)
         << QStringList() << hints << kExpireDefault;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    const std::string tag = notice.tag;
    ++pending_;
    // With this object as context, the lambda is not run once the notifier is gone.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, tag](QDBusPendingCallWatcher* done) {
        --pending_;
        QDBusPendingReply<unsigned> reply = *done;
        if (reply.isError())
            DebugTrace("Desktop notice not shown: %s\n", reply.error().message().toUtf8().constData());
        else if (!tag.empty())
            shownIds_[tag] = reply.value();
        // Deleted later because the watcher is still emitting this signal.
        done->deleteLater();
    });
    return true;
}

std::unique_ptr<DesktopNotifier> StartDesktopNotifier(const std::string& appName) {
    return std::make_unique<DBusNotifier>(QDBusConnection::sessionBus(), appName);
}

} // namespace kivo
