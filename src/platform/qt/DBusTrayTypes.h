#pragma once

// The D-Bus types of the StatusNotifierItem and com.canonical.dbusmenu interfaces, with their
// marshalling. RegisterTrayTypes() must run before the first object using them is exported.

#include <QDBusArgument>
#include <QDBusVariant>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace kivo::dbustray {

// (iiay): one picture of the icon.
struct Pixmap {
    int width = 0;
    int height = 0;
    QByteArray argb;
};
using PixmapList = QList<Pixmap>;

// (sa(iiay)ss): the tooltip.
struct ToolTip {
    QString iconName;
    PixmapList pixmaps;
    QString title;
    QString text;
};

// (ia{sv}av): a menu entry with its children, each child a variant holding a LayoutItem.
struct LayoutItem {
    int id = 0;
    QVariantMap properties;
    QList<LayoutItem> children;
};

// (ia{sv}): an entry's properties.
struct ItemProperties {
    int id = 0;
    QVariantMap properties;
};
using ItemPropertiesList = QList<ItemProperties>;

// (ias): properties an entry no longer has.
struct ItemKeys {
    int id = 0;
    QStringList names;
};
using ItemKeysList = QList<ItemKeys>;

// (isvu): one event of EventGroup.
struct MenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using MenuEventList = QList<MenuEvent>;

void RegisterTrayTypes();

QDBusArgument& operator<<(QDBusArgument& out, const Pixmap& value);
const QDBusArgument& operator>>(const QDBusArgument& in, Pixmap& value);
QDBusArgument& operator<<(QDBusArgument& out, const ToolTip& value);
const QDBusArgument& operator>>(const QDBusArgument& in, ToolTip& value);
QDBusArgument& operator<<(QDBusArgument& out, const LayoutItem& value);
const QDBusArgument& operator>>(const QDBusArgument& in, LayoutItem& value);
QDBusArgument& operator<<(QDBusArgument& out, const ItemProperties& value);
const QDBusArgument& operator>>(const QDBusArgument& in, ItemProperties& value);
QDBusArgument& operator<<(QDBusArgument& out, const ItemKeys& value);
const QDBusArgument& operator>>(const QDBusArgument& in, ItemKeys& value);
QDBusArgument& operator<<(QDBusArgument& out, const MenuEvent& value);
const QDBusArgument& operator>>(const QDBusArgument& in, MenuEvent& value);

} // namespace kivo::dbustray

Q_DECLARE_METATYPE(kivo::dbustray::Pixmap)
Q_DECLARE_METATYPE(kivo::dbustray::ToolTip)
Q_DECLARE_METATYPE(kivo::dbustray::LayoutItem)
Q_DECLARE_METATYPE(kivo::dbustray::ItemProperties)
Q_DECLARE_METATYPE(kivo::dbustray::ItemKeys)
Q_DECLARE_METATYPE(kivo::dbustray::MenuEvent)
