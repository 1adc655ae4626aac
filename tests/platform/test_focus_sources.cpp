// The focused-program sources against stand-ins that speak the compositors' documented wire:
// a Sway IPC server (i3-ipc framing, JSON payloads) and Hyprland's two sockets (event lines,
// JSON answers). Also which desktop the environment names, and an X server without a window
// manager that publishes the active window.

#include "platform/FocusSource.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kivo {
namespace {

using namespace std::chrono_literals;

// A listening local socket whose connections are each served on a thread of their own.
class FakeServer {
public:
    using Serve = std::function<void(int fd)>;
    // Binds and listens before the thread starts, so a client may connect as soon as the
    // constructor returns. If either call fails, Ok() is false and the accepting thread ends at
    // its first accept4.
    FakeServer(const std::filesystem::path& path, Serve serve) : serve_(std::move(serve)) {
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address is zeroed and one byte is held back, so the path stays terminated. A path
        // longer than the field is cut.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ok_ = bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              listen(listener_, 8) == 0;
        accepter_ = std::thread([this] {
            for (;;) {
                const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0)
                    return;
                // Guards the list while threads are added. The handler runs outside this lock, so
                // a long-lived connection does not hold up the next one.
                std::lock_guard lock(mutex_);
                clients_.emplace_back([this, fd] {
                    serve_(fd);
                    close(fd);
                });
            }
        });
    }
    // The shutdown wakes the accept4 that the thread is blocked in, which close alone would not
    // do. The accepting thread is joined first, after which the client list can no longer grow and
    // is read without the lock. Joining the clients waits for each handler to return, so a source
    // that keeps its connection open must be stopped before this runs.
    ~FakeServer() {
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        accepter_.join();
        for (std::thread& client : clients_)
            client.join();
    }
    bool Ok() const { return ok_; }

private:
    Serve serve_;
    int listener_ = -1;
    bool ok_ = false;
    std::mutex mutex_;
    std::vector<std::thread> clients_;
    std::thread accepter_;
};

// What a source reported, waited for by the test.
class Reports {
public:
    // The returned function points at this object, so the source must be stopped before the
    // Reports goes away. It may be called from the source's own thread, hence the lock.
    std::function<void(const FocusedProgram&)> Sink() {
        return [this](const FocusedProgram& program) {
            std::lock_guard lock(mutex_);
            programs_.push_back(program);
            changed_.notify_all();
        };
    }
    // The reports once there are `count` of them (or what came within 10 s).
    std::vector<FocusedProgram> WaitFor(size_t count) {
        std::unique_lock lock(mutex_);
        // On a timeout this falls through and returns the shorter list, so callers assert the size
        // before indexing.
        changed_.wait_for(lock, 10s, [&] { return programs_.size() >= count; });
        return programs_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<FocusedProgram> programs_;
};

// --- Sway ---

void SendSway(int fd, uint32_t type, const std::string& payload) {
    // A message is a 14-byte header and then the payload: six bytes of magic without a terminator,
    // then length and type as four bytes each in the machine's own byte order. {"success":true}
    // has 16 bytes, so 30 go out.
    std::string message = "i3-ipc";
    const auto length = static_cast<uint32_t>(payload.size());
    message.append(reinterpret_cast<const char*>(&length), 4);
    message.append(reinterpret_cast<const char*>(&type), 4);
    message += payload;
    (void)send(fd, message.data(), message.size(), MSG_NOSIGNAL);
}

// Reads one whole message, waiting for all its bytes even if they come in pieces. False means the
// peer hung up or the magic was wrong, and that is what ends the serving loop below.
bool ReadSway(int fd, uint32_t& type, std::string& payload) {
    char header[14];
    if (recv(fd, header, sizeof header, MSG_WAITALL) != 14 || std::memcmp(header, "i3-ipc", 6) != 0)
        return false;
    uint32_t length = 0;
    std::memcpy(&length, header + 6, 4);
    std::memcpy(&type, header + 10, 4);
    payload.assign(length, '\0');
    // A message without a payload is complete with its header.
    return length == 0 || recv(fd, payload.data(), length, MSG_WAITALL) == static_cast<ssize_t>(length);
}

// The focused window carries this process's id, so there is a real executable to look up and a
// program of our own to leave out of the list. Firefox appears twice, once tiled and once
// floating, to show that duplicates are merged.
const std::string kSwayTree = R"({"type":"root","nodes":[{"type":"output","nodes":[{"type":"workspace",
  "nodes":[{"type":"con","app_id":"foot","pid":)" +
                              std::to_string(getpid()) + R"(,"name":"~","focused":true},
           {"type":"con","app_id":null,"window_properties":{"class":"firefox","instance":"Navigator"},
            "name":"Mozilla","focused":false}],
  "floating_nodes":[{"type":"floating_con","app_id":null,"name":"second firefox",
                     "window_properties":{"class":"firefox","instance":"Navigator"}}]}]}]})";

