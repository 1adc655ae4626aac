/*
 * Plays the desktop's side of the tray protocol over D-Bus: a watcher that items register with,
 * and a host that calls an item and collects its signals. Calls go out asynchronously while
 * PumpUntil keeps the event loop turning, which lets an item on the same thread answer. Signals
 * arrive through that loop and pile up in `signals_`, where WaitForSignal and UpdatedProperties
 * look for them. A service name collected by the watcher can be given to the host as its item.
 */
#include "support/TrayBus.h"

#include <QCoreApplication>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QThread>

namespace kivo::test {

namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

// Shared by both classes, because connectToBus returns the existing connection when a name is
// reused. A watcher made first gets number 1, a host made next gets 2.
int nextConnection = 0;

// Properties.Get wraps its result in a D-Bus variant; this takes off that one layer and passes
// other values through.
QVariant Unwrap(const QVariant& value) {
    return value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value;
}

} // namespace

// `done` is tested before the clock, so a condition met during the last pass still counts, and one
// that already holds returns without running any events.
bool PumpUntil(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

FakeStatusNotifierWatcher::FakeStatusNotifierWatcher(const std::string& busAddress)
    : connectionName_(QStringLiteral("kivo-tray-watcher-%1").arg(++nextConnection)),
      bus_(QDBusConnection::connectToBus(QString::fromStdString(busAddress), connectionName_)) {
    // The object is exported before the name is taken, so whoever sees the name appear can already
    // call it. The chain stops at the first step that fails.
    registered_ =
        bus_.isConnected() &&
        bus_.registerObject("/StatusNotifierWatcher", this,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) &&
        bus_.registerService("org.kde.StatusNotifierWatcher");
}

FakeStatusNotifierWatcher::~FakeStatusNotifierWatcher() {
    // `bus_` still refers to the connection after disconnectFromBus, so the name is released
    // explicitly.
    bus_.unregisterService("org.kde.StatusNotifierWatcher");
    QDBusConnection::disconnectFromBus(connectionName_);
}

// Counts registrations, not distinct items: one item registering twice satisfies a count of 2.
bool FakeStatusNotifierWatcher::WaitForItems(int count) {
    return PumpUntil([&] { return items_.size() >= count; });
}

void FakeStatusNotifierWatcher::RegisterStatusNotifierItem(const QString& service) {
    items_.append(service);
}

FakeTrayHost::FakeTrayHost(const std::string& busAddress, const QString& item)
    : connectionName_(QStringLiteral("kivo-tray-host-%1").arg(++nextConnection)),
      bus_(QDBusConnection::connectToBus(QString::fromStdString(busAddress), connectionName_)), item_(item) {
    dbustray::RegisterTrayTypes();
    // Signals sent before these subscriptions are not seen, and WaitForSignal times out for a
    // member that is in neither list.
    for (const char* member : {"ItemsPropertiesUpdated", "LayoutUpdated"})
        bus_.connect(item_, "/MenuBar", kMenuInterface, member, this, SLOT(OnSignal(QDBusMessage)));
    for (const char* member : {"NewToolTip", "NewIcon", "NewTitle"})
        bus_.connect(item_, "/StatusNotifierItem", kItemInterface, member, this,
                     SLOT(OnSignal(QDBusMessage)));
}

FakeTrayHost::~FakeTrayHost() {
    QDBusConnection::disconnectFromBus(connectionName_);
}

QDBusMessage FakeTrayHost::Call(const QDBusMessage& call) {
    // Never a blocking call: the item answers on this very thread's event loop.
    QDBusPendingCall pending = bus_.asyncCall(call, 5000);
    // The wait outlasts the call's own 5000 ms timeout, so a silent item normally ends as an error
    // reply. If the call is still unfinished, reply() gives an invalid message, which fails the
    // callers' ReplyMessage checks too.
    PumpUntil([&] { return pending.isFinished(); }, 6000);
    return pending.reply();
}

QVariant FakeTrayHost::ItemProperty(const QString& name) {
    QDBusMessage call = QDBusMessage::createMethodCall(item_, "/StatusNotifierItem",
                                                       "org.freedesktop.DBus.Properties", "Get");
    call << QString(kItemInterface) << name;
    const QDBusMessage reply = Call(call);
    return reply.type() == QDBusMessage::ReplyMessage ? Unwrap(reply.arguments().value(0)) : QVariant();
}

QVariant FakeTrayHost::MenuProperty(const QString& name) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(item_, "/MenuBar", "org.freedesktop.DBus.Properties", "Get");
    call << QString(kMenuInterface) << name;
    const QDBusMessage reply = Call(call);
    return reply.type() == QDBusMessage::ReplyMessage ? Unwrap(reply.arguments().value(0)) : QVariant();
}

