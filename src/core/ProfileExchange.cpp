/*
 * Turns a profile's key assignments and app rules into XML text and back, and stores an imported
 * profile in the database. ReadProfileFile checks the file on disk and passes its text to
 * ParseProfileXml, which checks every item, lets later items replace earlier ones and translates
 * macro ids to those of this machine. The outcome travels in a ProfileImport: a failed one carries
 * its reason and no rows, and StoreImportedProfile refuses it. Limits on size, item count and text
 * length are applied before the data they guard is used.
 */
#include "core/ProfileExchange.h"

#include "catalog/KeyCodes.h"
#include "catalog/KeyValue.h"
#include "core/Utf8Text.h"
#include "platform/AtomicFile.h"
#include "storage/KeyboardDB.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace kivo {

namespace {

// Put in front of the document by ProfileXml, which tells pugixml to leave out its own
// declaration.
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// A negative length is refused; a text of exactly the maximum length passes.
bool SensibleText(std::string_view text) {
    const long length = Utf8Length(text);
    return length >= 0 && static_cast<size_t>(length) <= kMaxProfileTextChars;
}

// A decimal attribute: a missing one is 0; anything but an optional '-' and digits, or a
// number outside [low, high], fails.
bool ReadNumber(const pugi::xml_node& item, const char* name, long low, long high, int& out) {
    const pugi::xml_attribute attribute = item.attribute(name);
    if (!attribute) {
        out = 0;
        // A missing attribute is therefore refused where the range leaves out 0.
        return low <= 0 && 0 <= high;
    }
    const std::string_view text = attribute.value();
    long value = 0;
    // from_chars takes no leading space or plus sign and reports overflow. It stops quietly at the
    // first other character, so "12a" yields 12 with end at the "a"; comparing end with the text's
    // end catches that.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
        value > high)
        return false;
    out = static_cast<int>(value);
    return true;
}

// Whether a category and its values are ones this program writes.
bool ValuesInRange(const KeyAssignmentRecord& r) {
    auto within = [](int v, int low, int high) {
        return v >= low && v <= high;
    };
    // ReadItem lets these two through up to 0xFFFF, so a macro_value2 of 300 is read as a number
    // and refused here.
    if (!within(r.macro_value2, 0, 255) || !within(r.macro_value3, 0, 255))
        return false;
    // The range of macro_value depends on the category: 300 is fine for a system function but
    // makes a key item bad.
    switch (r.macro_type) {
    case kCategoryNone:
    case kCategorySystemFunction:
        return within(r.macro_value, 0, 0xFFFF);
    case kCategoryKey:
        return within(r.macro_value, 0, 255);
    case kCategoryMacro:
        return within(r.macro_value, 0, 0x7FFFFFFF);
    case kCategoryMouse:
        return within(r.macro_value, 90, 97);
    case kCategoryMedia:
        return within(r.macro_value, 100, 122);
    case kCategoryShortcut:
        return within(r.macro_value, 150, 163);
    case kCategoryFunction:
        return within(r.macro_value, 1, 74);
    default:
        // A type not named above must lie in the special span; otherwise the whole item is
        // refused.
        return r.macro_type >= kCategorySpecial && r.macro_type <= kCategorySpecialLast &&
               within(r.macro_value, 0, 255);
    }
}

bool ReadItem(const pugi::xml_node& node, KeyAssignmentRecord& r) {
    // The chain stops at the first failure and leaves the record partly filled, so the caller must
    // not use it then. ValuesInRange has to come after the numbers it compares; the two texts are
    // copied into the record and checked there.
    r = KeyAssignmentRecord{};
    return ReadNumber(node, "fn_layer", 0, 3, r.fn_layer) &&
           ReadNumber(node, "key_code", 0, 0xFFFF, r.key_code) &&
           ReadNumber(node, "layout_value", 0, 0xFFFF, r.layout_value) &&
           ReadNumber(node, "macro_type", 0, 0xFFFF, r.macro_type) &&
           ReadNumber(node, "macro_value", 0, 0x7FFFFFFF, r.macro_value) &&
           ReadNumber(node, "macro_value2", 0, 0xFFFF, r.macro_value2) &&
           ReadNumber(node, "macro_value3", 0, 0xFFFF, r.macro_value3) && ValuesInRange(r) &&
           SensibleText(r.layout_desc = node.attribute("layout_desc").value()) &&
           SensibleText(r.macro_desc = node.attribute("macro_desc").value());
}

