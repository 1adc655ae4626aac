#pragma once

// Which program is in front: one small source per desktop, each reporting changes as they
// happen (events from the window system or the compositor, never a poll). Behind the
// per-application profiles.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kivo {

// A program as the desktop names it. Any field may be empty when the desktop does not say.
struct FocusedProgram {
    std::string appId{};      // X11 WM_CLASS class ("XTerm"), a Wayland app id ("org.gnome.Terminal")
    std::string instance{};   // X11 WM_CLASS instance ("xterm")
    std::string executable{}; // file name of the process's executable ("xterm")
    std::string title{};      // window title, for showing only
    int pid = 0;              // 0 when unknown

    bool Empty() const { return appId.empty() && instance.empty() && executable.empty(); }
    bool operator==(const FocusedProgram&) const = default;
};

// A program with a window open now, for the rule editor's choices.
struct OpenProgram {
    FocusedProgram program;
    std::string iconName{}; // a theme icon name where the desktop gives one (Wayland app ids)
    // An icon picture where the window carries one (X11 _NET_WM_ICON): ARGB, row by row.
    int iconWidth = 0;
    int iconHeight = 0;
    std::vector<uint32_t> iconArgb{};
};

class FocusSource {
public:
    virtual ~FocusSource() = default;
    // The desktop's name as the rule editor shows it ("X11", "Sway", ...).
    virtual std::string Name() const = 0;
    // Starts watching. `changed` runs on the source's own thread, once for the program in front
    // now and then at every change (an empty program when nothing has the focus). False when the
    // desktop cannot be reached (Why() says how); nothing runs then. Call once.
    [[nodiscard]] virtual bool Start(std::function<void(const FocusedProgram&)> changed) = 0;
    // Stops watching; `changed` has returned for good when this returns. Safe to call twice.
    virtual void Stop() = 0;
    // The programs with a window open now, one entry per program; empty when the desktop does
    // not tell. Any thread; asks the desktop, so not on a hot path.
    virtual std::vector<OpenProgram> OpenPrograms() = 0;
    // Why the last Start failed, in plain English for the log ("" when it did not).
    virtual std::string Why() const { return {}; }
};

// The desktop session the program runs in, as its environment tells.
enum class DesktopKind { X11, Sway, Hyprland, KdeWayland, GnomeWayland, OtherWayland, None };

// From XDG_SESSION_TYPE, WAYLAND_DISPLAY, DISPLAY, SWAYSOCK, HYPRLAND_INSTANCE_SIGNATURE and
// XDG_CURRENT_DESKTOP in `env`. A Wayland session is told apart by its compositor (on Wayland
// the X server only sees XWayland windows, so it is never the answer there).
DesktopKind DetectDesktop(const std::map<std::string, std::string>& env);
// The same for this process's environment.
DesktopKind DetectDesktop();

// How the program in front is watched on a desktop of `kind`: by its own source, or (GNOME and
// other Wayland compositors, which tell nobody about their windows) through the XWayland windows
// they manage as an X11 window manager, when DISPLAY names that server.
enum class FocusWatch { X11, Sway, Hyprland, KWin, XWaylandOnly, None };
FocusWatch ChooseFocusWatch(DesktopKind kind, const std::map<std::string, std::string>& env);

// The source for `kind` that needs no Qt (X11, Sway, Hyprland); nullptr for the others.
// `env` gives the socket paths (SWAYSOCK, XDG_RUNTIME_DIR, HYPRLAND_INSTANCE_SIGNATURE).
std::unique_ptr<FocusSource> MakeFocusSource(DesktopKind kind, const std::map<std::string, std::string>& env);

// This process's environment as a map (for the two functions above).
std::map<std::string, std::string> ProcessEnvironment();

// File name of the executable of process `pid` (from /proc), "" when it cannot be read.
std::string ExecutableOfProcess(int pid);

} // namespace kivo
