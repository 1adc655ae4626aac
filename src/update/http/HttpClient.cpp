/*
 * Runs one HTTP transfer at a time per HttpTransfer on libcurl's multi interface. A constructor
 * fills State and calls Start, which checks the address, opens the output and registers the
 * callbacks; each Pump then lets libcurl work, and libcurl calls OnHeader, OnBody and OnProgress
 * from inside that call. The callbacks only set flags and return a refusal; Complete turns
 * libcurl's result and those flags into an HttpError, and Finish settles the files and marks the
 * end. DownloadText and DownloadFile wrap this by pumping until it is done.
 */
#include "update/http/HttpClient.h"

#include "update/http/CurlLibrary.h"

#include "platform/AtomicFile.h"
#include "platform/DebugOutput.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace kivo::update {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUserAgent = "IIC2.0/PC 5.5.0000";
constexpr int kBlockingWaitMs = 50;

// Changes ASCII letters only, so the result does not depend on the locale.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool IsLoopbackHost(const std::string& rawHost) {
    const std::string host = Lower(rawHost);
    if (host == "localhost" || host == "[::1]" || host == "::1")
        return true;
    // 127.0.0.0/8 written as four decimal numbers.
    if (host.rfind("127.", 0) != 0)
        return false;
    int dots = 0;
    for (char c : host) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots == 3;
}

struct UrlParts {
    std::string scheme, host;
};

// Fills `parts` with scheme and host as libcurl itself reads them. The result is false when
// libcurl is not there, the address does not parse or either part is absent; `parts` may then be
// half filled.
bool SplitUrl(const std::string& url, UrlParts& parts) {
    if (!Curl())
        return false;
    CURLU* handle = Curl()->url();
    if (!handle)
        return false;
    // With flags 0 libcurl does not guess a scheme, so an address without one is refused.
    bool ok = Curl()->url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    for (auto [part, out] :
         {std::pair{CURLUPART_SCHEME, &parts.scheme}, std::pair{CURLUPART_HOST, &parts.host}}) {
        // url_get allocates the text, and it has to go back through libcurl's own free. That
        // accepts the null left when the call was skipped or failed.
        char* text = nullptr;
        if (ok && Curl()->url_get(handle, part, &text, 0) == CURLUE_OK && text)
            *out = text;
        else
            ok = false;
        Curl()->free(text);
    }
    Curl()->url_cleanup(handle);
    return ok;
}

