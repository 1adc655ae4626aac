/*
 * Recognises URLs that point at this machine and joins a base address with a file name.
 * IsLoopbackUrl takes the text apart in order, scheme, authority, host and port, and refuses
 * whatever does not fit exactly; the small helpers each judge one piece.
 */
#include "update/UrlRules.h"

#include <cctype>

namespace kivo::update {

namespace {

// `lower` must already be in lower case, since only `text` is converted.
bool EqualsLower(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i])
            return false;
    return true;
}

bool AllDigits(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// One decimal number 0..255 without leading zeros.
bool IsOctet(std::string_view text) {
    // The length is limited before the sum, so it cannot overflow: "255" gives 2, 25, 255 and
    // passes, "256" fails, and "0" passes where "01" does not.
    if (!AllDigits(text) || text.size() > 3 || (text.size() > 1 && text.front() == '0'))
        return false;
    int value = 0;
    for (char c : text)
        value = value * 10 + (c - '0');
    return value <= 255;
}

bool IsLoopbackIpv4(std::string_view host) {
    int parts = 0;
    bool first = true;
    while (true) {
        const size_t dot = host.find('.');
        const std::string_view part = host.substr(0, dot);
        if (!IsOctet(part) || (first && part != "127"))
            return false;
        first = false;
        ++parts;
        if (dot == std::string_view::npos)
            break;
        host.remove_prefix(dot + 1);
    }
    return parts == 4;
}

bool IsPort(std::string_view text) {
    return AllDigits(text) && text.size() <= 5;
}

} // namespace

bool IsLoopbackUrl(std::string_view url) {
    for (char c : url)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f || c == '\\' || c == '%')
            return false;
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos)
        return false;
    const std::string_view scheme = url.substr(0, schemeEnd);
    if (!EqualsLower(scheme, "http") && !EqualsLower(scheme, "https"))
        return false;
    std::string_view authority = url.substr(schemeEnd + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // In "localhost@other" the real host is "other", so user information is refused outright.
    if (authority.find('@') != std::string_view::npos)
        return false;
    std::string_view host = authority, port;
    // An IPv6 host contains colons itself, so it is cut at the bracket before the port is looked
    // for.
    if (authority.rfind("[", 0) == 0) {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return false;
        host = authority.substr(0, close + 1);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return false;
            port = rest.substr(1);
            if (!IsPort(port))
                return false;
        }
        return host == "[::1]";
    }
    // "localhost:8080" splits into host and port; "localhost:" is refused because an empty port is
    // not a number.
    if (const size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        if (!IsPort(port))
            return false;
    }
    return EqualsLower(host, "localhost") || IsLoopbackIpv4(host);
}

std::string JoinUrl(std::string_view base, std::string_view name) {
    // Slashes are trimmed on both sides so that exactly one joins them: "base//" and "/version"
    // give "base/version".
    while (!base.empty() && base.back() == '/')
        base.remove_suffix(1);
    while (!name.empty() && name.front() == '/')
        name.remove_prefix(1);
    std::string url(base);
    url += '/';
    url += name;
    return url;
}

} // namespace kivo::update
