#pragma once

#include <filesystem>
#include <string>

namespace kivo {

// The product name ("KIVO HUB" from config.xml) names the settings file, the data folder,
// the autostart entry and the single-instance lock. Set once at start-up, before other
// threads exist; read from any thread afterwards.
void SetProductName(const std::string& name);
const std::string& ProductName();

// The folder of the shipped files (config.xml, layouts/, language/, skins/ ...): the folder
// of the executable when it holds config.xml, otherwise the source tree's data/ folder (so
// a build runs straight from its build folder). KIVO_PROGRAM_DIR overrides both.
std::filesystem::path ProgramFolder();
void SetProgramFolder(const std::filesystem::path& folder); // tests and start-up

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
