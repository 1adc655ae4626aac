#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kivo {

// The product name ("KIVO HUB" from config.xml) names the settings file, the data folder,
// the autostart entry and the single-instance lock. Set once at start-up, before other
// threads exist; read from any thread afterwards.
void SetProductName(const std::string& name);
const std::string& ProductName();

// Where the shipped files (config.xml, layouts/, language/, skins/ ...) were looked for.
struct ProgramFolderSearch {
    std::filesystem::path found;              // empty when none of the places holds them
    std::vector<std::filesystem::path> tried; // every place looked at, in order
};

// Looks for the shipped files from the folder of the executable, `exeDir`, in this order:
//   - $KIVO_PROGRAM_DIR when set: that folder if it exists, and nothing else is tried;
//   - <exeDir>/../share/kivo-hub (as installed: bin/ and share/ under one prefix);
//   - <exeDir> itself (an unpacked folder with everything side by side);
//   - the checkout's data/ folder, only for an executable inside this build's own tree.
// Apart from $KIVO_PROGRAM_DIR, a place counts only when it holds config.xml. Nothing
// outside these places is ever read, so an installed copy never falls back to a checkout.
ProgramFolderSearch FindProgramFolder(const std::filesystem::path& exeDir);

// "The program's data files were not found. Looked in: ..." with every place tried and
// what to do about it; for start-up to print before it exits.
std::string ProgramFolderMissingMessage(const ProgramFolderSearch& search);

// The folder of the shipped files: the override if set, otherwise FindProgramFolder() from
// the running executable (its first candidate when nothing was found, so that paths built
// from it fail cleanly). The program only reads below this folder.
std::filesystem::path ProgramFolder();
void SetProgramFolder(const std::filesystem::path& folder); // tests and start-up

// The build folder `exeDir` lies in (at or above it: a folder holding both CMake's cache and
// the kivo-data-folder file), or empty for a copy outside any build tree.
std::filesystem::path BuildTreeRoot(const std::filesystem::path& exeDir);

// Full path of the running executable ("" if unknown).
std::filesystem::path ExecutablePath();

// $XDG_DATA_HOME (or ~/.local/share) / "<product> Files". Holds db/ and temp/.
std::filesystem::path DataFolder();
// $XDG_CONFIG_HOME (or ~/.config).
std::filesystem::path ConfigHome();

// Creates DataFolder()/db with its parents. On failure returns false and sets `error` to a
// sentence naming the folder and the reason.
[[nodiscard]] bool PrepareDataFolder(std::string* error);

} // namespace kivo
