/*
 * Tells from environment variables which desktop session is running, then maps that desktop to a
 * way of watching the focus and to a source object. The environment travels as a map, so the
 * choices depend only on their arguments; ProcessEnvironment fills that map for the real process.
 * The second half holds blocking socket helpers built around StopSignal: ReadExact waits through
 * WaitReadable before it receives, so raising the signal ends a read that is still waiting for its
 * peer.
 */
#include "platform/FocusSource.h"

#include "platform/FocusSourceParts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

extern char** environ;

namespace kivo {

namespace {

std::string Get(const std::map<std::string, std::string>& env, const char* name) {
    const auto found = env.find(name);
    return found == env.end() ? std::string() : found->second;
}

// XDG_CURRENT_DESKTOP is a colon-separated list ("ubuntu:GNOME", "KDE").
bool DesktopListHas(const std::string& list, std::string_view name) {
    // `name` must be given in upper case, since only the list's items are converted. For
    // "ubuntu:GNOME" the first pass compares "UBUNTU" and moves start to 7, the second compares
    // "GNOME". After the last item start is size + 1, which ends the loop.
    size_t start = 0;
    while (start <= list.size()) {
        const size_t end = std::min(list.find(':', start), list.size());
        std::string item = list.substr(start, end - start);
        std::transform(item.begin(), item.end(), item.begin(),
                       [](unsigned char c) { return std::toupper(c); });
        if (item == name)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

DesktopKind DetectDesktop(const std::map<std::string, std::string>& env) {
    const bool wayland = !Get(env, "WAYLAND_DISPLAY").empty() || Get(env, "XDG_SESSION_TYPE") == "wayland";
    if (wayland) {
        const std::string desktop = Get(env, "XDG_CURRENT_DESKTOP");
        // The compositors' own variables are asked before the desktop list, so a session with
        // SWAYSOCK set is Sway whatever XDG_CURRENT_DESKTOP says.
        if (!Get(env, "SWAYSOCK").empty())
            return DesktopKind::Sway;
        if (!Get(env, "HYPRLAND_INSTANCE_SIGNATURE").empty())
            return DesktopKind::Hyprland;
        if (DesktopListHas(desktop, "KDE"))
            return DesktopKind::KdeWayland;
        if (DesktopListHas(desktop, "GNOME"))
            return DesktopKind::GnomeWayland;
        return DesktopKind::OtherWayland;
    }
    if (!Get(env, "DISPLAY").empty())
        return DesktopKind::X11;
    return DesktopKind::None;
}

FocusWatch ChooseFocusWatch(DesktopKind kind, const std::map<std::string, std::string>& env) {
    switch (kind) {
    case DesktopKind::X11:
        return FocusWatch::X11;
    case DesktopKind::Sway:
        return FocusWatch::Sway;
    case DesktopKind::Hyprland:
        return FocusWatch::Hyprland;
    case DesktopKind::KdeWayland:
        return FocusWatch::KWin;
    case DesktopKind::GnomeWayland:
    case DesktopKind::OtherWayland:
        // DISPLAY in a Wayland session names the XWayland server; without it there is nothing to
        // watch on these desktops.
        return Get(env, "DISPLAY").empty() ? FocusWatch::None : FocusWatch::XWaylandOnly;
    case DesktopKind::None:
        break;
    }
    return FocusWatch::None;
}

DesktopKind DetectDesktop() {
    return DetectDesktop(ProcessEnvironment());
}

std::map<std::string, std::string> ProcessEnvironment() {
    std::map<std::string, std::string> env;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const size_t equals = text.find('=');
        // Splits at the first '=', so "A=b=c" gives the value "b=c". An entry without '=' is
        // skipped, and emplace keeps the first of two entries with the same name.
        if (equals != std::string_view::npos)
            env.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return env;
}

std::string ExecutableOfProcess(int pid) {
    if (pid <= 0)
        return {};
    std::error_code ec;
    const std::filesystem::path exe =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (!ec && !exe.empty())
        return exe.filename().string();
    // Another user's process: its exe link is closed to us, its name is not.
    char name[64] = {};
    const int fd = open(("/proc/" + std::to_string(pid) + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    // One byte stays unused, but the text is built from the returned length, not from a
    // terminator. The kernel keeps at most 15 characters in comm, so a longer program name comes
    // back shortened.
    const ssize_t got = read(fd, name, sizeof name - 1);
    close(fd);
    if (got <= 0)
        return {};
    std::string text(name, static_cast<size_t>(got));
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

std::unique_ptr<FocusSource> MakeFocusSource(DesktopKind kind,
                                             const std::map<std::string, std::string>& env) {
    switch (kind) {
    case DesktopKind::X11:
        return focus::MakeX11Source(Get(env, "DISPLAY"));
    case DesktopKind::Sway: {
        std::string socket = Get(env, "SWAYSOCK");
        // I3SOCK is the fallback when the map has no SWAYSOCK, which can happen when the caller
        // passes a kind it did not get from DetectDesktop.
        return focus::MakeSwaySource(socket.empty() ? Get(env, "I3SOCK") : socket);
    }
    case DesktopKind::Hyprland: {
        // Since Hyprland 0.40 the sockets live in the runtime folder, before that in /tmp.
        const std::string signature = Get(env, "HYPRLAND_INSTANCE_SIGNATURE");
        std::string folder = Get(env, "XDG_RUNTIME_DIR") + "/hypr/" + signature;
        std::error_code ec;
        // The error_code overload makes a folder that cannot be examined count as absent instead
        // of throwing, and the /tmp path is used then.
        if (Get(env, "XDG_RUNTIME_DIR").empty() || !std::filesystem::exists(folder + "/.socket2.sock", ec))
            folder = "/tmp/hypr/" + signature;
        return focus::MakeHyprlandSource(folder + "/.socket2.sock", folder + "/.socket.sock");
    }
    default:
        return nullptr;
    }
}

namespace focus {

// Non-blocking, so Clear returns at once when nothing was raised.
StopSignal::StopSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() {
    if (fd_ >= 0)
        close(fd_);
}

// Adds one to the eventfd's counter. It stays readable until Clear, so a Raise that comes before
// the thread starts to wait is not lost.
void StopSignal::Raise() {
    const uint64_t one = 1;
    (void)!write(fd_, &one, sizeof one);
}

// A single read sets the counter back to zero, however many times Raise ran.
void StopSignal::Clear() {
    uint64_t value = 0;
    (void)!read(fd_, &value, sizeof value);
}

bool WaitReadable(int fd, const StopSignal& stop) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop.Fd(), POLLIN, 0}};
    for (;;) {
        const int ready = poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        // The stop signal is looked at before the socket, so it wins when both are ready and a
        // busy peer cannot delay stopping.
        if (ready < 0 || (fds[1].revents & POLLIN))
            return false;
        // A hang-up or error also counts as readable: the caller's next recv then reports it,
        // where waiting on would find the same state again.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
            return true;
    }
}

int ConnectLocal(const std::string& path) {
    sockaddr_un address{};
    // The path must leave room for a terminating zero, which the zeroed `address` supplies because
    // memcpy copies the characters alone.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // close may change errno, so connect's reason is kept and put back for the caller.
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool WriteAll(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // would by default end the process. send may take only part of the data, so the loop goes
        // on from where it stopped.
        const ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

// On false, `data` may already hold the first part of the message, and those bytes are gone from
// the socket.
bool ReadExact(int fd, void* data, size_t size, const StopSignal& stop) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        if (!WaitReadable(fd, stop))
            return false;
        const ssize_t got = recv(fd, bytes, size, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

} // namespace focus

} // namespace kivo
