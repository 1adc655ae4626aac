/*
 * Teaches Qt's D-Bus layer to send and read the tray and menu structures. RegisterTrayTypes() ties
 * each type to the stream operators below, which Qt then calls whenever such a value passes
 * through a message. Each pair of operators must handle the same fields in the same order, because
 * the wire format carries positions and types but no field names.
 */
#include "platform/qt/DBusTrayTypes.h"

#include <QDBusMetaType>

namespace kivo::dbustray {

void RegisterTrayTypes() {
    // A static local is initialized once, even with several threads, so every constructor of a
    // tray item may call this.
    static const bool registered = [] {
        qDBusRegisterMetaType<Pixmap>();
        // A list needs its own registration besides that of its element.
        qDBusRegisterMetaType<PixmapList>();
        qDBusRegisterMetaType<ToolTip>();
        qDBusRegisterMetaType<LayoutItem>();
        qDBusRegisterMetaType<ItemProperties>();
        qDBusRegisterMetaType<ItemPropertiesList>();
        qDBusRegisterMetaType<ItemKeys>();
        qDBusRegisterMetaType<ItemKeysList>();
        qDBusRegisterMetaType<MenuEvent>();
        qDBusRegisterMetaType<MenuEventList>();
        // Signals are relayed by their parameters' type names, which name the lists by alias.
        QMetaType::registerNormalizedTypedef("kivo::dbustray::PixmapList", QMetaType::fromType<PixmapList>());
        // The text must equal the spelling used in the adaptors' declarations; Qt itself knows the
        // type as a QList of the element.
        QMetaType::registerNormalizedTypedef("kivo::dbustray::ItemPropertiesList",
                                             QMetaType::fromType<ItemPropertiesList>());
        QMetaType::registerNormalizedTypedef("kivo::dbustray::ItemKeysList",
                                             QMetaType::fromType<ItemKeysList>());
        QMetaType::registerNormalizedTypedef("kivo::dbustray::MenuEventList",
                                             QMetaType::fromType<MenuEventList>());
        return true;
    }();
    (void)registered;
}

QDBusArgument& operator<<(QDBusArgument& out, const Pixmap& value) {
    out.beginStructure();
    // The order gives the signature (iiay): a 22 by 22 picture is sent as 22, 22 and an array of
    // 1936 bytes.
    out << value.width << value.height << value.argb;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, Pixmap& value) {
    in.beginStructure();
    in >> value.width >> value.height >> value.argb;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const ToolTip& value) {
    out.beginStructure();
    // The picture list is written element by element through the Pixmap operator above.
    out << value.iconName << value.pixmaps << value.title << value.text;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, ToolTip& value) {
    in.beginStructure();
    in >> value.iconName >> value.pixmaps >> value.title >> value.text;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const LayoutItem& value) {
    out.beginStructure();
    // For the menu's root this is id 0 and its properties; each child repeats the same structure
    // one level down.
    out << value.id << value.properties;
    // The children go as variants (av), each holding the child's own structure.
    out.beginArray(QMetaType::fromType<QDBusVariant>());
    // Sending the variant leads back into this operator for the child, which works because
    // LayoutItem is registered. The recursion ends at entries without children, which still write
    // an empty array so that the signature stays (ia{sv}av).
    for (const LayoutItem& child : value.children)
        out << QDBusVariant(QVariant::fromValue(child));
    out.endArray();
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, LayoutItem& value) {
    in.beginStructure();
    in >> value.id >> value.properties;
    // The target may hold children from earlier use, and the loop below only appends.
    value.children.clear();
    in.beginArray();
    while (!in.atEnd()) {
        QDBusVariant child;
        in >> child;
        // A child arrives as an argument still to be read (or, sent in this process, as the
        // value itself).
        const QVariant variant = child.variant();
        LayoutItem item;
        // Reading from the nested argument calls this operator again for the child, so deeper
        // levels are read the same way.
        if (variant.canConvert<QDBusArgument>())
            variant.value<QDBusArgument>() >> item;
        else
            item = variant.value<LayoutItem>();
        value.children.append(item);
    }
    in.endArray();
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const ItemProperties& value) {
    out.beginStructure();
    // The property map goes out as a{sv}, each value wrapped in a variant of its own.
    out << value.id << value.properties;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, ItemProperties& value) {
    in.beginStructure();
    in >> value.id >> value.properties;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const ItemKeys& value) {
    out.beginStructure();
    // Names alone are sent, since a removed property has no value left.
    out << value.id << value.names;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, ItemKeys& value) {
    in.beginStructure();
    in >> value.id >> value.names;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const MenuEvent& value) {
    out.beginStructure();
    // The data stays a QDBusVariant so that it is sent as type v whatever it holds.
    out << value.id << value.eventId << value.data << value.timestamp;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, MenuEvent& value) {
    in.beginStructure();
    in >> value.id >> value.eventId >> value.data >> value.timestamp;
    in.endStructure();
    return in;
}

} // namespace kivo::dbustray
