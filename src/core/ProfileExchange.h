#pragma once

// The profile file: a profile's key assignments as XML, written for another machine and read
// back from one. Reading treats the file as hostile: it is bounded in size and items, every
// item is checked before anything is stored, and a file that fails is stored not at all.
// No Qt; any thread.
//
//   <?xml version="1.0" encoding="UTF-8"?>CR LF
//   <profile><profileinfo name="..."/><key_macro><item fn_layer=".." key_code=".." layout_value=".."
//     layout_desc=".." macro_type=".." macro_value=".." macro_value2=".." macro_value3=".."
//     macro_desc=".."/>...</key_macro>
//     [<app_rules otherwise="1"><rule program=".."/>...</app_rules>]</profile>
//
// app_rules (optional; older readers skip it) holds the per-application rules that choose this
// profile: the programs that pick it, and whether it is the profile for every other program.

#include "core/AppProfileStore.h"
#include "storage/Records.h"

#include <cstddef>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

class KeyboardDB;

inline constexpr size_t kMaxProfileFileBytes = 1024 * 1024;
inline constexpr size_t kMaxProfileItems = 4 * 512; // four layers of far more keys than any model has
inline constexpr size_t kMaxProfileTextChars = 128; // a profile name or a caption

// The document for a profile named `name` with `rows` (in row order) and the rules that choose
// it (no app_rules element when there are none).
std::string ProfileXml(const std::string& name, std::span<const KeyAssignmentRecord> rows,
                       const ProfileAppRules& apps = {});

// Writes `text` to `path` through a temporary file in the same folder and a rename, so a
// failed write never leaves a cut file behind. False when anything failed.
[[nodiscard]] bool WriteTextFileAtomically(const std::filesystem::path& path, std::string_view text);

enum class ImportFailure {
    None,
    Unreadable, // the file cannot be opened or read
    TooLarge,   // above kMaxProfileFileBytes
    NotXml,     // empty, or not well-formed XML
    NoProfile,  // no "profile" element at the top
    BadName,    // the profile name is not valid UTF-8 or too long
    TooManyItems,
    BadItem,     // an item with a value out of range, an unknown category or bad text
    NoKnownKeys, // items only for keys this keyboard does not have
    BadRule,     // an application rule with a bad program name, too many of them, or a bad flag
};

// A key of a file's item: its name (its code when the file gives none) and layer 0-3.
struct KeyOnLayer {
    std::string key;
    int layer = 0;
    bool operator==(const KeyOnLayer&) const = default;
};

struct ProfileImport {
    ImportFailure failure = ImportFailure::None;
    std::string name;
    std::vector<KeyAssignmentRecord> rows;    // profile 0 until stored
    int droppedMacros = 0;                    // items that played a macro this machine does not have
    std::vector<KeyOnLayer> droppedMacroKeys; // their keys
    int droppedUnknownKeys = 0;               // items for keys this keyboard does not have
    int badItem = -1;                         // index of the first bad item (BadItem)
    ProfileAppRules apps;                     // the rules that choose the profile
};

// Reads and checks a profile document. `keyCodes` are the key codes of this model's layout,
// `macros` the macros stored here. Items with key_code 0, or with macro_value and macro_value2
// both 0, store no row and are skipped silently (as a stored default would be). Of several
// items for one (layer, key) the last one wins. A macro key keeps its macro when a macro here
// has the item's id and caption (the file came from this machine), else takes the one macro
// here whose caption it names; otherwise it is dropped and listed.
ProfileImport ParseProfileXml(std::string_view text, const std::set<int>& keyCodes,
                              std::span<const MacroRecord> macros = {});
// The same for a file (size checked before it is read).
ProfileImport ReadProfileFile(const std::filesystem::path& path, const std::set<int>& keyCodes,
                              std::span<const MacroRecord> macros = {});

// Stores a checked import as a new profile with `icon`, and its application rules where no
// stored rule names the same program (MergeImportedRules), in one transaction. Returns its id,
// or 0 (nothing stored) for a failed import or a database failure.
int StoreImportedProfile(KeyboardDB& db, const ProfileImport& file, const std::string& icon);

} // namespace kivo
