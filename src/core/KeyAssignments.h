#pragma once

// Rules of the stored key assignments (t_key_macro_data) shared by the custom-key page and
// the macro side: first rows of a profile, storing a pick, restoring defaults, releasing a
// deleted macro's keys, and the combination editor's caption and checks. No Qt; any thread
// (the database serialises itself).

#include "device/protocol/KeyMapCodec.h"
#include "storage/Records.h"

#include <array>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace kivo {

class KeyboardDB;

// A key of the keyboard picture: its code and name.
struct PictureKey {
    int code = 0;
    std::string name;
};

// The stored assignment of (profile, layer, key), or, for a key without a row, a new record
// with the key's code and name as its layout fields and no assignment.
KeyAssignmentRecord LoadAssignment(KeyboardDB& db, int profile, int layer, const PictureKey& key);
// Writes a record's assignment: its row is updated, or inserted when it has none.
void StoreAssignment(KeyboardDB& db, const KeyAssignmentRecord& record);

// The rows of `layer` restored from its default map: every key with a position whose default
// has a kind byte and decodes to an assignment. The records are stored and returned.
std::vector<KeyAssignmentRecord> RestoreLayerRows(KeyboardDB& db, int profile, int layer,
                                                  const protocol::LayerMap& defaults,
                                                  const std::map<int, int>& codeOfPosition);

// Every key (all profiles and layers) assigned macro `macroId` gets the default of its own
// layer back. True when a row changed.
bool ReleaseMacroKeys(KeyboardDB& db, int macroId,
                      const std::array<protocol::LayerMap, protocol::kLayers>& defaultMaps,
                      const std::map<int, int>& positionOfCode);

// A macro's repeat count typed in the page's edit: 1-255; empty or not a number gives 1.
int RepeatCountOf(const std::string& text);

// Names of the modifier buttons for the mask bits 0x01 ... 0x80, as the combination caption
// spells them.
inline constexpr const char* kCombinationModifierNames[8] = {"LCtrl", "LShift", "LAlt", "LWin",
                                                             "RCtrl", "RShift", "Alt",  "RWin"};

// Caption of a combination: the modifiers in mask-bit order, the first by its name and each
// further one appended as "+ <name>", then " + " and the key's name ("LCtrl+ Alt + A"); only
// the part that exists when the mask or the key is missing.
std::string CombinationCaption(int mask, const std::string& keyName);

} // namespace kivo
