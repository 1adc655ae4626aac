// The real program binary, started as separate processes.
#include "support/TempEnv.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace kivo {
namespace {

namespace fs = std::filesystem;

const char* const kProgram = KIVO_BINARY_DIR "/kivo-hub";

// Starts the program with `args`, its stderr going to `errFile`.
pid_t Start(const std::vector<std::string>& args, const fs::path& errFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Truncating gives each start an empty file, so a text found there was printed by this run.
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The pointers lead into the strings of `args`, which outlive the spawn call. The list has to
    // end with a null pointer.
    std::vector<char*> argv{const_cast<char*>(kProgram)};
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns its error instead of setting errno. The -1 lets callers test for a
    // failed start with pid > 0.
    if (posix_spawn(&pid, kProgram, &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Exit status of `pid` within about 60 s, or -1 (the process is then killed).
int WaitExit(pid_t pid) {
    for (int i = 0; i < 6000; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    // Collects the killed process, so that no zombie stays behind.
    waitpid(pid, nullptr, 0);
    return -1;
}

// Reads the whole file anew every 10 ms for about 60 s, since the program goes on writing while
// the test waits. Returns false when the text never turns up; it does not notice if the program
// has ended meanwhile.
bool WaitForText(const fs::path& file, const std::string& text) {
    for (int i = 0; i < 6000; ++i) {
        if (test::ReadFile(file).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Prepares the environment that Start hands on to the program, so every variable must be set
// before the start; a later change does not reach a running process.
class AppProcess : public testing::Test {
protected:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("KIVO_DEBUG", "1", 1);
        // A runtime folder of its own: the single-instance lock lives there, and other tests
        // may run the program at the same time.
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            oldRuntime_ = old;
        const fs::path runtime = env.Root() / "runtime";
        fs::create_directories(runtime);
        // A runtime folder is expected to be open to its owner alone.
        fs::permissions(runtime, fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("KIVO_DEBUG");
        if (!oldRuntime_.empty())
            setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
    }
    std::string oldRuntime_;
    test::TempEnv env;
};

TEST_F(AppProcess, SecondLaunchActivatesTheFirstAndExitsZero) {
    const fs::path firstErr = env.Root() / "first.err", secondErr = env.Root() / "second.err";
    const pid_t first = Start({"--simulate"}, firstErr);
    ASSERT_GT(first, 0);
    // The first program must be up before the second starts; otherwise the two would race for the
    // lock and either could become the running one.
    ASSERT_TRUE(WaitForText(firstErr, "Main window shown")) << test::ReadFile(firstErr);

    const pid_t second = Start({}, secondErr);
    ASSERT_GT(second, 0);
    EXPECT_EQ(WaitExit(second), 0) << test::ReadFile(secondErr);
    EXPECT_EQ(test::ReadFile(secondErr).find("Main window shown"), std::string::npos) << "no second window";
    EXPECT_TRUE(WaitForText(firstErr, "Activated by another instance")) << test::ReadFile(firstErr);

    kill(first, SIGTERM);
    // Exit status 0 means that the program handled the signal and ended by itself; WaitExit would
    // report 143 otherwise.
    EXPECT_EQ(WaitExit(first), 0) << test::ReadFile(firstErr);
}

TEST_F(AppProcess, StartsWithoutConfigAndReportsIt) {
    const fs::path folder = env.Root() / "program";
    // Both elements are left open, so reading the file has to fail at its end.
    test::WriteFile(folder / "config.xml", "<config><device.info>");
    setenv("KIVO_PROGRAM_DIR", folder.c_str(), 1);
    const fs::path err = env.Root() / "err";
    const pid_t pid = Start({}, err);
    // The program already has its own copy of the environment. Removing the variable before the
    // first assertion keeps a failed start from leaving it set for later tests.
    unsetenv("KIVO_PROGRAM_DIR");
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitForText(err, "Main window shown")) << test::ReadFile(err);
    // Read once, without waiting: the report on the file has to be printed before the window is
    // shown.
    const std::string printed = test::ReadFile(err);
    EXPECT_NE(printed.find("config.xml"), std::string::npos) << printed;
    EXPECT_NE(printed.find("offset"), std::string::npos) << printed;
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid), 0);
}

TEST_F(AppProcess, SimulateModeEnumeratesTheVirtualKeyboardsIntoTheWireLog) {
    const fs::path err = env.Root() / "err", wire = env.Root() / "wire.txt";
    const pid_t pid = Start({"--simulate", "--hid-log", wire.string()}, err);
    ASSERT_GT(pid, 0);
    // The wire log fills while the program runs, so each entry is waited for instead of read once.
    EXPECT_TRUE(WaitForText(wire, " E ")) << test::ReadFile(err);
    EXPECT_TRUE(WaitForText(wire, "36B0:3001")) << test::ReadFile(wire);
    EXPECT_TRUE(WaitForText(wire, " O ")) << "the vendor interfaces are opened\n" << test::ReadFile(wire);
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid), 0) << test::ReadFile(err);
}

TEST_F(AppProcess, SimulatedKeyboardIsSelectedAndItsDataLoadedOnce) {
    // The settings file exists, so the selection is remembered as "DeviceType".
    test::WriteFile(env.ConfigHome() / "KIVO HUB" / "settings.ini", "");
    // The family file holds a single keyboard, so the model number expected below can come from
    // nowhere else.
    const fs::path simFile = test::WriteFile(env.Root() / "sim.txt", "102 cable receiver battery=70\n");
    const fs::path err = env.Root() / "err";
    const pid_t pid = Start({"--simulate", "--sim-file", simFile.string()}, err);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitForText(err, "Selection: model 102, link 0, online 1")) << test::ReadFile(err);
    EXPECT_TRUE(WaitForText(err, "Model data loading: model 102")) << test::ReadFile(err);
    // Idle for a while: the program's own selection must not queue the loading again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid), 0) << test::ReadFile(err);
    // Read after the program has ended, so that the output is complete and a late second loading
    // would be seen.
    const std::string printed = test::ReadFile(err);
    const auto first = printed.find("Model data loading");
    // Searching on from one character past the first match finds a second loading, if there was
    // one.
    EXPECT_EQ(printed.find("Model data loading", first + 1), std::string::npos) << printed;
    EXPECT_NE(test::ReadFile(env.ConfigHome() / "KIVO HUB" / "settings.ini").find("DeviceType=102"),
              std::string::npos);
}

TEST_F(AppProcess, WithoutDisplayItSaysSoInsteadOfAborting) {
    // Takes back the offscreen platform chosen in SetUp, so that the program really needs a
    // display.
    unsetenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    // Copied, because the pointer from getenv need not stay valid once the environment changes.
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const fs::path err = env.Root() / "err";
    const pid_t pid = Start({}, err);
    // Put back before the first assertion, so that a failure here does not take the display from
    // later tests.
    if (!saved.empty())
        setenv("DISPLAY", saved.c_str(), 1);
    ASSERT_GT(pid, 0);
    // An abort would show as 134 (128 + SIGABRT), so 1 proves an orderly exit.
    EXPECT_EQ(WaitExit(pid), 1);
    EXPECT_NE(test::ReadFile(err).find("xvfb-run"), std::string::npos) << test::ReadFile(err);
}

// The program names no folder of the machine it was built on outside its debug information
// (which a package strips): the same sources give the same program wherever they are built,
// and an installed copy can never fall back to a build tree.
TEST_F(AppProcess, ProgramCarriesNoPathOfTheBuildMachine) {
#ifdef KIVO_SANITIZED_WITH_FULL_PATHS
    // The sanitizers record each source file's path as the compiler was handed it, which no
    // prefix map reaches; without the compiler cache to make those paths relative, a sanitizer
    // build (never shipped) holds them.
    GTEST_SKIP() << "a sanitizer build without the compiler cache names its sources by full path";
#endif
    const fs::path stripped = env.Root() / "kivo-hub.stripped";
    const std::string command =
        std::string("objcopy --strip-debug '") + kProgram + "' '" + stripped.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string bytes = test::ReadFile(stripped);
    ASSERT_GT(bytes.size(), 100000u);
    for (const char* folder : {KIVO_BINARY_DIR, KIVO_SOURCE_DIR}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(bytes.find(folder), std::string::npos);
    }
}

} // namespace
} // namespace kivo
