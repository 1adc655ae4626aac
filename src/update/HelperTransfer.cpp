#include "update/HelperTransfer.h"

#include "platform/AtomicFile.h"
#include "platform/DebugOutput.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "update/HelperProtocol.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace kivo::update {

namespace fs = std::filesystem;

namespace {

// How long a helper that has closed its output may take to exit before it is killed.
constexpr auto kExitGrace = std::chrono::seconds(2);

void CloseFd(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

bool IsExecutable(const fs::path& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec) && access(path.c_str(), X_OK) == 0;
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

// "exit code 3", "killed by signal 9".
std::string DescribeExit(int status) {
    if (WIFEXITED(status))
        return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status));
    return "ended";
}

} // namespace

fs::path FindUpdateHelper() {
    const fs::path exe = ExecutablePath();
    if (exe.empty())
        return {};
    const fs::path folder = exe.parent_path();
    std::vector<fs::path> candidates{folder / kUpdateHelperName,
                                     (folder / "../libexec/kivo-hub" / kUpdateHelperName).lexically_normal()};
    if (const fs::path root = BuildTreeRoot(folder); !root.empty())
        candidates.push_back(root / kUpdateHelperName);
    for (const fs::path& candidate : candidates)
        if (IsExecutable(candidate))
            return candidate;
    return {};
}

struct HelperTransfer::State {
    std::string url;
    HttpLimits limits;
    Progress progress;
    CancelCheck cancelled;
    bool toFile = false;
    fs::path target, part;
    int fileFd = -1;
    int requestFd = -1; // kept open: the helper takes its closing for "give up"
    int replyFd = -1;
    int pid = 0;
    bool outputEnded = false;
    std::chrono::steady_clock::time_point exitDeadline;
    HelperReplyReader reader{0, false};
    bool done = false;
    HttpError error = HttpError::None;
    long status = 0;
    std::int64_t received = 0;
    std::string body;
    int lastPercent = -1;

    ~State() {
        Kill();
        DropFile();
        CloseFd(requestFd);
        CloseFd(replyFd);
    }

    void Report(int percent) {
        if (!progress || percent <= lastPercent || percent > 100)
            return;
        lastPercent = percent;
        progress(percent);
    }

    void DropFile() {
        CloseFd(fileFd);
        if (!part.empty()) {
            std::error_code ec;
            fs::remove(part, ec);
            part.clear();
        }
    }

    void Kill() {
        if (pid <= 0)
            return;
        kill(pid, SIGKILL);
        int ignored = 0;
        while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
        pid = 0;
    }

    void Finish(HttpError result, const std::string& why = {}) {
        done = true;
        error = result;
        Kill();
        CloseFd(requestFd);
        CloseFd(replyFd);
        if (result != HttpError::None)
            DropFile();
        if (!why.empty())
            DebugTrace("Download of %s failed: the download helper %s\n", url.c_str(), why.c_str());
    }

