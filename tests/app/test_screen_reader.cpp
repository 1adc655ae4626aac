// The real program as a screen reader meets it: its own X server, session bus and AT-SPI bus,
// the program started with accessibility on, and the accessibility tree walked over AT-SPI by
// a separate client through every page (Ctrl+Page Down typed with xdotool, the settings
// button pressed through its accessible action). Every interactive node has a role and a name
// (a picture's file name is none); the keyboard picture's keys are cells of a table.
#include "support/PrivateDisplay.h"
#include "support/TempEnv.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace kivo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const kProgram = KIVO_BINARY_DIR "/kivo-hub";
const char* const kWalker = KIVO_SOURCE_DIR "/tests/app/atspi_tree.py";
const char* const kBusLauncher = "/usr/libexec/at-spi-bus-launcher";
// The system's Python, which has the GObject bindings (a user's python3 on PATH may not).
const char* const kPython = "/usr/bin/python3";

pid_t Spawn(const std::vector<std::string>& args, const fs::path& out, const fs::path& err, int fd3 = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd3 >= 0)
        posix_spawn_file_actions_adddup2(&actions, fd3, 3);
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit code of `pid` once it ends (killed after `limit`), -1 when it had to be killed.
int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(10ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

class ScreenReader : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"DISPLAY", "XDG_RUNTIME_DIR", "ASAN_OPTIONS", "QT_QPA_PLATFORM",
                                 "DBUS_SESSION_BUS_ADDRESS", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON"})
            saved_.emplace_back(name, std::getenv(name) ? std::getenv(name) : "");
        unsetenv("QT_QPA_PLATFORM");
        const fs::path runtime = env.Root() / "run";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        // Qt's X11 platform hands libxkbcommon unterminated names for strndup.
        const std::string sanitizer = saved_[2].second;
        setenv("ASAN_OPTIONS",
               (sanitizer + (sanitizer.empty() ? "" : ":") + "strict_string_checks=0").c_str(), 1);
    }
    void TearDown() override {
        // The program first, then the buses it talks to, then its screen.
        for (pid_t* pid : {&program_, &launcher_, &bus_})
            if (*pid > 0) {
                kill(*pid, SIGTERM);
                if (WaitExit(*pid, 5s) < 0)
                    ADD_FAILURE() << "a helper did not stop on SIGTERM";
                *pid = -1;
            }
        screen_.Stop();
        for (const auto& [name, value] : saved_)
            value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
    }

    // An X server, a session bus and the AT-SPI bus of this test's own.
    void StartDesktop() {
        ASSERT_TRUE(screen_.Start("1600x900")) << screen_.Log();

        const fs::path busSocket = env.Root() / "run" / "session-bus";
        bus_ = Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                      "--address=unix:path=" + busSocket.string()},
                     "/dev/null", Log("dbus"));
        ASSERT_GT(bus_, 0);
        ASSERT_TRUE(WaitFor([&] { return fs::exists(busSocket); }, 10s)) << test::ReadFile(Log("dbus"));
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + busSocket.string()).c_str(), 1);

        ASSERT_TRUE(fs::exists(kBusLauncher)) << "the AT-SPI bus (Debian package at-spi2-core) is missing";
        launcher_ = Spawn({kBusLauncher}, "/dev/null", Log("atspi"));
        ASSERT_GT(launcher_, 0);
        // The launcher owns org.a11y.Bus on the session bus once it is ready.
        ASSERT_TRUE(WaitFor(
            [] {
                return std::system("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
                                   "org.a11y.Bus.GetAddress >/dev/null 2>&1") == 0;
            },
            20s))
            << test::ReadFile(Log("atspi"));
    }

    // What the walker saw of the program over AT-SPI.
    nlohmann::json Walk() {
        const pid_t walker = Spawn({kPython, kWalker, "KIVO HUB", "60"}, Log("walk"), Log("walk-errors"));
        EXPECT_GT(walker, 0);
        EXPECT_EQ(WaitExit(walker, 90s), 0) << test::ReadFile(Log("walk-errors"));
        return nlohmann::json::parse(test::ReadFile(Log("walk")), nullptr, false);
    }

    fs::path Log(const std::string& name) const { return env.Root() / (name + ".log"); }

    test::TempEnv env;
    test::PrivateDisplay screen_;
    pid_t bus_ = -1, launcher_ = -1, program_ = -1;
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(ScreenReader, EveryInteractiveNodeHasARoleAndANameAndTheKeysAreTableCells) {
    ASSERT_NO_FATAL_FAILURE(StartDesktop());
    setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    program_ = Spawn({kProgram, "--simulate"}, "/dev/null", Log("program"));
    ASSERT_GT(program_, 0);

    const nlohmann::json tree = Walk();
    ASSERT_TRUE(tree.is_object()) << test::ReadFile(Log("walk")) << test::ReadFile(Log("program"));
    ASSERT_FALSE(tree.contains("error")) << tree.dump() << test::ReadFile(Log("program"));
    std::printf("accessibility tree: %d nodes, %d without a name, %d interactive (%d key cells), "
                "%d interactive nodes without a name anywhere (hidden spares included)\n",
                tree["nodes"].get<int>(), tree["anonymous"].get<int>(), tree["interactive"].get<int>(),
                tree["cells"].get<int>(), static_cast<int>(tree["unnamed_anywhere"].size()));
    for (const auto& page : tree["pages"])
        std::printf("  page on screen: %d interactive, %d without a name\n", page["interactive"].get<int>(),
                    page["unnamed"].get<int>());
    EXPECT_GT(tree["cells"].get<int>(), 60) << "a keyboard's keys";
    // The tab pages of a keyboard (Ctrl+Page Down round to the first) and the settings page.
    EXPECT_GE(tree["pages"].size(), 6u);
    EXPECT_TRUE(tree["settings_reached"].get<bool>());
    EXPECT_EQ(tree["unnamed"], nlohmann::json::array()) << tree["unnamed"].dump(1);
    // Controls never shown (spares of a layout) are named too, or left out of the tree.
    EXPECT_EQ(tree["unnamed_anywhere"], nlohmann::json::array()) << tree["unnamed_anywhere"].dump(1);
}

} // namespace
} // namespace kivo
