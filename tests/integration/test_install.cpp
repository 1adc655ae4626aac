// The program as a user gets it: installed by `cmake --install` into a DESTDIR, packaged by
// CPack, and started from the installed place, never from this build tree.
#include "support/PrivateDisplay.h"
#include "support/TempEnv.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace kivo {
namespace {

namespace fs = std::filesystem;

// A prefix and a DESTDIR with spaces: every path the install writes or the program builds
// must survive them.
const char* const kPrefix = "/opt/kivo hub";

// Starts `argv` (looked up in PATH) with `env` added to this process's environment, its
// stdout and stderr going to `log`. Returns the process id, or -1.
pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& log,
            const fs::path& workDir = {}) {
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const auto name = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(env.begin(), env.end(),
                         [&](const std::string& set) { return set.rfind(name, 0) == 0; }))
            entries.push_back(entry);
    }
    entries.insert(entries.end(), env.begin(), env.end());
    std::vector<char*> envp, args;
    for (auto& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvCopy = argv;
    for (auto& arg : argvCopy)
        args.push_back(arg.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (!workDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Exit status of `pid` (128 + signal when killed) within `seconds`, or -1 (it is then killed).
int WaitExit(pid_t pid, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// Runs a command to its end; its exit status, with everything it printed in `output`.
int RunToEnd(const std::vector<std::string>& argv, const fs::path& log, std::string* output,
             const std::vector<std::string>& env = {}, const fs::path& workDir = {}) {
    fs::remove(log);
    const pid_t pid = Start(argv, env, log, workDir);
    const int status = pid > 0 ? WaitExit(pid, 240) : -1;
    *output = test::ReadFile(log);
    return status;
}

// True once `pid` has ended; it is left for WaitExit() to reap.
bool Ended(pid_t pid) {
    siginfo_t info = {};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// Polls `condition` for up to a minute; gives up early when the process `pid` has ended.
bool WaitFor(const std::function<bool()>& condition, pid_t pid) {
    for (int i = 0; i < 3000; ++i) {
        if (condition())
            return true;
        if (Ended(pid))
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Every file and link below `root`, by relative path, with its size and modification time.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string path = entry.path().lexically_relative(root).string();
        if (entry.is_directory()) {
            files[path + "/"] = "";
            continue;
        }
        std::ostringstream facts;
        facts << entry.file_size() << " " << entry.last_write_time().time_since_epoch().count() << " "
              << static_cast<int>(fs::status(entry.path()).permissions());
        files[path] = facts.str();
    }
    return files;
}

// Width and height from a PNG's header.
std::pair<int, int> PngSize(const fs::path& file) {
    const std::string bytes = test::ReadFile(file);
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0)
        return {0, 0};
    auto be32 = [&](size_t at) {
        int value = 0;
        for (size_t i = at; i < at + 4; ++i)
            value = value << 8 | static_cast<unsigned char>(bytes[i]);
        return value;
    };
    return {be32(16), be32(20)};
}

// The value of `key` in a desktop entry's main group ("" when absent).
std::string DesktopValue(const fs::path& entry, const std::string& key) {
    std::istringstream lines(test::ReadFile(entry));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    return "";
}

// The quoted strings on xprop's line for `property`: WM_CLASS(STRING) = "kivo-hub", "KIVO HUB".
std::vector<std::string> QuotedValues(const std::string& xprop, const std::string& property) {
    std::vector<std::string> values;
    std::istringstream lines(xprop);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(property + "(", 0) != 0)
            continue;
        for (size_t open = line.find('"'); open != std::string::npos; open = line.find('"', open + 1)) {
            const size_t close = line.find('"', open + 1);
            if (close == std::string::npos)
                break;
            values.push_back(line.substr(open + 1, close - open - 1));
            open = close;
        }
    }
    return values;
}

class Install : public testing::Test {
protected:
    void SetUp() override {
        stage_ = env_.Root() / "stage dir";
        installed_ = stage_ / fs::path(kPrefix).relative_path();
    }

    // cmake --install of this build with DESTDIR; true when it succeeded.
    bool InstallOnce() {
        std::string output;
        const int status = RunToEnd({CMAKE_COMMAND, "--install", KIVO_BINARY_DIR, "--prefix", kPrefix},
                                    env_.Root() / "install.log", &output, {"DESTDIR=" + stage_.string()});
        EXPECT_EQ(status, 0) << output;
        return status == 0;
    }

    test::TempEnv env_;
    fs::path stage_, installed_;
};

TEST_F(Install, LaysOutTheProgramItsDataAndTheDesktopIntegration) {
    ASSERT_TRUE(InstallOnce());

    struct Expected {
        const char* path;
        bool executable;
    };
    for (const Expected& file : std::vector<Expected>{
             {"bin/kivo-hub", true},
             {"libexec/kivo-hub/kivo-update-helper", true},
             {"share/kivo-hub/config.xml", false},
             {"share/kivo-hub/layouts/kivo_k87.xml", false},
             {"share/kivo-hub/language/2052.lan", false},
             {"share/applications/kivo-hub.desktop", false},
             {"share/icons/hicolor/scalable/apps/kivo-hub.svg", false},
             {"share/icons/hicolor/48x48/apps/kivo-hub.png", false},
             {"share/icons/hicolor/128x128/apps/kivo-hub.png", false},
             {"share/metainfo/com.example.kivo.hub.metainfo.xml", false},
             {"share/man/man1/kivo-hub.1.gz", false},
             {"lib/udev/rules.d/70-kivo-hub.rules", false},
             {"share/bash-completion/completions/kivo-hub", false},
             {"share/dbus-1/services/com.example.KivoHub.service", false},
             {"share/dbus-1/interfaces/com.example.KivoHub.xml", false},
         }) {
        SCOPED_TRACE(file.path);
        const fs::path path = installed_ / file.path;
        ASSERT_TRUE(fs::is_regular_file(path));
        const bool executable = (fs::status(path).permissions() & fs::perms::others_exec) != fs::perms::none;
        EXPECT_EQ(executable, file.executable);
        EXPECT_NE(fs::status(path).permissions() & fs::perms::others_read, fs::perms::none);
    }
    EXPECT_FALSE(fs::exists(installed_ / "share/kivo-hub/installed-by-package"))
        << "installed by hand, the copy updates itself";
    EXPECT_EQ(PngSize(installed_ / "share/icons/hicolor/48x48/apps/kivo-hub.png"), std::make_pair(48, 48));
    EXPECT_EQ(PngSize(installed_ / "share/icons/hicolor/128x128/apps/kivo-hub.png"),
              std::make_pair(128, 128));

    // Everything the program reads from data/ is there, and nothing lands outside the prefix.
    const fs::path data = KIVO_DATA_DIR;
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
        const fs::path relative = entry.path().lexically_relative(data);
        const std::string top = relative.begin()->string();
        if (entry.is_regular_file() && top != "desktop" && top != "udev") {
            EXPECT_TRUE(fs::is_regular_file(installed_ / "share/kivo-hub" / relative)) << relative;
        }
    }
    for (const auto& entry : fs::recursive_directory_iterator(stage_)) {
        const fs::path relative = entry.path().lexically_relative(installed_);
        if (!entry.is_directory()) {
            EXPECT_NE(relative.begin()->string(), "..") << entry.path() << " lies outside the prefix";
        }
    }

    // The menu entry starts the installed program, whose windows it recognises by their class.
    const fs::path desktop = installed_ / "share/applications/kivo-hub.desktop";
    EXPECT_EQ(DesktopValue(desktop, "Exec"), "\"/opt/kivo hub/bin/kivo-hub\"");
    EXPECT_EQ(DesktopValue(desktop, "Icon"), "kivo-hub");
    std::string output;
    EXPECT_EQ(RunToEnd({"desktop-file-validate", desktop.string()}, env_.Root() / "validate.log", &output), 0)
        << output;
    EXPECT_EQ(output, "") << "no warnings either";
    EXPECT_EQ(RunToEnd({"appstreamcli", "validate", "--no-net",
                        (installed_ / "share/metainfo/com.example.kivo.hub.metainfo.xml").string()},
                       env_.Root() / "appstream.log", &output),
              0)
        << output;

    // The bus starts the installed program in the background for a script's first call.
    EXPECT_EQ(
        test::ReadFile(installed_ / "share/dbus-1/services/com.example.KivoHub.service"),
        "[D-BUS Service]\nName=com.example.KivoHub\nExec=\"/opt/kivo hub/bin/kivo-hub\" --background\n");

    // Installing again over the same DESTDIR leaves the very same tree.
    const auto first = Snapshot(stage_);
    ASSERT_TRUE(InstallOnce());
    EXPECT_EQ(Snapshot(stage_), first);
}

TEST_F(Install, InstalledProgramRunsOnTheVirtualKeyboardsWithoutWritingBelowThePrefix) {
    // A screen of its own: the program's windows must not take the focus from the tests
    // that type on the shared display.
    test::PrivateDisplay screen;
    ASSERT_TRUE(screen.Start("1600x900")) << screen.Log();
    ASSERT_TRUE(InstallOnce());
    const auto before = Snapshot(stage_);
    const std::string windowClass =
        DesktopValue(installed_ / "share/applications/kivo-hub.desktop", "StartupWMClass");
    ASSERT_FALSE(windowClass.empty());

    const fs::path runtime = env_.Root() / "runtime", err = env_.Root() / "program.log";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    // libxkbcommon-x11 hands strndup() a counted name that is not NUL-terminated, which
    // AddressSanitizer's strict string checks take for an overflow; the xcb platform needs it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions =
        std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":strict_string_checks=0";
    // From an unrelated folder, with no hint of where the data is: the program finds it from
    // its own place.
    const pid_t pid = Start({(installed_ / "bin/kivo-hub").string(), "--simulate"},
                            {"KIVO_DEBUG=1", "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + runtime.string(),
                             "KIVO_PROGRAM_DIR=", "HOME=" + env_.Root().string(), asanOptions},
                            err, env_.Root());
    ASSERT_GT(pid, 0);
    const std::string dataTrace = "Program folder: " + (installed_ / "share/kivo-hub").string() + "\n";
    EXPECT_TRUE(WaitFor([&] { return test::ReadFile(err).find(dataTrace) != std::string::npos; }, pid))
        << test::ReadFile(err);
    EXPECT_TRUE(WaitFor([&] { return test::ReadFile(err).find("online 1") != std::string::npos; }, pid))
        << "a virtual keyboard, known from the installed catalogue, is selected\n"
        << test::ReadFile(err);

    // Its main window, of the class the desktop entry names, and the virtual devices window.
    std::map<std::string, std::string> windows; // name -> WM_CLASS
    const fs::path xlog = env_.Root() / "x.log";
    EXPECT_TRUE(WaitFor(
        [&] {
            std::string ids;
            if (RunToEnd({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}, xlog, &ids) !=
                0)
                return false;
            std::istringstream lines(ids);
            for (std::string id; std::getline(lines, id);) {
                std::string props;
                RunToEnd({"xprop", "-id", id, "WM_NAME", "WM_CLASS"}, xlog, &props);
                const auto name = QuotedValues(props, "WM_NAME"), classes = QuotedValues(props, "WM_CLASS");
                // Without a notification area the main window's title also carries the
                // keyboard's state ("KIVO HUB - KIVO K87 - USB cable - 80 %").
                if (name.size() == 1 && classes.size() == 2)
                    windows[name[0].rfind("KIVO HUB", 0) == 0 ? "KIVO HUB" : name[0]] =
                        classes[1]; // instance, then class
            }
            return windows.count("KIVO HUB") && windows.count("Virtual devices");
        },
        pid))
        << test::ReadFile(err);
    EXPECT_EQ(windows["KIVO HUB"], windowClass);
    // A copy installed by hand looks for updates at start-up, through its installed helper.
    EXPECT_NE(test::ReadFile(err).find(" through " +
                                       (installed_ / "libexec/kivo-hub/kivo-update-helper").string() + "\n"),
              std::string::npos)
        << test::ReadFile(err);

    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid), 0) << test::ReadFile(err);
    EXPECT_EQ(Snapshot(stage_), before) << "the installed tree is only read";
    EXPECT_TRUE(fs::is_directory(env_.DataHome() / "KIVO HUB Files" / "db"))
        << "its own data go to the user's folder";
}

