#include "platform/DisplayCheck.h"

#include <X11/Xlib.h>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kivo {

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A Wayland compositor listens on $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY (or an absolute path).
bool ReachesWayland(const std::string& name) {
    std::string path = name;
    if (path.empty() || path[0] != '/')
        path = Env("XDG_RUNTIME_DIR") + "/" + (path.empty() ? "wayland-0" : path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool reached = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return reached;
}

std::string X11Problem(void*& held) {
    const std::string display = Env("DISPLAY");
    held = XOpenDisplay(nullptr);
    if (held)
        return {};
    return "the display " + (display.empty() ? std::string("(DISPLAY is not set)") : "'" + display + "'") +
           " cannot be opened";
}

std::string FindProblem(void*& held) {
    const std::string platform = Env("QT_QPA_PLATFORM");
    const std::string x11 = Env("DISPLAY");
    const std::string wayland = Env("WAYLAND_DISPLAY");
    if (!platform.empty()) {
        // Qt's own list, tried in order: the first one given decides here.
        const std::string first = platform.substr(0, platform.find(';'));
        if (first.rfind("xcb", 0) == 0)
            return X11Problem(held);
        if (first.rfind("wayland", 0) == 0)
            return ReachesWayland(wayland) ? std::string() : "the Wayland display cannot be reached";
        return {}; // offscreen, minimal, vnc ...: nothing to connect to first
    }
    if (x11.empty() && wayland.empty())
        return "no display found (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    // Qt goes to the compositor in a Wayland session, else to X11 where it can.
    if (!wayland.empty() && Env("XDG_SESSION_TYPE") == "wayland" && ReachesWayland(wayland))
        return {};
    if (!x11.empty())
        return X11Problem(held);
    return ReachesWayland(wayland) ? std::string()
                                   : "the Wayland display '" + wayland + "' cannot be reached";
}

} // namespace

// In the body: a member initialiser for problem_ would run before x11_'s own (nullptr) and
// lose the connection it opened.
DisplayCheck::DisplayCheck() {
    problem_ = FindProblem(x11_);
}

DisplayCheck::~DisplayCheck() {
    if (x11_)
        XCloseDisplay(static_cast<Display*>(x11_));
}

} // namespace kivo