// The host `location` (a redirect's target, absolute or relative to `current`) names.
std::string RedirectHost(const std::string& current, const std::string& location) {
    if (!Curl())
        return {};
    CURLU* handle = Curl()->url();
    if (!handle)
        return {};
    std::string host;
    char* text = nullptr;
    // Setting a second URL on the same handle resolves it against the first, so a relative "/y"
    // keeps the current host and an absolute address replaces it. Any failure leaves `host` empty,
    // which SameHost never accepts.
    if (Curl()->url_set(handle, CURLUPART_URL, current.c_str(), 0) == CURLUE_OK &&
        Curl()->url_set(handle, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK &&
        Curl()->url_get(handle, CURLUPART_HOST, &text, 0) == CURLUE_OK && text)
        host = text;
    Curl()->free(text);
    Curl()->url_cleanup(handle);
    return host;
}

// Compares without regard to case. Two empty names do not match, so a host that could not be read
// counts as a different one.
bool SameHost(std::string a, std::string b) {
    const auto lower = [](std::string& text) {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    lower(a);
    lower(b);
    return !a.empty() && a == b;
}

// The value of a "Location:" header line, or nullopt for any other line.
std::optional<std::string> LocationOf(std::string_view line) {
    constexpr std::string_view kName = "location:";
    if (line.size() < kName.size())
        return std::nullopt;
    // kName is in lower case, so only the header's letters need folding; header names are
    // case-insensitive.
    for (size_t i = 0; i < kName.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != kName[i])
            return std::nullopt;
    line.remove_prefix(kName.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    // libcurl passes the line with its line end: "Location: /new\r\n" gives "/new".
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
        line.remove_suffix(1);
    return std::string(line);
}

} // namespace

bool IsAllowedUrl(const std::string& url) {
    UrlParts parts;
    if (!SplitUrl(url, parts))
        return false;
    // The program decides by IsLoopbackUrl (whether a key of one's own counts, for one); an
    // address libcurl would send elsewhere is not fetched.
    const bool loopback = IsLoopbackHost(parts.host);
    if (loopback != IsLoopbackUrl(url))
        return false;
    const std::string scheme = Lower(parts.scheme);
    return scheme == "https" || (scheme == "http" && loopback);
}

// --- one transfer ---

struct HttpTransfer::State {
    // Stays the address first asked for, even after redirects, because OnHeader measures each
    // redirect against its host.
    std::string url;
    HttpLimits limits;
    Progress progress;
    CancelCheck cancelled;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headers = nullptr;
    // Set by Finish alone; from then on Pump returns at once and does not touch libcurl.
    bool done = false;
    HttpError error = HttpError::None;
    long status = 0;
    std::int64_t received = 0;
    std::int64_t announced = -1; // Content-Length, -1 when none came
    bool bodyStarted = false;
    bool tooLarge = false; // the write callback refused more bytes
    bool writeFailed = false;
    bool redirectRefused = false; // a redirect named another host
    // Starts below 0 so that the first Report(0) gets through.
    int lastPercent = -1;
    std::string body;
    // File transfers.
    bool toFile = false;
    bool callersFile = false; // fd is the caller's: never closed, renamed or removed here
    fs::path target, part;
    int fd = -1;

    // The order matters: the easy handle leaves the multi handle before either is freed, and the
    // header list goes last because libcurl uses it without copying. The null checks also keep
    // Curl() from being dereferenced when libcurl did not load. Removing a handle that Finish
    // already took out does no harm.
    ~State() {
        if (multi && easy)
            Curl()->multi_remove_handle(multi, easy);
        if (easy)
            Curl()->easy_cleanup(easy);
        if (multi)
            Curl()->multi_cleanup(multi);
        if (headers)
            Curl()->slist_free_all(headers);
        DropPart();
    }

    // Drops a value that does not rise, so OnHeader can report 8 for every header line and the
    // owner sees it once.
    void Report(int percent) {
        if (percent > 100)
            percent = 100;
        if (!progress || percent <= lastPercent)
            return;
        lastPercent = percent;
        progress(percent);
    }

    // Can run more than once: `fd` is reset after closing, and removing a file that is already
    // gone merely fills `ec`.
    void DropPart() {
        if (callersFile)
            return;
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
        if (toFile && !part.empty()) {
            std::error_code ec;
            fs::remove(part, ec);
        }
    }

    bool IsCancelled() const { return cancelled && cancelled(); }

    // Ends the transfer and must not be called from a libcurl callback, since libcurl forbids
    // removing a handle there. On failure the temporary file is dropped; on success it is moved
    // over the target before 100 is reported, so an owner that sees 100 finds the file in place.
    void Finish(HttpError result) {
        done = true;
        error = result;
        if (multi && easy)
            Curl()->multi_remove_handle(multi, easy);
        if (result != HttpError::None) {
            DropPart();
            if (result != HttpError::Cancelled)
                DebugTrace("Download of %s failed: %s (HTTP %ld, %lld bytes)\n", url.c_str(),
                           HttpErrorName(result), status, static_cast<long long>(received));
            return;
        }
        if (toFile && !callersFile) {
            // `fd` is cleared before closing so that DropPart cannot close the same number again,
            // which by then could belong to another file.
            const int closing = fd;
            fd = -1;
            std::error_code ec;
            // Some file systems report a failed write only at close, so the target is not replaced
            // until close has succeeded.
            if (close(closing) != 0) {
                error = HttpError::Write;
                DropPart();
                return;
            }
            // The temporary file lies beside the target, so this is a rename within one directory
            // that replaces an existing target in a single step.
            fs::rename(part, target, ec);
            if (ec) {
                error = HttpError::Write;
                DropPart();
                return;
            }
        }
        Report(100);
    }

    HttpError Classify(CURLcode code) const {
        switch (code) {
        case CURLE_OK:
            return HttpError::None;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            return HttpError::Connect;
        case CURLE_OPERATION_TIMEDOUT:
            return HttpError::TimedOut;
        // CURLOPT_FAILONERROR produces this for statuses of 400 and above.
        case CURLE_HTTP_RETURNED_ERROR:
        case CURLE_TOO_MANY_REDIRECTS:
            return HttpError::Status;
        case CURLE_FILESIZE_EXCEEDED:
            return HttpError::TooLarge;
        // libcurl gives this one code whenever OnHeader or OnBody returns fewer bytes than it was
        // handed, so the flags they set tell a refused redirect, an oversized body and a failed
        // write apart.
        case CURLE_WRITE_ERROR:
            if (redirectRefused)
                return HttpError::UnsafeUrl;
            return tooLarge ? HttpError::TooLarge : HttpError::Write;
        case CURLE_PARTIAL_FILE:
            return HttpError::Incomplete;
        // Comes from OnProgress returning 1.
        case CURLE_ABORTED_BY_CALLBACK:
            return HttpError::Cancelled;
        case CURLE_UNSUPPORTED_PROTOCOL:
            return HttpError::UnsafeUrl;
        default:
            return HttpError::Network;
        }
    }

    // The transfer ended in libcurl's eyes; check what it brought.
    void Complete(CURLcode code) {
        Curl()->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        HttpError result = Classify(code);
        // CURLOPT_FAILONERROR lets statuses below 400 through, so a 304, for example, is caught
        // here.
        if (result == HttpError::None && (status < 200 || status > 299))
            result = HttpError::Status;
        // Stays -1 when the server sent no Content-Length, and the comparison is then skipped.
        // With 1000 announced and 900 received the result is Incomplete.
        curl_off_t length = -1;
        if (result == HttpError::None &&
            Curl()->easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
            length >= 0 && length != received)
            result = HttpError::Incomplete;
        Finish(result);
    }

    // Prepares the transfer without sending anything; the network is first used in Pump. On false,
    // Finish has already recorded the reason, so callers need not look at the result.
    bool Start() {
        if (!Curl()) {
            Finish(HttpError::NoHandle);
            return false;
        }
        easy = Curl()->easy_init();
        multi = Curl()->multi_init();
        if (!easy || !multi) {
            Finish(HttpError::NoHandle);
            return false;
        }
        if (!IsAllowedUrl(url)) {
            Finish(HttpError::UnsafeUrl);
            return false;
        }
        if (toFile && !callersFile) {
            // A fresh, exclusively created name beside the target: a link or file planted
            // under a predictable name is never written through.
            TemporaryFile file = CreateTemporaryBeside(target, 0600);
            // Both values are stored before the check so that DropPart can clean up from here on,
            // whichever step fails later.
            fd = file.fd;
            part = file.path;
            if (fd < 0) {
                Finish(HttpError::Write);
                return false;
            }
        }
        Report(2);
        const bool loopback = IsLoopbackUrl(url);
        headers = Curl()->slist_append(headers, "Accept: */*");
        headers = Curl()->slist_append(headers, "Cache-Control: no-cache");
        headers = Curl()->slist_append(headers, "Pragma: no-cache");
        Curl()->easy_setopt(easy, CURLOPT_URL, url.c_str());
        Curl()->easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
        Curl()->easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        // Keeps libcurl from using signals, which would act on the whole process.
        Curl()->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // Dropping a transfer must not wait for a name lookup still in progress.
        Curl()->easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
        Curl()->easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
        Curl()->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, loopback ? "http,https" : "https");
        Curl()->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        Curl()->easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
        // Redirects stay on the first host (OnHeader), so a loopback server may redirect over http.
        Curl()->easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, loopback ? "http,https" : "https");
        if (loopback)
            Curl()->easy_setopt(easy, CURLOPT_NOPROXY, "*"); // a proxy cannot reach our own loopback
        Curl()->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
        Curl()->easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytes);
        Curl()->easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
        // With 0 there is no overall limit, and the connect and low-speed limits alone end a
        // stalled transfer.
        if (limits.totalTimeoutMs > 0)
            Curl()->easy_setopt(easy, CURLOPT_TIMEOUT_MS, limits.totalTimeoutMs);
        // Lets libcurl refuse a body whose announced length is too big before any of it arrives;
        // OnBody enforces the same cap on the bytes that actually come.
        Curl()->easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
        Curl()->easy_setopt(easy, CURLOPT_HEADERFUNCTION, &State::OnHeader);
        // libcurl keeps this raw pointer for all callbacks. It stays valid because State lives on
        // the heap behind state_ and is not moved while the transfer exists.
        Curl()->easy_setopt(easy, CURLOPT_HEADERDATA, this);
        Curl()->easy_setopt(easy, CURLOPT_WRITEFUNCTION, &State::OnBody);
        Curl()->easy_setopt(easy, CURLOPT_WRITEDATA, this);
        Curl()->easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        Curl()->easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &State::OnProgress);
        Curl()->easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        if (Curl()->multi_add_handle(multi, easy) != CURLM_OK) {
            Finish(HttpError::NoHandle);
            return false;
        }
        return true;
    }

    // Called once for each header line, including those of redirect answers. Returning 0 instead
    // of the line's size makes libcurl stop before it follows the redirect.
    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<State*>(user);
        self->Report(8);
        // The data has no terminating zero, so it is only handled together with this length.
        const size_t bytes = size * count;
        // A redirect may move within the server, never to another host: a hijacked name or a
        // mirror we do not know would otherwise serve the update.
        if (const auto location = LocationOf({data, bytes})) {
            // The address of the current hop, against which a relative Location is resolved. The
            // text belongs to libcurl and must not be freed.
            char* current = nullptr;
            Curl()->easy_getinfo(self->easy, CURLINFO_EFFECTIVE_URL, &current);
            UrlParts first;
            if (!SplitUrl(self->url, first) ||
                !SameHost(RedirectHost(current ? current : self->url, *location), first.host)) {
                self->redirectRefused = true;
                return 0;
            }
        }
        return bytes;
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<State*>(user);
        const size_t bytes = size * count;
        // The length is known once the headers are in, so it is read on the first piece of body
        // only.
        if (!self->bodyStarted) {
            self->bodyStarted = true;
            curl_off_t length = -1;
            if (Curl()->easy_getinfo(self->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
                self->announced = length;
            self->Report(10);
        }
        // Checked before anything is stored, so no more than maxBytes is ever kept: with a cap of
        // 1000 and 900 received, a piece of 100 is taken and one of 101 ends the transfer.
        if (self->received + static_cast<std::int64_t>(bytes) > self->limits.maxBytes) {
            self->tooLarge = true;
            return 0;
        }
        if (self->toFile) {
            size_t written = 0;
            while (written < bytes) {
                // write may take only part of the piece or be interrupted by a signal, so the loop
                // goes on from what was written.
                const ssize_t n = write(self->fd, data + written, bytes - written);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    self->writeFailed = true;
                    return 0;
                }
                written += static_cast<size_t>(n);
            }
        } else {
            self->body.append(data, bytes);
        }
        self->received += static_cast<std::int64_t>(bytes);
        // Without a positive Content-Length no share can be worked out, and progress stays at 10
        // until the end. With 2000 announced and 500 received, 10 + 45000 / 2000 gives 32.
        if (self->announced > 0)
            self->Report(static_cast<int>(10 + (90 * self->received) / self->announced));
        return bytes;
    }

    static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<State*>(user)->IsCancelled() ? 1 : 0;
    }
};