TEST_F(Install, MissingDataFolderIsNamedAndTheProgramExits) {
    ASSERT_TRUE(InstallOnce());
    const std::string program = (installed_ / "bin/kivo-hub").string();
    const fs::path log = env_.Root() / "program.log";
    std::string output;

    // A folder chosen by hand that is not there.
    const fs::path chosen = env_.Root() / "no such folder";
    EXPECT_EQ(RunToEnd({program, "--simulate"}, log, &output, {"KIVO_PROGRAM_DIR=" + chosen.string()}), 1)
        << output;
    EXPECT_NE(output.find("  " + chosen.string() + "\n"), std::string::npos) << output;

    // The installed data folder removed: both places the program looks are named.
    fs::remove_all(installed_ / "share/kivo-hub");
    EXPECT_EQ(RunToEnd({program, "--simulate"}, log, &output, {"KIVO_PROGRAM_DIR="}), 1) << output;
    EXPECT_NE(output.find("  " + (installed_ / "share/kivo-hub").string() + "\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find("  " + (installed_ / "bin").string() + "\n"), std::string::npos) << output;
    EXPECT_NE(output.find("KIVO_PROGRAM_DIR"), std::string::npos) << output;
    EXPECT_EQ(output.find(KIVO_DATA_DIR), std::string::npos) << "an installed copy never reads the checkout";
}

TEST_F(Install, DebianPackageHoldsTheInstallAndDerivedDependencies) {
    const fs::path out = env_.Root() / "package";
    fs::create_directories(out);
    std::string output;
    ASSERT_EQ(RunToEnd({CPACK_COMMAND, "-G", "DEB", "-B", out.string()}, env_.Root() / "cpack.log", &output,
                       {}, KIVO_BINARY_DIR),
              0)
        << output;
    fs::path deb;
    for (const auto& entry : fs::directory_iterator(out))
        if (entry.path().extension() == ".deb")
            deb = entry.path();
    ASSERT_FALSE(deb.empty()) << output;
    EXPECT_EQ(deb.filename().string().rfind("kivo-hub_", 0), 0u) << deb;

    std::string list;
    ASSERT_EQ(RunToEnd({"dpkg-deb", "--contents", deb.string()}, env_.Root() / "contents.log", &list), 0)
        << list;
    for (const char* file :
         {"./usr/bin/kivo-hub", "./usr/libexec/kivo-hub/kivo-update-helper",
          "./usr/share/kivo-hub/config.xml", "./usr/share/kivo-hub/layouts/kivo_k75.xml",
          "./usr/share/kivo-hub/language/1028.lan", "./usr/share/applications/kivo-hub.desktop",
          "./usr/share/icons/hicolor/scalable/apps/kivo-hub.svg",
          "./usr/share/icons/hicolor/48x48/apps/kivo-hub.png",
          "./usr/share/icons/hicolor/128x128/apps/kivo-hub.png",
          "./usr/share/metainfo/com.example.kivo.hub.metainfo.xml",
          "./usr/lib/udev/rules.d/70-kivo-hub.rules", "./usr/share/doc/kivo-hub/copyright",
          "./usr/share/bash-completion/completions/kivo-hub",
          "./usr/share/dbus-1/services/com.example.KivoHub.service",
          "./usr/share/dbus-1/interfaces/com.example.KivoHub.xml",
          // The packaged copy knows the package manager updates it.
          "./usr/share/kivo-hub/installed-by-package"})
        EXPECT_NE(list.find(std::string(file) + "\n"), std::string::npos) << file << "\n" << list;
    std::istringstream lines(list);
    for (std::string line; std::getline(lines, line);) {
        SCOPED_TRACE(line);
        const std::string path = line.substr(line.find("./"));
        EXPECT_EQ(path.rfind("./usr/", 0) == 0 || path == "./", true);
        for (const char* forbidden :
             {KIVO_SOURCE_DIR, KIVO_BINARY_DIR, "CMakeFiles", "_CPack_Packages", "/tests/"})
            EXPECT_EQ(path.find(forbidden), std::string::npos);
    }

    // One version everywhere: the package, its changelog and the AppStream release list.
    std::string version;
    ASSERT_EQ(
        RunToEnd({"dpkg-deb", "--field", deb.string(), "Version"}, env_.Root() / "version.log", &version), 0);
    version = version.substr(0, version.find('\n'));
    EXPECT_EQ(
        test::ReadFile(KIVO_SOURCE_DIR "/cmake/debian/changelog").rfind("kivo-hub (" + version + ")", 0), 0u)
        << "the changelog's newest entry is not " << version;
    EXPECT_NE(test::ReadFile(KIVO_SOURCE_DIR "/data/desktop/com.example.kivo.hub.metainfo.xml")
                  .find("<release version=\"" + version + "\""),
              std::string::npos)
        << "the metainfo has no release " << version;

    // The runtime libraries' packages are worked out from the program, and udev learns the
    // rule when the package is installed.
    std::string depends;
    ASSERT_EQ(
        RunToEnd({"dpkg-deb", "--field", deb.string(), "Depends"}, env_.Root() / "depends.log", &depends), 0);
    for (const char* package : {"libc6", "libqt6widgets6", "libhidapi-hidraw0", "libsqlite3-0"})
        EXPECT_NE(depends.find(package), std::string::npos) << package << " in " << depends;
    const fs::path control = env_.Root() / "control";
    ASSERT_EQ(RunToEnd({"dpkg-deb", "--control", deb.string(), control.string()}, env_.Root() / "control.log",
                       &output),
              0)
        << output;
    EXPECT_NE(test::ReadFile(control / "postinst").find("udevadm control --reload-rules"), std::string::npos);

    // Debian's own checks: no error or warning (informational notes are left to the note).
    EXPECT_EQ(RunToEnd({"lintian", "--fail-on", "error,warning", deb.string()}, env_.Root() / "lintian.log",
                       &output),
              0)
        << output;
}

} // namespace
} // namespace kivo
