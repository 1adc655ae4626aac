// The program in front under Hyprland: its event socket (.socket2.sock) sends one line per
// event, "activewindow>>CLASS,TITLE" among them; the request socket (.socket.sock) answers
// "j/activewindow" and "j/clients" with JSON, for the process id and the open windows.
#include "platform/FocusJson.h"
#include "platform/FocusSourceParts.h"

#include <cstring>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kivo::focus {

namespace {

using nlohmann::json;

// One line of events is a class and a title; a longer one is a broken stream.
constexpr size_t kMaxLine = 64 * 1024;
constexpr size_t kMaxReply = 16u << 20;

// One request on its own connection (the compositor serves it synchronously and expects the
// connection closed at once). "" when it cannot be asked.
std::string Request(const std::string& path, const std::string& request) {
    const int fd = ConnectLocal(path);
    if (fd < 0)
        return {};
    std::string reply;
    if (WriteAll(fd, request.data(), request.size())) {
        (void)shutdown(fd, SHUT_WR);
        StopSignal never;
        char buffer[4096];
        while (reply.size() < kMaxReply && WaitReadable(fd, never)) {
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            reply.append(buffer, static_cast<size_t>(got));
        }
    }
    close(fd);
    return reply;
}

FocusedProgram ProgramOf(const json& client) {
    FocusedProgram program;
    program.appId = TextOf(client, "class");
    program.instance = TextOf(client, "initialClass");
    if (program.instance == program.appId)
        program.instance.clear();
    program.title = TextOf(client, "title");
    program.pid = PidOf(client, "pid");
    program.executable = ExecutableOfProcess(program.pid);
    return program;
}

class HyprlandFocusSource : public FocusSource {
public:
    HyprlandFocusSource(std::string events, std::string requests)
        : events_(std::move(events)), requests_(std::move(requests)) {}
    ~HyprlandFocusSource() override { Stop(); }

    std::string Name() const override { return "Hyprland"; }
    std::string Why() const override { return why_; }

    bool Start(std::function<void(const FocusedProgram&)> changed) override {
        const int fd = ConnectLocal(events_);
        if (fd < 0) {
            why_ = "the compositor's event socket \"" + events_ +
                   "\" cannot be reached: " + std::strerror(errno);
            return false;
        }
        stop_.Clear();
        thread_ = std::thread([this, fd, changed = std::move(changed)] {
            changed(Active(""));
            Watch(fd, changed);
            close(fd);
        });
        return true;
    }

    void Stop() override {
        if (!thread_.joinable())
            return;
        stop_.Raise();
        thread_.join();
    }

    std::vector<OpenProgram> OpenPrograms() override {
        std::vector<OpenProgram> programs;
        const json clients = json::parse(Request(requests_, "j/clients"), nullptr, false);
        if (!clients.is_array())
            return programs;
        std::set<std::string> seen;
        for (const json& client : clients) {
            OpenProgram open;
            open.program = ProgramOf(client);
            if (open.program.Empty() || open.program.pid == getpid() ||
                !seen.insert(open.program.appId + '\n' + open.program.instance).second)
                continue;
            open.iconName = open.program.appId;
            programs.push_back(std::move(open));
        }
        return programs;
    }

private:
    // The window in front as the request socket tells it; `eventClass` when it cannot be asked.
    FocusedProgram Active(const std::string& eventClass) {
        const json active = json::parse(Request(requests_, "j/activewindow"), nullptr, false);
        if (active.is_object() && !TextOf(active, "class").empty())
            return ProgramOf(active);
        return {.appId = eventClass};
    }

    void Watch(int fd, const std::function<void(const FocusedProgram&)>& changed) {
        std::string buffer;
        char chunk[4096];
        while (WaitReadable(fd, stop_)) {
            const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0)
                return;
            buffer.append(chunk, static_cast<size_t>(got));
            for (size_t end; (end = buffer.find('\n')) != std::string::npos; buffer.erase(0, end + 1)) {
                constexpr std::string_view kEvent = "activewindow>>";
                const std::string_view line(buffer.data(), end);
                if (line.substr(0, kEvent.size()) != kEvent)
                    continue;
                const std::string_view data = line.substr(kEvent.size());
                const std::string eventClass(data.substr(0, data.find(',')));
                // ">>," is the desktop between windows.
                changed(eventClass.empty() ? FocusedProgram{} : Active(eventClass));
            }
            if (buffer.size() > kMaxLine)
                return;
        }
    }

    std::string events_;
    std::string requests_;
    std::string why_;
    StopSignal stop_;
    std::thread thread_;
};

} // namespace

std::unique_ptr<FocusSource> MakeHyprlandSource(const std::string& eventSocket,
                                                const std::string& requestSocket) {
    return std::make_unique<HyprlandFocusSource>(eventSocket, requestSocket);
}

} // namespace kivo::focus
