#include "platform/Paths.h"

#include <cstdlib>
#include <mutex>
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
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe;
}

void SetProgramFolder(const std::filesystem::path& folder) {
    ProgramFolderOverride() = folder;
}

std::filesystem::path ProgramFolder() {
    if (!ProgramFolderOverride().empty())
        return ProgramFolderOverride();
    if (const char* env = std::getenv("KIVO_PROGRAM_DIR"); env && *env)
        return env;
    fs::path exeDir = ExecutablePath().parent_path();
    std::error_code ec;
    if (!exeDir.empty() && fs::exists(exeDir / "config.xml", ec))
        return exeDir;
#ifdef KIVO_DATA_DIR
    return KIVO_DATA_DIR;
#else
    return exeDir;
#endif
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
    if (fs::is_directory(db) && access(db.c_str(), W_OK) == 0)
        return true;
    if (error) {
        std::string reason = ec ? ec.message() : std::string("it is not writable");
        *error = "Cannot prepare the data folder \"" + db.string() + "\": " + reason + ".";
    }
    return false;
}

} // namespace kivo
