/*
 * Puts a tray icon with its menu on the D-Bus session bus and tells the desktop's watcher about
 * it. DBusStatusNotifier holds the state: texts, pictures, menu entries and the menu's revision.
 * Two adaptors, exported at separate paths, answer the host's reads from that state and pass
 * clicks on to the callbacks in StatusNotifierEvents. The setters store the new state before they
 * emit a signal, because a host may read the values back as soon as it hears of a change.
 * Registration runs at construction and again whenever a watcher appears, and hostChanged reports
 * how it stands.
 */
#include "platform/qt/DBusStatusNotifier.h"

#include "platform/DebugOutput.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

#include <atomic>
#include <unistd.h>

namespace kivo {

namespace {

QString ToQ(const std::string& text) {
    // The length is passed along, so a text with a zero byte in it is not cut short there.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// dbusmenu reads one underscore as a mnemonic mark: a profile named "my_keys" keeps its name.
QString MenuLabel(const std::string& label) {
    // "my_keys" goes out as "my__keys", which the host draws with a single underscore again.
    return ToQ(label).replace(QLatin1Char('_'), QStringLiteral("__"));
}

// Separators and Info entries take no clicks, so a "clicked" event that names one of them is
// dropped in Event().
bool Clickable(const TrayMenuItem& item) {
    return item.kind == TrayMenuItem::Kind::Action || item.kind == TrayMenuItem::Kind::Radio;
}

// Same entries in the same places: only labels and marks can differ.
bool SameShape(const std::vector<TrayMenuItem>& a, const std::vector<TrayMenuItem>& b) {
    // Equal sizes are also what keeps b[i] in range in the loop below.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].kind != b[i].kind)
            return false;
    return true;
}

} // namespace

// ---- org.kde.StatusNotifierItem ----------------------------------------------------------

StatusNotifierItemAdaptor::StatusNotifierItemAdaptor(QObject* object, DBusStatusNotifier& item)
    : QDBusAbstractAdaptor(object), item_(item) {
    // DBusStatusNotifier emits the signals on the adaptor itself; the plain QObject that is its
    // parent has none to relay.
    setAutoRelaySignals(false);
}

QString StatusNotifierItemAdaptor::Id() const {
    return item_.Id();
}

QString StatusNotifierItemAdaptor::Title() const {
    return item_.Title();
}

QDBusObjectPath StatusNotifierItemAdaptor::Menu() const {
    return QDBusObjectPath(DBusStatusNotifier::kMenuPath);
}

QString StatusNotifierItemAdaptor::IconName() const {
    return item_.IconName();
}

dbustray::PixmapList StatusNotifierItemAdaptor::IconPixmap() const {
    return item_.Pixmaps();
}

dbustray::ToolTip StatusNotifierItemAdaptor::ToolTip() const {
    return item_.ToolTip();
}

// The click position is not used, and a callback that was left unset is skipped.
void StatusNotifierItemAdaptor::Activate(int, int) {
    if (item_.Events().activate)
        item_.Events().activate();
}

void StatusNotifierItemAdaptor::SecondaryActivate(int, int) {
    Activate(0, 0);
}

void StatusNotifierItemAdaptor::ContextMenu(int, int) {
    if (item_.Events().contextMenu)
        item_.Events().contextMenu();
}

void StatusNotifierItemAdaptor::Scroll(int, const QString&) {}

// ---- com.canonical.dbusmenu ----------------------------------------------------------------

void DBusMenuObject::Refuse(const QString& why) const {
    // Outside a bus call there is no message to answer. Within one, sendErrorReply also suppresses
    // the normal reply, so the caller gets the error and not the slot's return value.
    if (calledFromDBus())
        sendErrorReply(QDBusError::InvalidArgs, why);
}

DBusMenuAdaptor::DBusMenuAdaptor(DBusMenuObject* object, DBusStatusNotifier& item)
    : QDBusAbstractAdaptor(object), item_(item), object_(*object) {
    setAutoRelaySignals(false);
}

uint DBusMenuAdaptor::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                                dbustray::LayoutItem& layout) {
    // The root is not among the stored entries, so FindItem does not know 0 and it needs a test of
    // its own.
    if (!item_.FindItem(parentId) && parentId != 0) {
        object_.Refuse(QStringLiteral("no menu entry %1").arg(parentId));
        return item_.Revision();
    }
    layout = item_.Layout(parentId, recursionDepth, propertyNames);
    return item_.Revision();
}

// An empty id list asks for the whole menu, which here means the stored entries without the root.
// With ids given, the root is answered too when named, and an unknown id is left out without an
// error.
dbustray::ItemPropertiesList DBusMenuAdaptor::GetGroupProperties(const QList<int>& ids,
                                                                 const QStringList& propertyNames) {
    dbustray::ItemPropertiesList found;
    if (ids.isEmpty()) {
        for (const TrayMenuItem& item : item_.Menu())
            found.append({item.id, item_.Properties(item.id, propertyNames)});
        return found;
    }
    for (int id : ids)
        if (id == 0 || item_.FindItem(id))
            found.append({id, item_.Properties(id, propertyNames)});
    return found;
}

QDBusVariant DBusMenuAdaptor::GetProperty(int id, const QString& name) {
    const QVariantMap properties = item_.Properties(id, {name});
    if ((id != 0 && !item_.FindItem(id)) || !properties.contains(name)) {
        object_.Refuse(QStringLiteral("no property %1 of entry %2").arg(name).arg(id));
        // The slot still has to return something; during a bus call the error has already gone out
        // in its place.
        return QDBusVariant(QVariant(0));
    }
    return QDBusVariant(properties.value(name));
}

void DBusMenuAdaptor::Event(int id, const QString& eventId, const QDBusVariant&, uint) {
    if (eventId != QLatin1String("clicked"))
        return; // hovered, opened, closed: nothing to do
    // The entry is looked up again at the click, because the host may still be showing a menu that
    // SetMenu has since replaced.
    const TrayMenuItem* item = item_.FindItem(id);
    if (item && Clickable(*item) && item_.Events().menuItem)
        item_.Events().menuItem(id);
}

QList<int> DBusMenuAdaptor::EventGroup(const dbustray::MenuEventList& events) {
    QList<int> unknown;
    // Events run in order, each against the menu as it is at that moment, so a callback that
    // changes the menu affects the events after it. Ids without an entry are collected for the
    // reply and do not stop the rest.
    for (const dbustray::MenuEvent& event : events) {
        if (!item_.FindItem(event.id))
            unknown.append(event.id);
        else
            Event(event.id, event.eventId, event.data, event.timestamp);
    }
    return unknown;
}

bool DBusMenuAdaptor::AboutToShow(int) {
    return false; // the menu is kept up to date as things change
}

QList<int> DBusMenuAdaptor::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
    for (int id : ids)
        if (id != 0 && !item_.FindItem(id))
            idErrors.append(id);
    // The empty list says that no entry needs a fresh layout before it is shown; unknown ids
    // travel back separately in idErrors.
    return {};
}