HttpTransfer::HttpTransfer(const std::string& url, const HttpLimits& limits, CancelCheck cancelled)
    : state_(std::make_unique<State>()) {
    state_->url = url;
    state_->limits = limits;
    // A failure in Start does not throw; it is kept in State, and the first Pump returns true with
    // Error() set.
    state_->cancelled = std::move(cancelled);
    (void)state_->Start();
}

HttpTransfer::HttpTransfer(const std::string& url, const fs::path& target, const HttpLimits& limits,
                           Progress progress, CancelCheck cancelled)
    : state_(std::make_unique<State>()) {
    state_->url = url;
    state_->limits = limits;
    state_->progress = std::move(progress);
    state_->cancelled = std::move(cancelled);
    state_->toFile = true;
    state_->target = target;
    // Progress is called from within the constructor here and in Start, so the callback must not
    // use the HttpTransfer being built.
    state_->Report(0);
    (void)state_->Start();
}

HttpTransfer::HttpTransfer(const std::string& url, int fd, const HttpLimits& limits, Progress progress,
                           CancelCheck cancelled)
    : state_(std::make_unique<State>()) {
    state_->url = url;
    state_->limits = limits;
    state_->progress = std::move(progress);
    state_->cancelled = std::move(cancelled);
    state_->toFile = true;
    // Set before any Finish can run, so that DropPart leaves the descriptor alone even on failure.
    state_->callersFile = true;
    state_->fd = fd;
    state_->Report(0);
    if (fd < 0) {
        state_->Finish(HttpError::Write);
        return;
    }
    (void)state_->Start();
}