// The first report comes from the tree and the next two from focus events. The events to be
// ignored are sent ahead of the real ones, so one that slipped through would take a later report's
// place and fail the comparison.
TEST(SwayFocusSource, ReportsTheFocusedWindowThenEachFocusEvent) {
    test::TempEnv env;
    const std::filesystem::path path = env.Root() / "sway.sock";
    std::vector<std::string> subscriptions;
    std::mutex seen;
    FakeServer server(path, [&](int fd) {
        uint32_t type = 0;
        std::string payload;
        while (ReadSway(fd, type, payload)) {
            // The source's requests are told apart by type: 4 is answered with the tree and 2, the
            // subscription, with success followed by the events.
            if (type == 4) {
                SendSway(fd, 4, kSwayTree);
            } else if (type == 2) {
                {
                    // This runs on a connection's thread while the list belongs to the test, so
                    // both sides take the lock.
                    std::lock_guard lock(seen);
                    subscriptions.push_back(payload);
                }
                SendSway(fd, 2, R"({"success":true})");
                // A title change, a broken event and a workspace event are not focus changes.
                SendSway(fd, 0x80000003, R"({"change":"title","container":{"app_id":"foot"}})");
                // The JSON is cut short but the frame's length is right, so the source can drop
                // this event and still find the start of the next.
                SendSway(fd, 0x80000003, R"({"change":)");
                SendSway(fd, 0x80000000, R"({"change":"focus"})");
                SendSway(fd, 0x80000003, R"({"change":"focus","container":{"app_id":null,
                    "window_properties":{"class":"firefox","instance":"Navigator"},"name":"Mozilla"}})");
                // A pid of the wrong type must not cost the whole event: the third report still
                // has its app id, and the expected value leaves the pid at its default.
                SendSway(fd, 0x80000003, R"({"change":"focus","container":{"app_id":"org.gnome.Nautilus",
                    "pid":"not a number"}})");
            }
        }
    });
    ASSERT_TRUE(server.Ok());
    // The variables are handed in as a map, so the source looks for the fake socket and not for a
    // session that is really running.
    const auto source = MakeFocusSource(DesktopKind::Sway, {{"SWAYSOCK", path.string()}});
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->Name(), "Sway");
    Reports reports;
    ASSERT_TRUE(source->Start(reports.Sink())) << source->Why();
    const std::vector<FocusedProgram> got = reports.WaitFor(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].appId, "foot");
    EXPECT_EQ(got[0].pid, getpid());
    EXPECT_EQ(got[0].executable, "test_focus_sources") << "the process's executable";
    // With a null app_id the class and instance come from window_properties.
    EXPECT_EQ(got[1], (FocusedProgram{.appId = "firefox", .instance = "Navigator", .title = "Mozilla"}));
    EXPECT_EQ(got[2], (FocusedProgram{.appId = "org.gnome.Nautilus"}));
    {
        std::lock_guard lock(seen);
        EXPECT_EQ(subscriptions, std::vector<std::string>{R"(["window"])"});
    }

    // One entry per program; ours (this process) is not one to offer.
    const std::vector<OpenProgram> open = source->OpenPrograms();
    // Of the three windows in the tree, foot is this process and the two firefox windows share one
    // entry, which leaves one.
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].program.appId, "firefox");
    EXPECT_EQ(open[0].iconName, "firefox");

    const auto before = std::chrono::steady_clock::now();
    source->Stop(); // the server stays silent: Stop must not wait for it
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    // Stopping a source that is already stopped must also return.
    source->Stop();
}