// ---- the item ------------------------------------------------------------------------------

DBusStatusNotifier::DBusStatusNotifier(QDBusConnection bus, const std::string& id,
                                       const std::string& iconName, const std::string& title,
                                       StatusNotifierEvents events)
    : bus_(std::move(bus)), id_(ToQ(id)), iconName_(ToQ(iconName)), title_(ToQ(title)), tipTitle_(title_),
      events_(std::move(events)) {
    // The marshalling has to be known before the objects below are exported with these types in
    // their interfaces.
    dbustray::RegisterTrayTypes();
    // Counts the items made in this process, so two of them never share a name: with process id
    // 4321 the first is org.kde.StatusNotifierItem-4321-1 and the second ends in -2.
    static std::atomic<int> made{0};
    // The name the protocol suggests: one per process and item.
    serviceName_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(getpid()).arg(++made);
    // The adaptors must be attached before registerObject, since ExportAdaptors publishes the
    // adaptors found on the object. Their parents delete them.
    itemAdaptor_ = new StatusNotifierItemAdaptor(&itemObject_, *this);
    menuAdaptor_ = new DBusMenuAdaptor(&menuObject_, *this);
    exported_ = bus_.isConnected() &&
                bus_.registerObject(kItemPath, &itemObject_, QDBusConnection::ExportAdaptors) &&
                bus_.registerObject(kMenuPath, &menuObject_, QDBusConnection::ExportAdaptors);
    if (!exported_)
        DebugTrace("The tray item could not be put on the session bus\n");
    else if (!bus_.registerService(serviceName_))
        DebugTrace("The tray item's bus name %s was refused\n", serviceName_.toUtf8().constData());
    // A desktop shell that restarts brings a new watcher, which must be told again.
    watcher_ = new QDBusServiceWatcher(
        kWatcherService, bus_,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] { Register(); });
    connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] { SetRegistered(false); });
    // The first attempt happens inside the constructor, so hostChanged can run before the creator
    // holds the finished object.
    Register();
}