HttpTransfer::~HttpTransfer() = default;

// Cancellation is checked before the wait, so an owner that gives up between two calls is answered
// at once. Start has either set `done` or left both handles ready, so the libcurl calls below need
// no null checks.
bool HttpTransfer::Pump(int waitMs) {
    State& s = *state_;
    if (s.done)
        return true;
    if (s.IsCancelled()) {
        s.Finish(HttpError::Cancelled);
        return true;
    }
    if (waitMs > 0)
        (void)Curl()->multi_poll(s.multi, nullptr, 0, waitMs, nullptr);
    int running = 0;
    if (Curl()->multi_perform(s.multi, &running) != CURLM_OK) {
        s.Finish(HttpError::Network);
        return true;
    }
    int left = 0;
    while (CURLMsg* message = Curl()->multi_info_read(s.multi, &left))
        if (message->msg == CURLMSG_DONE && message->easy_handle == s.easy) {
            // Complete removes the easy handle, which invalidates `message`; the result is passed
            // by value and the loop is left right after.
            s.Complete(message->data.result);
            break;
        }
    return s.done;
}

bool HttpTransfer::Done() const {
    return state_->done;
}

HttpError HttpTransfer::Error() const {
    return state_->error;
}

long HttpTransfer::Status() const {
    return state_->status;
}

