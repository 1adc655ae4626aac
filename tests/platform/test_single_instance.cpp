#include "platform/SettingsStore.h"
#include "platform/SingleInstance.h"
#include "support/TempEnv.h"

#include <cstdlib>
#include <filesystem>

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kivo {
namespace {

bool WaitFor(const std::atomic<int>& counter, int value) {
    for (int i = 0; i < 1000 && counter.load() < value; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return counter.load() >= value;
}

// A second process (a real fork) finds the first, asks it to show itself and reports
// AnotherRuns; the first sees the request on its listener.
TEST(SingleInstance, SecondProcessActivatesTheFirst) {
    test::TempEnv env;
    SingleInstance first("KIVO HUB single-instance test");
    ASSERT_EQ(first.Acquire(), SingleInstance::Result::First);
    std::atomic<int> activations{0};
    first.Listen([&] { activations.fetch_add(1); });

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SingleInstance second("KIVO HUB single-instance test");
        _exit(second.Acquire() == SingleInstance::Result::AnotherRuns ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(WaitFor(activations, 1));
}

TEST(SingleInstance, LockIsFreeAgainAfterTheFirstEnds) {
    test::TempEnv env;
    {
        SingleInstance first("kivo-relock");
        ASSERT_EQ(first.Acquire(), SingleInstance::Result::First);
        first.Listen([] {});
    }
    SingleInstance again("kivo-relock");
    EXPECT_EQ(again.Acquire(), SingleInstance::Result::First);
}

// What a second launch gets in a forked process, in the environment of the test.
SingleInstance::Result SecondLaunch(const std::string& name) {
    const pid_t child = fork();
    if (child == 0) {
        SingleInstance second(name);
        _exit(static_cast<int>(second.Acquire()));
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return SingleInstance::Result::Error;
    return static_cast<SingleInstance::Result>(WEXITSTATUS(status));
}

// Without a usable runtime folder the lock moves beside the settings rather than letting a
// second copy run on the same files.
TEST(SingleInstance, WithoutARuntimeFolderTheLockSitsBesideTheSettings) {
    test::TempEnv env;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = old ? old : "";
    for (const char* runtime : {"/nonexistent", ""}) {
        SCOPED_TRACE(runtime);
        setenv("XDG_RUNTIME_DIR", runtime, 1);
        SingleInstance first("kivo-no-runtime");
        ASSERT_EQ(first.Acquire(), SingleInstance::Result::First);
        EXPECT_EQ(std::filesystem::path(first.LockPath()).parent_path(), SettingsFilePath().parent_path());
        first.Listen([] {});
        EXPECT_EQ(SecondLaunch("kivo-no-runtime"), SingleInstance::Result::AnotherRuns);
    }
    if (old)
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

// The runtime folder named by XDG_RUNTIME_DIR does not exist when the first copy starts and
// appears while it runs (a library made it): the first keeps the places it chose, and a
// second launch, which now sees the folder, still finds the first instead of running too.
TEST(SingleInstance, ARuntimeFolderAppearingAfterStartStillKeepsOneCopy) {
    test::TempEnv env;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = old ? old : "";
    const std::filesystem::path runtime = env.Root() / "not-yet" / "run";
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    {
        SingleInstance first("kivo-late-runtime");
        ASSERT_EQ(first.Acquire(), SingleInstance::Result::First);
        std::filesystem::create_directories(runtime);
        std::atomic<int> activations{0};
        first.Listen([&] { activations.fetch_add(1); });
        EXPECT_EQ(std::filesystem::path(first.SocketPath()).parent_path(), SettingsFilePath().parent_path())
            << "the socket goes where it was decided at start";
        EXPECT_TRUE(std::filesystem::exists(first.SocketPath()));
        EXPECT_EQ(SecondLaunch("kivo-late-runtime"), SingleInstance::Result::AnotherRuns);
        EXPECT_TRUE(WaitFor(activations, 1));
    }
    if (old)
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

// A second launch while the first copy is still starting (it holds the lock, its socket is
// not listening yet, and a crashed copy's socket file is still there) waits for it instead of
// giving up.
TEST(SingleInstance, ASecondLaunchWaitsForACopyStillStarting) {
    test::TempEnv env;
    SingleInstance first("kivo-starting");
    ASSERT_EQ(first.Acquire(), SingleInstance::Result::First);
    test::WriteFile(first.SocketPath(), ""); // left by a copy killed earlier
    SingleInstance::Result second = SingleInstance::Result::Error;
    std::thread launch([&] { second = SecondLaunch("kivo-starting"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    first.Listen([] {});
    launch.join();
    EXPECT_EQ(second, SingleInstance::Result::AnotherRuns);
}

// A running copy that cannot be reached (its socket's name taken by a folder) still keeps
// the second launch from running, and the second launch knows nothing came forward.
TEST(SingleInstance, AnUnreachableFirstCopyIsReported) {
    test::TempEnv env;
    SingleInstance first("kivo-blocked-socket");
    std::filesystem::create_directories(first.SocketPath());
    ASSERT_EQ(first.Acquire(), SingleInstance::Result::First);
    first.Listen([] {});
    EXPECT_EQ(SecondLaunch("kivo-blocked-socket"), SingleInstance::Result::AnotherRunsSilent);
    std::filesystem::remove(first.SocketPath());
}

TEST(SingleInstance, DifferentNamesDoNotClash) {
    test::TempEnv env;
    SingleInstance a("kivo-a"), b("kivo-b");
    EXPECT_EQ(a.Acquire(), SingleInstance::Result::First);
    EXPECT_EQ(b.Acquire(), SingleInstance::Result::First);
}

} // namespace
} // namespace kivo
