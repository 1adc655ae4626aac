#pragma once

#include <filesystem>

namespace kivo::update {

// How this copy of the program is kept up to date. A copy installed by the system's package
// manager is updated by it: the program only says that a newer version exists. A copy the
// user unpacked themselves updates itself, after asking.
//
// Threads: any.

// The file the package build puts into the packaged data folder.
inline constexpr const char* kPackageMarker = "installed-by-package";
// Whether the program whose data folder is `programFolder` was installed by a package: the
// package build left its marker there (a copy unpacked or installed by hand has none).
bool InstalledByPackageManager(const std::filesystem::path& programFolder);
// The same for the running program, worked out once.
bool ThisCopyIsPackaged();

// The setting that turns the check at start-up on ("1") or off ("0").
inline constexpr const char* kStartupCheckSetting = "update_check_at_start";
// Whether the program looks for a newer version when it starts: as the setting says, and when
// it says nothing, yes for an unpacked copy and no for a packaged one.
bool StartupCheckWanted(bool packaged);

} // namespace kivo::update
