#pragma once

#include "platform/DesktopNotifier.h"

#include <QDBusConnection>
#include <QObject>
#include <map>

namespace kivo {

// DesktopNotifier over Qt's D-Bus binding: org.freedesktop.Notifications.Notify, called
// asynchronously so a slow or absent service never holds up the window.
class DBusNotifier : public QObject, public DesktopNotifier {
    Q_OBJECT
public:
    DBusNotifier(QDBusConnection bus, std::string appName);
    bool Show(const DesktopNotice& notice) override;
    // Notices whose reply has not come back yet.
    int Pending() const { return pending_; }

private:
    QDBusConnection bus_;
    std::string appName_;
    std::map<std::string, unsigned> shownIds_; // tag -> the service's id of its last notice
    int pending_ = 0;
};

} // namespace kivo
