#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <string>
#include <vector>

namespace kivo::test {

// A private D-Bus session daemon for one test (dbus-daemon --session), stopped with the
// object. `Address()` is empty when the daemon could not be started.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    const std::string& Address() const { return address_; }
    // Points DBUS_SESSION_BUS_ADDRESS at this bus (before the program's first session-bus use).
    void UseAsSessionBus() const;

private:
    int pid_ = 0;
    std::string address_;
};

struct RecordedNotice {
    QString appName;
    unsigned replaces = 0;
    QString summary;
    QString body;
    int urgency = -1;
    QString appIcon;
    QString desktopEntry; // the "desktop-entry" hint, "" when none came
};

// A stand-in notification service: owns org.freedesktop.Notifications on its own connection
// to the bus and records every Notify call.
class NoticeRecorder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // False from Registered() when the name could not be taken.
    explicit NoticeRecorder(const std::string& busAddress);
    ~NoticeRecorder() override;
    bool Registered() const { return registered_; }
    const std::vector<RecordedNotice>& Notices() const { return notices_; }
    // Pumps the event loop until `count` notices arrived or about five seconds passed.
    bool WaitFor(size_t count);

public slots:
    unsigned Notify(const QString& appName, unsigned replacesId, const QString& appIcon,
                    const QString& summary, const QString& body, const QStringList& actions,
                    const QVariantMap& hints, int expireTimeout);
    QStringList GetCapabilities() { return {"body"}; }

private:
    QDBusConnection bus_;
    bool registered_ = false;
    std::vector<RecordedNotice> notices_;
};

} // namespace kivo::test
