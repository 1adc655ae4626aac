// The program in front under Sway (and i3): its IPC socket, subscribed to window events.
// Each message is "i3-ipc", the payload length and the message type (32-bit, native byte
// order), then the JSON payload; events have the type's high bit set.
#include "platform/FocusJson.h"
#include "platform/FocusSourceParts.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <set>
#include <thread>
#include <unistd.h>

namespace kivo::focus {

namespace {

using nlohmann::json;

// Six bytes with no terminating zero, so the array has to be copied and compared by length, not as
// a C string.
constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr uint32_t kGetTree = 4;
constexpr uint32_t kSubscribe = 2;
constexpr uint32_t kWindowEvent = 0x80000003;
// A tree of a few hundred windows is a few hundred KiB; anything far past that is a broken stream.
constexpr uint32_t kMaxPayload = 16u << 20;

// The 14 header bytes are 6 of magic, 4 of length and 4 of type. They are copied in one by one
// because a struct would get padding before the length at offset 6. Subscribing with ["window"]
// sends length 10 and type 2.
bool Send(int fd, uint32_t type, const std::string& payload) {
    char header[14];
    const auto length = static_cast<uint32_t>(payload.size());
    std::memcpy(header, kMagic, 6);
    std::memcpy(header + 6, &length, 4);
    std::memcpy(header + 10, &type, 4);
    return WriteAll(fd, header, sizeof header) && WriteAll(fd, payload.data(), payload.size());
}

// Takes one whole message off the stream. After false, the outputs may be half written and the
// stream may stand in the middle of a message, so callers give up the connection instead of
// reading on.
bool Receive(int fd, uint32_t& type, std::string& payload, const StopSignal& stop) {
    char header[14];
    if (!ReadExact(fd, header, sizeof header, stop) || std::memcmp(header, kMagic, 6) != 0)
        return false;
    uint32_t length = 0;
    std::memcpy(&length, header + 6, 4);
    std::memcpy(&type, header + 10, 4);
    // Checked before the resize, or a corrupt length could ask for up to 4 GiB.
    if (length > kMaxPayload)
        return false;
    payload.resize(length);
    return ReadExact(fd, payload.data(), length, stop);
}

// A container of the tree or of a window event: a Wayland window names itself by app_id, an
// XWayland one by its window_properties.
FocusedProgram ProgramOf(const json& container) {
    FocusedProgram program;
    if (!container.is_object())
        return program;
    program.appId = TextOf(container, "app_id");
    const auto properties = container.find("window_properties");
    if (properties != container.end() && properties->is_object()) {
        // The class only fills in when app_id gave no text; the instance is taken either way.
        if (program.appId.empty())
            program.appId = TextOf(*properties, "class");
        program.instance = TextOf(*properties, "instance");
    }
    program.pid = PidOf(container, "pid");
    program.executable = ExecutableOfProcess(program.pid);
    program.title = TextOf(container, "name");
    return program;
}

// Every window of the tree (nodes and floating nodes, depth first); `focused` gets the one
// with "focused": true.
void Windows(const json& node, std::vector<FocusedProgram>& out, FocusedProgram* focused, int depth = 0) {
    // Also the end for a reply that did not parse, since a discarded json value is no object. The
    // depth limit bounds the recursion: the root is 0, and nodes more than 64 levels down are left
    // out.
    if (!node.is_object() || depth > 64)
        return;
    // The presence of a key decides, not its value, so a node whose app_id is null still counts as
    // a window.
    const bool window = node.contains("app_id") || node.contains("window_properties");
    if (window) {
        FocusedProgram program = ProgramOf(node);
        // Copied here because the push_back below moves the program away.
        if (focused && FlagOf(node, "focused"))
            *focused = program;
        out.push_back(std::move(program));
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        const auto list = node.find(children);
        if (list != node.end() && list->is_array())
            for (const json& child : *list)
                Windows(child, out, focused, depth + 1);
    }
}

// Uses a connection of its own, so the reply cannot mix with the subscribed event stream. Any
// failure gives an empty list and leaves *focused as the caller set it.
std::vector<FocusedProgram> Tree(const std::string& path, FocusedProgram* focused) {
    std::vector<FocusedProgram> windows;
    const int fd = ConnectLocal(path);
    if (fd < 0)
        return windows;
    StopSignal never;
    uint32_t type = 0;
    std::string payload;
    if (Send(fd, kGetTree, "") && Receive(fd, type, payload, never) && type == kGetTree)
        Windows(json::parse(payload, nullptr, false), windows, focused);
    close(fd);
    return windows;
}

// Start subscribes on the caller's thread, then hands the socket to a worker thread that reports
// focus changes until the stream ends or Stop raises the signal. The callback therefore runs on
// the worker thread.
class SwayFocusSource : public FocusSource {
public:
    explicit SwayFocusSource(std::string path) : path_(std::move(path)) {}
    // The thread uses this object's members, and destroying a joinable std::thread ends the
    // process.
    ~SwayFocusSource() override { Stop(); }

