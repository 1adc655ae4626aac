// The SDK server as a lighting app meets it: the real program on the virtual keyboards, driven
// by the real OpenRGB SDK client from npm (openrgb-sdk), each action checked on the wire log.
#include "storage/KeyboardDB.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

// Starts the built program as a child process on simulated keyboards, runs a Node script against
// its SDK port, and compares the script's printed output and the logged keyboard reports with
// expected values. The fixture must set the environment before it spawns anything, because both
// children inherit it through environ. It then learns the port from the program's stderr, and a
// test hands an action to Drive. What reached the keyboards is read back from the log file:
// Written splits it into reports, StreamFrame merges the reports of one command, and Entry picks
// one LED's colour. Teardown ends the program with SIGTERM and expects exit code 0.
extern char** environ;

namespace kivo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const kProgram = KIVO_BINARY_DIR "/kivo-hub";
const char* const kDriver = KIVO_SOURCE_DIR "/tests/services/sdk/client/drive.js";
constexpr const char* kListening = "lighting apps can reach the keyboards at 127.0.0.1:";

// Returns the child's pid, or -1 when it could not be started. Both output files are truncated
// first, so a reader never sees text from an earlier run. The name is looked up in PATH when it
// has no slash, which is how plain "node" is found.
pid_t Spawn(const std::vector<std::string>& args, const fs::path& out, const fs::path& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The pointers lead into the strings of args, so args has to live until the spawn call
    // returns.
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp reports failure through its return value, and pid may then hold anything, so it
    // is put back to -1.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Polls instead of blocking, so a hung child costs at most the limit. A child ended by a signal
// gives 128 plus the signal number, for example 143 for SIGTERM (15), and one that outlives the
// limit is killed and gives -1. The child is reaped here, so call this once per pid.
int WaitExit(pid_t pid, std::chrono::seconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(10ms);
    }
    kill(pid, SIGKILL);
    // SIGKILL cannot be ignored, so this blocking wait ends soon and leaves no zombie.
    waitpid(pid, nullptr, 0);
    return -1;
}

// Reads hex numbers separated by blanks: "AA 2E" becomes {0xAA, 0x2E}. std::stoi throws on a word
// that is not hex, which fails the test.
std::vector<uint8_t> HexBytes(const std::string& text) {
    std::vector<uint8_t> bytes;
    std::istringstream in(text);
    std::string hex;
    while (in >> hex)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex, nullptr, 16)));
    return bytes;
}

// The reports the program wrote, as payload bytes (0xAA, command, offset, length, ..., data
// from byte 8), in order.
std::vector<std::vector<uint8_t>> Written(const std::string& wire) {
    std::vector<std::vector<uint8_t>> reports;
    std::istringstream lines(wire);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string time, direction, path;
        fields >> time >> direction >> path;
        if (direction != "W")
            continue;
        std::string rest;
        std::getline(fields, rest);
        std::vector<uint8_t> bytes = HexBytes(rest);
        // Ten bytes are the report id, the eight header bytes and at least one data byte. Callers
        // can therefore index up to report[8] without a check of their own.
        if (bytes.size() > 9)
            reports.emplace_back(bytes.begin() + 1, bytes.end()); // without the report id
    }
    return reports;
}

// The newest bytes of the stream frame of `command`, by offset.
std::map<size_t, uint8_t> StreamFrame(const std::string& wire, uint8_t command) {
    // Reports are applied in log order, so a later one overwrites the same offsets. The result can
    // mix several frames if the last one is only partly logged.
    std::map<size_t, uint8_t> frame;
    for (const auto& report : Written(wire)) {
        if (report[1] != command)
            continue;
        // The offset is 16 bits, low byte first: bytes 0x00, 0x01 mean 256, which is where the two
        // bytes of LED 128 begin.
        const size_t offset = report[2] | (report[3] << 8);
        // Stops at the announced length or at the end of the report, whichever comes first, so
        // padding is not taken for data and a short report is not overrun.
        for (size_t i = 0; i < report[4] && 8 + i < report.size(); ++i)
            frame[offset + i] = report[8 + i];
    }
    return frame;
}

// Each LED takes two bytes, low byte first, as a 5-6-5 colour: red is 0xF800, green 0x07E0, blue
// 0x001F. LED 86 lies at offsets 172 and 173, and bytes 0x00, 0xF8 there give 0xF800. A missing
// byte gives 0xDEAD, which no test expects, so an LED that was never sent does not pass for black.
uint16_t Entry(const std::map<size_t, uint8_t>& frame, int led) {
    const auto low = frame.find(static_cast<size_t>(2 * led)),
               high = frame.find(static_cast<size_t>(2 * led + 1));
    if (low == frame.end() || high == frame.end())
        return 0xDEAD;
    return static_cast<uint16_t>(low->second | high->second << 8);
}

