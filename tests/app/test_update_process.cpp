// The real program under the test's X server: a newer signed release on a local server is
// offered at start-up, the user's "Yes" (a click with xdotool) downloads it, its installer runs,
// and the program ends with code 0.
#include "support/TempEnv.h"
#include "update/UpdateSource.h"
#include "update/UpdateTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace kivo {
namespace {

namespace fs = std::filesystem;
using test::ZipEntry;

const char* const kProgram = KIVO_BINARY_DIR "/kivo-hub";

pid_t Start(const fs::path& errFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char* argv[] = {const_cast<char*>(kProgram), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, kProgram, &actions, nullptr, argv, environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Exit status of `pid` within about 60 s, or -1 (it is then killed).
int WaitExit(pid_t pid) {
    for (int i = 0; i < 6000; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

bool WaitFor(const std::function<bool()>& done, int tenthsOfSecond) {
    for (int i = 0; i < tenthsOfSecond * 10; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

TEST(UpdateProcess, AcceptedUpdateRunsTheInstallerAndTheProgramExitsZero) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display || access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "needs the test X server and xdotool (./kivo test starts them)";
    test::TempEnv env;
    const fs::path runtime = env.Root() / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("KIVO_DEBUG", "1", 1);
    unsetenv("QT_QPA_PLATFORM"); // a real window on the test's X server, for the click
    // Qt's X11 platform gives libxkbcommon unterminated names for strndup, which ASan's strict
    // string checks report inside those libraries; the program's own code is checked as usual.
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
        setenv("ASAN_OPTIONS", (std::string(asan) + ":strict_string_checks=0").c_str(), 1);

    test::LocalServer server(env.Root() / "www");
    ASSERT_TRUE(server.Running());
    test::TestKey key;
    const fs::path marker = env.Root() / "installer-ran";
    const std::string version = "9.0.0.0";
    server.Put("version", version + "\n");
    const std::string archive = update::ArchiveName(version);
    const std::string bytes =
        test::MakeZip(server.Root() / archive,
                      {{update::InstallerName(version), "#!/bin/sh\necho ran > '" + marker.string() + "'\n",
                        ZipEntry::Kind::File, 0755}});
    server.Put(archive + ".sig", key.Sign(bytes));
    test::WriteFile(env.ConfigHome() / "KIVO HUB" / "settings.ini",
                    "update_url=" + server.Url() + "\nupdate_public_key=" + key.Base64() + "\n");

    const fs::path err = env.Root() / "err";
    const pid_t pid = Start(err);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitFor(
        [&] { return test::ReadFile(err).find("Update offered: 9.0.0.0") != std::string::npos; }, 300))
        << test::ReadFile(err);
    // "Yes" sits at (180, 228) in the 500 x 260 box; click until the download begins.
    const std::string box = Shell("xdotool search --sync --onlyvisible --name '^Check for Updates$' | head -n1");
    ASSERT_FALSE(box.empty());
    bool downloading = false;
    for (int attempt = 0; attempt < 5 && !downloading; ++attempt) {
        Shell("xdotool mousemove --window " + box.substr(0, box.find('\n')) + " 180 228 click 1");
        downloading = WaitFor([&] { return server.Log().find("GET /" + archive) != std::string::npos; }, 20);
    }
    EXPECT_TRUE(downloading) << server.Log();
    EXPECT_EQ(WaitExit(pid), 0) << test::ReadFile(err);
    EXPECT_TRUE(WaitFor([&] { return test::ReadFile(marker) == "ran\n"; }, 100));
    unsetenv("KIVO_DEBUG");
}

} // namespace
} // namespace kivo
