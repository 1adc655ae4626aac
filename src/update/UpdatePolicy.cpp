/*
 * Decides from a marker file and one setting whether this copy belongs to a package and whether it
 * checks at start-up.
 */
#include "update/UpdatePolicy.h"

#include "platform/Paths.h"
#include "platform/SettingsStore.h"

#include <string>
#include <system_error>

namespace kivo::update {

namespace fs = std::filesystem;

bool InstalledByPackageManager(const fs::path& programFolder) {
    std::error_code ec;
    return !programFolder.empty() && fs::is_regular_file(programFolder / kPackageMarker, ec);
}

bool ThisCopyIsPackaged() {
    // Kept for the life of the process, so a marker added later counts after a restart.
    static const bool packaged = InstalledByPackageManager(ProgramFolder());
    return packaged;
}

bool StartupCheckWanted(bool packaged) {
    const std::string chosen = ReadSettingText(kStartupCheckSetting);
    if (chosen == "1")
        return true;
    if (chosen == "0")
        return false;
    // Any other text, such as "yes", counts as unset.
    return !packaged;
}

} // namespace kivo::update
