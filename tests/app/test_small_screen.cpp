// The real program on laptop screens smaller than its window: an X server of that size of its
// own (with a panel's work area where a case says so), the window found with xdotool, drawn
// smaller to fit, clicked where its controls show, and a second start finding it where the
// user left it.
#include "support/PrivateDisplay.h"
#include "support/TempEnv.h"

#include <chrono>
#include <cmath>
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
    // An X server of `size` ("1366x768") of this test's own, as DISPLAY. Without -noreset it
    // would forget the work area each time the last client leaves.
    bool StartX(const std::string& size) { return screen_.Start(size, /*keepState=*/true); }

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
        screen_.Stop();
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
    test::PrivateDisplay screen_;
    pid_t program_ = -1;
    std::vector<std::pair<std::string, std::string>> saved_;
};

// The screen as `import` grabs it: width, height and RGB bytes.
struct Picture {
    int width = 0, height = 0;
    std::string rgb;
    bool Black(int x, int y) const {
        const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 3;
        return rgb[at] == 0 && rgb[at + 1] == 0 && rgb[at + 2] == 0;
    }
};

std::optional<Picture> GrabScreen(const fs::path& file) {
    if (std::system(("import -window root -depth 8 ppm:'" + file.string() + "'").c_str()) != 0)
        return std::nullopt;
    std::istringstream in(test::ReadFile(file));
    std::string magic;
    int maxValue = 0;
    Picture picture;
    in >> magic >> picture.width >> picture.height >> maxValue;
    in.get();
    if (magic != "P6" || maxValue != 255 || picture.width <= 0 || picture.height <= 0)
        return std::nullopt;
    picture.rgb.resize(size_t(picture.width) * size_t(picture.height) * 3);
    if (!in.read(picture.rgb.data(), std::streamsize(picture.rgb.size())))
        return std::nullopt;
    return picture;
}

// 16 x 16 squares of the window's place on the screen that are pure black: what the X server
// shows where a window leaves its area unpainted (the program's darkest colours are not black).
int UnpaintedSquares(const Picture& screen, const Geometry& window) {
    int count = 0;
    for (int top = window.y; top + 16 <= window.y + window.height; top += 16)
        for (int left = window.x; left + 16 <= window.x + window.width; left += 16) {
            bool black = true;
            for (int y = top; y < top + 16 && black; ++y)
                for (int x = left; x < left + 16 && black; ++x)
                    black = screen.Black(x, y);
            count += black;
        }
    return count;
}

TEST_F(SmallScreen, TheWholeWindowFitsTheWorkAreaIsPaintedAndAnswersAtItsScaledPlaces) {
    struct Case {
        const char* size;
        Geometry workArea;
        const char* scale; // as traced
    };
    const Case cases[] = {
        {"1366x768", {0, 0, 1366, 768}, "0.97"},
        {"1366x768", {0, 0, 1366, 740}, "0.93"}, // a panel along the bottom
        {"1280x720", {0, 28, 1280, 692}, "0.87"},
        {"1920x1080", {0, 0, 1920, 1080}, "1.00"}, // room enough: nothing changes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.size) + " work area height " + std::to_string(c.workArea.height));
        ASSERT_TRUE(StartX(c.size)) << screen_.Log();
        const Geometry& area = c.workArea;
        Output("xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA " + std::to_string(area.x) + "," +
               std::to_string(area.y) + "," + std::to_string(area.width) + "," + std::to_string(area.height));
        if (const fs::path settings = Settings(); !settings.empty())
            fs::remove(settings);
        fs::remove(Err());

        const std::optional<Geometry> window = StartProgram();
        ASSERT_TRUE(window) << test::ReadFile(Err()) << screen_.Log();
        const double scale = std::atof(c.scale);
        EXPECT_NE(test::ReadFile(Err()).find(std::string("window scale to fit ") + c.scale),
                  std::string::npos)
            << test::ReadFile(Err());
        EXPECT_EQ(window->width, int(std::lround(1400 * scale)));
        EXPECT_EQ(window->height, int(std::lround(788 * scale)));
        EXPECT_GE(window->x, area.x);
        EXPECT_GE(window->y, area.y);
        EXPECT_LE(window->x + window->width, area.x + area.width);
        EXPECT_LE(window->y + window->height, area.y + area.height);

        // Painted all over, also where the virtual keyboards' window lay over it.
        Output("xdotool search --onlyvisible --name '^Virtual devices$' windowunmap --sync");
        std::optional<Picture> screen;
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(50ms);
            screen = GrabScreen(env.Root() / "screen.ppm");
            if (screen && UnpaintedSquares(*screen, *window) == 0)
                break;
        }
        ASSERT_TRUE(screen);
        EXPECT_EQ(UnpaintedSquares(*screen, *window), 0);

        // The close button (1340..1368 x 10..38 as designed) where it shows: the program ends.
        // Unscaled, the same screen point lies on the minimise button or past the window.
        const int closeX = window->x + int(std::lround(1354 * scale));
        const int closeY = window->y + int(std::lround(24 * scale));
        Output("xdotool mousemove --sync " + std::to_string(closeX) + " " + std::to_string(closeY) +
               " click 1");
        EXPECT_EQ(WaitExit(program_), 0) << test::ReadFile(Err());
        program_ = -1;

        screen_.Stop();
    }
}

