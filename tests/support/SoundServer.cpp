/*
 * Runs a PulseAudio daemon as a child process and points PULSE_SERVER at its socket. The
 * constructor writes a start-up script into a temporary folder, spawns the daemon there and probes
 * it with pactl; the variable changes after a probe has succeeded. Play adds background paplay
 * children, which the destructor ends before the daemon, and the folder holding socket and log
 * goes last. Child processes start through Spawn and are reaped through Wait.
 */
#include "support/SoundServer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kivo::test {

namespace {

// Runs `args` with the process environment changed by `extra` ("NAME=value" sets, a bare
// "NAME" removes), its output going to `output` (or nowhere); the child's pid, or -1.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra = {},
            const std::string& output = "/dev/null") {
    // Both pointer arrays borrow the characters of `args` and `extra`, so those strings must stay
    // unchanged until posix_spawnp returns.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Each name keeps its "=" so that the prefix match is exact: "HOME=/tmp/a" and a bare "HOME"
    // both become "HOME=", which matches "HOME=/root" but not "HOMEPAGE=x".
    std::vector<std::string> names;
    for (const std::string& e : extra)
        names.push_back(e.substr(0, e.find('=')) + "=");
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const std::string& name : names)
            replaced = replaced || std::strncmp(*e, name.c_str(), name.size()) == 0;
        if (!replaced)
            envp.push_back(*e);
    }
    for (const std::string& e : extra)
        if (e.find('=') != std::string::npos)
            envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    // File actions run in the order added, so stderr joins stdout after stdout has been
    // redirected.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Reaps the child and returns its exit code; -1 means a signal ended it or waitpid failed. An
// interrupted wait is retried.
int Wait(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The guard matters because kill treats 0 as the whole process group and -1 as every process it
// may signal. A child that has already ended stays unreaped until here, so its pid cannot have
// been reused.
void Stop(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    Wait(pid);
}

std::filesystem::path MakeFolder() {
    // mkdtemp overwrites the X's in place, hence the writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "kivo-sound-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    return made ? std::filesystem::path(made) : std::filesystem::path();
}

} // namespace

PrivateSoundServer::PrivateSoundServer() : folder_(MakeFolder()) {
    if (folder_.empty())
        return;
    const std::filesystem::path run = folder_ / "run";
    std::filesystem::create_directories(run);
    std::filesystem::permissions(run, std::filesystem::perms::owner_all);
    const std::filesystem::path socket = folder_ / "native";
    address_ = "unix:" + socket.string();
    // The temporary stream closes at the end of this statement, so the script is complete before
    // the daemon reads it.
    std::ofstream(folder_ / "server.pa")
        << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket.string() << "\n"
        << "load-module module-null-sink sink_name=kivo_private rate=48000\n"
        << "set-default-sink kivo_private\n";
    daemon_ =
        Spawn({"pulseaudio", "--daemonize=no", "-n", "-F", (folder_ / "server.pa").string(),
               "--exit-idle-time=-1", "--log-target=stderr", "--log-level=error"},
              // Off the session bus: the name a sound server takes there is the shared
              // server's already.
              {"XDG_RUNTIME_DIR=" + run.string(), "HOME=" + folder_.string(), "DBUS_SESSION_BUS_ADDRESS"},
              (folder_ / "server.log").string());
    if (daemon_ < 0)
        return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The deadline is checked between probes, so a slow pactl can overrun the 10 seconds.
    while (!ready_ && std::chrono::steady_clock::now() < until) {
        const pid_t probe = Spawn({"pactl", "--server=" + address_, "info"});
        ready_ = probe > 0 && Wait(probe) == 0;
        if (!ready_)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ready_)
        return;
    if (const char* old = std::getenv("PULSE_SERVER")) {
        hadServer_ = true;
        oldServer_ = old;
    }
    setenv("PULSE_SERVER", address_.c_str(), 1);
}

PrivateSoundServer::~PrivateSoundServer() {
    StopPlaying();
    Stop(daemon_);
    // `ready_` also records that PULSE_SERVER was changed; after an early return in the
    // constructor there is nothing to restore.
    if (ready_) {
        if (hadServer_)
            setenv("PULSE_SERVER", oldServer_.c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

std::string PrivateSoundServer::Log() const {
    std::ifstream in(folder_ / "server.log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// True means that paplay started; a file it cannot play goes unnoticed here.
bool PrivateSoundServer::Play(const std::filesystem::path& file) {
    if (!ready_)
        return false;
    const pid_t pid = Spawn({"paplay", "--server=" + address_, file.string()});
    if (pid < 0)
        return false;
    players_.push_back(pid);
    return true;
}

void PrivateSoundServer::StopPlaying() {
    for (pid_t pid : players_)
        Stop(pid);
    players_.clear();
}

// Blocks until sox exits, and needs no running server.
bool PrivateSoundServer::WritePinkNoise(const std::filesystem::path& file, int seconds, double volume) {
    const pid_t pid = Spawn({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", file.string(), "synth",
                             std::to_string(seconds), "pinknoise", "vol", std::to_string(volume)});
    return pid > 0 && Wait(pid) == 0;
}

} // namespace kivo::test