// A failed call leaves an invalid variant, which the cast turns into a default-constructed value;
// use ItemProperty to tell failure from an empty tooltip.
dbustray::ToolTip FakeTrayHost::ToolTip() {
    return qdbus_cast<dbustray::ToolTip>(ItemProperty("ToolTip"));
}

dbustray::PixmapList FakeTrayHost::IconPixmap() {
    return qdbus_cast<dbustray::PixmapList>(ItemProperty("IconPixmap"));
}

dbustray::LayoutItem FakeTrayHost::GetLayout(int parent, int depth, const QStringList& names, uint* revision,
                                             QString* error) {
    QDBusMessage call = QDBusMessage::createMethodCall(item_, "/MenuBar", kMenuInterface, "GetLayout");
    call << parent << depth << names;
    const QDBusMessage reply = Call(call);
    if (error)
        *error = reply.type() == QDBusMessage::ErrorMessage ? reply.errorName() : QString();
    dbustray::LayoutItem layout;
    // The reply must hold exactly the revision and the layout. Otherwise the result is a default
    // layout and `revision` keeps its old value.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return layout;
    if (revision)
        *revision = reply.arguments().at(0).toUInt();
    reply.arguments().at(1).value<QDBusArgument>() >> layout;
    return layout;
}

// Lists the root's direct children, not submenu entries. An entry without a "type" counts as a
// normal one, and a failed GetLayout gives an empty list.
QStringList FakeTrayHost::Labels() {
    QStringList labels;
    for (const dbustray::LayoutItem& child : GetLayout().children)
        labels.append(child.properties.value("type").toString() == "separator"
                          ? QStringLiteral("-")
                          : child.properties.value("label").toString());
    return labels;
}

bool FakeTrayHost::Click(int id, const QString& eventId) {
    QDBusMessage call = QDBusMessage::createMethodCall(item_, "/MenuBar", kMenuInterface, "Event");
    // The argument types must match the signature "isvu": the QDBusVariant wrapper makes the
    // unused data a variant, and 0u makes the timestamp unsigned.
    call << id << eventId << QVariant::fromValue(QDBusVariant(QVariant(QString()))) << 0u;
    return Call(call).type() == QDBusMessage::ReplyMessage;
}

// The arguments go out with the types they have in the list, so the caller must pick those the
// item's method expects.
bool FakeTrayHost::CallItem(const QString& method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(item_, "/StatusNotifierItem", kItemInterface, method);
    call.setArguments(arguments);
    return Call(call).type() == QDBusMessage::ReplyMessage;
}

// Signals already recorded count as well. Call ClearSignals before the action under test, or an
// older signal ends the wait at once.
bool FakeTrayHost::WaitForSignal(const QString& member) {
    return PumpUntil([&] {
        for (const TraySignal& seen : signals_)
            if (seen.member == member)
                return true;
        return false;
    });
}

// Joins the lists in order of arrival, so an id updated twice appears twice, with the newer values
// later. The signal's second argument is not read.
dbustray::ItemPropertiesList FakeTrayHost::UpdatedProperties() const {
    dbustray::ItemPropertiesList updated;
    for (const TraySignal& seen : signals_)
        if (seen.member == "ItemsPropertiesUpdated")
            updated += qdbus_cast<dbustray::ItemPropertiesList>(seen.message.arguments().value(0));
    return updated;
}

void FakeTrayHost::OnSignal(const QDBusMessage& message) {
    signals_.push_back({message.member(), message});
}

// Searches direct children, not deeper levels. The pointer goes into `layout`, so keep the layout
// in a variable: the result of FindEntry(host.GetLayout(), 3) dangles after that statement.
const dbustray::LayoutItem* FindEntry(const dbustray::LayoutItem& layout, int id) {
    for (const dbustray::LayoutItem& child : layout.children)
        if (child.id == id)
            return &child;
    return nullptr;
}

} // namespace kivo::test
