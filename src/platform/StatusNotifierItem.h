#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kivo {

// One entry of the notification-area icon's menu.
struct TrayMenuItem {
    enum class Kind {
        Action,    // a command
        Info,      // a line of text that cannot be clicked
        Radio,     // one choice of a group; `checked` marks the chosen one
        Separator, // a line between groups
    };
    int id = 0; // > 0 and unique in the menu; what a click reports
    Kind kind = Kind::Action;
    std::string label; // as shown; no mnemonics
    bool checked = false;
    bool operator==(const TrayMenuItem&) const = default;
};

// A picture of the icon: `argb` holds width * height pixels of four bytes each, alpha, red,
// green, blue, in that order (network byte order).
struct TrayPixmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> argb;
    bool operator==(const TrayPixmap&) const = default;
};

// What the desktop's notification area does with the item.
struct StatusNotifierEvents {
    std::function<void()> activate;              // a left (or middle) click on the icon
    std::function<void()> contextMenu;           // a host without menu support asks for one
    std::function<void(int id)> menuItem;        // an enabled Action or Radio entry was clicked
    std::function<void(bool shown)> hostChanged; // a watcher took the item, or went away
};

// The program's icon in a desktop notification area that speaks the StatusNotifierItem
// protocol (KDE Plasma, GNOME with the AppIndicator extension, Xfce, LXQt, waybar, ...): an
// org.kde.StatusNotifierItem object registered with org.kde.StatusNotifierWatcher, with a
// com.canonical.dbusmenu menu. A themed icon name with pictures for hosts that cannot find
// it, a tooltip, and the menu; a watcher that restarts gets the item again.
//
// Threads: made, used and destroyed on the UI thread; the events run there too.
class StatusNotifierItem {
public:
    virtual ~StatusNotifierItem() = default;
    // True while a watcher has taken the item (false until its answer came, and after it
    // went away).
    [[nodiscard]] virtual bool IsRegistered() const = 0;
    virtual void SetToolTip(const std::string& title, const std::string& text) = 0;
    // Several sizes may be given; the host picks one.
    virtual void SetPixmaps(std::vector<TrayPixmap> pixmaps) = 0;
    // Replaces the menu. Hosts are told only what changed: the changed entries when the same
    // entries are there, else the whole menu.
    virtual void SetMenu(std::vector<TrayMenuItem> items) = 0;
    [[nodiscard]] virtual std::vector<TrayMenuItem> Menu() const = 0;
};

// True when the session bus has a StatusNotifierWatcher. UI thread; a quick call to the bus.
bool StatusNotifierWatcherPresent();

// Offers an item to the session bus's watcher: `id` names the program (also its themed
// icon), `title` is its readable name. Null when there is no session bus or no watcher (the
// caller then uses the XEmbed tray).
std::unique_ptr<StatusNotifierItem> StartStatusNotifierItem(const std::string& id,
                                                            const std::string& iconName,
                                                            const std::string& title,
                                                            StatusNotifierEvents events);

} // namespace kivo