// Gives each test its own program, temporary directory and port. A fatal failure in SetUp skips
// the test body, but TearDown still runs.
class SdkProcess : public testing::Test {
protected:
    void SetUp() override {
        const char* modules = std::getenv("KIVO_NODE_MODULES");
        ASSERT_TRUE(modules && fs::exists(fs::path(modules) / "openrgb-sdk"))
            << "the openrgb-sdk client is not installed: run the tests with ./kivo check or ./kivo test";
        // Node also searches NODE_PATH for modules, so the driver script can load the client from
        // outside its own directory.
        setenv("NODE_PATH", modules, 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("KIVO_DEBUG", "1", 1);
        // With 0 no fixed port is claimed; the real number is read from the program's announcement
        // below.
        setenv("KIVO_SDK_PORT", "0", 1);
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            oldRuntime_ = old;
        const fs::path runtime = env.Root() / "runtime";
        fs::create_directories(runtime);
        // A runtime directory is expected to be open to its owner alone.
        fs::permissions(runtime, fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        // The settings file exists, so the program keeps what it stores.
        test::WriteFile(env.ConfigHome() / "KIVO HUB" / "settings.ini", "");
        const fs::path simFile = test::WriteFile(env.Root() / "sim.txt", "101 cable\n102 cable\n");
        program_ = Spawn({kProgram, "--simulate", "--sim-file", simFile.string(), "--sdk-server", "--hid-log",
                          Wire().string(), "--hid-log-full"},
                         env.Root() / "program.out", Err());
        ASSERT_GT(program_, 0);
        // The server is announced on stderr, and a connection made before that line could be
        // refused.
        ASSERT_TRUE(WaitFor([&] { return test::ReadFile(Err()).find(kListening) != std::string::npos; }))
            << test::ReadFile(Err());
        const std::string err = test::ReadFile(Err());
        // std::stoi stops at the first character that is not a digit, so text after the port does
        // no harm.
        port_ = std::stoi(err.substr(err.find(kListening) + std::string(kListening).size()));
        // A second wait: no test begins on the listening line alone, but once the log also names
        // model 101, the first simulated keyboard.
        ASSERT_TRUE(WaitFor([&] {
            return test::ReadFile(Err()).find("Model data loading: model 101") != std::string::npos;
        })) << test::ReadFile(Err());
    }
    void TearDown() override {
        // The guard matters: kill with pid -1 would signal every process the user may signal.
        // program_ is -1 when the start failed or when a test has already stopped the program
        // itself.
        if (program_ > 0) {
            kill(program_, SIGTERM);
            EXPECT_EQ(WaitExit(program_), 0) << test::ReadFile(Err());
        }
        unsetenv("KIVO_SDK_PORT");
        unsetenv("KIVO_DEBUG");
        if (!oldRuntime_.empty())
            setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
    }
    fs::path Err() const { return env.Root() / "program.err"; }
    fs::path Wire() const { return env.Root() / "wire.txt"; }
    // Calls the predicate every 20 ms until it holds or the limit passes. The predicates read the
    // log files afresh each time, since the program is still writing them.
    template <class Predicate> bool WaitFor(Predicate predicate, std::chrono::seconds limit = 30s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (predicate())
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // Runs the client; its output, with "exit N" appended when it failed.
    std::string Drive(const std::string& action, const std::string& version = "auto") {
        // The file is named after the action alone, so a second run of the same action replaces
        // the first output.
        const fs::path out = env.Root() / ("drive-" + action + ".out");
        const pid_t pid =
            Spawn({"node", kDriver, std::to_string(port_), version, action}, out, out.string() + ".err");
        if (pid <= 0)
            return "node did not start";
        const int status = WaitExit(pid, 30s);
        std::string text = test::ReadFile(out);
        // A failed run adds its status and stderr to the text, so the test's message shows the
        // cause. A client killed at the 30 second limit appears as "exit -1".
        if (status != 0)
            text += "exit " + std::to_string(status) + "\n" + test::ReadFile(out.string() + ".err");
        return text;
    }

    test::TempEnv env;
    // Stays -1 while there is no child to stop.
    pid_t program_ = -1;
    int port_ = 0;
    std::string oldRuntime_;
};

TEST_F(SdkProcess, ListsTheKeyboardsWithTheirZonesInEveryVersion) {
    for (const std::string version : {"auto", "0", "1", "2", "3"}) {
        SCOPED_TRACE(version);
        const std::string out = Drive("list", version);
        // Left to negotiate, the client and server settle on version 4; a fixed version has to be
        // kept as asked.
        EXPECT_NE(out.find("protocol " + std::string(version == "auto" ? "4" : version)), std::string::npos)
            << out;
        EXPECT_NE(out.find("controller 0 KIVO K87 |"), std::string::npos) << out;
        // The 129 LEDs are the zones added up: 87 keys, then bars of 9, 24 and 9.
        EXPECT_NE(out.find("location USB cable | type 5 | leds 129 | first led Esc"), std::string::npos)
            << out;
        EXPECT_NE(out.find("modes Off,Breathing,"), std::string::npos) << out;
        // The newline pins Direct as the last mode in the list.
        EXPECT_NE(out.find(",Direct\n"), std::string::npos) << out;
        // A 6x18 matrix has 108 cells for 87 keys, so some cells carry no LED.
        EXPECT_NE(out.find("zone KIVO K87 | Keyboard | type 2 | leds 87 | matrix 6x18"), std::string::npos)
            << out;
        // One string across three lines also checks the order of the bars, which fixes their LED
        // numbers: 87 to 95, 96 to 119 and 120 to 128.
        EXPECT_NE(
            out.find(
                "zone KIVO K87 | Left bar | type 1 | leds 9\nzone KIVO K87 | Top bar | type 1 | leds 24\n"
                "zone KIVO K87 | Right bar | type 1 | leds 9"),
            std::string::npos)
            << out;
        EXPECT_NE(out.find("controller 1 KIVO K80 Matrix |"), std::string::npos) << out;
        EXPECT_NE(out.find("zone KIVO K80 Matrix | Matrix screen | type 2 | leds 49 | matrix 7x7"),
                  std::string::npos)
            << out;
        // The vendor text is not part of a version 0 answer.
        if (version != "0") {
            EXPECT_NE(out.find("vendor KIVO"), std::string::npos) << out;
        }
    }
}

TEST_F(SdkProcess, UpdateLedsStreamsTheColoursToTheKeyboard) {
    const std::string out = Drive("paint");
    ASSERT_NE(out.find("painted 129 leds"), std::string::npos) << out;
    // The client may finish before the program has written the frame, so the log is polled for the
    // last key, LED 86.
    ASSERT_TRUE(WaitFor([&] { return Entry(StreamFrame(test::ReadFile(Wire()), 0x2E), 86) == 0xF800; }))
        << "no red frame on the wire";
    const auto frame = StreamFrame(test::ReadFile(Wire()), 0x2E);
    // Samples the keys (0, 40, 86) and each of the three bars (87, 100, 127).
    for (int led : {0, 40, 86, 87, 100, 127})
        EXPECT_EQ(Entry(frame, led), 0xF800) << "LED " << led;
}

TEST_F(SdkProcess, ZoneAndSingleLedUpdatesReachTheirLeds) {
    const std::string out = Drive("zone");
    ASSERT_NE(out.find("sent"), std::string::npos) << out;
    // Both colours are awaited together, because the zone and the single LED are separate updates
    // and may arrive in different frames.
    ASSERT_TRUE(WaitFor([&] {
        const auto frame = StreamFrame(test::ReadFile(Wire()), 0x2E);
        return Entry(frame, 0) == 0x07E0 && Entry(frame, 87) == 0x001F;
    })) << test::ReadFile(Wire()).size();
    const auto frame = StreamFrame(test::ReadFile(Wire()), 0x2E);
    // Black has to be really sent: an LED missing from the log would read 0xDEAD.
    EXPECT_EQ(Entry(frame, 1), 0x0000) << "a key the app left alone";
    EXPECT_EQ(Entry(frame, 95), 0x001F) << "the first bar's last LED";
    EXPECT_EQ(Entry(frame, 96), 0x0000) << "the second bar";
}

TEST_F(SdkProcess, ModeIsStoredAndWrittenAsTheLightPageDoes) {
    const std::string out = Drive("mode");
    EXPECT_NE(out.find("active Static"), std::string::npos) << out;
    // The settings block goes back with group A: mode 4 (Static), one colour, green.
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& report : Written(test::ReadFile(Wire())))
            if (report[1] == 0x15 && report[2] == 0 && report[8 + 2] == 4)
                return true;
        return false;
    })) << "no settings write with the static mode";
    // Keeps the last matching write, so an earlier settings block cannot decide the result.
    std::vector<uint8_t> block;
    for (const auto& report : Written(test::ReadFile(Wire())))
        if (report[1] == 0x15 && report[2] == 0)
            block.assign(report.begin() + 8, report.end());
    // Bytes up to block[9] are read below.
    ASSERT_GE(block.size(), 10u);
    EXPECT_EQ(block[5], 0) << "not colourful";
    EXPECT_EQ((std::vector<uint8_t>{block[7], block[8], block[9]}), (std::vector<uint8_t>{0x00, 0xFF, 0x00}));

    // The program has to exit before its database is opened here, so that what it stored is
    // complete and the two processes do not share the file.
    kill(program_, SIGTERM);
    ASSERT_EQ(WaitExit(program_), 0) << test::ReadFile(Err());
    // The pid is already reaped, so TearDown must not signal it again.
    program_ = -1;
    KeyboardDB& db = KeyboardDB::Instance();
    ASSERT_TRUE(db.OpenForDevice("KIVO K87"));
    const int profile = db.GetActiveProfile();
    EXPECT_EQ(db.GetActiveLightMode(profile, 0), 4) << "the light page shows the stored mode";
    LightRecord record;
    ASSERT_TRUE(db.GetLight(profile, 0, 4, record));
    EXPECT_EQ(record.color_value, 0x00FF00);
    (void)db.Close();
}

TEST_F(SdkProcess, ProfilesAreTheCurrentModelsOwn) {
    const std::string out = Drive("profiles");
    // The profile list is checked at the negotiated version 4.
    EXPECT_NE(out.find("protocol 4"), std::string::npos) << out;
    EXPECT_NE(out.find("profiles Profile 1,Profile 2,Profile 3"), std::string::npos) << out;
}

} // namespace
} // namespace kivo
