// The program at rest: starts the real program on the virtual keyboards, lets it settle, then
// reads its CPU time (utime + stime of /proc/PID/stat) and its wake-ups (voluntary and
// involuntary context switches of every thread) over a quiet stretch, with the window shown and
// with the window minimised (the autorun start). Reports % of one core and wake-ups per second,
// and prints which threads woke.
//
// Needs a display and the private services of `./kivo bench`. KIVO_IDLE_SECONDS and
// KIVO_IDLE_SETTLE_SECONDS change the measured and the settling stretch (20 s and 8 s).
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

struct ThreadSample {
    std::string name;
    long long switches = 0; // voluntary + nonvoluntary
    long long runNs = 0;    // time on a CPU (schedstat), for the breakdown
};

struct Sample {
    long long ticks = 0; // utime + stime of the whole process
    std::map<int, ThreadSample> threads;
    std::chrono::steady_clock::time_point at;
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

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

struct Result {
    double corePercent = 0;
    double wakeupsPerSecond = 0;
};

// Wake-ups of threads that came and went within the stretch are not counted; an idle program
// starts none.
Result Compare(int pid, const Sample& before, const Sample& after, const char* label) {
    const double seconds = std::chrono::duration<double>(after.at - before.at).count();
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    Result result;
    result.corePercent = 100.0 * static_cast<double>(after.ticks - before.ticks) / tick / seconds;
    long long switches = 0, runNs = 0;
    std::printf("  %s: per thread (wake-ups/s, %% of a core)\n", label);
    for (const auto& [tid, thread] : after.threads) {
        const auto old = before.threads.find(tid);
        const long long woke = thread.switches - (old == before.threads.end() ? 0 : old->second.switches);
        const long long ran = thread.runNs - (old == before.threads.end() ? 0 : old->second.runNs);
        switches += woke;
        runNs += ran;
        if (woke > 0)
            std::printf("    %-16s %7d%s %8.2f %8.3f\n", thread.name.c_str(), tid,
                        tid == pid ? " (UI)" : "     ", static_cast<double>(woke) / seconds,
                        100.0 * static_cast<double>(ran) / 1e9 / seconds);
    }
    result.wakeupsPerSecond = static_cast<double>(switches) / seconds;
    // utime + stime count whole clock ticks (10 ms); the scheduler's run time is finer.
    std::printf("  %s: %.3f %% of a core (scheduler: %.3f %%), %.2f wake-ups/s over %.1f s\n", label,
                result.corePercent, 100.0 * static_cast<double>(runNs) / 1e9 / seconds,
                result.wakeupsPerSecond, seconds);
    std::fflush(stdout);
    return result;
}

class Program {
public:
    explicit Program(const std::vector<std::string>& args) {
        std::vector<std::string> all{KIVO_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& arg : all)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        setenv("KIVO_SIMULATE", "1", 1);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Its traces would only disturb the figures.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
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

void Idle(benchmark::State& state, const std::vector<std::string>& args, const char* label) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no DISPLAY: run it through ./kivo bench");
        return;
    }
    const int settle = EnvSeconds("KIVO_IDLE_SETTLE_SECONDS", 8);
    const int measure = EnvSeconds("KIVO_IDLE_SECONDS", 20);
    Result result;
    for (auto _ : state) {
        Program program(args);
        if (program.Pid() <= 0) {
            state.SkipWithError("the program did not start");
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(settle));
        if (!program.Alive()) {
            state.SkipWithError("the program ended during start-up");
            return;
        }
        const Sample before = Take(program.Pid());
        std::this_thread::sleep_for(std::chrono::seconds(measure));
        const Sample after = Take(program.Pid());
        if (!program.Alive()) {
            state.SkipWithError("the program ended while measured");
            return;
        }
        result = Compare(program.Pid(), before, after, label);
    }
    state.counters["core_pct"] = result.corePercent;
    state.counters["wakeups_per_s"] = result.wakeupsPerSecond;
}

void BM_IdleShown(benchmark::State& state) {
    Idle(state, {"--simulate"}, "shown");
}
BENCHMARK(BM_IdleShown)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_IdleMinimised(benchmark::State& state) {
    Idle(state, {"--simulate", "-autorun"}, "minimised");
}
BENCHMARK(BM_IdleMinimised)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
