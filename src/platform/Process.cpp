#include "platform/Process.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kivo {

namespace {

// A started program gets standard input, output and error and nothing else of ours: no
// device node, database, socket or log, whether or not it was opened close-on-exec.
void InheritNothing(posix_spawn_file_actions_t& actions) {
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
}

// posix_spawn(p) with only the standard descriptors passed on.
int Spawn(bool searchPath, const char* path, char* const argv[], posix_spawnattr_t* attributes = nullptr,
          posix_spawn_file_actions_t* extra = nullptr) {
    posix_spawn_file_actions_t own;
    posix_spawn_file_actions_t* actions = extra;
    if (actions == nullptr) {
        posix_spawn_file_actions_init(&own);
        actions = &own;
    }
    InheritNothing(*actions);
    pid_t pid = 0;
    const int failed = searchPath ? posix_spawnp(&pid, path, actions, attributes, argv, environ)
                                  : posix_spawn(&pid, path, actions, attributes, argv, environ);
    if (extra == nullptr)
        posix_spawn_file_actions_destroy(&own);
    return failed ? 0 : static_cast<int>(pid);
}

} // namespace

int SpawnProcess(const std::string& path) {
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error))
        return 0;
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    return Spawn(false, path.c_str(), argv);
}

int SpawnDetached(const std::string& path, const std::string& folder) {
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error))
        return 0;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    const int pid = Spawn(false, path.c_str(), argv, &attributes, &actions);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

int SpawnWithArguments(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty())
        return 0;
    std::vector<char*> pointers;
    for (const std::string& argument : argv)
        pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    return Spawn(true, argv[0].c_str(), pointers.data());
}

int SpawnWithDescriptors(const std::vector<std::string>& argv, const std::vector<int>& descriptors) {
    if (argv.empty() || argv[0].empty())
        return 0;
    const int count = static_cast<int>(descriptors.size());
    // Each source is first copied above every target number, so no dup2 overwrites a source
    // still to come and every dup2 is a real one (which drops close-on-exec in the child).
    std::vector<int> sources;
    bool copied = true;
    for (int fd : descriptors) {
        const int copy = fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, std::max(count, 3));
        copied = copied && (fd < 0 || copy >= 0);
        sources.push_back(copy);
    }
    int pid = 0;
    if (copied) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (int i = 0; i < count; ++i) {
            if (sources[i] < 0)
                posix_spawn_file_actions_addopen(&actions, i, "/dev/null", O_RDWR, 0);
            else
                posix_spawn_file_actions_adddup2(&actions, sources[i], i);
        }
        posix_spawn_file_actions_addclosefrom_np(&actions, std::max(count, 3));
        std::vector<char*> pointers;
        for (const std::string& argument : argv)
            pointers.push_back(const_cast<char*>(argument.c_str()));
        pointers.push_back(nullptr);
        pid_t child = 0;
        if (posix_spawn(&child, argv[0].c_str(), &actions, nullptr, pointers.data(), environ) == 0)
            pid = static_cast<int>(child);
        posix_spawn_file_actions_destroy(&actions);
    }
    for (int copy : sources)
        if (copy >= 0)
            close(copy);
    return pid;
}

int WaitForExitCode(int pid) {
    // waitpid reads 0 and negative ids as groups of children, so they must not reach it.
    if (pid <= 0)
        return -1;
    int status = 0;
    for (;;) {
        if (waitpid(static_cast<pid_t>(pid), &status, 0) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (errno != EINTR)
            return -1;
    }
}

std::string FindInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (name.empty() || path == nullptr)
        return {};
    std::string folders = path;
    size_t start = 0;
    while (start <= folders.size()) {
        // The last entry has no colon, so the end is clamped to the length. For "/a:/b" the
        // entries end at 2 and 5; `start` then becomes 6, past the length, and the loop stops.
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        start = end + 1;
        if (folder.empty())
            continue;
        const std::string candidate = folder + "/" + name;
        // On a folder the execute bit means "may be entered", so folders have to be ruled out
        // separately.
        if (access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate))
            return candidate;
    }
    return {};
}

bool WaitForProcess(int pid) {
    if (pid <= 0)
        return false;
    int status = 0;
    for (;;) {
        if (waitpid(static_cast<pid_t>(pid), &status, 0) == pid)
            return true;
        // A signal may interrupt the wait while the child still runs; only other errors end it.
        if (errno != EINTR)
            return false;
    }
}

} // namespace kivo
