/*
 * Turns a list of keyboards that could not be opened into a notice for the user and, for
 * permission problems, into the argument list that installs the udev rule as administrator. Both
 * take the rule's path as input. An empty path still gives a readable notice, which then shows the
 * bare rule name, but it gives no command to run.
 */
#include "core/AccessDoctor.h"

#include "storage/LanguageText.h"

#include <algorithm>

namespace kivo {

namespace {

// Fills in the first "%s" only. A text without one comes back unchanged, so the name is then
// missing from it.
std::string WithName(std::string text, const std::string& name) {
    if (const auto at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, name);
    return text;
}

bool HasPermissionProblem(const std::vector<OpenProblem>& problems) {
    return std::any_of(problems.begin(), problems.end(),
                       [](const OpenProblem& problem) { return problem.fault == OpenFault::Permission; });
}

} // namespace

std::string FindUdevRule(const std::filesystem::path& programFolder) {
    const std::filesystem::path candidates[] = {
        programFolder / "udev" / kUdevRuleName,
        programFolder / ".." / ".." / "lib" / "udev" / "rules.d" / kUdevRuleName,
    };
    for (const auto& candidate : candidates) {
        // The error_code overloads report failures without throwing. An unreadable candidate is
        // passed over like an absent one.
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error))
            return std::filesystem::weakly_canonical(candidate, error).string();
    }
    return {};
}

std::vector<std::string> UdevReloadCommands() {
    return {"sudo udevadm control --reload-rules",
            "sudo udevadm trigger --subsystem-match=hidraw --action=add"};
}

std::string AccessNoticeText(const std::vector<OpenProblem>& problems, const std::string& rulePath) {
    std::string text;
    bool busy = false;
    for (const OpenProblem& problem : problems) {
        const std::string device =
            problem.product.empty() ? problem.path : problem.product + " (" + problem.path + ")";
        const bool permission = problem.fault == OpenFault::Permission;
        // Any fault other than Permission counts as busy, so a mixed list gets both the rule
        // instructions and the closing advice.
        busy = busy || !permission;
        text += WithName(Text(permission ? 1114 : 1115), device) + "\n";
    }
    if (HasPermissionProblem(problems)) {
        text += "\n" + WithName(Text(1116), rulePath.empty() ? std::string(kUdevRuleName) : rulePath) + "\n";
        text += std::string("  sudo cp ") + (rulePath.empty() ? kUdevRuleName : rulePath) + " " +
                kUdevRulesFolder + "\n";
        for (const std::string& command : UdevReloadCommands())
            text += "  " + command + "\n";
    }
    if (busy)
        text += "\n" + Text(1121) + "\n";
    // With no problems the text is still empty, and pop_back on an empty string is undefined.
    if (!text.empty())
        text.pop_back();
    return text;
}

std::vector<std::string> AccessFixCommand(const std::vector<OpenProblem>& problems, const std::string& pkexec,
                                          const std::string& rulePath) {
    if (pkexec.empty() || rulePath.empty() || !HasPermissionProblem(problems))
        return {};
    const std::string target = std::string(kUdevRulesFolder) + kUdevRuleName;
    // With "sh -c", the word after the script becomes $0 and the next one $1, so "sh" is only a
    // filler that puts rulePath where the script reads it. The "--" keeps a path that begins with
    // a dash from being read as an option.
    return {pkexec,
            "/bin/sh",
            "-c",
            "install -m 0644 -- \"$1\" " + target +
                " && udevadm control --reload-rules && udevadm trigger --subsystem-match=hidraw --action=add",
            "sh",
            rulePath};
}

} // namespace kivo
