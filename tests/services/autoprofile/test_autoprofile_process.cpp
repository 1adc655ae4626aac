// Per-application profiles as a user meets them: the real program on the virtual keyboard, an
// X server of its own with openbox, and two programs of different classes (xterm, xmessage).
// Focusing each in turn writes its profile to the keyboard (the wire log), quick focus changes
// write nothing, and a removed rule switches nothing.

#include "storage/KeyboardDB.h"
#include "storage/SQLiteDB.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kivo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A child process, killed and reaped when the object goes.
class Child {
public:
    Child(const std::vector<std::string>& args, const fs::path& output, int extraFd = -1) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (extraFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, extraFd, 3);
        std::vector<char*> argv;
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() { Stop(); }
    bool Ok() const { return pid_ > 0; }
    void Stop() {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 500; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// Output of a command run to its end ("" when it failed).
std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        if (pclose(pipe) != 0)
            out.clear();
    }
    return out;
}

template <typename Done> bool WaitUntil(Done done, std::chrono::seconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

size_t CountLines(const fs::path& file, const std::string& text) {
    std::istringstream in(test::ReadFile(file));
    size_t count = 0;
    for (std::string line; std::getline(in, line);)
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

// Key A on layer 0 becomes F13 (HID 0x68) in profile 2: a key no profile has otherwise, so a
// layer write with "10 00 68" is profile 2 on the wire.
constexpr const char* kProfileTwoKey =
    "INSERT INTO t_key_macro_data(profile, fn_layer, key_code, layout_value, layout_desc, macro_type, "
    "macro_value, macro_value2, macro_value3, macro_desc) VALUES (2, 0, 4, 4, 'A', 2, 104, 0, 0, 'F13')";
constexpr const char* kRules =
    "INSERT INTO t_app_rule_data(program, profile) VALUES ('xterm', 2), ('', 1)"; // xterm, otherwise 1
constexpr const char* kLayerZero = " W /dev/vhidraw0 00 AA 1B 00 00 38";          // first page of layer 0
constexpr const char* kProfileTwoOnWire = "10 00 68";

class AutoProfileProcess : public testing::Test {
protected:
    void SetUp() override {
        // The kivo script installs them with the test packages.
        for (const char* tool : {"openbox", "xterm", "xmessage", "xdotool", "xprop", "Xvfb"})
            ASSERT_NE(Shell(std::string("command -v ") + tool), "") << tool << " is missing";
        runtime_ = env_.Root() / "runtime";
        fs::create_directories(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all);
        SaveAndSet("XDG_RUNTIME_DIR", runtime_.string());
        SaveAndSet("QT_QPA_PLATFORM", "offscreen"); // the window itself need not be on this X server
        SaveAndSet("KIVO_DEBUG", "1");
        // An X server of our own: a window manager on the shared one would change every other test.
        ASSERT_TRUE(StartX()) << test::ReadFile(env_.Root() / "xvfb.log");
        wm_ = std::make_unique<Child>(std::vector<std::string>{"openbox"}, env_.Root() / "openbox.log");
        ASSERT_TRUE(WaitUntil([] {
            return Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
        })) << "openbox did not start: "
            << test::ReadFile(env_.Root() / "openbox.log");
    }
    void TearDown() override {
        app_.reset();
        clients_.clear();
        wm_.reset();
        xvfb_.reset();
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) { // the oldest value last
            const auto& [name, value] = *it;
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    // Xvfb on a display number it picks and tells through a pipe; tried again when two servers
    // started at the same moment reached for the same number.
    bool StartX() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            int fds[2];
            if (pipe2(fds, O_CLOEXEC) != 0)
                return false;
            xvfb_ = std::make_unique<Child>(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen",
                                                                     "0", "1024x768x24", "-nolisten", "tcp"},
                                            env_.Root() / "xvfb.log", fds[1]);
            close(fds[1]);
            std::string number;
            char c = 0;
            while (read(fds[0], &c, 1) == 1 && c != '\n')
                if (c >= '0' && c <= '9')
                    number += c;
            close(fds[0]);
            if (number.empty())
                continue;
            SaveAndSet("DISPLAY", ":" + number);
            // The number can come before the server takes clients on a busy machine.
            if (WaitUntil([] { return !Shell("xprop -root _NET_SUPPORTED").empty(); }, 10s))
                return true;
        }
        return false;
    }
    void SaveAndSet(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }

    // The model's database as the running program keeps it; retried while the program writes.
    bool Sql(const std::string& sql) {
        SQLiteDB db;
        const fs::path file = KeyboardDB::DatabaseFilePath("KIVO K87");
        if (!db.Open(file.string(), kOpenExisting))
            return false;
        return WaitUntil([&] { return db.Execute(sql.c_str()) == kSQLiteOk; }, 10s);
    }
    std::string Window(const std::string& className) {
        const std::string out = Shell("xdotool search --sync --classname " + className);
        return out.substr(0, out.find('\n'));
    }
    bool Activate(const std::string& window) {
        return !Shell("xdotool windowactivate --sync " + window + " && echo ok").empty();
    }
    size_t Switches() const { return CountLines(err_, "Per-application profiles: selecting profile"); }

    test::TempEnv env_;
    fs::path runtime_, err_ = env_.Root() / "err", wire_ = env_.Root() / "wire.txt";
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    std::unique_ptr<Child> xvfb_, wm_, app_;
    std::vector<std::unique_ptr<Child>> clients_;
};