// The first source starts before any server exists, so its reason has to name the socket. The
// second reaches a server that answers its first request with a refusal and hangs up. It is given
// I3SOCK in place of SWAYSOCK, so that variable is covered too.
TEST(SwayFocusSource, ARefusedSubscriptionOrNoSocketIsSaidAndStartsNothing) {
    test::TempEnv env;
    const std::filesystem::path path = env.Root() / "sway.sock";
    Reports reports;
    const auto missing = MakeFocusSource(DesktopKind::Sway, {{"SWAYSOCK", path.string()}});
    EXPECT_FALSE(missing->Start(reports.Sink()));
    EXPECT_NE(missing->Why().find("sway.sock"), std::string::npos) << missing->Why();

    FakeServer server(path, [](int fd) {
        uint32_t type = 0;
        std::string payload;
        if (ReadSway(fd, type, payload))
            SendSway(fd, type, R"({"success":false})");
    });
    ASSERT_TRUE(server.Ok());
    const auto refused = MakeFocusSource(DesktopKind::Sway, {{"I3SOCK", path.string()}});
    EXPECT_FALSE(refused->Start(reports.Sink()));
    EXPECT_NE(refused->Why(), "");
}

// --- Hyprland ---

TEST(HyprlandFocusSource, ReadsEventLinesAndAsksForTheWindowInFront) {
    // Two sockets work together here: one pushes event lines, the other answers questions. The
    // event line holds just class and title, so the instance "gimp-2.10" in the second report can
    // come only from asking the request socket.
    test::TempEnv env;
    const std::filesystem::path folder = env.Root() / "run" / "hypr" / "sig";
    std::filesystem::create_directories(folder);
    std::mutex state;
    // Read by the request thread and replaced by the event thread, so both hold the lock.
    std::string active =
        R"({"class":"kitty","initialClass":"kitty","title":"shell","pid":)" + std::to_string(getpid()) + "}";
    // One request per connection: the answer is sent and the connection closed. An unknown request
    // gets an empty answer.
    FakeServer requests(folder / ".socket.sock", [&](int fd) {
        // Zero-filled and read one byte short, so the request is always a terminated string.
        char buffer[256] = {};
        const ssize_t got = recv(fd, buffer, sizeof buffer - 1, 0);
        std::string reply;
        {
            std::lock_guard lock(state);
            if (got > 0 && std::string(buffer) == "j/activewindow")
                reply = active;
            else if (got > 0 && std::string(buffer) == "j/clients")
                reply = R"([{"class":"kitty","initialClass":"kitty"},{"class":"kitty"},
                            {"class":"Gimp","initialClass":"gimp-2.10","title":"GIMP"}])";
        }
        (void)send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    });
    FakeServer events(folder / ".socket2.sock", [&](int fd) {
        // Leaves the source time to ask for the window in front while it is still kitty, which the
        // first report expects.
        std::this_thread::sleep_for(50ms);
        {
            std::lock_guard lock(state);
            active = R"({"class":"Gimp","initialClass":"gimp-2.10","title":"GIMP, the editor"})";
        }
        // A line cut in two writes, other events, the desktop between windows.
        const std::string first = "workspace>>2\nactivewindow>>Gimp,GIMP, th";
        // The title has a comma of its own, so splitting at every comma would cut it. The last
        // line has neither class nor title and must give an empty report.
        const std::string rest = "e editor\nactivewindowv2>>55aa\nactivewindow>>,\n";
        (void)send(fd, first.data(), first.size(), MSG_NOSIGNAL);
        // Keeps the two writes apart, so the source is likely to read half a line and has to hold
        // it until the rest comes.
        std::this_thread::sleep_for(20ms);
        (void)send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        // Waiting here keeps the connection open, so the source does not see the event stream end
        // during the test.
        char ignored;
        (void)recv(fd, &ignored, 1, 0); // until the source hangs up
    });
    ASSERT_TRUE(requests.Ok() && events.Ok());
    // The socket folder is the runtime folder, then hypr, then the signature: run/hypr/sig, as
    // created above.
    const auto source =
        MakeFocusSource(DesktopKind::Hyprland, {{"XDG_RUNTIME_DIR", (env.Root() / "run").string()},
                                                {"HYPRLAND_INSTANCE_SIGNATURE", "sig"}});
    Reports reports;
    ASSERT_TRUE(source->Start(reports.Sink())) << source->Why();
    const std::vector<FocusedProgram> got = reports.WaitFor(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].appId, "kitty");
    EXPECT_EQ(got[0].instance, "") << "an initial class equal to the class adds nothing";
    EXPECT_EQ(got[0].executable, "test_focus_sources");
    EXPECT_EQ(got[1],
              (FocusedProgram{.appId = "Gimp", .instance = "gimp-2.10", .title = "GIMP, the editor"}));
    EXPECT_TRUE(got[2].Empty());
    const std::vector<OpenProgram> open = source->OpenPrograms();
    // The two kitty windows become one entry. They carry no pid in this answer, so unlike foot in
    // the Sway test they are not taken for this process.
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[1].program.appId, "Gimp");
    source->Stop();
}

