#pragma once

#include <string>
#include <string_view>

namespace kivo::update {

// Address rules the program applies without any HTTP library loaded.

// True when `url` is a plain http or https address whose host is a loopback address:
// localhost, 127.0.0.0/8 in dotted decimal, or [::1], with an optional port. Anything unusual
// in the address (user information, escapes, a backslash, blanks, leading zeros) answers false,
// so no other reader of the address can take it for another host. Any thread.
bool IsLoopbackUrl(std::string_view url);

// `base` and `name` joined by exactly one slash.
std::string JoinUrl(std::string_view base, std::string_view name);

} // namespace kivo::update
