#include "platform/Process.h"

#include <cerrno>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace kivo {

int SpawnProcess(const std::string& path) {
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error))
        return 0;
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0)
        return 0;
    return static_cast<int>(pid);
}

bool WaitForProcess(int pid) {
    if (pid <= 0)
        return false;
    int status = 0;
    for (;;) {
        if (waitpid(static_cast<pid_t>(pid), &status, 0) == pid)
            return true;
        if (errno != EINTR)
            return false;
    }
}

} // namespace kivo
