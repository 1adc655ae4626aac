#pragma once

#include <string>

namespace kivo {

// True when this system's icon themes have `name` as an application icon: in the hicolor theme
// (every desktop's fallback, where the package installs ours) or among the legacy pixmaps,
// under $XDG_DATA_HOME and each folder of $XDG_DATA_DIRS (their defaults when unset). A copy
// run from its build folder or an unpacked archive has none. Any thread; reads folders only.
bool AppIconInstalled(const std::string& name);

} // namespace kivo
