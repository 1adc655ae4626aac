/*
 * Keeps the stored key assignments in step with picks, defaults and deleted macros. LoadAssignment
 * and StoreAssignment handle one row, found by profile, layer and key code. RestoreLayerRows and
 * ReleaseMacroKeys decode entries of the default maps into such records, gather them first and
 * write them afterwards. The last two functions work on text alone and need no database.
 */
#include "core/KeyAssignments.h"

#include "catalog/KeyCodes.h"
#include "catalog/KeyValue.h"
#include "storage/KeyboardDB.h"

#include <charconv>

namespace kivo {

namespace {

std::vector<MacroRecord> Macros(KeyboardDB& db) {
    std::vector<MacroRecord> macros;
    (void)db.ListMacros(macros);
    return macros;
}

} // namespace

KeyAssignmentRecord LoadAssignment(KeyboardDB& db, int profile, int layer, const PictureKey& key) {
    KeyAssignmentRecord record;
    if (db.GetKeyAssignment(profile, layer, key.code, record))
        return record;
    // Cleared again, so nothing a failed lookup may have left in the record survives.
    record = {};
    record.profile = profile;
    record.fn_layer = layer;
    record.key_code = key.code;
    record.layout_value = key.code;
    record.layout_desc = key.name;
    return record;
}

void StoreAssignment(KeyboardDB& db, const KeyAssignmentRecord& record) {
    KeyAssignmentRecord stored;
    if (db.GetKeyAssignment(record.profile, record.fn_layer, record.key_code, stored)) {
        db.UpdateKeyAssignment(record);
        return;
    }
    KeyAssignmentRecord row = record;
    // No row exists under this profile, layer and key, so an id the record brought along is
    // dropped before the insert.
    row.key_id = 0;
    db.AddKeyAssignments({row});
}

std::vector<KeyAssignmentRecord> RestoreLayerRows(KeyboardDB& db, int profile, int layer,
                                                  const protocol::LayerMap& defaults,
                                                  const std::map<int, int>& codeOfPosition) {
    const std::vector<MacroRecord> macros = Macros(db);
    std::vector<KeyAssignmentRecord> restored;
    for (const auto& [position, code] : codeOfPosition) {
        const std::array<uint8_t, 3> entry = protocol::EntryAt(defaults, position);
        // A code of 0 or less names no key, and a first byte of 0 means no default; in both cases
        // the stored row stays as it is.
        if (code <= 0 || entry[0] == 0)
            continue;
        KeyAssignmentRecord record = LoadAssignment(db, profile, layer, {code, UsageName(code)});
        DecodeKeyValue(entry, macros, record);
        if (record.macro_type > 0)
            restored.push_back(std::move(record));
    }
    for (const KeyAssignmentRecord& record : restored)
        StoreAssignment(db, record);
    return restored;
}

bool ReleaseMacroKeys(KeyboardDB& db, int macroId,
                      const std::array<protocol::LayerMap, protocol::kLayers>& defaultMaps,
                      const std::map<int, int>& positionOfCode) {
    std::vector<KeyAssignmentRecord> rows;
    (void)db.ListAllKeyAssignments(rows);
    const std::vector<MacroRecord> macros = Macros(db);
    std::vector<KeyAssignmentRecord> released;
    for (KeyAssignmentRecord& row : rows) {
        // Both fields must match: the same number in macro_value means something else under
        // another category.
        if (row.macro_type != kCategoryMacro || row.macro_value != macroId)
            continue;
        const auto position = positionOfCode.find(row.key_code);
        // Without a position, or with a layer outside the maps, there is no default to look up.
        // The range check also guards the array index below.
        if (position == positionOfCode.end() || row.fn_layer < 0 || row.fn_layer >= protocol::kLayers)
            continue;
        // Each row from its own layer's defaults, not the layer the page happens to show.
        const protocol::LayerMap& defaults = defaultMaps[static_cast<size_t>(row.fn_layer)];
        DecodeKeyValue(protocol::EntryAt(defaults, position->second), macros, row);
        released.push_back(row);
    }
    if (!released.empty())
        db.UpdateKeyAssignments(released);
    return !released.empty();
}

int RepeatCountOf(const std::string& text) {
    long value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The whole text must be a number: "12x" gives 1, and so does "0" or "-5" further down, while
    // "300" and a number too large for a long give 255.
    if (text.empty() || error == std::errc::invalid_argument || stop != end)
        return 1;
    if (error == std::errc::result_out_of_range || value > 255)
        return 255;
    return value < 1 ? 1 : static_cast<int>(value);
}

std::string CombinationCaption(int mask, const std::string& keyName) {
    std::string modifiers;
    for (int bit = 0; bit < 8; ++bit) {
        if ((mask & (1 << bit)) == 0)
            continue;
        // Mask 0x05 has bits 0 and 2 set and builds "LCtrl+ LAlt"; with the key "A" the caption is
        // "LCtrl+ LAlt + A". Bits above the eighth are ignored.
        modifiers += modifiers.empty() ? kCombinationModifierNames[bit]
                                       : std::string("+ ") + kCombinationModifierNames[bit];
    }
    if (!modifiers.empty() && !keyName.empty())
        return modifiers + " + " + keyName;
    return modifiers.empty() ? keyName : modifiers;
}

} // namespace kivo
