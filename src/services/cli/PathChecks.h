#pragma once

// Paths that reach the program from outside (the command line's FILE, a D-Bus caller's
// argument) get the checks a file dialog's choice has by its nature: a file the caller can
// name in full, that exists and is a plain file for reading, or a place in an existing folder
// for writing. A device, a pipe or a folder is refused before anything opens it (reading a
// FIFO would hang the program). No Qt; any thread.

#include <string>

namespace kivo::cli {

// "" when `path` may be read as a profile file, else the reason in one line.
std::string CheckImportPath(const std::string& path);
// "" when a profile file may be written at `path` (created, or a plain file replaced), else
// the reason in one line.
std::string CheckExportPath(const std::string& path);

} // namespace kivo::cli
