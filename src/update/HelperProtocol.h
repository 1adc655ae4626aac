#pragma once

#include "update/HttpTypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kivo::update {

// What the program and its download helper (kivo-update-helper) say to each other. The program
// writes one request to the helper's standard input; the helper answers on its standard output
// with progress lines and one closing line, followed, for a text transfer, by the body:
//
//   request                               answer
//   kivo-update-helper 1\n                progress 42\n         (file transfers, 0..100, rising)
//   text|file\n                           done <error> <status> <bytes>\n
//   <url>\n                               <bytes> bytes of body  (text transfers only)
//   <max> <connect ms> <low-speed bytes> <low-speed s> <total ms>\n
//
// A file transfer's body goes to the descriptor the program hands the helper (3), never to a
// path of the helper's choosing. Everything is parsed strictly and within bounds: the helper
// is another process, and whatever it prints is taken as outside input.

inline constexpr std::string_view kHelperMagic = "kivo-update-helper 1";
inline constexpr std::size_t kMaxRequestBytes = 8192;
inline constexpr std::size_t kMaxUrlLength = 4096;
// The descriptor a file transfer's body is written to in the helper.
inline constexpr int kHelperFileDescriptor = 3;

struct HelperRequest {
    enum class Mode { Text, File };
    Mode mode = Mode::Text;
    std::string url;
    HttpLimits limits;
};

// The request's bytes; "" when the URL is too long or holds a line break or another control
// character.
std::string FormatRequest(const HelperRequest& request);
// True when `bytes` is exactly one well-formed request (then `request` holds it).
[[nodiscard]] bool ParseRequest(std::string_view bytes, HelperRequest& request);
// How many bytes of `bytes` make up a request once it is complete (its fourth line end), or 0
// while more is needed.
std::size_t RequestLength(std::string_view bytes);

std::string FormatProgress(int percent);
std::string FormatDone(HttpError error, long status, std::int64_t bytes);

// Reads the helper's answer as it arrives, in pieces of any size.
class HelperReplyReader {
public:
    enum class State {
        Reading, // more is expected
        Done,    // the closing line (and body) came; nothing may follow
        Garbage, // something that is not an answer: Why() says what
    };

    // `maxBytes`: the most body bytes the request allowed; `bodyFollows`: a text transfer.
    HelperReplyReader(std::int64_t maxBytes, bool bodyFollows);

    // Takes the next bytes; each progress value goes to `progress` (may be empty).
    State Feed(std::string_view bytes, const std::function<void(int)>& progress = {});
    [[nodiscard]] State Current() const { return state_; }
    [[nodiscard]] HttpError Error() const { return error_; }
    [[nodiscard]] long Status() const { return status_; }
    [[nodiscard]] std::int64_t Bytes() const { return bytes_; }
    [[nodiscard]] const std::string& Body() const { return body_; }
    [[nodiscard]] const std::string& Why() const { return why_; }

private:
    State Fail(std::string why);
    State TakeLine(std::string_view line, const std::function<void(int)>& progress);

    std::int64_t maxBytes_;
    bool bodyFollows_;
    State state_ = State::Reading;
    bool inBody_ = false;
    int lastPercent_ = -1;
    std::string line_;
    HttpError error_ = HttpError::Helper;
    long status_ = 0;
    std::int64_t bytes_ = 0;
    std::string body_;
    std::string why_;
};

} // namespace kivo::update
