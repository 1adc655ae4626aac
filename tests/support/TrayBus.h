#pragma once

// A stand-in desktop tray on a private session bus: the StatusNotifierWatcher an item registers
// with, and a host that reads the item and its menu and clicks entries, as a panel does. Each
// has a connection of its own, so the program's calls really cross the bus.

#include "platform/qt/DBusTrayTypes.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <string>
#include <vector>

namespace kivo::test {

// Runs the event loop until `done` holds; false after about five seconds.
bool PumpUntil(const std::function<bool()>& done, int milliseconds = 5000);

class FakeStatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)
public:
    // Takes the watcher's name on a connection of its own; Registered() is false when it could not.
    explicit FakeStatusNotifierWatcher(const std::string& busAddress);
    ~FakeStatusNotifierWatcher() override;
    bool Registered() const { return registered_; }
    // The services items registered with, in order (an item registered twice is there twice).
    const QStringList& Items() const { return items_; }
    bool WaitForItems(int count);

    bool IsStatusNotifierHostRegistered() const { return true; }
    int ProtocolVersion() const { return 0; }
    QStringList RegisteredStatusNotifierItems() const { return items_; }

public slots:
    void RegisterStatusNotifierItem(const QString& service);
    void RegisterStatusNotifierHost(const QString&) {}

private:
    QString connectionName_;
    QDBusConnection bus_;
    bool registered_ = false;
    QStringList items_;
};

// A signal the host saw from the item or its menu.
struct TraySignal {
    QString member; // "ItemsPropertiesUpdated", "LayoutUpdated", "NewToolTip", ...
    QDBusMessage message;
};

class FakeTrayHost : public QObject {
    Q_OBJECT
public:
    FakeTrayHost(const std::string& busAddress, const QString& item);
    ~FakeTrayHost() override;

    // A property of the item (org.kde.StatusNotifierItem) or of its menu (com.canonical.dbusmenu);
    // invalid when the call failed.
    QVariant ItemProperty(const QString& name);
    QVariant MenuProperty(const QString& name);
    dbustray::ToolTip ToolTip();
    dbustray::PixmapList IconPixmap();
    // GetLayout(parent, depth, names); `revision` receives the menu's revision. The reply's error
    // name goes to `error` ("" on success).
    dbustray::LayoutItem GetLayout(int parent = 0, int depth = -1, const QStringList& names = {},
                                   uint* revision = nullptr, QString* error = nullptr);
    // The children's labels ("-" for a separator), in menu order.
    QStringList Labels();
    // Event(id, "clicked"); false when the call failed.
    bool Click(int id, const QString& eventId = QStringLiteral("clicked"));
    // Calls `method` of the item's interface with the given arguments.
    bool CallItem(const QString& method, const QVariantList& arguments);

    const std::vector<TraySignal>& Signals() const { return signals_; }
    void ClearSignals() { signals_.clear(); }
    bool WaitForSignal(const QString& member);
    // Every (id, properties) of the ItemsPropertiesUpdated signals seen.
    dbustray::ItemPropertiesList UpdatedProperties() const;

private slots:
    void OnSignal(const QDBusMessage& message);

private:
    QDBusMessage Call(const QDBusMessage& call);

    QString connectionName_;
    QDBusConnection bus_;
    QString item_;
    std::vector<TraySignal> signals_;
};

// Finds the child of `layout` with `id`; null when there is none.
const dbustray::LayoutItem* FindEntry(const dbustray::LayoutItem& layout, int id);

} // namespace kivo::test
