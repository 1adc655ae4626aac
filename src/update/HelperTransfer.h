#pragma once

#include "update/HttpTypes.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace kivo::update {

// An HTTP transfer done by the download helper (kivo-update-helper), a short-lived process of
// its own: libcurl and its TLS stack are loaded there and leave with it, so the program in the
// tray keeps none of them after an update check. The helper gets its request on standard input
// (nothing on its command line) and, for a file, an already open descriptor of a fresh file
// beside the target; it answers on standard output (HelperProtocol.h). This side reads that
// answer strictly, checks a file's length against it, and only then puts the file in place; a
// helper that dies, hangs up early or prints anything else ends the transfer with
// HttpError::Helper. A transfer that is cancelled, fails or is dropped kills the helper and
// removes its file, so nothing half-written is left.
//
// Threads: one thread at a time (the owner's; the device worker).
class HelperTransfer {
public:
    // Percent of the body received: 0 at the start, then the helper's steps (2, 8, 10, by bytes),
    // and 100 once the file is in place. Each value once, rising.
    using Progress = std::function<void(int percent)>;
    // True when the owner gives up; asked by each Pump.
    using CancelCheck = std::function<bool()>;

    // Fetches `url` into memory (Body()) with the helper at `helper`.
    HelperTransfer(const std::filesystem::path& helper, const std::string& url, const HttpLimits& limits,
                   CancelCheck cancelled = {});
    // Fetches `url` into `target`, replaced only when the new file is complete.
    HelperTransfer(const std::filesystem::path& helper, const std::string& url,
                   const std::filesystem::path& target, const HttpLimits& limits, Progress progress,
                   CancelCheck cancelled = {});
    // An unfinished transfer is abandoned: the helper is killed, its file removed.
    ~HelperTransfer();
    HelperTransfer(const HelperTransfer&) = delete;
    HelperTransfer& operator=(const HelperTransfer&) = delete;

    // Reads what the helper has said, after waiting up to `waitMs` for it (0: no wait).
    // Returns true once the transfer has ended (then Error() says how).
    bool Pump(int waitMs = 0);
    [[nodiscard]] bool Done() const;
    [[nodiscard]] HttpError Error() const;
    [[nodiscard]] long Status() const;             // HTTP status the helper reported, 0 before
    [[nodiscard]] std::int64_t Received() const;   // body bytes, once ended
    [[nodiscard]] const std::string& Body() const; // the body of a memory transfer

private:
    struct State;
    std::unique_ptr<State> state_;
};

inline constexpr const char* kUpdateHelperName = "kivo-update-helper";

// Where the helper of this copy is: beside the executable (an unpacked copy, the build folder),
// in <executable's folder>/../libexec/kivo-hub (installed), or at the root of the build tree
// the executable lies in (tests, benchmarks). Empty when none is there. Any thread.
std::filesystem::path FindUpdateHelper();

} // namespace kivo::update
