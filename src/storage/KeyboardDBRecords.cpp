// KeyboardDB operations on key assignments, macros, LED animations and screen files.

#include "storage/ConfigStore.h"
#include "storage/KeyboardDB.h"
#include "storage/KeyboardDBQuery.h"

#include <tuple>

namespace kivo {

namespace {

// Stores and reads key assignments, macros with their steps, LED layers with their frames, and
// screen files. Apart from AddProfileWithKeys, which hands its steps to RunTransaction, the
// methods take mutex_ and pass SQL plus values to the Query-based helpers, which bind by position.
// A change to a statement's `?` order therefore has to be matched in its argument list. The Read
// functions turn a result row into a record by column number, and the bulk methods share one
// prepared statement across a whole list.
constexpr char kInsertKeyAssignment[] =
    "INSERT INTO t_key_macro_data(profile, fn_layer, key_code, layout_value, layout_desc, macro_type, "
    "macro_value, macro_value2, macro_value3, macro_desc) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";
// Finds the row by profile, layer and key code, not by key_id, and leaves layout_value and
// layout_desc as stored.
constexpr char kUpdateKeyAssignment[] =
    "UPDATE t_key_macro_data SET macro_type = ?, macro_value = ?, macro_value2 = ?, macro_value3 = ?, "
    "macro_desc = ? WHERE profile = ? AND fn_layer = ? AND key_code = ?;";

// LED layers and screen files are shared by every profile and stored under profile 1.
constexpr int kSharedProfile = 1;

// The values of the INSERT and UPDATE statements above, in `?` order.
auto KeyInsertValues(const KeyAssignmentRecord& r) {
    // The tuple holds references into r, so it may be used only while the record lives. key_id is
    // left out because the INSERT does not name that column.
    return std::tie(r.profile, r.fn_layer, r.key_code, r.layout_value, r.layout_desc, r.macro_type,
                    r.macro_value, r.macro_value2, r.macro_value3, r.macro_desc);
}

// The three WHERE values come last, after the five SET values: macro_type is parameter 1 and
// key_code is parameter 8.
auto KeyUpdateValues(const KeyAssignmentRecord& r) {
    return std::tie(r.macro_type, r.macro_value, r.macro_value2, r.macro_value3, r.macro_desc, r.profile,
                    r.fn_layer, r.key_code);
}

// Binds a record's values to a bulk write's statement.
constexpr auto kBindKeyInsert = [](auto& query, const KeyAssignmentRecord& r) {
    // std::apply spreads the tuple into a single Bind call, which numbers parameters from 1, so
    // profile lands on 1 and macro_desc on 10.
    std::apply([&](const auto&... values) { query.Bind(values...); }, KeyInsertValues(r));
};
constexpr auto kBindKeyUpdate = [](auto& query, const KeyAssignmentRecord& r) {
    std::apply([&](const auto&... values) { query.Bind(values...); }, KeyUpdateValues(r));
};

// The queries use SELECT *, so these numbers are the table's own column order. A column added
// anywhere but at the end of the table would shift the fields after it.
void ReadKeyAssignment(const SQLiteStatement& row, KeyAssignmentRecord& record) {
    record.key_id = row.ColumnInt(0);
    record.profile = row.ColumnInt(1);
    record.fn_layer = row.ColumnInt(2);
    record.key_code = row.ColumnInt(3);
    record.layout_value = row.ColumnInt(4);
    record.layout_desc = row.ColumnString(5);
    record.macro_type = row.ColumnInt(6);
    record.macro_value = row.ColumnInt(7);
    record.macro_value2 = row.ColumnInt(8);
    record.macro_value3 = row.ColumnInt(9);
    record.macro_desc = row.ColumnString(10);
}

void ReadMacro(const SQLiteStatement& row, MacroRecord& record) {
    record.macro_id = row.ColumnInt(0);
    record.name = row.ColumnString(1);
    record.play_type = row.ColumnInt(2);
    record.play_times = row.ColumnInt(3);
    record.delay_type = row.ColumnInt(4);
    record.delay_time = row.ColumnInt(5);
}

// The table keeps `desc` between record_index and value.
void ReadMacroStep(const SQLiteStatement& row, MacroStepRecord& record) {
    record.record_id = row.ColumnInt(0);
    record.macro_id = row.ColumnInt(1);
    record.type = row.ColumnInt(2);
    record.record_index = row.ColumnInt(3);
    record.desc = row.ColumnString(4);
    record.value = row.ColumnInt(5);
    record.delay_time = row.ColumnInt(6);
}

void ReadLedLayer(const SQLiteStatement& row, LedLayerRecord& record) {
    record.led_id = row.ColumnInt(0);
    record.profile = row.ColumnInt(1);
    record.type = row.ColumnInt(2);
    record.name = row.ColumnString(3);
    record.frame_size = row.ColumnInt(4);
    record.file_dir = row.ColumnString(5);
    record.first_file = row.ColumnString(6);
}

void ReadLedFrame(const SQLiteStatement& row, LedFrameRecord& record) {
    record.frame_id = row.ColumnInt(0);
    record.led_id = row.ColumnInt(1);
    record.name = row.ColumnString(2);
    record.delay_time = row.ColumnInt(3);
    record.frame_index = row.ColumnInt(4);
    record.file_name = row.ColumnString(5);
}

void ReadScreenFile(const SQLiteStatement& row, ScreenFileRecord& record) {
    record.tft_id = row.ColumnInt(0);
    record.profile = row.ColumnInt(1);
    record.frame_size = row.ColumnInt(2);
    record.file_name = row.ColumnString(3);
}

} // namespace

// --- key assignments ---

int KeyboardDB::CountKeyAssignments(int profile) {
    // Count gives 0 for a failed query as well as for a profile without rows.
    std::lock_guard lock(mutex_);
    return Count("select count(*) FROM t_key_macro_data WHERE profile = ?", profile);
}

// Creates a profile, its default configuration and its key rows as one unit, and returns the new
// profile id or 0. The rows are taken by value because the loop overwrites their profile field.
int KeyboardDB::AddProfileWithKeys(const ProfileRecord& record, std::vector<KeyAssignmentRecord> rows) {
    int id = 0;
    const bool stored = RunTransaction([&] {
        id = AddProfile(record);
        // The id has to exist before the default configuration and the key rows can refer to it.
        if (id < 1 || !InsertDefaultConfig(id))
            return false;
        for (KeyAssignmentRecord& row : rows) {
            // Whatever profile the row was copied from, it now belongs to the new one.
            row.profile = id;
            if (std::apply([&](const auto&... values) { return Insert(kInsertKeyAssignment, values...); },
                           KeyInsertValues(row)) < 1)
                return false;
        }
        return true;
    });
    // id is already set when a later step fails, so the transaction's result decides whether it
    // may be handed out.
    return stored ? id : 0;
}

// Replaces the row of one key by deleting it and inserting the new one, which avoids having to
// know whether a row existed. The result is the new row's id; 0 covers key code 0, a key returned
// to its default and a failed insert alike.
int KeyboardDB::SaveKeyAssignment(const KeyAssignmentRecord& record) {
    std::lock_guard lock(mutex_);
    if (record.key_code == 0)
        return 0;
    // Runs before the default check below, so that saving a default assignment clears the key's
    // earlier row.
    Write("DELETE FROM t_key_macro_data WHERE profile = ? and fn_layer = ? and key_code = ?", record.profile,
          record.fn_layer, record.key_code);
    // The default assignment is stored as no row at all.
    if (record.macro_value == 0 && record.macro_value2 == 0)
        return 0;
    return std::apply([&](const auto&... values) { return Insert(kInsertKeyAssignment, values...); },
                      KeyInsertValues(record));
}

// Plain inserts: unlike SaveKeyAssignment, this neither removes a key's earlier row nor leaves out
// default assignments.
void KeyboardDB::AddKeyAssignments(const std::vector<KeyAssignmentRecord>& list) {
    std::lock_guard lock(mutex_);
    BulkWrite(kInsertKeyAssignment, list, kBindKeyInsert);
}

// Changes an existing row only. If the key has no row, nothing is stored and SQLite still reports
// success.
void KeyboardDB::UpdateKeyAssignment(const KeyAssignmentRecord& record) {
    std::lock_guard lock(mutex_);
    std::apply([&](const auto&... values) { Write(kUpdateKeyAssignment, values...); },
               KeyUpdateValues(record));
}

void KeyboardDB::UpdateKeyAssignments(const std::vector<KeyAssignmentRecord>& list) {
    std::lock_guard lock(mutex_);
    BulkWrite(kUpdateKeyAssignment, list, kBindKeyUpdate);
}

// On false the record keeps its former contents, since it is filled only after a row has been
// found.
bool KeyboardDB::GetKeyAssignment(int profile, int fnLayer, int keyCode, KeyAssignmentRecord& record) {
    std::lock_guard lock(mutex_);
    return ReadOne(record, ReadKeyAssignment,
                   "SELECT * FROM t_key_macro_data WHERE profile = ? and fn_layer = ? and key_code = ?",
                   profile, fnLayer, keyCode);
}

// Returns the number of rows read. A step that fails ends the loop, and the rows read up to then
// stay in the list.
int KeyboardDB::ListLayerKeyAssignments(int profile, int fnLayer, std::vector<KeyAssignmentRecord>& list) {
    std::lock_guard lock(mutex_);
    return List(list, ReadKeyAssignment, "SELECT * FROM t_key_macro_data WHERE profile = ? and fn_layer = ?",
                profile, fnLayer);
}

int KeyboardDB::ListProfileKeyAssignments(int profile, std::vector<KeyAssignmentRecord>& list) {
    std::lock_guard lock(mutex_);
    return List(list, ReadKeyAssignment, "SELECT * FROM t_key_macro_data WHERE profile = ?", profile);
}

int KeyboardDB::ListAllKeyAssignments(std::vector<KeyAssignmentRecord>& list) {
    std::lock_guard lock(mutex_);
    return List(list, ReadKeyAssignment, "SELECT * FROM t_key_macro_data");
}

// --- macros ---

int KeyboardDB::AddMacro(const std::string& name) {
    std::lock_guard lock(mutex_);
    // A new macro starts with play_type 0, play_times 1, delay_type 1 and delay_time 0. The result
    // is its id, or 0 when the insert fails.
    return Insert("INSERT INTO t_macro_data(name, play_type, play_times, delay_type, delay_time) "
                  "VALUES (?, ?, ?, ?, ?);",
                  name, 0, 1, 1, 0);
}

bool KeyboardDB::RenameMacro(int macroId, const std::string& name) {
    std::lock_guard lock(mutex_);
    // True means the statement ran, even if no macro has this id.
    return Write("UPDATE t_macro_data SET name = ? WHERE macro_id = ?", name, macroId);
}

// Overwrites all the settings of the macro; macro_id is bound last because it belongs to the WHERE
// clause. The steps live in t_macrorecord and are not touched.
bool KeyboardDB::UpdateMacro(const MacroRecord& record) {
    std::lock_guard lock(mutex_);
    return Write("UPDATE t_macro_data SET name = ?, play_type = ?, play_times = ?, delay_type = ?,"
                 "delay_time = ? WHERE macro_id = ?",
                 record.name, record.play_type, record.play_times, record.delay_type, record.delay_time,
                 record.macro_id);
}

bool KeyboardDB::DeleteMacro(int macroId) {
    std::lock_guard lock(mutex_);
    // If the macro row cannot be deleted, its steps are left alone, so a macro that remains keeps
    // its content.
    if (!Write("DELETE FROM t_macro_data WHERE macro_id = ?", macroId))
        return false;
    return Write("DELETE FROM t_macrorecord WHERE macro_id = ?", macroId);
}

bool KeyboardDB::GetMacro(int macroId, MacroRecord& record) {
    std::lock_guard lock(mutex_);
    return ReadOne(record, ReadMacro, "SELECT * FROM t_macro_data WHERE macro_id = ?", macroId);
}

int KeyboardDB::ListMacros(std::vector<MacroRecord>& list) {
    std::lock_guard lock(mutex_);
    return List(list, ReadMacro, "SELECT * FROM t_macro_data");
}

// --- macro steps ---

void KeyboardDB::AddMacroSteps(const std::vector<MacroStepRecord>& list) {
    std::lock_guard lock(mutex_);
    BulkWrite("INSERT INTO t_macrorecord(macro_id, type, record_index, desc, value, delay_time) "
              "VALUES (?, ?, ?, ?, ?, ?);",
              list, [](Query& query, const MacroStepRecord& r) {
                  query.Bind(r.macro_id, r.type, r.record_index, r.desc, r.value, r.delay_time);
              });
}

int KeyboardDB::ListMacroSteps(int macroId, std::vector<MacroStepRecord>& list) {
    std::lock_guard lock(mutex_);
    // Playback order comes from record_index, not from the order in which the steps were inserted.
    return List(list, ReadMacroStep,
                "SELECT * FROM t_macrorecord WHERE macro_id = ? ORDER BY record_index ASC", macroId);
}

// Empties the macro but keeps its row in t_macro_data, unlike DeleteMacro.
bool KeyboardDB::DeleteMacroSteps(int macroId) {
    std::lock_guard lock(mutex_);
    return Write("DELETE FROM t_macrorecord WHERE macro_id = ?", macroId);
}

int KeyboardDB::CountMacroSteps(int macroId) {
    std::lock_guard lock(mutex_);
    return Count("select count(*) FROM t_macrorecord WHERE macro_id = ?", macroId);
}

int KeyboardDB::CountAllMacroSteps() {
    std::lock_guard lock(mutex_);
    return Count("select count(*) FROM t_macrorecord");
}

// --- LED layers and frames ---

int KeyboardDB::AddLedLayer(const std::string& name) {
    std::lock_guard lock(mutex_);
    // The name also serves as the initial file_dir and first_file, and frame_size starts at 0
    // because no frames exist yet.
    return Insert("INSERT INTO t_ledlayer_data(profile, type, name, frame_size, file_dir, first_file) "
                  "VALUES (?, ?, ?, ?, ?, ?);",
                  kSharedProfile, 0, name, 0, name, name);
}

// Writes just the stored number; the rows in t_ledframe_data are neither counted nor changed.
bool KeyboardDB::SetLedLayerFrameSize(int ledId, int frameSize) {
    std::lock_guard lock(mutex_);
    return Write("UPDATE t_ledlayer_data SET frame_size = ? WHERE led_id = ?", frameSize, ledId);
}

bool KeyboardDB::SetLedLayerFirstFile(int ledId, const std::string& file) {
    std::lock_guard lock(mutex_);
    return Write("UPDATE t_ledlayer_data SET first_file = ? WHERE led_id = ?", file, ledId);
}

bool KeyboardDB::DeleteLedLayer(int ledId) {
    std::lock_guard lock(mutex_);
    const bool result = Write("DELETE FROM t_ledlayer_data WHERE led_id = ?", ledId);
    // Takes mutex_ a second time on the same thread, so mutex_ has to be recursive. The frames are
    // deleted whatever the first statement returned, and the result reports on the layer row
    // alone.
    DeleteLedFrames(ledId);
    return result;
}

bool KeyboardDB::GetLedLayer(int ledId, LedLayerRecord& record) {
    std::lock_guard lock(mutex_);
    return ReadOne(record, ReadLedLayer, "SELECT * FROM t_ledlayer_data WHERE led_id = ?", ledId);
}

int KeyboardDB::ListLedLayers(std::vector<LedLayerRecord>& list) {
    std::lock_guard lock(mutex_);
    return List(list, ReadLedLayer, "SELECT * FROM t_ledlayer_data WHERE profile = ?", kSharedProfile);
}

int KeyboardDB::AddLedFrames(const std::vector<LedFrameRecord>& list) {
    std::lock_guard lock(mutex_);
    BulkWrite("INSERT INTO t_ledframe_data(led_id, name, delay_time, frame_index, file_name) "
              "VALUES (?, ?, ?, ?, ?);",
              list, [](Query& query, const LedFrameRecord& r) {
                  query.Bind(r.led_id, r.name, r.delay_time, r.frame_index, r.file_name);
              });
    // The number of frames passed in, not the number stored: with 10 frames of which one fails to
    // insert, this is still 10.
    return static_cast<int>(list.size());
}

bool KeyboardDB::DeleteLedFrames(int ledId) {
    std::lock_guard lock(mutex_);
    return Write("DELETE FROM t_ledframe_data WHERE led_id = ?", ledId);
}

int KeyboardDB::ListLedFrames(int ledId, std::vector<LedFrameRecord>& list) {
    std::lock_guard lock(mutex_);
    // Sorted by frame_index so that the list is in animation order.
    return List(list, ReadLedFrame, "SELECT * FROM t_ledframe_data WHERE led_id = ? ORDER BY frame_index ASC",
                ledId);
}

int KeyboardDB::CountLedFrames(int ledId) {
    std::lock_guard lock(mutex_);
    return Count("select count(*) FROM t_ledframe_data WHERE led_id = ?", ledId);
}

// Clears the layers and frames of every profile; screen files in t_tftscreen_data stay.
void KeyboardDB::DeleteAllLedData() {
    std::lock_guard lock(mutex_);
    Write("DELETE FROM t_ledlayer_data");
    Write("DELETE FROM t_ledframe_data");
}

// --- screen files ---

int KeyboardDB::AddScreenFile(int frameSize, const std::string& fileName) {
    std::lock_guard lock(mutex_);
    return Insert("INSERT INTO t_tftscreen_data(profile, frame_size, file_name) VALUES (?, ?, ?);",
                  kSharedProfile, frameSize, fileName);
}

bool KeyboardDB::SetScreenFile(int tftId, int frameSize, const std::string& fileName) {
    std::lock_guard lock(mutex_);
    // An UPDATE that matches no row still succeeds, so the change count is what tells a missing
    // tft_id apart. It is read only after a successful write and under the same lock, before
    // another statement here can replace it. SQLite counts matched rows, so storing identical
    // values also gives true.
    return Write("UPDATE t_tftscreen_data SET frame_size = ?, file_name = ? WHERE tft_id = ?", frameSize,
                 fileName, tftId) &&
           db_.Changes() > 0;
}

int KeyboardDB::ListScreenFiles(std::vector<ScreenFileRecord>& list) {
    std::lock_guard lock(mutex_);
    return List(list, ReadScreenFile, "SELECT * FROM t_tftscreen_data WHERE profile = ?", kSharedProfile);
}

} // namespace kivo
