// Faults as the user meets them: the real program on the virtual keyboard family, each fault
// given in its family file or made from outside (a database held by another process, a full
// disk, kill -9). After each, the program must still answer (a second launch brings it forward,
// which its UI thread has to handle), what was stored must be whole, and the user must have
// been told where a notice belongs.
#include "storage/StorageTestSupport.h"
#include "support/TempEnv.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace kivo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const kProgram = KIVO_BINARY_DIR "/kivo-hub";
// The Problem numbers the program traces with "Problem notice: N".
constexpr int kDatabaseProblem = 0;
constexpr int kKeyboardSilentProblem = 3;
constexpr int kProfileRewrittenProblem = 5;

pid_t Start(const std::vector<std::string>& args, const fs::path& errFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<char*> argv{const_cast<char*>(kProgram)};
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, kProgram, &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Exit status within `limit`, or -1 (the process is then killed).
int WaitExit(pid_t pid, std::chrono::milliseconds limit = 30s) {
    for (auto waited = 0ms; waited < limit; waited += 10ms) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(10ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    for (auto waited = 0ms; waited < limit; waited += 20ms) {
        if (done())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

std::string Notice(int problem) {
    return "Problem notice: " + std::to_string(problem) + "\n";
}

class FaultSuite : public testing::Test {
protected:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("KIVO_DEBUG", "1", 1);
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            oldRuntime_ = old;
        const fs::path runtime = env.Root() / "runtime";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        test::WriteFile(env.ConfigHome() / "KIVO HUB" / "settings.ini", "");
    }
    void TearDown() override {
        if (pid_ > 0)
            Stop();
        unsetenv("KIVO_DEBUG");
        if (!oldRuntime_.empty())
            setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
    }

    // The program on a family of one keyboard described by `line`.
    void Launch(const std::string& line) {
        const fs::path family = test::WriteFile(env.Root() / "family.txt", line + "\n");
        const size_t shown = Count(Printed(), "Main window shown");
        pid_ = Start({"--simulate", "--sim-file", family.string()}, err_);
        ASSERT_GT(pid_, 0);
        ASSERT_TRUE(WaitFor([&] { return Count(Printed(), "Main window shown") > shown; })) << Printed();
    }
    void Stop() {
        kill(pid_, SIGTERM);
        if (WaitExit(pid_, 10s) < 0)
            ADD_FAILURE() << "the program did not end on SIGTERM\n" << Printed();
        pid_ = -1;
    }
    std::string Printed() const { return test::ReadFile(err_); }

    // A second launch asks the running program to show itself and exits 0; the running one
    // handles that on its UI thread, so it only answers when that thread is free.
    bool Answers() {
        const size_t before = Count(Printed(), "Activated by another instance");
        const fs::path secondErr = env.Root() / "second.err";
        const pid_t second = Start({}, secondErr);
        if (second <= 0 || WaitExit(second) != 0)
            return false;
        return WaitFor([&] { return Count(Printed(), "Activated by another instance") > before; }, 15s);
    }
    bool Alive() const { return kill(pid_, 0) == 0; }

    fs::path Database() const { return env.DataHome() / "KIVO HUB Files" / "db" / "KIVO K87_data_2.db"; }
    // The keyboard's own sleep time (5 min; a new profile holds 2) reached the active profile:
    // the device-data read got through and was stored.
    bool KeyboardValuesStored() {
        if (!fs::exists(Database()))
            return false;
        test::RawFile db(Database());
        const auto rows = db.Rows("SELECT c.value FROM t_config_data c JOIN t_profile_data p "
                                  "ON c.profile = p.profile WHERE p.status = 1 AND c.key = 'sleep_time'");
        return rows.size() == 1 && rows[0][0] == "5";
    }
    fs::path MatrixDatabase() const {
        return env.DataHome() / "KIVO HUB Files" / "db" / "KIVO K80 Matrix_data_2.db";
    }
    // The file passes SQLite's own check, and every profile in it is whole: all the option
    // rows any profile has, its music layer and its custom light, key rows (if any) on the
    // four layers without a key twice, as many light rows as every other profile with one active mode in
    // each zone; one profile is active, the ten macros are there, and no table holds rows of
    // a profile that does not exist. Returns the number of profiles (-1 when one is not
    // whole, reported).
    int CheckStore(const fs::path& file) {
        test::RawFile db(file);
        if (!db.Ok()) {
            ADD_FAILURE() << "cannot open " << file;
            return -1;
        }
        const auto integrity = db.Rows("PRAGMA integrity_check");
        EXPECT_TRUE(integrity.size() == 1 && integrity[0][0] == "ok") << file;
        // Killed before its schema was committed: an empty file, no profile in it.
        if (db.Int("SELECT count(*) FROM sqlite_master WHERE name = 't_profile_data'") != 1)
            return 0;
        const int keys = db.Int("SELECT count(DISTINCT key) FROM t_config_data");
        const auto profiles = db.Rows(
            "SELECT p.profile, p.name, (SELECT count(*) FROM t_config_data c WHERE c.profile = p.profile), "
            "(SELECT count(*) FROM t_musiclayer_data m WHERE m.profile = p.profile), "
            "(SELECT count(*) FROM t_customlight_data l WHERE l.profile = p.profile), "
            "(SELECT count(DISTINCT fn_layer) FROM t_key_macro_data k WHERE k.profile = p.profile), "
            "(SELECT count(*) - count(DISTINCT fn_layer * 100000 + key_code) FROM t_key_macro_data k "
            " WHERE k.profile = p.profile), "
            "(SELECT count(*) FROM t_light_data d WHERE d.profile = p.profile), "
            "(SELECT count(DISTINCT type) FROM t_light_data d WHERE d.profile = p.profile AND d.status = 1), "
            "(SELECT count(*) FROM t_light_data d WHERE d.profile = p.profile AND d.status = 1) "
            "FROM t_profile_data p");
        bool whole = true;
        const auto check = [&whole](bool good) {
            whole = whole && good;
            return good;
        };
        for (const auto& row : profiles) {
            SCOPED_TRACE("profile " + row[0] + " of " + file.filename().string());
            EXPECT_TRUE(check(row[2] == std::to_string(keys))) << "option rows " << row[2] << " of " << keys;
            EXPECT_TRUE(check(row[3] == "1")) << "music layers: " << row[3];
            EXPECT_TRUE(check(row[4] == "1")) << "custom lights: " << row[4];
            // No key row is the keyboard's own default: a new profile has none at all.
            EXPECT_TRUE(check(std::stoi(row[5]) <= 4)) << "key rows on " << row[5] << " layers";
            EXPECT_TRUE(check(row[6] == "0")) << row[6] << " keys stored twice";
            EXPECT_TRUE(check(row[7] == profiles.front()[7] && row[7] != "0")) << "light rows: " << row[7];
            EXPECT_TRUE(check(row[8] == "4" && row[9] == "4"))
                << "active light modes: " << row[9] << " in " << row[8] << " zones";
            EXPECT_FALSE(row[1].empty());
        }
        if (!profiles.empty()) {
            EXPECT_EQ(db.Int("SELECT count(*) FROM t_profile_data WHERE status = 1"), 1);
            EXPECT_TRUE(check(db.Int("SELECT count(*) FROM t_macro_data") == 10)) << "the ten macros";
        }
        for (const char* table :
             {"t_config_data", "t_key_macro_data", "t_light_data", "t_musiclayer_data", "t_customlight_data"})
            EXPECT_TRUE(check(db.Int(std::string("SELECT count(*) FROM ") + table +
                                     " WHERE profile NOT IN (SELECT profile FROM t_profile_data)") == 0))
                << "rows of a profile that does not exist in " << table;
        return whole ? static_cast<int>(profiles.size()) : -1;
    }
    int CheckStore() { return CheckStore(Database()); }
    // Every row of the options table, to compare before and after.
    std::vector<std::vector<std::string>> Options() {
        test::RawFile db(Database());
        return db.Rows("SELECT config_id, profile, key, value FROM t_config_data ORDER BY config_id");
    }

    test::TempEnv env;
    std::string oldRuntime_;
    fs::path err_ = env.Root() / "program.err";
    pid_t pid_ = -1;
};

// --- the keyboard misbehaves ---

struct KeyboardFault {
    const char* name;
    const char* family;    // the keyboard's line in the family file
    const char* waitFor;   // printed once the program has seen the fault ("" none)
    bool recovers;         // the keyboard's own values are read and stored in the end
    bool toldSilent;       // the user is told that the keyboard does not answer
    bool probeDuringFault; // asked to show itself while the fault lasts
};

void PrintTo(const KeyboardFault& fault, std::ostream* out) {
    *out << fault.family;
}

class KeyboardFaults : public FaultSuite, public testing::WithParamInterface<KeyboardFault> {};

TEST_P(KeyboardFaults, ProgramAnswersKeepsWhatIsStoredAndRecovers) {
    const KeyboardFault& fault = GetParam();
    Launch(fault.family);
    if (fault.probeDuringFault) {
        ASSERT_TRUE(WaitFor([&] { return Printed().find("Model data loading") != std::string::npos; }));
        EXPECT_TRUE(Answers()) << "while the keyboard is held up\n" << Printed();
    }
    if (*fault.waitFor) {
        EXPECT_TRUE(WaitFor([&] { return Printed().find(fault.waitFor) != std::string::npos; })) << Printed();
    }
    if (fault.toldSilent) {
        EXPECT_TRUE(WaitFor([&] {
            return Printed().find(Notice(kKeyboardSilentProblem)) != std::string::npos;
        })) << Printed();
    }
    if (fault.recovers) {
        EXPECT_TRUE(WaitFor([&] { return KeyboardValuesStored(); })) << Printed();
    }
    EXPECT_TRUE(Alive());
    EXPECT_TRUE(Answers()) << Printed();
    Stop();
    EXPECT_EQ(CheckStore(), 3);
    EXPECT_LE(Count(Printed(), Notice(kKeyboardSilentProblem)), 1u) << "told once at most";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, KeyboardFaults,
    testing::Values(
        // The cable pulled in the middle of the device-data read.
        KeyboardFault{"UnplugMidTransfer", "101 cable unplug-after=40", "Trd_DeviceUnInstall", false, false,
                      false},
        // The keyboard behind the receiver falls asleep in the middle of the read.
        KeyboardFault{"ReceiverAsleepMidRead", "101 receiver sleep-after=30", "online 0", false, false,
                      false},
        KeyboardFault{"RefusedPages", "101 cable refuse=3", "", true, false, false},
        KeyboardFault{"DroppedReplies", "101 cable drop=2", "", true, false, false},
        KeyboardFault{"NotificationForAReply", "101 cable notify=2", "", true, false, false},
        // Every reply held up for 5 s: told, and read again once the keyboard answers.
        KeyboardFault{"FiveSecondHang", "101 cable hang=5000", "", true, true, true}),
    [](const testing::TestParamInfo<KeyboardFault>& info) { return std::string(info.param.name); });

// A switch to profile 2 whose write to the keyboard never finished (the program was killed
// after the switch, or the cable pulled during the write): at every later start the keyboard's
// read must not store what the keyboard holds into profile 2, and the profile is written again,
// told once. Starts whose write is cut short again (the cable pulled at points spread over the
// read and the write) keep it waiting; the first that completes clears it.
TEST_F(FaultSuite, ProfileWriteCutShortIsWrittenAgain) {
    Launch("101 cable");
    ASSERT_TRUE(WaitFor([&] { return KeyboardValuesStored(); })) << Printed();
    Stop();
    const auto remapOfC = [&] {
        test::RawFile db(Database());
        return db.Int(
            "SELECT macro_value FROM t_key_macro_data WHERE profile = 2 AND fn_layer = 2 AND key_code = 6");
    };
    const auto pending = [&] {
        test::RawFile db(Database());
        return db.Int("SELECT value FROM t_config_data WHERE profile = 2 AND key = 'apply_pending'");
    };
    {
        test::RawFile db(Database());
        // Profile 2 may have no row for the key yet (no row: the keyboard's default).
        ASSERT_TRUE(
            db.Exec("DELETE FROM t_key_macro_data WHERE profile = 2 AND fn_layer = 2 AND key_code = 6"));
        ASSERT_TRUE(
            db.Exec("INSERT INTO t_key_macro_data(profile, fn_layer, key_code, layout_value, layout_desc, "
                    "macro_type, macro_value, macro_value2, macro_value3, macro_desc) "
                    "VALUES (2, 2, 6, 6, 'C', 2, 7, 0, 0, 'D')"));
        ASSERT_TRUE(db.Exec("UPDATE t_profile_data SET status = (profile = 2)"));
        ASSERT_TRUE(
            db.Exec("UPDATE t_config_data SET value = '1' WHERE profile = 2 AND key = 'apply_pending'"));
    }
    ASSERT_EQ(remapOfC(), 7);
    // The cable pulled after ever more requests: first inside the read, then inside the write,
    // until a start gets the whole profile across.
    int cuts = 0;
    for (int cut = 20; pending() == 1; cut += 25) {
        ASSERT_LT(cut, 1000) << "the write never completed";
        SCOPED_TRACE("cable pulled after " + std::to_string(cut) + " requests");
        const size_t printed = Printed().size();
        Launch("101 cable unplug-after=" + std::to_string(cut));
        EXPECT_TRUE(WaitFor([&] {
            return Printed().find("Trd_DeviceUnInstall", printed) != std::string::npos || pending() == 0;
        })) << Printed().substr(printed);
        EXPECT_TRUE(Answers()) << Printed();
        Stop();
        cuts += pending() == 1;
        EXPECT_EQ(remapOfC(), 7) << "the keyboard's half-written maps were stored into profile 2";
        EXPECT_EQ(CheckStore(), 3);
    }
    EXPECT_GE(cuts, 2) << "cut short in the read and in the write";
    EXPECT_EQ(Count(Printed(), Notice(kProfileRewrittenProblem)), 1u) << "told once, when it was written";
    // The next start is an ordinary one: read and stored, nothing to tell.
    const size_t loads = Count(Printed(), "Model data loading");
    Launch("101 cable");
    EXPECT_TRUE(WaitFor([&] { return Count(Printed(), "Model data loading") > loads; })) << Printed();
    EXPECT_TRUE(Answers()) << Printed();
    Stop();
    EXPECT_EQ(remapOfC(), 7);
    EXPECT_EQ(Count(Printed(), Notice(kProfileRewrittenProblem)), 1u);
}

// --- the database cannot be written ---

// Another program holds the file's write lock while the keyboard's values are stored: the user
// is told once, the program goes on, and nothing already stored changes.
TEST_F(FaultSuite, LockedDatabase) {
    Launch("101 cable");
    ASSERT_TRUE(WaitFor([&] { return KeyboardValuesStored(); })) << Printed();
    Stop();
    const auto before = Options();
    ASSERT_FALSE(before.empty());

    test::RawFile locker(Database());
    ASSERT_TRUE(locker.Ok());
    ASSERT_TRUE(locker.Exec("BEGIN EXCLUSIVE"));
    Launch("101 cable battery=40");
    EXPECT_TRUE(WaitFor([&] { return Printed().find(Notice(kDatabaseProblem)) != std::string::npos; }))
        << Printed();
    EXPECT_TRUE(Answers()) << Printed();
    ASSERT_TRUE(locker.Exec("ROLLBACK"));
    Stop();
    EXPECT_EQ(Count(Printed(), Notice(kDatabaseProblem)), 1u);
    EXPECT_EQ(Options(), before);
    EXPECT_EQ(CheckStore(), 3);
}

// A data folder on a nearly full file system: the first start cannot create the database. The
// user is told; once there is room again the next start completes the file.
TEST_F(FaultSuite, FullDisk) {
    const fs::path data = env.DataHome();
    fs::create_directories(data);
    // Room enough for the first profiles once the filler is gone.
    if (mount("tmpfs", data.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (needs root): " << std::strerror(errno);
    struct Unmount {
        fs::path path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{data};
    // Leave about 8 KiB: less than a new database needs.
    const fs::path filler = data / "filler";
    {
        std::ofstream out(filler, std::ios::binary);
        const std::string block(4096, 'x');
        while (out.write(block.data(), block.size()))
            out.flush();
    }
    fs::resize_file(filler, fs::file_size(filler) - 8192);

    Launch("101 cable");
    EXPECT_TRUE(WaitFor([&] { return Printed().find(Notice(kDatabaseProblem)) != std::string::npos; }))
        << Printed();
    EXPECT_TRUE(Answers()) << Printed();
    Stop();

    fs::remove(filler);
    Launch("101 cable");
    EXPECT_TRUE(WaitFor([&] { return KeyboardValuesStored(); })) << Printed();
    EXPECT_TRUE(Answers()) << Printed();
    Stop();
    EXPECT_EQ(CheckStore(), 3);
}

// --- the program is killed ---

// kill -9 at points spread over the first start (schema, the three first profiles, the
// keyboard's values) and over later starts: up to 0.8 s after the file appears. Every other
// round the K87's cable is pulled during its first read while a K80 Matrix is plugged too, so
// the program switches to that model (another file, its own first profiles) while the kill
// may land. Every file left behind passes SQLite's check and holds whole profiles only: none,
// or all three first ones.
TEST_F(FaultSuite, KillNineDuringProfileOperationsAndAModelSwitch) {
    std::mt19937 random(21); // fixed: a failure can be run again
    std::uniform_int_distribution<int> delayMs(0, 800);
    for (int round = 0; round < 10; ++round) {
        const int delay = delayMs(random);
        const bool switching = round % 2 == 1;
        SCOPED_TRACE("round " + std::to_string(round) + (switching ? ", model switch" : "") + ", killed " +
                     std::to_string(delay) + " ms after the file appeared");
        if (round % 4 == 0) {
            std::error_code ec;
            for (const fs::path& file : {Database(), MatrixDatabase()})
                for (const char* suffix : {"", "-wal", "-shm", "-journal"})
                    fs::remove(file.string() + suffix, ec);
        }
        // The K87 first: the one the program takes when nothing is remembered.
        test::WriteFile(env.ConfigHome() / "KIVO HUB" / "settings.ini", "DeviceType=101\n");
        const fs::path family = test::WriteFile(
            env.Root() / "family.txt", switching ? "101 cable unplug-after=25\n102 cable\n" : "101 cable\n");
        const pid_t pid = Start({"--simulate", "--sim-file", family.string()}, err_);
        ASSERT_GT(pid, 0);
        // Counted from the moment the file exists, so that the kill lands among the profile
        // operations however slow the build starts.
        (void)WaitFor([&] { return fs::exists(Database()); }, 10s);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        for (const fs::path& file : {Database(), MatrixDatabase()}) {
            if (!fs::exists(file))
                continue;
            const int profiles = CheckStore(file);
            EXPECT_TRUE(profiles == 0 || profiles == 3) << profiles << " profiles in " << file.filename();
        }
    }
    // The switch happens when nothing stops it, and both files end whole.
    const size_t printed = Printed().size();
    Launch("101 cable unplug-after=25\n102 cable");
    EXPECT_TRUE(WaitFor([&] {
        if (Printed().find("Selection: model 102", printed) == std::string::npos ||
            !fs::exists(MatrixDatabase()))
            return false;
        test::RawFile db(MatrixDatabase());
        return db.Int("SELECT count(*) FROM t_profile_data") == 3;
    })) << Printed();
    Stop();
    // And the program starts normally on what is left.
    Launch("101 cable");
    EXPECT_TRUE(WaitFor([&] { return KeyboardValuesStored(); })) << Printed();
    EXPECT_TRUE(Answers()) << Printed();
    Stop();
    EXPECT_EQ(CheckStore(), 3);
    EXPECT_EQ(CheckStore(MatrixDatabase()), 3);
}

} // namespace
} // namespace kivo