std::int64_t HttpTransfer::Received() const {
    return state_->received;
}

const std::string& HttpTransfer::Body() const {
    return state_->body;
}

// --- blocking forms ---

namespace {

// Reduces the outcome to the three return values; the precise error goes to `why` when the caller
// wants it. The wait in each Pump keeps this loop from spinning and bounds how long a cancellation
// can go unnoticed.
int RunToEnd(HttpTransfer& transfer, HttpError* why) {
    while (!transfer.Pump(kBlockingWaitMs)) {
    }
    if (why)
        *why = transfer.Error();
    switch (transfer.Error()) {
    case HttpError::None:
        return 1;
    case HttpError::NoHandle:
        return 0;
    default:
        return -1;
    }
}

} // namespace

int DownloadText(const std::string& url, std::string& text, const HttpLimits& limits,
                 const HttpTransfer::CancelCheck& cancelled, HttpError* why) {
    HttpTransfer transfer(url, limits, cancelled);
    const int result = RunToEnd(transfer, why);
    // Copied only on success, as a failed transfer may hold part of a body.
    if (result == 1)
        text = transfer.Body();
    return result;
}

int DownloadFile(const std::string& url, const fs::path& target, const HttpLimits& limits,
                 const HttpTransfer::Progress& progress, const HttpTransfer::CancelCheck& cancelled,
                 HttpError* why) {
    HttpTransfer transfer(url, target, limits, progress, cancelled);
    return RunToEnd(transfer, why);
}

} // namespace kivo::update
