/*
 * Declares the tray item together with the two D-Bus interfaces it offers. Each adaptor describes
 * one interface to Qt's meta-object system and keeps a reference to the DBusStatusNotifier, whose
 * accessors supply the answers. The notifier owns the objects that the adaptors are attached to,
 * so the adaptors never outlive the state they read. Changes enter through the setters and leave
 * as adaptor signals, while clicks enter through adaptor slots and leave through the stored
 * callbacks.
 */
#pragma once

#include "platform/StatusNotifierItem.h"
#include "platform/qt/DBusTrayTypes.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>

class QDBusServiceWatcher;

namespace kivo {

class DBusStatusNotifier;

// org.kde.StatusNotifierItem at /StatusNotifierItem.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ Category)
    Q_PROPERTY(QString Id READ Id)
    Q_PROPERTY(QString Title READ Title)
    Q_PROPERTY(QString Status READ Status)
    Q_PROPERTY(int WindowId READ WindowId)
    Q_PROPERTY(QString IconThemePath READ IconThemePath)
    Q_PROPERTY(QDBusObjectPath Menu READ Menu)
    Q_PROPERTY(bool ItemIsMenu READ ItemIsMenu)
    Q_PROPERTY(QString IconName READ IconName)
    Q_PROPERTY(kivo::dbustray::PixmapList IconPixmap READ IconPixmap)
    Q_PROPERTY(QString OverlayIconName READ OverlayIconName)
    Q_PROPERTY(kivo::dbustray::PixmapList OverlayIconPixmap READ OverlayIconPixmap)
    Q_PROPERTY(QString AttentionIconName READ AttentionIconName)
    Q_PROPERTY(kivo::dbustray::PixmapList AttentionIconPixmap READ AttentionIconPixmap)
    Q_PROPERTY(QString AttentionMovieName READ AttentionMovieName)
    Q_PROPERTY(kivo::dbustray::ToolTip ToolTip READ ToolTip)
public:
    // `object` becomes the parent and owner of the adaptor, so the adaptor has to be created with
    // new.
    StatusNotifierItemAdaptor(QObject* object, DBusStatusNotifier& item);

    // Qt reads the interface's properties through these getters. Those with fixed answers are
    // defined here, the rest ask item_.
    QString Category() const { return QStringLiteral("Hardware"); }
    QString Id() const;
    QString Title() const;
    QString Status() const { return QStringLiteral("Active"); }
    int WindowId() const { return 0; }
    QString IconThemePath() const { return {}; }
    QDBusObjectPath Menu() const;
    // False tells the host to send a primary click to Activate rather than open the menu for it.
    bool ItemIsMenu() const { return false; }
    QString IconName() const;
    dbustray::PixmapList IconPixmap() const;
    // The item has no overlay or attention state, yet the properties are declared so that a host
    // reading them gets an empty value and not an error.
    QString OverlayIconName() const { return {}; }
    dbustray::PixmapList OverlayIconPixmap() const { return {}; }
    QString AttentionIconName() const { return {}; }
    dbustray::PixmapList AttentionIconPixmap() const { return {}; }
    QString AttentionMovieName() const { return {}; }
    dbustray::ToolTip ToolTip() const;

public slots:
    void Activate(int x, int y);
    void SecondaryActivate(int x, int y);
    void ContextMenu(int x, int y);
    void Scroll(int delta, const QString& orientation);

signals:
    // Apart from NewStatus these carry no value: they tell the host to read the matching property
    // again.
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    DBusStatusNotifier& item_;
};

// The object under the menu's adaptor: Qt gives the call's context to the adaptor's parent.
class DBusMenuObject : public QObject, public QDBusContext {
    Q_OBJECT
public:
    // Answers the call in progress (if any) with an invalid-argument error.
    void Refuse(const QString& why) const;
};

// com.canonical.dbusmenu at /MenuBar: a flat menu under the root entry 0.
class DBusMenuAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ Version)
    Q_PROPERTY(QString TextDirection READ TextDirection)
    Q_PROPERTY(QString Status READ Status)
    Q_PROPERTY(QStringList IconThemePath READ IconThemePath)
public:
    DBusMenuAdaptor(DBusMenuObject* object, DBusStatusNotifier& item);

    uint Version() const { return 3; }
    QString TextDirection() const { return QStringLiteral("ltr"); }
    QString Status() const { return QStringLiteral("normal"); }
    QStringList IconThemePath() const { return {}; }

