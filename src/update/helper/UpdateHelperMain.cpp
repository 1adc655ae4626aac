// kivo-update-helper: the program's HTTP transfers for updates, in a process of their own, so
// that libcurl and its TLS libraries are loaded only while a check or download runs and leave
// with this process. The program starts it with its request on standard input (never on the
// command line), a pipe for the answer on standard output and, for a file, the open file as
// descriptor 3 (HelperProtocol.h). It is not meant to be started by hand.
#include "update/HelperProtocol.h"
#include "update/http/HttpClient.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

using namespace kivo::update;

constexpr int kWaitMs = 50;

bool WriteAll(const std::string& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(STDOUT_FILENO, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

// The request, read up to its last line; the program keeps its end of the pipe open after it.
bool ReadRequest(HelperRequest& request) {
    std::string bytes;
    char buffer[1024];
    while (RequestLength(bytes) == 0) {
        if (bytes.size() > kMaxRequestBytes)
            return false;
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return ParseRequest(bytes, request);
}

// The program gives up by closing our standard input (or by ending, which closes it too).
bool ProgramGaveUp() {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, 0) <= 0)
        return false;
    return (in.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

} // namespace

int main(int argc, char**) {
    // A program that has gone away makes writes fail instead of killing us silently.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc != 1) {
        std::fputs("kivo-update-helper is started by KIVO HUB and takes no arguments\n", stderr);
        return 2;
    }
    HelperRequest request;
    if (!ReadRequest(request)) {
        std::fputs("kivo-update-helper: no readable request\n", stderr);
        return 2;
    }
    bool answerLost = false;
    const auto progress = [&answerLost](int percent) {
        if (!answerLost && !WriteAll(FormatProgress(percent)))
            answerLost = true;
    };
    const auto gaveUp = [&answerLost] {
        return answerLost || ProgramGaveUp();
    };
    const bool toFile = request.mode == HelperRequest::Mode::File;
    const auto transfer = toFile ? std::make_unique<HttpTransfer>(request.url, kHelperFileDescriptor,
                                                                  request.limits, progress, gaveUp)
                                 : std::make_unique<HttpTransfer>(request.url, request.limits, gaveUp);
    while (!transfer->Pump(kWaitMs)) {
    }
    if (transfer->Error() == HttpError::Cancelled || answerLost)
        return 1;
    std::string answer = FormatDone(transfer->Error(), transfer->Status(), transfer->Received());
    if (!toFile && transfer->Error() == HttpError::None)
        answer += transfer->Body();
    return WriteAll(answer) ? 0 : 1;
}
