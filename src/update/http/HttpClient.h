#pragma once

#include "update/HttpTypes.h"
#include "update/UrlRules.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kivo::update {

// The update server's HTTP client over libcurl, used by the download helper
// (kivo-update-helper) so that the program itself never loads libcurl and its TLS stack. A
// transfer never waits on its own: the owner moves it on with Pump (the helper waits for the
// network there, and for its program giving up). The blocking forms DownloadText and
// DownloadFile wrap a transfer for callers that may wait.
//
// Every transfer insists on what an update needs: https (plain http only to a loopback address,
// for local test servers), a connect time-out, a low-speed abort, a size cap, a 2xx status and
// a body as long as its Content-Length. Files are written to a temporary file beside the target
// and renamed only when complete; a failed or abandoned transfer leaves no file behind (a
// transfer into the caller's descriptor leaves that file to the caller).

// True for an https URL, or an http URL whose host is a loopback address (127.0.0.0/8, ::1,
// localhost). An address that libcurl and IsLoopbackUrl read as different hosts is refused.
// Any thread.
bool IsAllowedUrl(const std::string& url);

class HttpTransfer {
public:
    // Percent of the body received: 0 at the start, 2 with a handle, 8 when the answer begins,
    // 10 when its body begins, then 10 + 90 * bytes / Content-Length, and 100 when complete.
    // Each value is reported once, in rising order, never above 100.
    using Progress = std::function<void(int percent)>;
    // True when the owner gives up; asked by each Pump and by libcurl's progress callback.
    using CancelCheck = std::function<bool()>;

    // Fetches `url` into memory (Body()).
    HttpTransfer(const std::string& url, const HttpLimits& limits, CancelCheck cancelled = {});
    // Fetches `url` into `target` (replaced only when the new file is complete).
    HttpTransfer(const std::string& url, const std::filesystem::path& target, const HttpLimits& limits,
                 Progress progress, CancelCheck cancelled = {});
    // Fetches `url` into the open descriptor `fd`, which stays the caller's: it is neither
    // closed nor removed, whatever the outcome (the caller keeps or drops what was written).
    HttpTransfer(const std::string& url, int fd, const HttpLimits& limits, Progress progress,
                 CancelCheck cancelled = {});
    // An unfinished transfer is abandoned: its connection closed, its ".part" file removed.
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // Moves the transfer on as far as the network allows, after waiting up to `waitMs` for
    // network activity (0: no wait). Returns true once it has ended (then Error() says how).
    // Threads: one thread at a time (the owner's).
    bool Pump(int waitMs = 0);
    [[nodiscard]] bool Done() const;
    [[nodiscard]] HttpError Error() const;
    [[nodiscard]] long Status() const;             // last HTTP status, 0 before one came
    [[nodiscard]] std::int64_t Received() const;   // body bytes so far
    [[nodiscard]] const std::string& Body() const; // the body of a memory transfer

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Blocking forms: 1 complete, -1 failed (`why` says how), 0 no libcurl handle. They give up
// within about 50 ms once `cancelled` answers true. DownloadText leaves `text` unchanged on
// failure. Any thread.
int DownloadText(const std::string& url, std::string& text, const HttpLimits& limits,
                 const HttpTransfer::CancelCheck& cancelled = {}, HttpError* why = nullptr);
int DownloadFile(const std::string& url, const std::filesystem::path& target, const HttpLimits& limits,
                 const HttpTransfer::Progress& progress = {}, const HttpTransfer::CancelCheck& cancelled = {},
                 HttpError* why = nullptr);

} // namespace kivo::update
