/*
 * Trims, checks and orders dotted version texts. The steps are separate and the caller picks them:
 * the check refuses white space, so a text read with a line end has to be trimmed before it can
 * pass. The comparison checks nothing and takes whatever text it gets, because every part is first
 * reduced to a number.
 */
#include "update/Version.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kivo::update {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The parts of `text` as numbers; a part that is not all digits reads as 0, and a very long
// one saturates instead of overflowing.
std::vector<std::uint64_t> Parts(std::string_view text) {
    std::vector<std::uint64_t> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        // For the last part there is no dot, and npos as the length makes substr take the rest.
        const std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        std::uint64_t value = 0;
        for (char c : part) {
            if (!IsDigit(c)) {
                value = 0;
                break;
            }
            // Up to the limit, value * 10 + 9 still fits into 64 bits. Beyond it the value sticks
            // at the maximum, so two different overlong parts compare as equal.
            value = value > (UINT64_MAX - 9) / 10 ? UINT64_MAX : value * 10 + static_cast<unsigned>(c - '0');
        }
        parts.push_back(value);
        if (dot == std::string_view::npos)
            return parts;
        start = dot + 1;
    }
}

} // namespace

std::string TrimVersionText(std::string_view text) {
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

bool IsVersionText(std::string_view text) {
    if (text.empty() || text.front() == '.' || text.back() == '.')
        return false;
    char previous = '.';
    for (char c : text) {
        if (c == '.' && previous == '.')
            return false;
        if (c != '.' && !IsDigit(c))
            return false;
        previous = c;
    }
    return true;
}

// The first differing part decides. For "1.0.9" installed and "1.0.10" offered, 9 < 10 gives 1,
// where comparing the texts would put "1.0.10" first.
int CompareVersions(std::string_view installed, std::string_view offered) {
    const std::vector<std::uint64_t> mine = Parts(installed), theirs = Parts(offered);
    const std::size_t count = std::max(mine.size(), theirs.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t a = i < mine.size() ? mine[i] : 0;
        const std::uint64_t b = i < theirs.size() ? theirs[i] : 0;
        if (a > b)
            return -1;
        if (a < b)
            return 1;
    }
    return 0;
}

} // namespace kivo::update