DBusStatusNotifier::~DBusStatusNotifier() {
    if (!exported_)
        return;
    // The name is given up before the objects, so nobody reaches the item by that name while its
    // paths are being removed.
    bus_.unregisterService(serviceName_);
    bus_.unregisterObject(kMenuPath);
    bus_.unregisterObject(kItemPath);
}

void DBusStatusNotifier::Register() {
    if (!exported_)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcherService, "/StatusNotifierWatcher",
                                                       kWatcherService, "RegisterStatusNotifierItem");
    // Without this the bus would try to start a service for the watcher's name when none is
    // running.
    call.setAutoStartService(false);
    call << serviceName_;
    // Shown from now on, unless the watcher says no: the window may hide into it at once.
    SetRegistered(true);
    // Parented to this object, as is the connection below, so a reply that comes after the item is
    // destroyed calls nothing.
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        const QDBusPendingReply<> reply = *done;
        if (reply.isError())
            DebugTrace("The tray's watcher refused the item: %s\n",
                       reply.error().message().toUtf8().constData());
        // A success changes nothing, as the state is already true; an error, including that of an
        // absent watcher, turns it back to false and calls hostChanged a second time.
        SetRegistered(!reply.isError());
        // The watcher is still emitting its own signal here, so it must not be deleted directly.
        done->deleteLater();
    });
}

void DBusStatusNotifier::SetRegistered(bool registered) {
    if (registered_ == registered)
        return;
    // Stored before the callback, so IsRegistered() already gives the new answer inside
    // hostChanged.
    registered_ = registered;
    if (events_.hostChanged)
        events_.hostChanged(registered);
}

dbustray::ToolTip DBusStatusNotifier::ToolTip() const {
    // The picture list stays empty; the tooltip refers to its icon by name alone.
    return {iconName_, {}, tipTitle_, tipText_};
}

void DBusStatusNotifier::SetToolTip(const std::string& title, const std::string& text) {
    const QString newTitle = ToQ(title), newText = ToQ(text);
    // Repeating the same texts sends no signal, so callers may set them as often as they like.
    if (newTitle == tipTitle_ && newText == tipText_)
        return;
    tipTitle_ = newTitle;
    tipText_ = newText;
    emit itemAdaptor_->NewToolTip();
}

void DBusStatusNotifier::SetPixmaps(std::vector<TrayPixmap> pixmaps) {
    dbustray::PixmapList list;
    for (const TrayPixmap& pixmap : pixmaps) {
        // Each pixel takes four bytes, so a 22 by 22 picture must have exactly 1936. The sides are
        // widened to size_t before multiplying, which keeps large ones from overflowing int. A
        // picture that fails is dropped and the others are kept.
        if (pixmap.width <= 0 || pixmap.height <= 0 ||
            pixmap.argb.size() != static_cast<size_t>(pixmap.width) * static_cast<size_t>(pixmap.height) * 4)
            continue; // a host would read past a short picture
        list.append({pixmap.width, pixmap.height,
                     QByteArray(reinterpret_cast<const char*>(pixmap.argb.data()),
                                static_cast<qsizetype>(pixmap.argb.size()))});
    }
    pixmaps_ = list;
    emit itemAdaptor_->NewIcon();
}