public slots:
    // Qt sends the return value first and then each non-const reference parameter, so the reply is
    // the revision followed by the layout. That order is part of the interface.
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                   kivo::dbustray::LayoutItem& layout);
    kivo::dbustray::ItemPropertiesList GetGroupProperties(const QList<int>& ids,
                                                          const QStringList& propertyNames);
    QDBusVariant GetProperty(int id, const QString& name);
    void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
    QList<int> EventGroup(const kivo::dbustray::MenuEventList& events);
    bool AboutToShow(int id);
    // idErrors is a second reply value, not an input.
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

signals:
    // The types are written with their full namespace because Qt looks them up by this very text,
    // which must match the names registered in RegisterTrayTypes().
    void ItemsPropertiesUpdated(const kivo::dbustray::ItemPropertiesList& updatedProps,
                                const kivo::dbustray::ItemKeysList& removedProps);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    DBusStatusNotifier& item_;
    // The same object as the adaptor's parent, kept under its own type so that Refuse() can be
    // reached.
    DBusMenuObject& object_;
};

// StatusNotifierItem over Qt's D-Bus binding. Every call to the watcher is asynchronous, so a
// slow or absent desktop never holds up the window.
class DBusStatusNotifier : public QObject, public StatusNotifierItem {
    Q_OBJECT
public:
    // Serves both as the bus name and as the interface name in the registration call.
    static constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char* kItemPath = "/StatusNotifierItem";
    // Also handed out by the Menu property, which is how the host finds the menu object.
    static constexpr const char* kMenuPath = "/MenuBar";

    DBusStatusNotifier(QDBusConnection bus, const std::string& id, const std::string& iconName,
                       const std::string& title, StatusNotifierEvents events);
    ~DBusStatusNotifier() override;

    bool IsRegistered() const override { return registered_; }
    void SetToolTip(const std::string& title, const std::string& text) override;
    void SetPixmaps(std::vector<TrayPixmap> pixmaps) override;
    void SetMenu(std::vector<TrayMenuItem> items) override;
    // Returns a copy, so it stays usable after a later SetMenu.
    std::vector<TrayMenuItem> Menu() const override { return items_; }
    // The bus name the item was offered under.
    const QString& ServiceName() const { return serviceName_; }

    // For the adaptors.
    const QString& Id() const { return id_; }
    const QString& Title() const { return title_; }
    const QString& IconName() const { return iconName_; }
    const dbustray::PixmapList& Pixmaps() const { return pixmaps_; }
    dbustray::ToolTip ToolTip() const;
    const StatusNotifierEvents& Events() const { return events_; }
    uint Revision() const { return revision_; }
    // Null when the menu has no entry `id` (0 is the root).
    const TrayMenuItem* FindItem(int id) const;
    // Entry `id` as the menu sends it, with only `names` among its properties when given.
    QVariantMap Properties(int id, const QStringList& names = {}) const;
    dbustray::LayoutItem Layout(int id, int depth, const QStringList& names) const;

private:
    // Offers the item to the watcher; does nothing when the objects could not be exported.
    void Register();
    void SetRegistered(bool registered);

    QDBusConnection bus_;
    QString serviceName_;
    QString id_;
    QString iconName_;
    QString title_;
    // Starts as a copy of title_ and must therefore stay declared after it, since members are
    // initialized in declaration order.
    QString tipTitle_;
    QString tipText_;
    dbustray::PixmapList pixmaps_;
    std::vector<TrayMenuItem> items_;
    // Number of the current menu layout, sent with LayoutUpdated and returned by GetLayout.
    uint revision_ = 1;
    StatusNotifierEvents events_;
    // Both exported objects are declared after the data their adaptors read. Members are destroyed
    // in reverse order, so the adaptors go first.
    QObject itemObject_;
    DBusMenuObject menuObject_;
    // Not owned through these pointers: itemObject_ and menuObject_ delete their adaptors as
    // children.
    StatusNotifierItemAdaptor* itemAdaptor_;
    DBusMenuAdaptor* menuAdaptor_;
    QDBusServiceWatcher* watcher_;
    // Turns true as soon as registration is sent, before the watcher has answered.
    bool registered_ = false;
    // True when the bus was connected and took both objects; registration and the clean-up in the
    // destructor depend on it.
    bool exported_ = false;
};

} // namespace kivo
