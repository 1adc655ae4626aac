#pragma once

#include "device/DeviceManager.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kivo {

inline constexpr const char* kUdevRuleName = "70-kivo-hub.rules";
inline constexpr const char* kUdevRulesFolder = "/etc/udev/rules.d/";

// The shipped udev rule: in the data folder's udev/ (a build tree) or where the install puts
// it (P/lib/udev/rules.d next to P/share/kivo-hub). "" when neither exists.
std::string FindUdevRule(const std::filesystem::path& programFolder);

// The two commands that load a copied rule, as the user would type them.
std::vector<std::string> UdevReloadCommands();

// The home view's notice for keyboards that are present but cannot be opened: per keyboard
// which node and why, then the fix (the rule to copy and the two commands; for a node held
// by another program, to close it). "" when `problems` is empty. Current language.
std::string AccessNoticeText(const std::vector<OpenProblem>& problems, const std::string& rulePath);

// The fix run as administrator: `pkexec` installs the rule into /etc/udev/rules.d/ and loads
// it. The rule's path goes in as an argument of its own, never into the shell's script, so no
// file name can turn into a command. Empty when there is nothing to run (no pkexec, no rule,
// or no permission problem to mend).
std::vector<std::string> AccessFixCommand(const std::vector<OpenProblem>& problems, const std::string& pkexec,
                                          const std::string& rulePath);

} // namespace kivo
