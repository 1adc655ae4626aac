// The program at rest as a user's desktop has it: the real program started on this display
// with the private sound server (playing nothing, or a tone), a notification area (a stand-in
// tray manager), and no keyboard, one cable keyboard or one receiver (virtual keyboards from a
// one-line file). After it settles, a quiet stretch is measured with the window shown,
// minimised (the autorun start) or hidden to the tray (the close button with "close hides").
// Reported per case:
//   core_pct        CPU time of the whole process (utime + stime) / wall time, % of one core
//   wakeups_per_s   context switches of every thread per second (each one a wake-up)
//   rss_mb          resident memory at the end, MB
//   recording       recording streams the program holds open on the sound server (pactl)
// and a line per thread name (worker, audio, visualizer, devices, the UI thread, Qt's own).
// The first case also prints where the resident memory goes (heap, Qt, fonts, images, other).
// One case lets the program look for an update at start-up (an unpacked copy's default; the
// others do not, like a packaged copy): it runs in the download helper, so libcurl and its TLS
// stack should leave with that process and the figure match the case without a check.
// The last case is the demo (`--simulate` with the whole virtual family and its "Virtual
// devices" window, whose previews tick while something in them moves), for comparison only.
//
// Needs a display and the private services of `./kivo bench`. KIVO_IDLE_SECONDS and
// KIVO_IDLE_SETTLE_SECONDS change the measured and the settling stretch (20 s and 10 s).
#include "bench/music/MusicBenchTools.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int EnvSeconds(const char* name, int fallback) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        return fallback;
    const int seconds = std::atoi(value);
    return seconds > 0 ? seconds : fallback;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a command to its end and returns what it printed ("" when it could not run).
std::string Output(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    return text;
}

// --- what the kernel says about the process -------------------------------------------------

struct ThreadSample {
    std::string name;
    long long switches = 0; // voluntary + nonvoluntary
    long long runNs = 0;    // time on a CPU (schedstat)
};

struct Sample {
    long long ticks = 0; // utime + stime of the whole process
    std::map<int, ThreadSample> threads;
    std::chrono::steady_clock::time_point at;
};

// utime and stime: fields 14 and 15, counted after the ")" that ends the command name.
long long ProcessTicks(int pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14)
            utime = std::stoll(field);
        if (index == 15) {
            stime = std::stoll(field);
            break;
        }
    }
    return utime + stime;
}

long long StatusValue(const std::string& status, const std::string& key) {
    const auto at = status.find(key + ":");
    return at == std::string::npos ? 0 : std::atoll(status.c_str() + at + key.size() + 1);
}

Sample Take(int pid) {
    Sample sample;
    sample.at = std::chrono::steady_clock::now();
    sample.ticks = ProcessTicks(pid);
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        ThreadSample thread;
        std::string name = ReadFile(task.path() / "comm");
        while (!name.empty() && name.back() == '\n')
            name.pop_back();
        thread.name = name;
        const std::string status = ReadFile(task.path() / "status");
        thread.switches = StatusValue(status, "voluntary_ctxt_switches") +
                          StatusValue(status, "nonvoluntary_ctxt_switches");
        thread.runNs = std::atoll(ReadFile(task.path() / "schedstat").c_str());
        sample.threads[std::atoi(task.path().filename().c_str())] = thread;
    }
    return sample;
}

double RssMb(int pid) {
    return static_cast<double>(StatusValue(ReadFile("/proc/" + std::to_string(pid) + "/status"), "VmRSS")) /
           1024.0;
}