// The optional app_rules element: at most kMaxAppRules rules, each a clean program name, and an
// "otherwise" flag of 0 or 1. A missing element is no rules.
bool ReadAppRules(const pugi::xml_node& element, ProfileAppRules& apps) {
    if (!element)
        return true;
    // Written as exactly 0 or 1: "true" or an empty value fails the import, while an absent
    // attribute leaves the flag as it was.
    if (const pugi::xml_attribute otherwise = element.attribute("otherwise")) {
        const std::string_view flag = otherwise.value();
        if (flag != "0" && flag != "1")
            return false;
        apps.otherwise = flag == "1";
    }
    for (const pugi::xml_node& rule : element.children("rule")) {
        const std::optional<std::string> program = CleanProgramName(rule.attribute("program").value());
        // Tested before adding, so exactly kMaxAppRules rules are accepted. Rules read before a
        // failure stay in apps; ParseProfileXml clears them.
        if (!program || apps.programs.size() >= kMaxAppRules)
            return false;
        apps.programs.push_back(*program);
    }
    return true;
}

bool NamesMacro(const std::string& caption, const MacroRecord& macro) {
    // The caption may be the macro's bare name or its MacroCaption form. An empty caption matches
    // nothing, so it cannot pick a macro without a name.
    return !caption.empty() && (caption == macro.name || caption == MacroCaption(macro.name));
}

// The id of the macro here that a macro item plays, or 0. The file's ids are those of the
// machine that wrote it: an id alone may name another macro here, so its caption must agree;
// a caption that names exactly one macro here is taken from another machine's file.
int LocalMacroOf(const KeyAssignmentRecord& row, std::span<const MacroRecord> macros) {
    // Id and caption together win at once, even if another macro here has the same name.
    for (const MacroRecord& macro : macros)
        if (macro.macro_id == row.macro_value && NamesMacro(row.macro_desc, macro))
            return macro.macro_id;
    // Say the file has id 7 with caption "Jump", but here 7 is "Run" and 3 is "Jump": the result
    // is 3. If 3 and 4 were both "Jump", it would be 0.
    int found = 0;
    for (const MacroRecord& macro : macros) {
        if (!NamesMacro(row.macro_desc, macro))
            continue;
        if (found != 0)
            return 0; // two macros of that name: which one is a guess
        found = macro.macro_id;
    }
    return found;
}

KeyOnLayer KeyOf(const KeyAssignmentRecord& row) {
    // A key without a description is named by its code, so code 41 becomes "41".
    return {row.layout_desc.empty() ? std::to_string(row.key_code) : row.layout_desc, row.fn_layer};
}

} // namespace

