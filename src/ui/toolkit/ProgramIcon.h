#pragma once

// The icon of an open program as a picture file the toolkit's lists can show.

#include "platform/FocusSource.h"

#include <filesystem>
#include <string>

namespace kivo {

// Writes the program's icon into `folder` as a PNG (the window's own picture, else the icon
// theme's picture for its name) and returns the file's path; "" when the desktop gives none or
// it cannot be written. UI thread (the icon theme lives there).
std::string ProgramIconFile(const OpenProgram& program, const std::filesystem::path& folder);

} // namespace kivo