// Resident memory by what it holds, from the mappings' Rss lines.
void PrintMemory(int pid) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::map<std::string, long long> kb;
    std::string line, kind = "other";
    const auto kindOf = [](const std::string& path) -> std::string {
        if (path == "[heap]")
            return "heap (malloc)";
        if (path.empty())
            return "anonymous (malloc arenas, thread stacks, Qt's pixmaps)";
        if (path.find("[stack") != std::string::npos)
            return "main stack";
        if (path.find("libQt6") != std::string::npos)
            return "Qt libraries";
        if (path.find(".ttf") != std::string::npos || path.find(".otf") != std::string::npos ||
            path.find(".ttc") != std::string::npos || path.find("fontconfig") != std::string::npos)
            return "fonts";
        if (path.find("kivo-hub") != std::string::npos)
            return "the program itself";
        if (path.find(".so") != std::string::npos)
            return "other libraries";
        if (path.find("/dev/shm") != std::string::npos || path.find("memfd:") != std::string::npos ||
            path.find("SYSV") != std::string::npos)
            return "shared images (X shared memory)";
        return "other files";
    };
    while (std::getline(smaps, line)) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
            line.find('-') < line.find(' ')) {
            std::istringstream fields(line);
            std::string range, perms, offset, device, inode, path;
            fields >> range >> perms >> offset >> device >> inode;
            std::getline(fields, path);
            path.erase(0, path.find_first_not_of(' '));
            kind = kindOf(path);
        } else if (line.rfind("Rss:", 0) == 0) {
            kb[kind] += std::atoll(line.c_str() + 4);
        }
    }
    std::printf("  resident memory by kind:\n");
    for (const auto& [name, size] : kb)
        if (size > 0)
            std::printf("    %-58s %7.1f MB\n", name.c_str(), static_cast<double>(size) / 1024.0);
    std::fflush(stdout);
}

// Recording streams the program holds open, as the sound server lists them.
int RecordingStreams(int pid) {
    const std::string list = Output({"env", "LC_ALL=C", "pactl", "list", "source-outputs"});
    const std::string ours = "application.process.id = \"" + std::to_string(pid) + "\"";
    int count = 0;
    for (size_t at = list.find(ours); at != std::string::npos; at = list.find(ours, at + 1))
        ++count;
    return count;
}

struct Result {
    double corePercent = 0;
    double wakeupsPerSecond = 0;
    std::map<std::string, double> wakeupsByThread; // by thread name
};

// Wake-ups of threads that came and went within the stretch are not counted; an idle program
// starts none.
Result Compare(int pid, const Sample& before, const Sample& after, const std::string& label) {
    const double seconds = std::chrono::duration<double>(after.at - before.at).count();
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    Result result;
    result.corePercent = 100.0 * static_cast<double>(after.ticks - before.ticks) / tick / seconds;
    long long switches = 0, runNs = 0;
    std::printf("  %s: threads that woke (wake-ups/s, %% of a core)\n", label.c_str());
    for (const auto& [tid, thread] : after.threads) {
        const auto old = before.threads.find(tid);
        const long long woke = thread.switches - (old == before.threads.end() ? 0 : old->second.switches);
        const long long ran = thread.runNs - (old == before.threads.end() ? 0 : old->second.runNs);
        switches += woke;
        runNs += ran;
        const std::string name = tid == pid ? "UI" : thread.name;
        result.wakeupsByThread[name] += static_cast<double>(woke) / seconds;
        if (woke > 0)
            std::printf("    %-16s %7d %8.2f %8.3f\n", name.c_str(), tid, static_cast<double>(woke) / seconds,
                        100.0 * static_cast<double>(ran) / 1e9 / seconds);
    }
    result.wakeupsPerSecond = static_cast<double>(switches) / seconds;
    // utime + stime count whole clock ticks (10 ms); the scheduler's run time is finer.
    std::printf("  %s: %.3f %% of a core (scheduler: %.3f %%), %.2f wake-ups/s over %.1f s\n", label.c_str(),
                result.corePercent, 100.0 * static_cast<double>(runNs) / 1e9 / seconds,
                result.wakeupsPerSecond, seconds);
    std::fflush(stdout);
    return result;
}

// --- the desktop around the program ---------------------------------------------------------

// A notification area as a desktop has one: owns the tray selection, takes no icons.
class StandInTray {
public:
    StandInTray() : display_(XOpenDisplay(nullptr)) {
        if (!display_)
            return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display_, XInternAtom(display_, "_NET_SYSTEM_TRAY_S0", False), window_,
                           CurrentTime);
        XSync(display_, False);
    }
    ~StandInTray() {
        if (display_) {
            XDestroyWindow(display_, window_);
            XCloseDisplay(display_);
        }
    }
    StandInTray(const StandInTray&) = delete;
    StandInTray& operator=(const StandInTray&) = delete;

private:
    Display* display_ = nullptr;
    Window window_ = 0;
};

// The program's main window on the display (its _NET_WM_PID and a title that starts with the
// product name), asked to close as a window manager's close button does.
class ProgramWindow {
public:
    explicit ProgramWindow(int pid) : display_(XOpenDisplay(nullptr)), pid_(pid) {}
    ~ProgramWindow() {
        if (display_)
            XCloseDisplay(display_);
    }
    ProgramWindow(const ProgramWindow&) = delete;
    ProgramWindow& operator=(const ProgramWindow&) = delete;

