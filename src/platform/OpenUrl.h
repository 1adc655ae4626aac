#pragma once

#include <string>

namespace kivo {

// True for an absolute http:// or https:// address with a host and no blanks or control
// characters: the only kind of address the program hands to the desktop.
bool IsWebUrl(const std::string& url);

// Opens `url` in the desktop's default browser: runs "xdg-open <url>" (found on PATH) as a
// child process without a shell; a helper thread reaps it. Returns false when the address is
// not a web address (see IsWebUrl) or the opener cannot be started. UI thread.
bool OpenUrl(const std::string& url);

} // namespace kivo