    void Start(const fs::path& helper) {
        Report(0);
        if (!IsExecutable(helper)) {
            Finish(HttpError::Helper, "(" + std::string(kUpdateHelperName) + ") is not installed");
            return;
        }
        HelperRequest request;
        request.mode = toFile ? HelperRequest::Mode::File : HelperRequest::Mode::Text;
        request.url = url;
        request.limits = limits;
        const std::string bytes = FormatRequest(request);
        if (bytes.empty()) {
            Finish(HttpError::UnsafeUrl);
            return;
        }
        reader = HelperReplyReader(limits.maxBytes, !toFile);
        if (toFile) {
            // Made here, so the file is ours to check, keep or remove whatever the helper does.
            TemporaryFile file = CreateTemporaryBeside(target, 0600);
            fileFd = file.fd;
            part = file.path;
            if (fileFd < 0) {
                Finish(HttpError::Write);
                return;
            }
        }
        int in[2] = {-1, -1}, out[2] = {-1, -1};
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            CloseFd(in[0]);
            CloseFd(in[1]);
            Finish(HttpError::Helper, "cannot be given its pipes");
            return;
        }
        requestFd = in[1];
        replyFd = out[0];
        // The request fits the pipe, and writing it before the start means the helper cannot
        // have gone away yet (no SIGPIPE).
        const bool sent = WriteAll(requestFd, bytes);
        std::vector<int> descriptors{in[0], out[1], STDERR_FILENO};
        if (toFile)
            descriptors.push_back(fileFd);
        pid = sent ? SpawnWithDescriptors({helper.string()}, descriptors) : 0;
        CloseFd(in[0]);
        CloseFd(out[1]);
        if (pid == 0) {
            Finish(HttpError::Helper, "(" + helper.string() + ") cannot be started");
            return;
        }
        fcntl(replyFd, F_SETFL, fcntl(replyFd, F_GETFL) | O_NONBLOCK);
        DebugTrace("Fetching %s through %s\n", url.c_str(), helper.c_str());
    }

    // Reads what the helper has written so far; notes when its output has ended.
    void ReadAvailable() {
        char buffer[16384];
        while (!outputEnded) {
            const ssize_t n = read(replyFd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (n <= 0) {
                outputEnded = true;
                exitDeadline = std::chrono::steady_clock::now() + kExitGrace;
                return;
            }
            const auto state = reader.Feed({buffer, static_cast<size_t>(n)}, [this](int percent) {
                // 100 once the file is in place, here.
                if (percent < 100)
                    Report(percent);
            });
            if (state == HelperReplyReader::State::Garbage) {
                Finish(HttpError::Helper, "answered something unreadable: " + reader.Why());
                return;
            }
        }
    }

    // The helper has exited with `exitStatus`; what did it bring?
    void Conclude(int exitStatus) {
        pid = 0;
        if (reader.Current() != HelperReplyReader::State::Done) {
            Finish(HttpError::Helper, "ended without an answer (" + DescribeExit(exitStatus) + ")");
            return;
        }
        if (!WIFEXITED(exitStatus) || WEXITSTATUS(exitStatus) != 0) {
            Finish(HttpError::Helper, "answered, then ended badly (" + DescribeExit(exitStatus) + ")");
            return;
        }
        status = reader.Status();
        received = reader.Bytes();
        if (reader.Error() != HttpError::None) {
            Finish(reader.Error());
            return;
        }
        if (!toFile) {
            body = reader.Body();
            Finish(HttpError::None);
            return;
        }
        // The file must hold exactly what the helper says it wrote.
        struct stat info = {};
        if (fstat(fileFd, &info) != 0 || info.st_size != received) {
            Finish(HttpError::Helper,
                   "reported " + std::to_string(received) + " bytes that the file does not hold");
            return;
        }
        const int closing = fileFd;
        fileFd = -1;
        if (close(closing) != 0) {
            Finish(HttpError::Write); // removes the file
            return;
        }
        const bool placed = ReplaceWithTemporary(part, target);
        part.clear(); // renamed, or removed by ReplaceWithTemporary
        if (!placed) {
            Finish(HttpError::Write);
            return;
        }
        Finish(HttpError::None);
        Report(100);
    }

    bool Pump(int waitMs) {
        if (done)
            return true;
        if (cancelled && cancelled()) {
            Finish(HttpError::Cancelled);
            return true;
        }
        if (!outputEnded) {
            pollfd poller{replyFd, POLLIN, 0};
            if (waitMs > 0)
                (void)poll(&poller, 1, waitMs);
            ReadAvailable();
            if (done || !outputEnded)
                return done;
        }
        int exitStatus = 0;
        const int reaped = waitpid(pid, &exitStatus, WNOHANG);
        if (reaped == pid) {
            Conclude(exitStatus);
        } else if (reaped < 0 && errno != EINTR) {
            pid = 0; // not our child any more: someone else reaped it
            Finish(HttpError::Helper, "was lost");
        } else if (std::chrono::steady_clock::now() >= exitDeadline) {
            Finish(HttpError::Helper, "closed its output but did not end");
        }
        return done;
    }
};

HelperTransfer::HelperTransfer(const fs::path& helper, const std::string& url, const HttpLimits& limits,
                               CancelCheck cancelled)
    : state_(std::make_unique<State>()) {
    state_->url = url;
    state_->limits = limits;
    state_->cancelled = std::move(cancelled);
    state_->Start(helper);
}

HelperTransfer::HelperTransfer(const fs::path& helper, const std::string& url, const fs::path& target,
                               const HttpLimits& limits, Progress progress, CancelCheck cancelled)
    : state_(std::make_unique<State>()) {
    state_->url = url;
    state_->limits = limits;
    state_->progress = std::move(progress);
    state_->cancelled = std::move(cancelled);
    state_->toFile = true;
    state_->target = target;
    state_->Start(helper);
}

HelperTransfer::~HelperTransfer() = default;

bool HelperTransfer::Pump(int waitMs) {
    return state_->Pump(waitMs);
}

bool HelperTransfer::Done() const {
    return state_->done;
}

HttpError HelperTransfer::Error() const {
    return state_->error;
}

long HelperTransfer::Status() const {
    return state_->status;
}

std::int64_t HelperTransfer::Received() const {
    return state_->received;
}

const std::string& HelperTransfer::Body() const {
    return state_->body;
}

} // namespace kivo::update