    // The window shown on the display, 0 when none.
    Window Find() {
        if (!display_)
            return 0;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count))
            return 0;
        Window found = 0;
        for (unsigned i = 0; i < count && !found; ++i)
            if (Pid(children[i]) == pid_ && Title(children[i]).rfind("KIVO HUB", 0) == 0 &&
                Viewable(children[i]))
                found = children[i];
        if (children)
            XFree(children);
        return found;
    }
    bool Viewable(Window window) {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
    }
    void Close(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XFlush(display_);
    }

private:
    int Pid(Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        int pid = -1;
        if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_PID", False), 0, 1, False,
                               XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
            data && items == 1 && format == 32)
            pid = static_cast<int>(*reinterpret_cast<unsigned long*>(data));
        if (data)
            XFree(data);
        return pid;
    }
    std::string Title(Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::string title;
        if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False), 0, 256, False,
                               XInternAtom(display_, "UTF8_STRING", False), &type, &format, &items, &after,
                               &data) == Success &&
            data)
            title.assign(reinterpret_cast<char*>(data), items);
        if (data)
            XFree(data);
        return title;
    }

    Display* display_ = nullptr;
    int pid_ = 0;
};

// --- the cases --------------------------------------------------------------------------------

enum class Keyboards { Nothing, Cable, Receiver, DemoFamily };
enum class WindowState { Shown, Minimised, HiddenToTray };
enum class Sound { Silent, Tone };

enum class UpdateCheck { Off, AtStart };

struct Case {
    Keyboards keyboards;
    WindowState window;
    Sound sound;
    UpdateCheck update = UpdateCheck::Off;
};

std::string Describe(const Case& c) {
    const char* keyboards[] = {"no keyboard", "a cable keyboard", "a receiver",
                               "the demo family + Virtual devices"};
    const char* windows[] = {"shown", "minimised", "hidden to the tray"};
    return std::string(keyboards[static_cast<int>(c.keyboards)]) + ", window " +
           windows[static_cast<int>(c.window)] +
           (c.sound == Sound::Tone ? ", a tone playing" : ", server silent") +
           (c.update == UpdateCheck::AtStart ? ", after a start-up update check" : "");
}

// The program with its own settings and data folders in `home` and the keyboards of `c`.
class Program {
public:
    Program(const Case& c, const fs::path& home) {
        fs::create_directories(home / "config" / "KIVO HUB");
        fs::create_directories(home / "data");
        // The close button hides the window to the tray.
        // No update check at start (a packaged copy's default) unless the case asks for one.
        std::ofstream(home / "config" / "KIVO HUB" / "settings.ini")
            << "exit_mode=1\nupdate_check_at_start=" << (c.update == UpdateCheck::AtStart ? "1" : "0")
            << "\n";
        std::vector<std::string> all{KIVO_PROGRAM};
        if (c.window == WindowState::Minimised)
            all.emplace_back("-autorun");
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("KIVO_SIM", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0 &&
                entry.rfind("XDG_DATA_HOME=", 0) != 0)
                env.push_back(entry);
        }
        env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
        env.push_back("XDG_DATA_HOME=" + (home / "data").string());
        if (c.keyboards != Keyboards::Nothing) {
            env.emplace_back("KIVO_SIMULATE=1");
            if (c.keyboards != Keyboards::DemoFamily) {
                const fs::path file = home / "keyboards.txt";
                std::ofstream(file) << (c.keyboards == Keyboards::Cable ? "101 cable\n" : "101 receiver\n");
                env.push_back("KIVO_SIM_FILE=" + file.string());
            }
        }
        std::vector<char*> argv, envp;
        for (auto& arg : all)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        for (auto& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Its traces would only disturb the figures.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM); // the program closes its window and stops its worker
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_)
                return;
            std::this_thread::sleep_for(50ms);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    int Pid() const { return pid_; }
    bool Alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = 0;
};

