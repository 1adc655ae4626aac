#include "platform/Paths.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>

namespace kivo {

namespace fs = std::filesystem;

namespace {

std::string& ProductNameStorage() {
    static std::string name = "KIVO HUB";
    return name;
}

fs::path& ProgramFolderOverride() {
    static fs::path folder;
    return folder;
}

// Only an absolute value counts. With XDG_CONFIG_HOME=conf and HOME=/home/u, the relative value is
// passed over and the result is /home/u/.config; without HOME it is /tmp/.config.
fs::path EnvFolder(const char* variable, const char* homeRelative) {
    if (const char* value = std::getenv(variable); value && *value == '/')
        return value;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / homeRelative;
}

} // namespace

void SetProductName(const std::string& name) {
    ProductNameStorage() = name;
}
const std::string& ProductName() {
    return ProductNameStorage();
}

std::filesystem::path ExecutablePath() {
    std::error_code ec;
    // On failure the result is an empty path, which FindProgramFolder() takes to mean that there
    // is no place beside the executable to try.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe;
}

void SetProgramFolder(const std::filesystem::path& folder) {
    ProgramFolderOverride() = folder;
}

std::filesystem::path BuildTreeRoot(const std::filesystem::path& exeDir) {
    std::error_code ec;
    fs::path folder = fs::weakly_canonical(exeDir, ec);
    if (ec || folder.empty())
        return {};
    for (int depth = 0; depth < 8; ++depth) {
        if (fs::is_regular_file(folder / "CMakeCache.txt", ec) &&
            fs::is_regular_file(folder / "kivo-data-folder", ec))
            return folder;
        if (!folder.has_parent_path() || folder.parent_path() == folder)
            break;
        folder = folder.parent_path();
    }
    return {};
}

namespace {

#ifndef KIVO_INSTALLED_DATA
#define KIVO_INSTALLED_DATA "../share/kivo-hub"
#endif

bool HoldsConfig(const fs::path& folder) {
    std::error_code ec;
    // The error_code form turns a missing or inaccessible folder into false instead of an
    // exception, so the search goes on to the next place.
    return fs::is_regular_file(folder / "config.xml", ec);
}

// The checkout's data folder when `exeDir` lies in a build tree, else empty.
fs::path BuildTreeDataFolder(const fs::path& exeDir) {
    const fs::path root = BuildTreeRoot(exeDir);
    if (root.empty())
        return {};
    std::ifstream in(root / "kivo-data-folder");
    std::string line;
    std::getline(in, line);
    return line.empty() ? fs::path() : fs::path(line);
}

} // namespace

ProgramFolderSearch FindProgramFolder(const std::filesystem::path& exeDir) {
    ProgramFolderSearch search;
    if (const char* env = std::getenv("KIVO_PROGRAM_DIR"); env && *env) {
        // Chosen by hand: a folder without config.xml is then the "no catalogue" case.
        search.tried.emplace_back(env);
        std::error_code ec;
        if (fs::is_directory(env, ec))
            search.found = env;
        return search;
    }
    std::vector<fs::path> candidates;
    if (!exeDir.empty()) {
        candidates.push_back((exeDir / KIVO_INSTALLED_DATA).lexically_normal());
        candidates.push_back(exeDir);
    }
    // The build's own executables (the program, tests, benchmarks) read the checkout.
    if (const fs::path checkout = BuildTreeDataFolder(exeDir); !checkout.empty())
        candidates.push_back(checkout);
    for (const fs::path& candidate : candidates) {
        search.tried.push_back(candidate);
        if (HoldsConfig(candidate)) {
            search.found = candidate;
            break;
        }
    }
    return search;
}

std::string ProgramFolderMissingMessage(const ProgramFolderSearch& search) {
    std::string message =
        "The program's data files (config.xml, layouts, languages) were not found. Looked in:\n";
    for (const fs::path& place : search.tried)
        message += "  " + place.string() + "\n";
    // Happens only when the executable's path is unknown and KIVO_PROGRAM_DIR is unset or empty.
    if (search.tried.empty())
        message += "  (nowhere: the program's own location is unknown)\n";
    message +=
        "Install " + ProductName() + " again, or set KIVO_PROGRAM_DIR to the folder that holds config.xml.";
    return message;
}

std::filesystem::path ProgramFolder() {
    if (!ProgramFolderOverride().empty())
        return ProgramFolderOverride();
    ProgramFolderSearch search = FindProgramFolder(ExecutablePath().parent_path());
    if (!search.found.empty())
        return search.found;
    // The first place tried is the folder from KIVO_PROGRAM_DIR or else the installed location.
    return search.tried.empty() ? fs::path() : search.tried.front();
}

std::filesystem::path ConfigHome() {
    return EnvFolder("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path DataFolder() {
    return EnvFolder("XDG_DATA_HOME", ".local/share") / (ProductName() + " Files");
}

bool PrepareDataFolder(std::string* error) {
    const fs::path db = DataFolder() / "db";
    std::error_code ec;
    fs::create_directories(db, ec);
    // The outcome is judged by the folder itself: one that already existed passes, but only if it
    // can be written to.
    if (fs::is_directory(db) && access(db.c_str(), W_OK) == 0)
        return true;
    if (error) {
        std::string reason = ec ? ec.message() : std::string("it is not writable");
        *error = "Cannot prepare the data folder \"" + db.string() + "\": " + reason + ".";
    }
    return false;
}

} // namespace kivo
