// The program in front on an X11 desktop (and XWayland windows): the root window's
// _NET_ACTIVE_WINDOW, watched through property-change events, then that window's WM_CLASS and
// _NET_WM_PID. Over xcb, whose errors come back per request instead of through Xlib's
// process-wide handler (a window closed between the event and our read is an ordinary case).
#include "platform/FocusSourceParts.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <unistd.h>

namespace kivo::focus {

namespace {

// InternAtoms fills these by position, so the order here and the order there must change together.
struct Atoms {
    xcb_atom_t activeWindow = XCB_NONE, supported = XCB_NONE, clientList = XCB_NONE, pid = XCB_NONE,
               name = XCB_NONE, utf8 = XCB_NONE, icon = XCB_NONE;
};

// The 0 lets the server create a name it does not know yet, so XCB_NONE means that the request
// failed. Each call waits for its reply. xcb allocates replies with malloc, hence free as the
// deleter.
xcb_atom_t Intern(xcb_connection_t* c, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
    return reply ? reply->atom : XCB_NONE;
}

Atoms InternAtoms(xcb_connection_t* c) {
    return {Intern(c, "_NET_ACTIVE_WINDOW"), Intern(c, "_NET_SUPPORTED"), Intern(c, "_NET_CLIENT_LIST"),
            Intern(c, "_NET_WM_PID"),        Intern(c, "_NET_WM_NAME"),   Intern(c, "UTF8_STRING"),
            Intern(c, "_NET_WM_ICON")};
}

using PropertyReply = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>;

// The property's value, at most `maxWords` 32-bit units of it; nullptr for a window that is
// gone or a property that is not there.
PropertyReply Property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                       uint32_t maxWords = 1024) {
    // The first 0 keeps the property in place after reading, the second starts at its beginning.
    // The default limit of 1024 units is 4096 bytes.
    const xcb_get_property_cookie_t cookie = xcb_get_property(c, 0, window, property, type, 0, maxWords);
    PropertyReply reply(xcb_get_property_reply(c, cookie, nullptr), &std::free);
    // A property of another type than asked for comes back with its real type and no value. It
    // passes this test, and the callers end up with an empty result.
    if (reply && (reply->type == XCB_NONE || reply->format == 0))
        reply.reset();
    return reply;
}

// Copies the values out, since the reply is freed on return. Format 32 means 32-bit items, while
// the value length is counted in bytes, hence the division by 4.
std::vector<uint32_t> Cardinals(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                xcb_atom_t type, uint32_t maxWords = 1024) {
    const PropertyReply reply = Property(c, window, property, type, maxWords);
    if (!reply || reply->format != 32)
        return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

// Reads at most 256 units, which is 1024 bytes. The string is built from the length and not up to
// the first zero, because WM_CLASS carries zero bytes inside.
std::string Text(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    const PropertyReply reply = Property(c, window, property, type, 256);
    if (!reply || reply->format != 8)
        return {};
    const auto* text = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return std::string(text, static_cast<size_t>(xcb_get_property_value_length(reply.get())));
}

// Each property is a request of its own, so a window that closes halfway leaves the remaining
// fields empty instead of failing the whole read.
FocusedProgram ProgramOf(xcb_connection_t* c, const Atoms& atoms, xcb_window_t window) {
    FocusedProgram program;
    if (window == XCB_NONE)
        return program;
    // WM_CLASS: the instance, a zero byte, the class, a zero byte.
    const std::string wmClass = Text(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    // For "Navigator\0firefox\0" split is 9 and the next zero is at 17, so the class is the 17 - 9
    // - 1 = 7 characters from 10. Without any zero the whole text is the instance; without the
    // second one, the class runs to the end.
    const size_t split = wmClass.find('\0');
    program.instance = wmClass.substr(0, split);
    if (split != std::string::npos)
        program.appId = wmClass.substr(split + 1, wmClass.find('\0', split + 1) - split - 1);
    const std::vector<uint32_t> pid = Cardinals(c, window, atoms.pid, XCB_ATOM_CARDINAL, 1);
    // The value is set by the window's own program, so it is checked to fit a positive int before
    // the cast.
    if (!pid.empty() && pid[0] > 0 && pid[0] < 0x7FFFFFFF) {
        program.pid = static_cast<int>(pid[0]);
        program.executable = ExecutableOfProcess(program.pid);
    }
    program.title = Text(c, window, atoms.name, atoms.utf8);
    // Older programs set only WM_NAME.
    if (program.title.empty())
        program.title = Text(c, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
    return program;
}

// XCB_NONE when the property is missing or empty; ProgramOf turns that into an empty program.
xcb_window_t ActiveWindow(xcb_connection_t* c, xcb_window_t root, const Atoms& atoms) {
    const std::vector<uint32_t> value = Cardinals(c, root, atoms.activeWindow, XCB_ATOM_WINDOW, 1);
    return value.empty() ? XCB_NONE : value[0];
}

// The picture of _NET_WM_ICON (width, height, then ARGB pixels, for each size) nearest 32 by 32.
void PickIcon(const std::vector<uint32_t>& data, OpenProgram& out) {
    // The end position stands for "no picture found".
    size_t best = data.size();
    uint32_t bestScore = UINT32_MAX;
    for (size_t at = 0; at + 2 <= data.size();) {
        const uint32_t w = data[at], h = data[at + 1];
        // A malformed or cut-off entry ends the search, as the start of the next one is unknown,
        // but a picture found before it is still used. The loop condition keeps the subtraction
        // from wrapping, and size_t keeps the product from overflowing.
        if (w == 0 || h == 0 || w > 1024 || h > 1024 || data.size() - at - 2 < static_cast<size_t>(w) * h)
            break;
        // Only the width counts. Widths 16, 24, 48 and 64 score 32, 16, 16 and 32; on a tie the
        // earlier picture stays, because the comparison below is strict.
        const uint32_t score = w > 32 ? w - 32 : (32 - w) * 2; // a larger one scales down better
        if (score < bestScore) {
            bestScore = score;
            best = at;
        }
        // Skips the two size words and the pixels: a 16 by 16 picture takes 258 units.
        at += 2 + static_cast<size_t>(w) * h;
    }
    if (best == data.size())
        return;
    out.iconWidth = static_cast<int>(data[best]);
    out.iconHeight = static_cast<int>(data[best + 1]);
    out.iconArgb.assign(data.begin() + static_cast<long>(best) + 2,
                        data.begin() + static_cast<long>(best) + 2 +
                            static_cast<long>(data[best]) * data[best + 1]);
}

// Owns one connection to the server and finds the root window of the display's default screen.
// Callers must check Ok before using either.
struct Connection {
    explicit Connection(const std::string& display) {
        // A null name makes xcb use the DISPLAY variable. xcb_connect returns an object even when
        // it fails, so the destructor can disconnect in every case.
        connection = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
        if (xcb_connection_has_error(connection))
            return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        // The roots can only be walked in order: for display ":0.1" the screen number is 1, so one
        // step is taken.
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
            xcb_screen_next(&screens);
        if (screens.rem > 0)
            root = screens.data->root;
    }
    ~Connection() { xcb_disconnect(connection); }
    bool Ok() const { return !xcb_connection_has_error(connection) && root != XCB_NONE; }

    xcb_connection_t* connection = nullptr;
    int screenNumber = 0;
    xcb_window_t root = XCB_NONE;
};

// Start checks the desktop on the caller's thread, then a worker thread owns the connection and
// calls back on each change of program. Stop and the destructor end that thread.
class X11FocusSource : public FocusSource {
public:
    explicit X11FocusSource(std::string display) : display_(std::move(display)) {}
    ~X11FocusSource() override { Stop(); }

    std::string Name() const override { return "X11"; }
    std::string Why() const override { return why_; }

    bool Start(std::function<void(const FocusedProgram&)> changed) override {
        auto x = std::make_unique<Connection>(display_);
        if (!x->Ok()) {
            why_ = "the X server \"" + display_ + "\" cannot be reached";
            return false;
        }
        const Atoms atoms = InternAtoms(x->connection);
        // Without this check, Start would succeed under a window manager that never sets the
        // property, and the thread would wait for changes that do not come.
        const std::vector<uint32_t> supported =
            Cardinals(x->connection, x->root, atoms.supported, XCB_ATOM_ATOM, 4096);
        if (atoms.activeWindow == XCB_NONE ||
            std::find(supported.begin(), supported.end(), atoms.activeWindow) == supported.end()) {
            why_ = "the window manager does not publish the active window (_NET_ACTIVE_WINDOW)";
            return false;
        }
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // Asked for before the thread's first read, so a change in between arrives as an event and
        // is not missed. The event mask belongs to this client alone; other clients' choices on
        // the root window stay as they are.
        xcb_change_window_attributes(x->connection, x->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(x->connection);
        stop_.Clear();
        // The connection moves into the thread's function and is closed along with it; the atoms
        // are plain numbers and are copied.
        thread_ = std::thread(
            [this, x = std::move(x), atoms, changed = std::move(changed)] { Watch(*x, atoms, changed); });
        return true;
    }

    // Joins the thread, so no callback runs after the return; it must not be called from the
    // callback itself.
    void Stop() override {
        if (!thread_.joinable())
            return;
        stop_.Raise();
        thread_.join();
    }

    std::vector<OpenProgram> OpenPrograms() override {
        // A separate connection makes this work without Start and leaves the watching thread's
        // event queue alone.
        Connection x(display_);
        if (!x.Ok())
            return {};
        const Atoms atoms = InternAtoms(x.connection);
        std::vector<OpenProgram> programs;
        std::set<std::string> seen;
        for (const uint32_t window :
             Cardinals(x.connection, x.root, atoms.clientList, XCB_ATOM_WINDOW, 4096)) {
            OpenProgram open;
            open.program = ProgramOf(x.connection, atoms, window);
            if (open.program.Empty() || open.program.pid == getpid())
                continue;
            // Comes before the icon is read, the largest request here, so further windows of the
            // same program do not cost one.
            if (!seen.insert(open.program.appId + '\n' + open.program.instance).second)
                continue;
            // Icons run to a few hundred KiB with every size; 1 MiB is plenty for the sizes we want.
            PickIcon(Cardinals(x.connection, window, atoms.icon, XCB_ATOM_CARDINAL, 256 * 1024), open);
            programs.push_back(std::move(open));
        }
        return programs;
    }

private:
    void Watch(Connection& x, const Atoms& atoms, const std::function<void(const FocusedProgram&)>& changed) {
        xcb_window_t shown = ActiveWindow(x.connection, x.root, atoms);
        FocusedProgram last = ProgramOf(x.connection, atoms, shown);
        // The starting state is reported in any case, even when no window is active; later reports
        // need a difference.
        changed(last);
        const int fd = xcb_get_file_descriptor(x.connection);
        for (;;) {
            bool look = false;
            // Empties the queue before waiting, because events that xcb has already read no longer
            // make the socket readable.
            while (xcb_generic_event_t* event = xcb_poll_for_event(x.connection)) {
                // The high bit only marks events that another client sent, so it is masked off
                // before comparing.
                if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
                    const auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
                    look = look || (property->window == x.root && property->atom == atoms.activeWindow);
                }
                std::free(event);
            }
            if (look) {
                // A burst of changes (the window manager sets it more than once) is read once.
                shown = ActiveWindow(x.connection, x.root, atoms);
                FocusedProgram now = ProgramOf(x.connection, atoms, shown);
                // Switching between windows whose details compare equal gives no new report.
                if (!(now == last)) {
                    last = now;
                    changed(last);
                }
                // Waiting at once could leave such events lying in xcb's queue until the server
                // sends something else.
                continue; // the reads may have brought more events
            }
            // xcb_poll_for_event returns null both for an empty queue and for a lost connection;
            // this tells them apart and ends the thread.
            if (xcb_connection_has_error(x.connection))
                return;
            if (!WaitReadable(fd, stop_))
                return;
        }
    }

    std::string display_;
    std::string why_;
    StopSignal stop_;
    std::thread thread_;
};

} // namespace

std::unique_ptr<FocusSource> MakeX11Source(const std::string& display) {
    return std::make_unique<X11FocusSource>(display);
}

} // namespace kivo::focus