TEST_F(SmallScreen, OnAScreenTooSmallEvenScaledTheWindowIsCutToItAndScrolls) {
    ASSERT_TRUE(StartX("1024x768")) << screen_.Log();
    const std::optional<Geometry> window = StartProgram();
    ASSERT_TRUE(window) << test::ReadFile(Err()) << screen_.Log();
    EXPECT_NE(test::ReadFile(Err()).find("window scale to fit 0.86"), std::string::npos)
        << "text kept at 9 pt";
    EXPECT_NE(test::ReadFile(Err()).find("cut to the work area"), std::string::npos);
    EXPECT_EQ(window->width, 1024);
    EXPECT_EQ(window->height, int(std::lround(788 * 0.86)));
    EXPECT_GE(window->y, 0);
    EXPECT_LE(window->y + window->height, 768);

    Output("xdotool search --onlyvisible --name '^Virtual devices$' windowunmap --sync");
    std::optional<Picture> screen;
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(50ms);
        screen = GrabScreen(env.Root() / "screen.ppm");
        if (screen && UnpaintedSquares(*screen, *window) == 0)
            break;
    }
    ASSERT_TRUE(screen);
    EXPECT_EQ(UnpaintedSquares(*screen, *window), 0);

    // The wheel sideways over the left panel scrolls to the right end (1204 - 1024 pixels),
    // where the close button shows and ends the program.
    const auto at = [&](int designX, int designY, int scrolled) {
        return std::to_string(window->x + int(std::lround(designX * 0.86)) - scrolled) + " " +
               std::to_string(window->y + int(std::lround(designY * 0.86)));
    };
    Output("xdotool mousemove --sync " + at(140, 600, 0) + " click --repeat 5 --delay 50 7");
    std::this_thread::sleep_for(300ms);
    Output("xdotool mousemove --sync " + at(1354, 24, int(std::lround(1400 * 0.86)) - 1024) + " click 1");
    EXPECT_EQ(WaitExit(program_), 0) << test::ReadFile(Err());
    program_ = -1;
}

TEST_F(SmallScreen, TheScaledWindowComesBackWhereTheUserLeftIt) {
    for (const char* size : {"1366x768", "1280x720"}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(StartX(size)) << screen_.Log();
        if (const fs::path settings = Settings(); !settings.empty())
            fs::remove(settings);
        const std::optional<Geometry> first = StartProgram();
        ASSERT_TRUE(first) << test::ReadFile(Err()) << screen_.Log();

        // The user moves it; the next start finds it there. Left hanging a little over the
        // edges, it comes back nudged wholly inside.
        const Geometry screen =
            std::string(size) == "1366x768" ? Geometry{0, 0, 1366, 768} : Geometry{0, 0, 1280, 720};
        struct Move {
            int x, y, backX, backY;
        };
        for (const Move move :
             {Move{5, 2, 5, 2}, Move{40, 30, screen.width - first->width, screen.height - first->height}}) {
            SCOPED_TRACE(std::to_string(move.x) + "," + std::to_string(move.y));
            Output("xdotool search --onlyvisible --name '^KIVO HUB( - .*)?$' windowmove " +
                   std::to_string(move.x) + " " + std::to_string(move.y));
            const auto movedThere = [&] {
                const std::optional<Geometry> now = FindMainWindow(program_);
                return now && now->x == move.x && now->y == move.y;
            };
            for (int i = 0; i < 500 && !movedThere(); ++i)
                std::this_thread::sleep_for(10ms);
            ASSERT_EQ(StopProgram(), 0) << test::ReadFile(Err());
            const std::optional<Geometry> again = StartProgram();
            ASSERT_TRUE(again) << test::ReadFile(Err());
            EXPECT_EQ(again->x, move.backX);
            EXPECT_EQ(again->y, move.backY);
        }
        ASSERT_EQ(StopProgram(), 0);

        // A place that would put it far off this screen is not used: it starts inside.
        const fs::path settings = Settings();
        ASSERT_FALSE(settings.empty());
        std::string text = test::ReadFile(settings);
        const auto at = text.find("window_place=");
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, text.find('\n', at) - at, "window_place=900,500");
        test::WriteFile(settings, text);
        const std::optional<Geometry> again = StartProgram();
        ASSERT_TRUE(again) << test::ReadFile(Err());
        EXPECT_GE(again->x, 0);
        EXPECT_GE(again->y, 0);
        EXPECT_LE(again->x + again->width, screen.width);
        EXPECT_LE(again->y + again->height, screen.height);
        ASSERT_EQ(StopProgram(), 0);

        screen_.Stop();
    }
}

} // namespace
} // namespace kivo