std::string ProfileXml(const std::string& name, std::span<const KeyAssignmentRecord> rows,
                       const ProfileAppRules& apps) {
    pugi::xml_document document;
    pugi::xml_node profile = document.append_child("profile");
    profile.append_child("profileinfo").append_attribute("name").set_value(name.c_str());
    pugi::xml_node keys = profile.append_child("key_macro");
    for (const KeyAssignmentRecord& row : rows) {
        pugi::xml_node item = keys.append_child("item");
        item.append_attribute("fn_layer").set_value(row.fn_layer);
        item.append_attribute("key_code").set_value(row.key_code);
        item.append_attribute("layout_value").set_value(row.layout_value);
        item.append_attribute("layout_desc").set_value(row.layout_desc.c_str());
        item.append_attribute("macro_type").set_value(row.macro_type);
        item.append_attribute("macro_value").set_value(row.macro_value);
        item.append_attribute("macro_value2").set_value(row.macro_value2);
        item.append_attribute("macro_value3").set_value(row.macro_value3);
        item.append_attribute("macro_desc").set_value(row.macro_desc.c_str());
    }
    // Nothing is written for a profile without rules, nor for a clear "otherwise" flag;
    // ReadAppRules accepts both as absent.
    if (!apps.Empty()) {
        pugi::xml_node rules = profile.append_child("app_rules");
        if (apps.otherwise)
            rules.append_attribute("otherwise").set_value(1);
        for (const std::string& program : apps.programs)
            rules.append_child("rule").append_attribute("program").set_value(program.c_str());
    }
    std::ostringstream out;
    out << kDeclaration;
    // format_raw writes no indentation or line breaks, and pugixml escapes special characters in
    // the attribute values.
    document.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

bool WriteTextFileAtomically(const std::filesystem::path& path, std::string_view text) {
    return WriteFileAtomically(path, text);
}

ProfileImport ParseProfileXml(std::string_view text, const std::set<int>& keyCodes,
                              std::span<const MacroRecord> macros) {
    ProfileImport result;
    // Checked here as well as in ReadProfileFile, since text can also be passed in directly.
    if (text.size() > kMaxProfileFileBytes) {
        result.failure = ImportFailure::TooLarge;
        return result;
    }
    pugi::xml_document document;
    // Default parsing: no DTD, no external entities; only the five XML entities expand.
    if (text.empty() ||
        !document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8)) {
        result.failure = ImportFailure::NotXml;
        return result;
    }
    const pugi::xml_node profile = document.child("profile");
    if (!profile) {
        result.failure = ImportFailure::NoProfile;
        return result;
    }
    // pugixml returns empty handles for missing nodes, so a file without profileinfo reads as an
    // empty name here.
    result.name = profile.child("profileinfo").attribute("name").value();
    if (!SensibleText(result.name)) {
        result.failure = ImportFailure::BadName;
        result.name.clear();
        return result;
    }
    size_t items = 0;
    int index = 0;
    // One entry per (layer, key), in the order each was first named; a later item replaces an
    // earlier one (none: the key keeps its default).
    std::vector<std::optional<KeyAssignmentRecord>> kept;
    std::vector<std::optional<KeyOnLayer>> keptDrop; // the dropped macro key an entry stands for
    std::map<std::pair<int, int>, size_t> slotOf;
    const auto keep = [&](const KeyAssignmentRecord& row, std::optional<KeyAssignmentRecord> value,
                          std::optional<KeyOnLayer> dropped) {
        // kept.size() is the slot a new key is about to get, so kept and keptDrop must grow
        // together. With items for keys 4, 5 and 4 again on one layer, the third overwrites slot 0
        // and key 5 stays in slot 1.
        const auto [at, added] = slotOf.try_emplace({row.fn_layer, row.key_code}, kept.size());
        if (added) {
            kept.push_back(std::move(value));
            keptDrop.push_back(std::move(dropped));
        } else {
            kept[at->second] = std::move(value);
            keptDrop[at->second] = std::move(dropped);
        }
    };
    for (const pugi::xml_node& node : profile.child("key_macro").children("item")) {
        // Counts every item, including those skipped below; exactly kMaxProfileItems is still
        // accepted.
        if (++items > kMaxProfileItems) {
            result.failure = ImportFailure::TooManyItems;
            result.rows.clear();
            return result;
        }
        KeyAssignmentRecord row;
        if (!ReadItem(node, row)) {
            result.failure = ImportFailure::BadItem;
            // index rises only after an item was read well, so this is the zero-based position: a
            // bad third item gives 2.
            result.badItem = index;
            result.rows.clear();
            return result;
        }
        ++index;
        // Key code 0, which a missing attribute also gives, is skipped without being counted as
        // unknown.
        if (row.key_code == 0)
            continue;
        // Stored as no row at all: the key keeps its default.
        if (row.macro_value == 0 && row.macro_value2 == 0) {
            // An assignment from an earlier item of this key is removed as well. This case comes
            // before the key check, so a default for a key this keyboard lacks is not reported as
            // dropped.
            keep(row, std::nullopt, std::nullopt);
            continue;
        }
        if (keyCodes.count(row.key_code) == 0) {
            ++result.droppedUnknownKeys;
            continue;
        }
        if (row.macro_type == kCategoryMacro) {
            const int local = LocalMacroOf(row, macros);
            if (local == 0) {
                // An earlier item of the key gives way here too: the last item decides, even if
                // its macro is not found. KeyOf keeps the key's name for the report.
                keep(row, std::nullopt, KeyOf(row));
                continue;
            }
            // From here on the row carries the id of the macro on this machine.
            row.macro_value = local;
        }
        keep(row, row, std::nullopt);
    }
    // Entries with neither a row nor a dropped key stand for defaults and leave no trace in the
    // result.
    for (size_t i = 0; i < kept.size(); ++i) {
        if (kept[i])
            result.rows.push_back(*kept[i]);
        else if (keptDrop[i])
            result.droppedMacroKeys.push_back(*keptDrop[i]);
    }
    // Counted after duplicates are settled: a dropped macro whose key a later item assigns
    // properly is not included.
    result.droppedMacros = static_cast<int>(result.droppedMacroKeys.size());
    // A file whose items are all defaults has no rows either, but is a valid import; an unknown
    // key must have been dropped for this failure.
    if (result.rows.empty() && result.droppedUnknownKeys > 0) {
        result.failure = ImportFailure::NoKnownKeys;
        return result;
    }
    // One bad rule fails the whole import, so the rows already gathered and the rules read so far
    // are both cleared.
    if (!ReadAppRules(profile.child("app_rules"), result.apps)) {
        result.failure = ImportFailure::BadRule;
        result.rows.clear();
        result.apps = {};
    }
    return result;
}

