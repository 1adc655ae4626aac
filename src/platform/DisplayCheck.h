#pragma once

#include <string>

namespace kivo {

// Whether the display the window would go to can be opened, asked before Qt is: Qt ends the
// process with an abort when it cannot connect. "" when it can (or when Qt is told to draw
// without a screen, QT_QPA_PLATFORM=offscreen), else one line that says what is wrong.
// Main thread, before the application object exists.
std::string DisplayProblem();

} // namespace kivo
