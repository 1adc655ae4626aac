#pragma once

// The program in front under KDE Plasma on Wayland, where only KWin knows it: a small KWin
// script, loaded over D-Bus (org.kde.KWin /Scripting), reports every activation back to an
// object of ours on the session bus. Built over Qt D-Bus (platform/qt); this header has no Qt.
//
// Threads: Start, Stop and OpenPrograms on the UI thread; reports arrive there too.

#include "platform/FocusSource.h"

#include <memory>
#include <string>

namespace kivo {

// `scriptFolder`: where the script file is written (the runtime folder).
std::unique_ptr<FocusSource> MakeKWinFocusSource(const std::string& scriptFolder);

} // namespace kivo