ProfileImport ReadProfileFile(const std::filesystem::path& path, const std::set<int>& keyCodes,
                              std::span<const MacroRecord> macros) {
    ProfileImport result;
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // A directory or another special file is refused before it is opened.
    if (error || !std::filesystem::is_regular_file(path, error)) {
        result.failure = ImportFailure::Unreadable;
        return result;
    }
    // Tested before the buffer is allocated, so a huge file costs no memory.
    if (size > kMaxProfileFileBytes) {
        result.failure = ImportFailure::TooLarge;
        return result;
    }
    std::ifstream in(path, std::ios::binary);
    std::string text(static_cast<size_t>(size), '\0');
    // The read must deliver all the bytes measured above, so a file that shrank meanwhile counts
    // as unreadable. An empty file passes and is reported as NotXml by the parser.
    if (!in || !in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
        result.failure = ImportFailure::Unreadable;
        return result;
    }
    return ParseProfileXml(text, keyCodes, macros);
}

int StoreImportedProfile(KeyboardDB& db, const ProfileImport& file, const std::string& icon) {
    if (file.failure != ImportFailure::None)
        return 0;
    ProfileRecord record;
    record.name = file.name;
    record.icon_image = icon;
    // Without rules there is one database call to make, so no surrounding transaction is opened
    // here.
    if (file.apps.Empty())
        return db.AddProfileWithKeys(record, file.rows);
    int id = 0;
    // The rules need the new profile's id, so the profile is added first, inside the same
    // transaction. The existing rules are read and merged with the file's instead of being
    // replaced by them. Any step that fails ends the chain and makes the body return false.
    const bool stored = db.RunTransaction([&] {
        AppProfileRules rules;
        id = db.AddProfileWithKeys(record, file.rows);
        return id > 0 && ReadAppProfileRules(db, rules) &&
               StoreAppProfileRules(db, MergeImportedRules(rules, file.apps, id));
    });
    // id may already be set when a later step fails, so the transaction's result decides what is
    // returned.
    return stored ? id : 0;
}

} // namespace kivo