// The wire log has stopped growing for half a second (about 15 s at most).
bool WireSettles(const std::filesystem::path& wire) {
    std::string last = test::ReadFile(wire);
    for (int quiet = 0, i = 0; i < 150; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::string now = test::ReadFile(wire);
        quiet = now.size() == last.size() ? quiet + 1 : 0;
        last = now;
        if (quiet >= 5)
            return true;
    }
    return false;
}

TEST_F(AutoProfileProcess, FocusingEachProgramWritesItsProfileToTheKeyboard) {
    app_ = std::make_unique<Child>(
        std::vector<std::string>{KIVO_BINARY_DIR "/kivo-hub", "--simulate", "--hid-log", wire_.string()},
        err_);
    ASSERT_TRUE(app_->Ok());
    ASSERT_TRUE(WaitUntil([&] {
        return CountLines(err_, "Per-application profiles: watching X11") == 1 &&
               CountLines(err_, "Selection: model 101, link 0, online 1") == 1;
    })) << test::ReadFile(err_);
    ASSERT_TRUE(Sql(kProfileTwoKey));
    ASSERT_TRUE(Sql(kRules));

    clients_.push_back(std::make_unique<Child>(std::vector<std::string>{"xterm"}, env_.Root() / "xterm.log"));
    clients_.push_back(std::make_unique<Child>(std::vector<std::string>{"xmessage", "-name", "note", "hello"},
                                               env_.Root() / "xmessage.log"));
    const std::string xterm = Window("xterm"), note = Window("note");
    ASSERT_FALSE(xterm.empty());
    ASSERT_FALSE(note.empty());

    // xterm: profile 2, with its key, goes to the keyboard.
    ASSERT_TRUE(Activate(xterm));
    ASSERT_TRUE(WaitUntil([&] {
        return CountLines(wire_, kProfileTwoOnWire + std::string()) > 0 &&
               CountLines(err_, "selecting profile 2") >= 1;
    })) << test::ReadFile(err_);
    // Profile 2's writes end before anything is counted: on a busy machine its last pages may
    // still be on their way when the first one is seen.
    ASSERT_TRUE(WireSettles(wire_));
    // xmessage: no rule names it, so "otherwise" gives profile 1, without the key.
    size_t layers = CountLines(wire_, kLayerZero);
    const size_t twoOnWire = CountLines(wire_, kProfileTwoOnWire);
    ASSERT_TRUE(Activate(note));
    ASSERT_TRUE(WaitUntil([&] {
        return CountLines(err_, "selecting profile 1") >= 1 && CountLines(wire_, kLayerZero) > layers;
    })) << test::ReadFile(err_);
    ASSERT_TRUE(WireSettles(wire_)); // the rest of the profile's writes
    EXPECT_EQ(CountLines(wire_, kProfileTwoOnWire), twoOnWire) << "profile 1 has no F13";

    // Alt+Tab through both a few times, ending where we began: nothing is written.
    const size_t switches = Switches();
    layers = CountLines(wire_, kLayerZero);
    ASSERT_FALSE(Shell("xdotool windowactivate " + xterm + " windowactivate " + note + " windowactivate " +
                       xterm + " windowactivate " + note + " windowactivate " + xterm +
                       " windowactivate --sync " + note + " && echo ok")
                     .empty());
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(Switches(), switches) << test::ReadFile(err_);
    EXPECT_EQ(CountLines(wire_, kLayerZero), layers);

    // Rules removed: xterm no longer switches.
    ASSERT_TRUE(Sql("DELETE FROM t_app_rule_data"));
    ASSERT_TRUE(Activate(xterm));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(Switches(), switches) << test::ReadFile(err_);
    EXPECT_EQ(CountLines(wire_, kLayerZero), layers);
}

} // namespace
} // namespace kivo
