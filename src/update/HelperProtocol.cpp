#include "update/HelperProtocol.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace kivo::update {

namespace {

// The longest line of an answer: "done 11 999 " and eighteen digits fit with room to spare.
constexpr std::size_t kMaxLineLength = 64;
constexpr std::int64_t kMaxLimit = std::int64_t{1} << 40;

// A non-negative decimal number of at most `maxDigits` digits, written the one way
// std::to_string writes it (no sign, no leading zeros), nothing else.
std::optional<std::int64_t> Number(std::string_view text, std::size_t maxDigits = 15) {
    if (text.empty() || text.size() > maxDigits || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The words of `line`, split at single spaces; an empty word (two spaces, a leading or
// trailing one) makes the line malformed.
std::optional<std::vector<std::string_view>> Words(std::string_view line) {
    std::vector<std::string_view> words;
    while (true) {
        const size_t space = line.find(' ');
        const std::string_view word = line.substr(0, space);
        if (word.empty())
            return std::nullopt;
        words.push_back(word);
        if (space == std::string_view::npos)
            return words;
        line.remove_prefix(space + 1);
    }
}

bool IsCleanUrl(std::string_view url) {
    if (url.empty() || url.size() > kMaxUrlLength)
        return false;
    return std::none_of(url.begin(), url.end(),
                        [](char c) { return static_cast<unsigned char>(c) < ' ' || c == 0x7f; });
}

} // namespace

std::string FormatRequest(const HelperRequest& request) {
    if (!IsCleanUrl(request.url))
        return {};
    const HttpLimits& l = request.limits;
    std::string text(kHelperMagic);
    text += '\n';
    text += request.mode == HelperRequest::Mode::File ? "file\n" : "text\n";
    text += request.url + "\n";
    text += std::to_string(l.maxBytes) + " " + std::to_string(l.connectTimeoutMs) + " " +
            std::to_string(l.lowSpeedBytes) + " " + std::to_string(l.lowSpeedSeconds) + " " +
            std::to_string(l.totalTimeoutMs) + "\n";
    return text;
}

std::size_t RequestLength(std::string_view bytes) {
    size_t at = 0;
    for (int line = 0; line < 4; ++line) {
        const size_t end = bytes.find('\n', at);
        if (end == std::string_view::npos)
            return 0;
        at = end + 1;
    }
    return at;
}

bool ParseRequest(std::string_view bytes, HelperRequest& request) {
    if (bytes.size() > kMaxRequestBytes || RequestLength(bytes) != bytes.size())
        return false;
    std::string_view lines[4];
    for (std::string_view& line : lines) {
        const size_t end = bytes.find('\n');
        line = bytes.substr(0, end);
        bytes.remove_prefix(end + 1);
    }
    if (lines[0] != kHelperMagic || !IsCleanUrl(lines[2]))
        return false;
    HelperRequest parsed;
    if (lines[1] == "text")
        parsed.mode = HelperRequest::Mode::Text;
    else if (lines[1] == "file")
        parsed.mode = HelperRequest::Mode::File;
    else
        return false;
    parsed.url = std::string(lines[2]);
    const auto words = Words(lines[3]);
    if (!words || words->size() != 5)
        return false;
    std::int64_t values[5];
    for (size_t i = 0; i < 5; ++i) {
        const auto value = Number((*words)[i]);
        if (!value || *value > kMaxLimit)
            return false;
        values[i] = *value;
    }
    if (values[0] == 0)
        return false; // nothing may be fetched
    parsed.limits.maxBytes = values[0];
    parsed.limits.connectTimeoutMs = static_cast<long>(values[1]);
    parsed.limits.lowSpeedBytes = static_cast<long>(values[2]);
    parsed.limits.lowSpeedSeconds = static_cast<long>(values[3]);
    parsed.limits.totalTimeoutMs = static_cast<long>(values[4]);
    request = std::move(parsed);
    return true;
}

std::string FormatProgress(int percent) {
    return "progress " + std::to_string(std::clamp(percent, 0, 100)) + "\n";
}

std::string FormatDone(HttpError error, long status, std::int64_t bytes) {
    return "done " + std::to_string(static_cast<int>(error)) + " " + std::to_string(status) + " " +
           std::to_string(bytes) + "\n";
}

HelperReplyReader::HelperReplyReader(std::int64_t maxBytes, bool bodyFollows)
    : maxBytes_(maxBytes), bodyFollows_(bodyFollows) {}

HelperReplyReader::State HelperReplyReader::Fail(std::string why) {
    state_ = State::Garbage;
    why_ = std::move(why);
    body_.clear();
    return state_;
}

HelperReplyReader::State HelperReplyReader::Feed(std::string_view bytes,
                                                 const std::function<void(int)>& progress) {
    while (!bytes.empty() && state_ != State::Garbage) {
        if (state_ == State::Done)
            return Fail("more after the end of the answer");
        if (inBody_) {
            const size_t wanted = static_cast<size_t>(bytes_) - body_.size();
            const size_t take = std::min(wanted, bytes.size());
            body_.append(bytes.substr(0, take));
            bytes.remove_prefix(take);
            if (body_.size() == static_cast<size_t>(bytes_))
                state_ = State::Done;
            continue;
        }
        const size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        if (line_.size() + piece.size() > kMaxLineLength)
            return Fail("a line too long");
        line_.append(piece);
        if (end == std::string_view::npos)
            return state_;
        bytes.remove_prefix(end + 1);
        const std::string line = std::move(line_);
        line_.clear();
        if (TakeLine(line, progress) == State::Garbage)
            return state_;
    }
    return state_;
}

HelperReplyReader::State HelperReplyReader::TakeLine(std::string_view line,
                                                     const std::function<void(int)>& progress) {
    const auto words = Words(line);
    if (!words)
        return Fail("an unreadable line");
    const std::vector<std::string_view>& w = *words;
    if (w[0] == "progress" && w.size() == 2) {
        const auto percent = Number(w[1], 3);
        if (!percent || *percent > 100)
            return Fail("a progress value out of range");
        // Each value once, rising: an answer has at most 101 progress lines.
        if (*percent <= lastPercent_)
            return Fail("progress that does not rise");
        lastPercent_ = static_cast<int>(*percent);
        if (progress)
            progress(static_cast<int>(*percent));
        return state_;
    }
    if (w[0] == "done" && w.size() == 4) {
        const auto error = Number(w[1], 2), status = Number(w[2], 3), bytes = Number(w[3], 18);
        if (!error || *error > static_cast<std::int64_t>(kLastHttpError) || !status || !bytes)
            return Fail("an unreadable closing line");
        if (*bytes > maxBytes_)
            return Fail("more bytes than were allowed");
        error_ = static_cast<HttpError>(*error);
        status_ = static_cast<long>(*status);
        bytes_ = *bytes;
        // A failed text transfer brings no body.
        const bool body = bodyFollows_ && error_ == HttpError::None && bytes_ > 0;
        if (body) {
            body_.reserve(static_cast<size_t>(bytes_));
            inBody_ = true;
        } else {
            state_ = State::Done;
        }
        return state_;
    }
    return Fail("an unknown line");
}

} // namespace kivo::update
