/*
 * Runs an Xvfb server on a display number it picks itself and points this process's DISPLAY at it.
 * Start() spawns the server, polls a file in a temporary folder for the number, then sets the
 * variable; Stop() ends the server and restores the old value. The folder outlives Stop(), so the
 * log stays readable until the object is destroyed.
 */
#include "support/PrivateDisplay.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kivo::test {

namespace {

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

PrivateDisplay::~PrivateDisplay() {
    // The server goes first, so it no longer writes its log in the folder being removed.
    Stop();
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

bool PrivateDisplay::Start(const std::string& size, bool keepState) {
    Stop();
    if (folder_.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "kivo-x-XXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        if (!made)
            return false;
        folder_ = made;
    }
    if (!displaySaved_) {
        // Stop() has already undone an earlier Start(), so this reads the caller's own DISPLAY and
        // not a number set here.
        const char* display = std::getenv("DISPLAY");
        hadDisplay_ = display != nullptr;
        oldDisplay_ = display ? display : "";
        displaySaved_ = true;
    }

    // Xvfb picks a free number itself and writes it to descriptor 3 once it listens.
    const std::filesystem::path numberFile = folder_ / "display";
    const int numberFd = open(numberFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (numberFd < 0)
        return false;
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3",         "-screen",
                                     "0",    size + "x24", "-nolisten", "tcp"};
    if (keepState)
        args.push_back("-noreset");
    // These pointers refer into the strings of args, so args must not change from here until the
    // spawn.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string log = (folder_ / "xvfb.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, numberFd, 3);
    pid_t pid = -1;
    const bool spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(numberFd);
    if (!spawned)
        return false;
    server_ = pid;

    using namespace std::chrono_literals;
    std::string number;
    // Up to 500 checks 10 ms apart give the server about five seconds. The newline marks the
    // number as complete; without it, "1" could be the start of "12".
    for (int i = 0; i < 500; ++i) {
        number = ReadAll(numberFile);
        if (number.find('\n') != std::string::npos)
            break;
        if (waitpid(server_, nullptr, WNOHANG) == server_) { // it gave up
            // This waitpid has already reaped the child, so the pid is forgotten to keep Stop()
            // from signalling a process that may have reused it.
            server_ = -1;
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    // "7\n" becomes "7" and the display ":7". With nothing but newlines or no text, npos + 1 wraps
    // to 0 and the whole string is erased.
    number.erase(number.find_last_not_of('\n') + 1);
    if (number.empty()) {
        Stop();
        return false;
    }
    name_ = ":" + number;
    setenv("DISPLAY", name_.c_str(), 1);
    return true;
}

void PrivateDisplay::Stop() {
    if (server_ > 0) {
        kill(server_, SIGTERM);
        // A signal can interrupt the wait, so it is retried until the child is reaped.
        while (waitpid(server_, nullptr, 0) < 0 && errno == EINTR) {
        }
        server_ = -1;
    }
    name_.clear();
    if (displaySaved_) {
        // An unset DISPLAY is removed again instead of being left as an empty string.
        hadDisplay_ ? setenv("DISPLAY", oldDisplay_.c_str(), 1) : unsetenv("DISPLAY");
        displaySaved_ = false;
    }
}

std::string PrivateDisplay::Log() const {
    return folder_.empty() ? std::string() : ReadAll(folder_ / "xvfb.log");
}

} // namespace kivo::test