    std::string Name() const override { return "Sway"; }
    std::string Why() const override { return why_; }

    bool Start(std::function<void(const FocusedProgram&)> changed) override {
        const int fd = ConnectLocal(path_);
        if (fd < 0) {
            why_ = "the compositor's IPC socket \"" + path_ + "\" cannot be reached: " + std::strerror(errno);
            return false;
        }
        uint32_t type = 0;
        std::string reply;
        // Undoes the Raise of an earlier Stop; it comes before Receive, which already listens to
        // the signal.
        stop_.Clear();
        if (!Send(fd, kSubscribe, R"(["window"])") || !Receive(fd, type, reply, stop_) ||
            type != kSubscribe || !FlagOf(json::parse(reply, nullptr, false), "success")) {
            why_ = "the compositor refused the window events";
            close(fd);
            return false;
        }
        // The subscription is confirmed before the tree is read, so a focus change in between
        // waits in the socket and is reported after the starting state. If the tree cannot be
        // read, the first report is an empty program.
        thread_ = std::thread([this, fd, changed = std::move(changed)] {
            FocusedProgram now;
            (void)Tree(path_, &now);
            changed(now);
            Watch(fd, changed);
            close(fd);
        });
        return true;
    }

    // Returns once the thread has ended, so no report follows it. Not to be called from the
    // callback: a thread cannot join itself.
    void Stop() override {
        if (!thread_.joinable())
            return;
        stop_.Raise();
        thread_.join();
    }

    std::vector<OpenProgram> OpenPrograms() override {
        std::vector<OpenProgram> programs;
        std::set<std::string> seen;
        for (FocusedProgram& window : Tree(path_, nullptr)) {
            // One entry per pair of app id and instance; the first window in tree order supplies
            // the title. The newline keeps pairs such as "ab", "c" and "a", "bc" apart.
            if (window.Empty() || window.pid == getpid() ||
                !seen.insert(window.appId + '\n' + window.instance).second)
                continue;
            OpenProgram open;
            open.iconName = window.appId; // a Wayland app id names its desktop entry and icon
            open.program = std::move(window);
            programs.push_back(std::move(open));
        }
        return programs;
    }

private:
    void Watch(int fd, const std::function<void(const FocusedProgram&)>& changed) {
        uint32_t type = 0;
        std::string payload;
        while (Receive(fd, type, payload, stop_)) {
            if (type != kWindowEvent)
                continue;
            const json event = json::parse(payload, nullptr, false);
            // Other window changes, such as a new title, are dropped here, as is a payload that
            // did not parse.
            if (!event.is_object() || TextOf(event, "change") != "focus")
                continue;
            const auto container = event.find("container");
            changed(container == event.end() ? FocusedProgram{} : ProgramOf(*container));
        }
    }

    std::string path_;
    std::string why_;
    StopSignal stop_;
    std::thread thread_;
};

} // namespace

std::unique_ptr<FocusSource> MakeSwaySource(const std::string& socketPath) {
    return std::make_unique<SwayFocusSource>(socketPath);
}

} // namespace kivo::focus
