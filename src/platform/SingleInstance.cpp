#include "platform/SingleInstance.h"

#include "platform/DebugOutput.h"
#include "platform/SettingsStore.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace kivo {

namespace {

constexpr char kActivateRequest[] = "activate\n";

// The folder of the settings file: private to the user (unlike /tmp, where anyone could take
// a name first) and the same for every copy whatever happens to the runtime folder.
std::string SettingsDir() {
    const std::filesystem::path settings = SettingsFilePath().parent_path();
    std::error_code ec;
    std::filesystem::create_directories(settings, ec);
    return settings.string();
}

// The user's runtime folder when it is usable now, else the settings folder. Never created
// here: a runtime folder that is missing is not ours to make.
std::string SocketDir() {
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir == '/' && access(dir, W_OK | X_OK) == 0)
        return dir;
    return SettingsDir();
}

// The socket path the running copy wrote into its lock file ("" when none yet).
std::string ReadSocketPath(int lockFd) {
    char buffer[sizeof(sockaddr_un::sun_path) + 1] = {};
    const ssize_t got = pread(lockFd, buffer, sizeof(buffer) - 1, 0);
    if (got <= 0)
        return {};
    std::string path(buffer, static_cast<size_t>(got));
    const size_t end = path.find('\n');
    if (end == std::string::npos || path.empty() || path[0] != '/')
        return {}; // still being written, or not ours
    return path.substr(0, end);
}

void WriteSocketPath(int lockFd, const std::string& path) {
    const std::string line = path + "\n";
    if (ftruncate(lockFd, 0) == 0) {
        const ssize_t written = pwrite(lockFd, line.data(), line.size(), 0);
        (void)written; // without it a second copy still tries its own socket path
    }
}

// Names with blanks are fine in paths; keep only characters that are safe everywhere.
std::string SafeFileName(const std::string& name) {
    std::string out;
    for (char c : name)
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    return out.empty() ? std::string("kivo") : out;
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    return true;
}

// True when the running copy took the request.
bool SendActivate(const std::string& socketPath) {
    sockaddr_un address;
    if (!FillAddress(socketPath, address))
        return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool sent = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        const ssize_t length = sizeof(kActivateRequest) - 1;
        sent = write(fd, kActivateRequest, length) == length;
    }
    close(fd);
    return sent;
}

} // namespace

SingleInstance::SingleInstance(std::string name)
    : name_(std::move(name)), lockPath_(SettingsDir() + "/" + SafeFileName(name_) + ".lock"),
      socketPath_(SocketDir() + "/" + SafeFileName(name_) + ".sock") {}

SingleInstance::~SingleInstance() {
    StopListening();
    for (int fd : {listenFd_, wakeFd_[0], wakeFd_[1]})
        if (fd >= 0)
            close(fd);
    if (listenFd_ >= 0)
        unlink(SocketPath().c_str());
    if (lockFd_ >= 0)
        close(lockFd_); // releases the lock
}

void SingleInstance::StopListening() {
    if (!listener_.joinable())
        return;
    char byte = 1;
    ssize_t written = write(wakeFd_[1], &byte, 1);
    (void)written;
    listener_.join();
}

std::string SingleInstance::LockPath() const {
    return lockPath_;
}
std::string SingleInstance::SocketPath() const {
    return socketPath_;
}

SingleInstance::Result SingleInstance::Acquire(Activation activation) {
    lockFd_ = open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ < 0) {
        DebugTrace("SingleInstance: cannot open %s: %s\n", LockPath().c_str(), std::strerror(errno));
        return Result::Error;
    }
    // The copy that holds the lock may still be starting (it listens only once its window
    // exists, and a crashed copy may have left its socket behind): it gets a while to answer,
    // and the lock is tried again in case it ended meanwhile.
    const auto giveUp = std::chrono::steady_clock::now() + kStartupPatience;
    for (;;) {
        if (flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
            WriteSocketPath(lockFd_, socketPath_);
            return Result::First;
        }
        if (errno != EWOULDBLOCK)
            break;
        // The running copy's socket may sit in another folder than ours would (its runtime
        // folder did not exist yet when it started): its lock file says where.
        const std::string running = ReadSocketPath(lockFd_);
        if (activation == Activation::None || SendActivate(running.empty() ? socketPath_ : running)) {
            close(lockFd_);
            lockFd_ = -1;
            return Result::AnotherRuns;
        }
        if (std::chrono::steady_clock::now() >= giveUp) {
            close(lockFd_);
            lockFd_ = -1;
            return Result::AnotherRunsSilent;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    close(lockFd_);
    lockFd_ = -1;
    return Result::Error;
}

void SingleInstance::Listen(std::function<void()> onActivate) {
    if (lockFd_ < 0 || listener_.joinable())
        return;
    sockaddr_un address;
    if (!FillAddress(SocketPath(), address))
        return;
    unlink(SocketPath().c_str()); // a stale socket of a copy that crashed; we hold the lock
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listenFd_, 4) != 0 || pipe2(wakeFd_, O_CLOEXEC) != 0) {
        DebugTrace("SingleInstance: cannot listen on %s: %s\n", SocketPath().c_str(), std::strerror(errno));
        return;
    }
    chmod(SocketPath().c_str(), 0600);
    onActivate_ = std::move(onActivate);
    listener_ = std::thread([this] { ListenLoop(); });
}

void SingleInstance::ListenLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // Only a well-formed request counts; anything else on the socket is ignored.
        char buffer[sizeof(kActivateRequest)] = {};
        pollfd in = {client, POLLIN, 0};
        ssize_t got = poll(&in, 1, 1000) > 0 ? read(client, buffer, sizeof(buffer) - 1) : 0;
        close(client);
        if (got == static_cast<ssize_t>(sizeof(kActivateRequest) - 1) &&
            std::memcmp(buffer, kActivateRequest, got) == 0 && onActivate_)
            onActivate_();
    }
}

} // namespace kivo
