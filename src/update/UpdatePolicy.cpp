#include "update/UpdatePolicy.h"

#include "platform/Paths.h"
#include "platform/SettingsStore.h"

#include <fstream>
#include <string>
#include <system_error>

namespace kivo::update {

namespace fs = std::filesystem;

bool InstalledByPackageManager(const fs::path& exe, const fs::path& dpkgInfo) {
    std::error_code ec;
    const fs::path program = fs::weakly_canonical(exe, ec);
    if (ec || program.empty())
        return false;
    std::ifstream list(dpkgInfo / "kivo-hub.list");
    for (std::string line; std::getline(list, line);)
        if (!line.empty() && fs::weakly_canonical(line, ec) == program && !ec)
            return true;
    return false;
}

bool ThisCopyIsPackaged() {
    static const bool packaged = InstalledByPackageManager(ExecutablePath());
    return packaged;
}

bool StartupCheckWanted(bool packaged) {
    const std::string chosen = ReadSettingText(kStartupCheckSetting);
    if (chosen == "1")
        return true;
    if (chosen == "0")
        return false;
    return !packaged;
}

} // namespace kivo::update