// Chooses the smallest announcement: nothing for an equal menu, a new layout when ids, kinds or
// their order differ, and otherwise just the properties of the entries that changed.
void DBusStatusNotifier::SetMenu(std::vector<TrayMenuItem> items) {
    if (items == items_)
        return;
    if (!SameShape(items, items_)) {
        items_ = std::move(items);
        // Raised only with the shape. The first menu that has entries moves it from 1 to 2, and
        // GetLayout returns the same number, so the host can tell which layout it holds.
        ++revision_;
        emit menuAdaptor_->LayoutUpdated(revision_, 0);
        return;
    }
    // The ids are gathered while both menus exist; Properties() reads items_, so it can run only
    // after the move.
    std::vector<int> changed;
    for (size_t i = 0; i < items.size(); ++i)
        if (!(items[i] == items_[i]))
            changed.push_back(items[i].id);
    items_ = std::move(items);
    dbustray::ItemPropertiesList updated;
    for (int id : changed)
        updated.append({id, Properties(id)});
    // The list of removed properties is empty because the kinds are equal here, and the kind alone
    // decides which properties an entry has.
    emit menuAdaptor_->ItemsPropertiesUpdated(updated, {});
}

const TrayMenuItem* DBusStatusNotifier::FindItem(int id) const {
    // With duplicate ids the first entry wins. The pointer leads into items_ and is good until
    // SetMenu replaces the list.
    for (const TrayMenuItem& item : items_)
        if (item.id == id)
            return &item;
    return nullptr;
}

QVariantMap DBusStatusNotifier::Properties(int id, const QStringList& names) const {
    QVariantMap properties;
    if (id == 0) {
        // This is how the host learns that the root has entries below it.
        properties.insert("children-display", QStringLiteral("submenu"));
    } else if (const TrayMenuItem* item = FindItem(id)) {
        // Defaults (a standard, enabled, visible entry without a mark) go unsent.
        switch (item->kind) {
        case TrayMenuItem::Kind::Separator:
            properties.insert("type", QStringLiteral("separator"));
            break;
        case TrayMenuItem::Kind::Info:
            properties.insert("label", MenuLabel(item->label));
            properties.insert("enabled", false);
            break;
        case TrayMenuItem::Kind::Radio:
            properties.insert("label", MenuLabel(item->label));
            properties.insert("toggle-type", QStringLiteral("radio"));
            properties.insert("toggle-state", item->checked ? 1 : 0);
            break;
        case TrayMenuItem::Kind::Action:
            properties.insert("label", MenuLabel(item->label));
            break;
        }
    }
    // An empty name list means all properties; otherwise names the entry does not have are left
    // out.
    if (names.isEmpty())
        return properties;
    QVariantMap chosen;
    for (const QString& name : names)
        if (properties.contains(name))
            chosen.insert(name, properties.value(name));
    return chosen;
}

dbustray::LayoutItem DBusStatusNotifier::Layout(int id, int depth, const QStringList& names) const {
    // Depths 1 and -1 give the same result for the root, since the menu is one level deep.
    dbustray::LayoutItem layout{id, Properties(id, names), {}};
    // Only the root has entries under it; depth 0 asks for the entry alone.
    if (id == 0 && depth != 0)
        for (const TrayMenuItem& item : items_)
            layout.children.append({item.id, Properties(item.id, names), {}});
    return layout;
}

bool StatusNotifierWatcherPresent() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    // Asks the bus itself and waits for the answer; a failed query counts as no watcher, because
    // the reply's value is then false.
    return bus.interface()->isServiceRegistered(DBusStatusNotifier::kWatcherService).value();
}

std::unique_ptr<StatusNotifierItem> StartStatusNotifierItem(const std::string& id,
                                                            const std::string& iconName,
                                                            const std::string& title,
                                                            StatusNotifierEvents events) {
    // Callers must expect null here. A watcher that goes away later is reported through
    // hostChanged instead.
    if (!StatusNotifierWatcherPresent())
        return nullptr;
    return std::make_unique<DBusStatusNotifier>(QDBusConnection::sessionBus(), id, iconName, title,
                                                std::move(events));
}

} // namespace kivo