bool Hide(int pid) {
    ProgramWindow windows(pid);
    Window window = 0;
    for (int i = 0; i < 100 && !(window = windows.Find()); ++i)
        std::this_thread::sleep_for(50ms);
    if (!window)
        return false;
    windows.Close(window);
    for (int i = 0; i < 100; ++i) {
        if (!windows.Viewable(window))
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

void Idle(benchmark::State& state, const Case& c) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no DISPLAY: run it through ./kivo bench");
        return;
    }
    static bool memoryShown = false;
    const int settle = EnvSeconds("KIVO_IDLE_SETTLE_SECONDS", 10);
    const int measure = EnvSeconds("KIVO_IDLE_SECONDS", 20);
    const std::string label = Describe(c);
    const fs::path home = fs::temp_directory_path() / ("kivo-idle-" + std::to_string(getpid()));
    const std::string tone = (home / "tone.wav").string();
    fs::create_directories(home);
    pid_t player = -1;
    if (c.sound == Sound::Tone) {
        kivo::bench::WriteTone(tone, 440, settle + measure + 10);
        player = kivo::bench::Play(tone);
    }
    Result result;
    double rss = 0;
    int recording = 0;
    {
        StandInTray tray;
        for (auto _ : state) {
            Program program(c, home / "program");
            if (program.Pid() <= 0) {
                state.SkipWithError("the program did not start");
                break;
            }
            if (c.window == WindowState::HiddenToTray) {
                std::this_thread::sleep_for(2s);
                if (!Hide(program.Pid())) {
                    state.SkipWithError("the window could not be hidden to the tray");
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::seconds(settle));
            if (!program.Alive()) {
                state.SkipWithError("the program ended during start-up");
                break;
            }
            const Sample before = Take(program.Pid());
            std::this_thread::sleep_for(std::chrono::seconds(measure));
            const Sample after = Take(program.Pid());
            if (!program.Alive()) {
                state.SkipWithError("the program ended while measured");
                break;
            }
            result = Compare(program.Pid(), before, after, label);
            rss = RssMb(program.Pid());
            recording = RecordingStreams(program.Pid());
            std::printf("  %s: RSS %.1f MB, %d recording stream(s) open on the sound server\n", label.c_str(),
                        rss, recording);
            if (!memoryShown) {
                memoryShown = true;
                PrintMemory(program.Pid());
            }
        }
    }
    if (player > 0)
        kivo::bench::StopPlaying(player);
    std::error_code error;
    fs::remove_all(home, error);
    state.counters["core_pct"] = result.corePercent;
    state.counters["wakeups_per_s"] = result.wakeupsPerSecond;
    state.counters["rss_mb"] = rss;
    state.counters["recording"] = recording;
    for (const char* name : {"worker", "audio", "visualizer", "UI"}) {
        const auto found = result.wakeupsByThread.find(name);
        state.counters[std::string("wk_") + name] = found == result.wakeupsByThread.end() ? 0 : found->second;
    }
}

void Register() {
    const Case cases[] = {
        {Keyboards::Nothing, WindowState::Shown, Sound::Silent},
        {Keyboards::Nothing, WindowState::Minimised, Sound::Silent},
        {Keyboards::Nothing, WindowState::HiddenToTray, Sound::Silent},
        {Keyboards::Nothing, WindowState::Shown, Sound::Tone},
        {Keyboards::Cable, WindowState::Shown, Sound::Silent},
        {Keyboards::Cable, WindowState::Minimised, Sound::Silent},
        {Keyboards::Cable, WindowState::Shown, Sound::Tone},
        {Keyboards::Receiver, WindowState::Shown, Sound::Silent},
        {Keyboards::Receiver, WindowState::HiddenToTray, Sound::Tone},
        {Keyboards::Nothing, WindowState::Shown, Sound::Silent, UpdateCheck::AtStart},
        {Keyboards::DemoFamily, WindowState::Shown, Sound::Silent},
    };
    const char* keyboards[] = {"NoKeyboard", "Cable", "Receiver", "DemoFamily"};
    const char* windows[] = {"Shown", "Minimised", "HiddenToTray"};
    for (const Case& c : cases) {
        const std::string name = std::string("BM_Idle/") + keyboards[static_cast<int>(c.keyboards)] + "/" +
                                 windows[static_cast<int>(c.window)] +
                                 (c.sound == Sound::Tone ? "/Tone" : "/Silent") +
                                 (c.update == UpdateCheck::AtStart ? "/AfterUpdateCheck" : "");
        benchmark::RegisterBenchmark(name.c_str(), [c](benchmark::State& state) { Idle(state, c); })
            ->Iterations(1)
            ->Unit(benchmark::kSecond)
            ->UseRealTime();
    }
}
const bool kRegistered = (Register(), true);

} // namespace