// --- the desktop and X11 ---

TEST(FocusSource, TheEnvironmentNamesTheDesktopAndHowItIsWatched) {
    // The cases pin down which variable wins. A compositor's own variable beats DISPLAY, which
    // XWayland sets as well, and WAYLAND_DISPLAY beats it even when the compositor is unknown.
    // XDG_SESSION_TYPE alone is enough to mean Wayland, and XDG_CURRENT_DESKTOP is a list split at
    // colons, so "ubuntu:GNOME" counts as GNOME.
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        DesktopKind kind;
    } const cases[] = {
        {"X11", {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, DesktopKind::X11},
        {"Sway beats XWayland",
         {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-1"}, {"SWAYSOCK", "/s"}},
         DesktopKind::Sway},
        {"Hyprland",
         {{"WAYLAND_DISPLAY", "wayland-1"}, {"HYPRLAND_INSTANCE_SIGNATURE", "x"}},
         DesktopKind::Hyprland},
        {"Plasma",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "KDE"}},
         DesktopKind::KdeWayland},
        {"GNOME in a list",
         {{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}},
         DesktopKind::GnomeWayland},
        {"another compositor",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":1"}},
         DesktopKind::OtherWayland},
        {"no display", {}, DesktopKind::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DetectDesktop(c.env), c.kind);
    }
}

// The test X server runs no window manager: nothing publishes the active window, and the
// source says so instead of waiting for events that never come.
TEST(X11FocusSource, WithoutAWindowManagerThatPublishesTheActiveWindowItSaysWhy) {
    const char* display = std::getenv("DISPLAY");
    if (!display)
        GTEST_SKIP() << "no X server";
    const auto source = MakeFocusSource(DesktopKind::X11, {{"DISPLAY", display}});
    Reports reports;
    EXPECT_FALSE(source->Start(reports.Sink()));
    EXPECT_NE(source->Why().find("_NET_ACTIVE_WINDOW"), std::string::npos) << source->Why();
    // A display that cannot be opened fails for a different reason, and the message must name the
    // display that was tried.
    const auto unreachable = MakeFocusSource(DesktopKind::X11, {{"DISPLAY", ":999"}});
    EXPECT_FALSE(unreachable->Start(reports.Sink()));
    EXPECT_NE(unreachable->Why().find(":999"), std::string::npos);
}

} // namespace
} // namespace kivo
