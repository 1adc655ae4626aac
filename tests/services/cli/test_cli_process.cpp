// The command line and the D-Bus interface as a script meets them: the real program started in
// the background by a subcommand, on a session bus of its own, with the virtual keyboards; what
// reached the keyboard is read from the wire log, what was stored from the database.
#include "storage/StorageTestSupport.h"
#include "support/TempEnv.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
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
using namespace std::chrono_literals;

const char* const kProgram = KIVO_BINARY_DIR "/kivo-hub";

struct Ran {
    int exitCode = -1;
    std::string out, err;
};

pid_t Spawn(const std::vector<std::string>& args, const fs::path& out, const fs::path& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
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

int Wait(pid_t pid) {
    for (int i = 0; i < 9000; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(10ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// The bytes of every report written with `command` at offset 0, in order (index 0 is 0xAA).
std::vector<std::vector<int>> Writes(const std::string& log, int command) {
    std::vector<std::vector<int>> writes;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string time, direction, path;
        words >> time >> direction >> path;
        if (direction != "W")
            continue;
        std::vector<int> bytes;
        for (std::string hex; words >> hex;)
            bytes.push_back(std::stoi(hex, nullptr, 16));
        if (bytes.size() < 9)
            continue;
        bytes.erase(bytes.begin()); // the report id
        if (bytes[0] == 0xAA && bytes[1] == command && bytes[2] == 0 && bytes[3] == 0)
            writes.push_back(bytes);
    }
    return writes;
}

// A light group of a settings-block write: 0, mode, brightness, speed, colourful, index, R, G, B.
std::vector<int> Group(const std::vector<int>& write, int firstBlockByte) {
    const auto first = write.begin() + 8 + firstBlockByte;
    return {first, first + 9};
}

constexpr int kGroupA = 1;  // the backlight
constexpr int kGroupC = 20; // the side lights

class CliProcess : public testing::Test {
protected:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        unsetenv("KIVO_DEBUG");
        for (const char* name : {"XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"})
            saved_.emplace_back(name, std::getenv(name) ? std::getenv(name) : "");
        const fs::path runtime = env.Root() / "run";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        StartBus();
        wire_ = env.Root() / "wire.txt";
    }

    // A bus of this test's own: the program's name is one per bus, and tests run side by side.
    // It looks for activation files below this test's XDG_DATA_HOME.
    void StartBus() {
        StopBus();
        const fs::path socket = env.Root() / "run" / "bus";
        fs::remove(socket);
        bus_ = Spawn(
            {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket.string()},
            env.Root() / "bus.out", env.Root() / "bus.err");
        ASSERT_GT(bus_, 0);
        for (int i = 0; i < 500 && !fs::exists(socket); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(fs::exists(socket)) << test::ReadFile(env.Root() / "bus.err");
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket.string()).c_str(), 1);
    }
    void StopBus() {
        if (bus_ > 0) {
            kill(bus_, SIGTERM);
            waitpid(bus_, nullptr, 0);
            bus_ = -1;
        }
    }

    void TearDown() override {
        (void)Run({"quit"});
        StopBus();
        for (const auto& [name, value] : saved_)
            value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
    }

    Ran Run(std::vector<std::string> args, const char* program = kProgram) {
        args.insert(args.begin(), program);
        const fs::path out = env.Root() / "out", err = env.Root() / "err";
        const pid_t pid = Spawn(args, out, err);
        Ran ran;
        if (pid > 0)
            ran.exitCode = Wait(pid);
        ran.out = test::ReadFile(out);
        ran.err = test::ReadFile(err);
        return ran;
    }

    // The first subcommand starts the program with these virtual keyboards and the wire log.
    Ran Start(const std::string& keyboards, std::vector<std::string> command) {
        const fs::path simFile = test::WriteFile(env.Root() / "keyboards.txt", keyboards);
        std::vector<std::string> args{"--simulate", "--sim-file", simFile.string(), "--hid-log",
                                      wire_.string()};
        args.insert(args.end(), command.begin(), command.end());
        return Run(args);
    }

    Ran Gdbus(std::vector<std::string> args) {
        std::vector<std::string> call{"--session", "--dest", "com.example.KivoHub", "--object-path",
                                      "/com/example/KivoHub"};
        args.insert(args.begin() + 1, call.begin(), call.end());
        return Run(args, "gdbus");
    }

    // The writes of `command` once one after the first `after` has light group `group` as
    // `wanted` (-1: any byte) or, after ~10 s, the writes as they are then (and a failure).
    std::vector<std::vector<int>> WaitForGroup(size_t after, int group, const std::vector<int>& wanted) {
        const auto matches = [&](const std::vector<int>& write) {
            const std::vector<int> bytes = Group(write, group);
            for (size_t i = 0; i < wanted.size(); ++i)
                if (wanted[i] >= 0 && bytes[i] != wanted[i])
                    return false;
            return true;
        };
        std::vector<std::vector<int>> writes;
        for (int i = 0; i < 1000; ++i) {
            writes = Writes(test::ReadFile(wire_), 0x15);
            for (size_t w = after; w < writes.size(); ++w)
                if (matches(writes[w]))
                    return writes;
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << "no settings write with that group:\n" << test::ReadFile(wire_);
        return writes;
    }
    size_t WriteCount() const { return Writes(test::ReadFile(wire_), 0x15).size(); }

    fs::path Database(const std::string& keyboard) const {
        return env.DataHome() / "KIVO HUB Files" / "db" / (keyboard + "_data_2.db");
    }

    test::TempEnv env;
    fs::path wire_;
    pid_t bus_ = -1;
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(CliProcess, SelectingAProfileSendsThatProfilesLights) {
    constexpr int any = -1;
    // Profile 1 gets a green static backlight; profile 2 keeps its default (breathing, own colours).
    Ran ran = Start("101 cable\n", {"light", "static", "--colour", "00ff00"});
    ASSERT_EQ(ran.exitCode, 0) << ran.err;
    (void)WaitForGroup(0, kGroupA, {0, 0x04, any, any, 0, 0, 0x00, 0xFF, 0x00});

    size_t before = WriteCount();
    ran = Run({"profile", "2"});
    ASSERT_EQ(ran.exitCode, 0) << ran.err;
    (void)WaitForGroup(before, kGroupA, {0, 0x01, any, any, 1});
    {
        test::RawFile db(Database("KIVO K87"));
        ASSERT_TRUE(db.Ok());
        EXPECT_EQ(db.Int("SELECT profile FROM t_profile_data WHERE status = 1"), 2);
    }

    before = WriteCount();
    ran = Run({"profile", "Profile 1"});
    ASSERT_EQ(ran.exitCode, 0) << ran.err;
    (void)WaitForGroup(before, kGroupA, {0, 0x04, any, any, 0, 0, 0x00, 0xFF, 0x00});

    ran = Run({"--json", "profile"});
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    EXPECT_NE(ran.out.find("\"active\":true,\"id\":1"), std::string::npos) << ran.out;

    // A profile the window never showed gets its light rows when a light is set in it.
    ASSERT_EQ(Run({"profile", "3"}).exitCode, 0);
    before = WriteCount();
    ran = Run({"light", "wave", "--speed", "0"});
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    (void)WaitForGroup(before, kGroupA, {0, 0x03});
}

TEST_F(CliProcess, SideLightsGetTheirOwnGroup) {
    constexpr int any = -1;
    Ran ran = Start("101 cable\n", {"light", "static", "--zone", "side-lights"});
    ASSERT_EQ(ran.exitCode, 0) << ran.err;
    auto writes = WaitForGroup(0, kGroupC, {0, 0x04});
    ASSERT_FALSE(writes.empty());
    const std::vector<int> backlight = Group(writes.back(), kGroupA);

    const size_t before = WriteCount();
    ran = Run({"light", "breathing", "--zone", "side-lights", "--brightness", "2"});
    ASSERT_EQ(ran.exitCode, 0) << ran.err;
    writes = WaitForGroup(before, kGroupC, {0, 0x01, 2, any});
    EXPECT_EQ(Group(writes.back(), kGroupA), backlight) << "the backlight is left as it was";

    // Off is the light switch: the zone shows mode 0, and keeps its chosen mode for later.
    const size_t lit = WriteCount();
    ran = Run({"light", "off", "--zone", "side-lights"});
    ASSERT_EQ(ran.exitCode, 0) << ran.err;
    (void)WaitForGroup(lit, kGroupC, {0, 0x00});

    // Two zones set while the keyboard is still busy with a profile: each gets its own mode,
    // whichever zone the window's light page shows when the worker comes to them.
    const size_t quick = WriteCount();
    ASSERT_EQ(Run({"profile", "2"}).exitCode, 0);
    ASSERT_EQ(Run({"light", "static", "--colour", "ff0000"}).exitCode, 0);
    ASSERT_EQ(Run({"light", "static", "--zone", "side-lights", "--colour", "0000ff"}).exitCode, 0);
    (void)WaitForGroup(quick, kGroupA, {0, 0x04, any, any, 0, 0, 0xFF, 0x00, 0x00});
    (void)WaitForGroup(quick, kGroupC, {0, 0x04, any, any, 0, 0, 0x00, 0x00, 0xFF});

    test::RawFile db(Database("KIVO K87"));
    ASSERT_TRUE(db.Ok());
    EXPECT_EQ(db.Int("SELECT mode FROM t_light_data WHERE profile = 1 AND type = 1 AND status = 1"), 1);
    EXPECT_EQ(db.Int("SELECT brightness FROM t_light_data WHERE profile = 1 AND type = 1 AND mode = 1"), 2);
    EXPECT_EQ(db.Int("SELECT mode FROM t_light_data WHERE profile = 2 AND type = 1 AND status = 1"), 4);
    EXPECT_EQ(db.Int("SELECT color_value FROM t_light_data WHERE profile = 2 AND type = 0 AND mode = 4"),
              0x0000FF)
        << "red, stored red in the low byte";
}

TEST_F(CliProcess, BatteryOfAKeyboardBehindItsReceiver) {
    Ran ran = Start("103 receiver battery=35 charging\n", {"--json", "battery"});
    ASSERT_EQ(ran.exitCode, 0) << ran.err;
    EXPECT_EQ(ran.out, "[{\"battery\":35,\"charging\":true,\"model\":103}]\n");
    ran = Run({"list"});
    ASSERT_EQ(ran.exitCode, 0) << ran.err;
    EXPECT_NE(ran.out.find("103"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("receiver"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("35%"), std::string::npos) << ran.out;
    EXPECT_EQ(Run({"--model", "101", "battery"}).exitCode, 3) << "not connected";
}

TEST_F(CliProcess, ErrorsAreOneLineWithTheirExitCode) {
    ASSERT_EQ(Start("101 cable\n", {"list"}).exitCode, 0);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
    };
    const Case cases[] = {
        {"no such profile number", {"profile", "9"}, 5},
        {"no such profile name", {"profile", "Nope"}, 4},
        {"brightness past the keyboard's maximum", {"light", "static", "--brightness", "200"}, 5},
        {"a keyboard that is not connected", {"--model", "150", "light", "static"}, 3},
        {"a file that is no profile file", {"import", "/dev/zero"}, 1},
        {"a folder to write to that is missing", {"export", "/nowhere/keys.xml"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ran ran = Run(c.args);
        EXPECT_EQ(ran.exitCode, c.exitCode) << ran.err;
        EXPECT_EQ(ran.err.rfind("kivo-hub: ", 0), 0u) << ran.err;
        EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
        EXPECT_TRUE(ran.out.empty()) << ran.out;
    }
}

TEST_F(CliProcess, ExportedProfileComesBackAsANewOne) {
    ASSERT_EQ(Start("101 cable\n", {"profile", "2"}).exitCode, 0);
    const fs::path file = env.Root() / "keys" / "mine.xml";
    fs::create_directories(file.parent_path());
    Ran ran = Run({"export", file.string()});
    ASSERT_EQ(ran.exitCode, 0) << ran.err;
    EXPECT_NE(test::ReadFile(file).find("<profileinfo name=\"Profile 2\"/>"), std::string::npos);
    ran = Run({"import", file.string()});
    ASSERT_EQ(ran.exitCode, 0) << ran.err;
    EXPECT_EQ(ran.out, "imported as profile 4 (Profile 2)\n");
    test::RawFile db(Database("KIVO K87"));
    ASSERT_TRUE(db.Ok());
    EXPECT_EQ(db.Int("SELECT count(*) FROM t_profile_data"), 4);
    EXPECT_EQ(db.Int("SELECT profile FROM t_profile_data WHERE status = 1"), 4);
}

TEST_F(CliProcess, GdbusDrivesTheSameInterfaceAndItsArgumentsAreChecked) {
    ASSERT_EQ(Start("101 cable\n", {"option", "game-mode", "on"}).exitCode, 0);
    const size_t before = WriteCount();
    Ran ran = Gdbus({"call", "--method", "com.example.KivoHub.SetLight", "side-lights", "breathing",
                     "{'brightness': <3>, 'colour': <'0000ff'>}"});
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    (void)WaitForGroup(before, kGroupC, {0, 0x01, 3, -1, 0, 0, 0x00, 0x00, 0xFF});

    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* error;
    };
    const Case cases[] = {
        {"unknown mode", {"com.example.KivoHub.SetLight", "side-lights", "wave", "{}"}, "UnknownName"},
        {"brightness as text",
         {"com.example.KivoHub.SetLight", "", "static", "{'brightness': <'9'>}"},
         "InvalidArgument"},
        {"unknown parameter",
         {"com.example.KivoHub.SetLight", "", "static", "{'blink': <1>}"},
         "InvalidArgument"},
        {"negative speed", {"com.example.KivoHub.SetLight", "", "static", "{'speed': <-1>}"}, "OutOfRange"},
        {"relative path", {"com.example.KivoHub.ImportProfile", "keys.xml"}, "Failed"},
        {"a name with a line break", {"com.example.KivoHub.RenameProfile", "1", "a\nb"}, "InvalidArgument"},
        {"no such option value", {"com.example.KivoHub.SetOption", "sleep-time", "7"}, "OutOfRange"},
        {"no such profile", {"com.example.KivoHub.SelectProfile", "77"}, "UnknownName"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"call", "--method"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ran = Gdbus(args);
        EXPECT_NE(ran.exitCode, 0);
        EXPECT_NE(ran.err.find(std::string("com.example.KivoHub.Error.") + c.error), std::string::npos)
            << ran.err;
    }

    ran =
        Gdbus({"call", "--method", "org.freedesktop.DBus.Properties.Get", "com.example.KivoHub", "Options"});
    EXPECT_NE(ran.out.find("'game-mode': 'on'"), std::string::npos) << ran.out;
}

TEST_F(CliProcess, InstalledIntrospectionMatchesTheProgramsInterface) {
    ASSERT_EQ(Start("101 cable\n", {"list"}).exitCode, 0);
    const Ran ran = Gdbus({"introspect", "--xml"});
    ASSERT_EQ(ran.exitCode, 0) << ran.err;
    const std::string installed = test::ReadFile(KIVO_SOURCE_DIR "/data/desktop/com.example.KivoHub.xml");
    ASSERT_FALSE(installed.empty());
    // Every member the file promises, with its type signature, is what the program offers.
    std::istringstream lines(installed);
    int members = 0;
    for (std::string line; std::getline(lines, line);) {
        for (const char* kind : {"<method name=\"", "<signal name=\"", "<property name=\""}) {
            const auto at = line.find(kind);
            if (at == std::string::npos)
                continue;
            const std::string member = line.substr(at, line.find('"', at + std::strlen(kind)) - at + 1);
            EXPECT_NE(ran.out.find(member), std::string::npos) << member;
            ++members;
        }
        if (const auto at = line.find("<property name=\""); at != std::string::npos) {
            const std::string whole = line.substr(at, line.find("access") - at);
            EXPECT_NE(ran.out.find(whole), std::string::npos) << whole;
        }
    }
    EXPECT_GT(members, 20);
}

TEST_F(CliProcess, QuitEndsTheProgramAndTheNextCommandStartsAnother) {
    ASSERT_EQ(Start("101 cable\n", {"list"}).exitCode, 0);
    Ran ran = Run({"quit"});
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    ran = Gdbus({"call", "--method", "org.freedesktop.DBus.Peer.Ping"});
    EXPECT_NE(ran.exitCode, 0) << "nobody holds the name any more";
    ran = Run({"--simulate", "list"});
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    EXPECT_NE(ran.out.find("KIVO K87"), std::string::npos) << ran.out;
}

TEST_F(CliProcess, WithoutBusOrDisplayTheCommandSaysSo) {
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (env.Root() / "no-bus").string()).c_str(), 1);
    Ran ran = Run({"list"});
    EXPECT_EQ(ran.exitCode, 6) << ran.err;
    EXPECT_NE(ran.err.find("session bus"), std::string::npos) << ran.err;
    StartBus(); // the test's own bus again

    unsetenv("QT_QPA_PLATFORM");
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    ran = Run({"--simulate", "battery"});
    if (!display.empty())
        setenv("DISPLAY", display.c_str(), 1);
    EXPECT_EQ(ran.exitCode, 6) << ran.err;
    EXPECT_NE(ran.err.find("could not be started"), std::string::npos) << ran.err;
    EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
}

TEST_F(CliProcess, ProfileOperationsOverTheBusAreAnnounced) {
    ASSERT_EQ(Start("101 cable\n", {"list"}).exitCode, 0);
    const fs::path monitorLog = env.Root() / "monitor.txt";
    const pid_t monitor = Spawn({"gdbus", "monitor", "--session", "--dest", "com.example.KivoHub"},
                                monitorLog, env.Root() / "monitor.err");
    ASSERT_GT(monitor, 0);
    for (int i = 0; i < 500 && test::ReadFile(monitorLog).find("Monitoring") == std::string::npos; ++i)
        std::this_thread::sleep_for(10ms);

    Ran ran = Gdbus({"call", "--method", "com.example.KivoHub.AddProfile", "Games"});
    ASSERT_EQ(ran.exitCode, 0) << ran.err;
    EXPECT_EQ(ran.out, "(4,)\n");
    ran = Gdbus({"call", "--method", "com.example.KivoHub.RenameProfile", "4", "Racing"});
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    ran = Run({"profile"});
    EXPECT_EQ(ran.out, "  1  Profile 1\n  2  Profile 2\n  3  Profile 3\n* 4  Racing\n") << ran.err;
    ran = Gdbus({"call", "--method", "com.example.KivoHub.DeleteProfile", "4"});
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    ran = Run({"--json", "profile"});
    EXPECT_EQ(ran.out.find("Racing"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("\"active\":true,\"id\":3"), std::string::npos) << "its neighbour took over\n"
                                                                           << ran.out;

    std::string seen;
    for (int i = 0; i < 500; ++i) {
        seen = test::ReadFile(monitorLog);
        if (seen.find("ProfileChanged (3, 'Profile 3')") != std::string::npos)
            break;
        std::this_thread::sleep_for(10ms);
    }
    kill(monitor, SIGTERM);
    waitpid(monitor, nullptr, 0);
    EXPECT_NE(seen.find("ProfileChanged (4, 'Games')"), std::string::npos) << seen;
    EXPECT_NE(seen.find("ProfileChanged (3, 'Profile 3')"), std::string::npos) << seen;
    EXPECT_NE(seen.find("PropertiesChanged ('com.example.KivoHub', {'ActiveProfile': <3>, 'Profiles'"),
              std::string::npos)
        << seen;
}

TEST_F(CliProcess, TheBusStartsTheProgramFromItsActivationFile) {
    // The installed activation file, naming this build's program; the bus reads it at start.
    std::string service = test::ReadFile(KIVO_SOURCE_DIR "/data/desktop/com.example.KivoHub.service.in");
    const std::string placeholder = "@KIVO_PROGRAM@";
    ASSERT_NE(service.find(placeholder), std::string::npos);
    service.replace(service.find(placeholder), placeholder.size(), std::string("\"") + kProgram + "\"");
    test::WriteFile(env.DataHome() / "dbus-1" / "services" / "com.example.KivoHub.service", service);
    setenv("KIVO_SIMULATE", "1", 1); // what the bus starts inherits the bus's environment
    StartBus();
    unsetenv("KIVO_SIMULATE");

    // A plain property read is the first use.
    Ran ran = Gdbus(
        {"call", "--method", "org.freedesktop.DBus.Properties.Get", "com.example.KivoHub", "CurrentModel"});
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    ran = Run({"list"});
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    EXPECT_NE(ran.out.find("KIVO K87"), std::string::npos) << ran.out;
}

TEST_F(CliProcess, StartsOnAnXServerThatHasNoOtherClient) {
    // Such a server resets itself when its last client leaves: the program's look at the
    // display must not be that last client just before Qt connects.
    const fs::path displayFile = env.Root() / "display";
    const int fd = open(displayFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, 3);
    posix_spawn_file_actions_addopen(&actions, 2, (env.Root() / "xvfb.log").c_str(), O_WRONLY | O_CREAT,
                                     0600);
    std::vector<std::string> args{"Xvfb", "-displayfd", "3",         "-screen",
                                  "0",    "640x480x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t xvfb = -1;
    const bool started = posix_spawnp(&xvfb, "Xvfb", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fd);
    if (!started)
        GTEST_SKIP() << "no Xvfb";
    for (int i = 0; i < 500 && test::ReadFile(displayFile).find('\n') == std::string::npos; ++i)
        std::this_thread::sleep_for(10ms);
    std::string number = test::ReadFile(displayFile);
    number.erase(number.find_last_not_of("\n") + 1);
    ASSERT_FALSE(number.empty()) << test::ReadFile(env.Root() / "xvfb.log");
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    setenv("DISPLAY", (":" + number).c_str(), 1);
    unsetenv("QT_QPA_PLATFORM");
    // Qt's X11 platform hands libxkbcommon unterminated names for strndup: a sanitizer build
    // of the program must not check those.
    const std::string sanitizer = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    setenv("ASAN_OPTIONS", (sanitizer + (sanitizer.empty() ? "" : ":") + "strict_string_checks=0").c_str(),
           1);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const Ran ran = Run({"--simulate", "list"});
        EXPECT_EQ(ran.exitCode, 0) << ran.err;
        EXPECT_EQ(Run({"quit"}).exitCode, 0);
    }
    display.empty() ? unsetenv("DISPLAY") : setenv("DISPLAY", display.c_str(), 1);
    sanitizer.empty() ? unsetenv("ASAN_OPTIONS") : setenv("ASAN_OPTIONS", sanitizer.c_str(), 1);
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
}

} // namespace
} // namespace kivo
