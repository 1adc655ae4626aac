// The real program on laptop screens smaller than its window: an X server of that size of its
// own, the window found with xdotool, a second start finding it where the user left it.
#include "support/TempEnv.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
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

pid_t Spawn(const std::vector<std::string>& args, const fs::path& err, int displayFd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (displayFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, displayFd, 3);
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

int WaitExit(pid_t pid) {
    for (int i = 0; i < 6000; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(10ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

// The main window's place as the X server has it, once it is shown (name: the product's),
// while `program` runs.
std::optional<Geometry> FindMainWindow(pid_t program) {
    for (int i = 0; i < 1500; ++i) {
        if (waitpid(program, nullptr, WNOHANG) == program)
            return std::nullopt;
        std::istringstream ids(
            Output("xdotool search --onlyvisible --name '^KIVO HUB( - .*)?$' 2>/dev/null"));
        std::string id;
        if (ids >> id) {
            std::istringstream shell(Output("xdotool getwindowgeometry --shell " + id));
            Geometry g;
            for (std::string line; std::getline(shell, line);) {
                const auto eq = line.find('=');
                if (eq == std::string::npos)
                    continue;
                const std::string key = line.substr(0, eq);
                const int value = std::atoi(line.c_str() + eq + 1);
                if (key == "X")
                    g.x = value;
                else if (key == "Y")
                    g.y = value;
                else if (key == "WIDTH")
                    g.width = value;
                else if (key == "HEIGHT")
                    g.height = value;
            }
            if (g.width > 0)
                return g;
        }
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

class SmallScreen : public testing::Test {
protected:
    // An X server of `size` ("1366x768") of this test's own, as DISPLAY.
    bool StartX(const std::string& size) {
        const fs::path displayFile = env.Root() / "display";
        const int fd = open(displayFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        xvfb_ = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", size + "x24", "-nolisten", "tcp"},
                      env.Root() / "xvfb.log", fd);
        close(fd);
        if (xvfb_ < 0)
            return false;
        for (int i = 0; i < 500 && test::ReadFile(displayFile).find('\n') == std::string::npos; ++i)
            std::this_thread::sleep_for(10ms);
        std::string number = test::ReadFile(displayFile);
        number.erase(number.find_last_not_of('\n') + 1);
        if (number.empty())
            return false;
        setenv("DISPLAY", (":" + number).c_str(), 1);
        return true;
    }

    void SetUp() override {
        for (const char* name :
             {"DISPLAY", "XDG_RUNTIME_DIR", "ASAN_OPTIONS", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR"})
            saved_.emplace_back(name, std::getenv(name) ? std::getenv(name) : "");
        unsetenv("QT_QPA_PLATFORM");
        unsetenv("QT_SCALE_FACTOR");
        setenv("KIVO_DEBUG", "1", 1);
        // The lock and the program's bus name are per runtime folder and bus: ours alone.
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
        if (program_ > 0) {
            kill(program_, SIGKILL);
            waitpid(program_, nullptr, 0);
        }
        if (xvfb_ > 0) {
            kill(xvfb_, SIGTERM);
            waitpid(xvfb_, nullptr, 0);
        }
        unsetenv("KIVO_DEBUG");
        for (const auto& [name, value] : saved_)
            value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
    }

    // Starts the program and returns its main window's place.
    std::optional<Geometry> StartProgram() {
        program_ = Spawn({kProgram, "--simulate"}, Err());
        if (program_ < 0)
            return std::nullopt;
        return FindMainWindow(program_);
    }
    // Ends it as a logout would (SIGTERM: the normal way out); its exit code.
    int StopProgram() {
        kill(program_, SIGTERM);
        const int code = WaitExit(program_);
        program_ = -1;
        return code;
    }
    fs::path Err() const { return env.Root() / "program.err"; }
    fs::path Settings() const {
        if (!fs::exists(env.ConfigHome()))
            return {};
        for (const auto& entry : fs::recursive_directory_iterator(env.ConfigHome()))
            if (entry.path().filename() == "settings.ini")
                return entry.path();
        return {};
    }

    test::TempEnv env;
    pid_t xvfb_ = -1, program_ = -1;
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(SmallScreen, TheWindowStartsOnALaptopScreenAndComesBackWhereTheUserLeftIt) {
    struct Case {
        const char* size;
        int width, height;
    };
    for (const Case& c : {Case{"1366x768", 1366, 768}, Case{"1280x720", 1280, 720}}) {
        SCOPED_TRACE(c.size);
        ASSERT_TRUE(StartX(c.size)) << test::ReadFile(env.Root() / "xvfb.log");
        if (const fs::path settings = Settings(); !settings.empty())
            fs::remove(settings);
        const std::optional<Geometry> first = StartProgram();
        ASSERT_TRUE(first) << test::ReadFile(Err()) << test::ReadFile(env.Root() / "xvfb.log");
        // Larger than the screen, it starts in its top-left corner: the title, the pages and
        // the profiles are reachable (it used to hang off the top and left edges).
        EXPECT_EQ(first->x, 0);
        EXPECT_EQ(first->y, 0);
        EXPECT_NE(test::ReadFile(Err()).find("window scale to fit"), std::string::npos);

        // The user moves it; the next start finds it there.
        Output("xdotool search --onlyvisible --name '^KIVO HUB( - .*)?$' windowmove 4 6");
        for (int i = 0; i < 500 && FindMainWindow(program_)->x != 4; ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(StopProgram(), 0) << test::ReadFile(Err());
        std::optional<Geometry> again = StartProgram();
        ASSERT_TRUE(again) << test::ReadFile(Err());
        EXPECT_EQ(again->x, 4);
        EXPECT_EQ(again->y, 6);
        ASSERT_EQ(StopProgram(), 0);

        // A place that would put it further off this screen is not used.
        const fs::path settings = Settings();
        ASSERT_FALSE(settings.empty());
        std::string text = test::ReadFile(settings);
        const auto at = text.find("window_place=");
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, text.find('\n', at) - at, "window_place=900,500");
        test::WriteFile(settings, text);
        again = StartProgram();
        ASSERT_TRUE(again) << test::ReadFile(Err());
        EXPECT_EQ(again->x, 0);
        EXPECT_EQ(again->y, 0);
        ASSERT_EQ(StopProgram(), 0);

        kill(xvfb_, SIGTERM);
        waitpid(xvfb_, nullptr, 0);
        xvfb_ = -1;
    }
}

} // namespace
} // namespace kivo
