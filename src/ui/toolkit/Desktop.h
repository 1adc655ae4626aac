#pragma once

// Desktop services the pages need besides windows and controls: the notification-area icon,
// the mouse position and the file dialogs. UI thread only.

#include "platform/StatusNotifierItem.h"
#include "ui/toolkit/Types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kivo {

class MWindow;

// The mouse pointer in screen coordinates (menus open there).
Point GetCursorPos();

// A point of the desktop in device pixels (what a global input capture reads) in screen
// coordinates (what windows and controls use). They differ on a scaled desktop.
Point ScreenFromDevicePixels(Point device);
// One screen: its geometry in screen coordinates and its device pixel ratio.
struct ScreenScale {
    Rect geometry;
    double ratio = 1.0;
};
// The same over the given screens. A screen keeps its top-left corner in both spaces; a point
// on no screen is left as it is.
Point ScreenFromDevicePixels(Point device, const std::vector<ScreenScale>& screens);

// Modal file dialogs over `parent` (may be null). `filter` may be written the Windows way,
// "Image Files (*.jpg;*.jpeg;*.png)", or as "Name|*.a;*.b|Other|*.c". Return the chosen path,
// or "" when the user cancels.
std::string ShowOpenFileDialog(MWindow* parent, const std::string& title, const std::string& filter,
                               const std::string& folder = {});
// The same allowing several files, in the order chosen; empty when the user cancels.
std::vector<std::string> ShowOpenFilesDialog(MWindow* parent, const std::string& title,
                                             const std::string& filter, const std::string& folder = {});
std::string ShowSaveFileDialog(MWindow* parent, const std::string& title, const std::string& filter,
                               const std::string& suggestedPath = {});
// `filter` in Qt's form ("Image Files (*.jpg *.jpeg *.png)", entries separated by ";;").
std::string QtFileFilter(const std::string& filter);

// Runs the UI thread's pending events (posted messages, repaints) for about `milliseconds`.
void PumpEvents(int milliseconds);
// Writes what `window` shows now as a PNG file. False when it cannot be written.
bool SaveWindowPicture(const MWindow& window, const std::string& path);

// The icon of a window in the desktop's notification area: a StatusNotifierItem (themed icon
// "kivo-hub", with its menu on the desktop's side) where the session bus has a watcher, else
// Qt's XEmbed tray icon. Mouse actions on it reach the owner as the window message `message`
// with wparam = `id` and lparam 0x201 (left click), 0x203 (double click) or 0x205 (right click,
// also the context-menu request of a host without menus); the owner then shows ShowMenu().
// A click on an entry of the menu reaches the owner as `commandMessage` with wparam and lparam
// = the entry's id.
class TrayIcon {
public:
    static constexpr LParam kLeftClick = 0x201;
    static constexpr LParam kDoubleClick = 0x203;
    static constexpr LParam kRightClick = 0x205;

    TrayIcon(MWindow* owner, std::uint32_t message, int id = 0, std::uint32_t commandMessage = 0x0111);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // False where the desktop shows no notification area (then Add fails and the program
    // should keep its window reachable).
    static bool IsAvailable();
    // Shows the icon: a skin picture (a built-in icon when missing) and its tooltip. Returns
    // false when there is no notification area or no owner window.
    bool Add(const std::string& iconFile, const std::string& tooltip);
    void SetTooltip(const std::string& tooltip);
    // The tooltip last given (also while the icon is not shown).
    std::string Tooltip() const;
    // Draws a battery gauge over the icon: `level` percent (a negative level removes it) and
    // a charging mark.
    void SetBattery(int level, bool charging);
    // The menu's entries (kept while the icon is not shown, and given to it when it is).
    void SetMenu(std::vector<TrayMenuItem> items);
    const std::vector<TrayMenuItem>& Menu() const;
    // The menu as a popup of the toolkit at `screenPos` (the XEmbed tray's right click). False
    // when it has no entry.
    bool ShowMenu(Point screenPos) const;
    void Remove();
    bool IsShown() const;
    // The icon is a StatusNotifierItem (its menu is shown by the desktop).
    bool IsStatusNotifier() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kivo
