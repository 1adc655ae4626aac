#pragma once

#include <filesystem>
#include <string>

namespace kivo {

// Start with the session: an XDG autostart entry $XDG_CONFIG_HOME/autostart/<product>.desktop
// whose Exec line runs the program (path quoted) with "--minimized" (older entries carry
// "-autorun", which the program still takes).

std::filesystem::path AutostartFilePath();

// On: writes the entry for `program` (default: the running executable). Off: stores
// "autorun_minimize" = "0" and removes the entry. Returns false when the entry could not be
// written or removed. Any thread.
bool SetAutorun(bool on, const std::filesystem::path& program = {});

// Whether the entry exists.
bool IsAutorun();

// The Exec value for `program`: the path in double quotes (with the characters the desktop
// entry format reserves inside quotes escaped), then " --minimized".
std::string AutorunExecLine(const std::filesystem::path& program);

} // namespace kivo
