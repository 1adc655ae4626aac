/*
 * Keeps the settings of one keyboard model in a SQLite file: profiles, configuration text, music
 * layers, lights and per-key colours. OpenForDevice picks the file from the model name, opens or
 * creates it, checks and completes its schema, and moves a damaged file aside so that a new one
 * can take its place. The public operations take mutex_ and then run a single statement or a
 * RunTransaction body, and these nest, so the mutex has to be recursive. Failures and recoveries
 * are told once per change of state, through failureReported_, to stderr and to the event
 * listener. Methods ending in Locked expect the caller to hold mutex_.
 */
#include "storage/KeyboardDB.h"

#include "platform/Paths.h"
#include "storage/ConfigStore.h"
#include "storage/KeyboardDBQuery.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace kivo {

namespace fs = std::filesystem;

namespace {

// Run once on a new file, in this order. An existing file that lacks a table or an index (an
// older version's, or a creation cut short) gets the whole list again at its next open.
constexpr std::array<const char*, 34> kSchema = {
    "CREATE TABLE IF NOT EXISTS t_config_data(config_id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "profile INTEGER, key TEXT, value TEXT)",
    "CREATE TABLE IF NOT EXISTS t_profile_data(profile INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, "
    "status INTEGER, app TEXT, icon_image TEXT, bkg_image TEXT, type INTEGER)",
    "CREATE INDEX IF NOT EXISTS profileindex ON t_profile_data(profile)",
    "CREATE TABLE IF NOT EXISTS t_key_macro_data(key_id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "profile INTEGER, fn_layer INTEGER, key_code INTEGER, layout_value INTEGER, layout_desc TEXT, "
    "macro_type INTEGER, macro_value INTEGER, macro_value2 INTEGER, macro_value3 INTEGER, "
    "macro_desc TEXT)",
    "CREATE INDEX IF NOT EXISTS keyindex ON t_key_macro_data(key_id)",
    "CREATE TABLE IF NOT EXISTS t_key_otherdata(macro_value INTEGER PRIMARY KEY AUTOINCREMENT, "
    "macro_desc TEXT, param TEXT, type INTEGER)",
    "CREATE INDEX IF NOT EXISTS otheridindex ON t_key_otherdata(macro_value)",
    "CREATE TABLE IF NOT EXISTS t_magnetic_key_data(macro_id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "profile INTEGER, fn_layer INTEGER, macro_type INTEGER, key1_value INTEGER, key2_value INTEGER, "
    "key1_name TEXT, key2_name TEXT, reserved INTEGER)",
    "CREATE INDEX IF NOT EXISTS magnetic_keyindex ON t_magnetic_key_data(macro_id)",
    "CREATE TABLE IF NOT EXISTS t_key_item_data(keyitem_id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "macro_id INTEGER, trigger_state1 INTEGER, trigger_state2 INTEGER, trigger_state3 INTEGER, "
    "trigger_state4 INTEGER, key_value INTEGER, key_name TEXT)",
    "CREATE INDEX IF NOT EXISTS key_itemindex ON t_key_item_data(macro_id)",
    "CREATE TABLE IF NOT EXISTS t_macro_data(macro_id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, "
    "play_type INTEGER, play_times INTEGER, delay_type INTEGER, delay_time INTEGER)",
    "CREATE INDEX IF NOT EXISTS macroidindex ON t_macro_data(macro_id)",
    "CREATE TABLE IF NOT EXISTS t_macrorecord(record_id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "macro_id INTEGER, type INTEGER, record_index INTEGER, desc TEXT, value INTEGER, "
    "delay_time INTEGER)",
    "CREATE INDEX IF NOT EXISTS macrorecordindex ON t_macrorecord(record_id)",
    "CREATE TABLE IF NOT EXISTS t_light_data(light_id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "profile INTEGER, name TEXT, type INTEGER, mode INTEGER, brightness INTEGER, speed INTEGER, "
    "direction INTEGER, colorful INTEGER, colorindex INTEGER, color_value INTEGER, "
    "config_func INTEGER, reserved INTEGER, status INTEGER)",
    "CREATE INDEX IF NOT EXISTS lightindex ON t_light_data(light_id)",
    "CREATE TABLE IF NOT EXISTS t_userlight_data(userlight_id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "profile INTEGER, name TEXT, speed INTEGER, brightness INTEGER, status INTEGER)",
    "CREATE INDEX IF NOT EXISTS userlightindex ON t_userlight_data(userlight_id)",
    "CREATE TABLE IF NOT EXISTS t_userlightrgb_data(userlightrgb_id INTEGER PRIMARY KEY "
    "AUTOINCREMENT, profile INTEGER, userlight_id INTEGER, key_code INTEGER, key_rgb INTEGER)",
    "CREATE INDEX IF NOT EXISTS userlightrgbindex ON t_userlightrgb_data(userlightrgb_id)",
    "CREATE TABLE IF NOT EXISTS t_customlight_data(customlight_id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "profile INTEGER, name TEXT, speed INTEGER, brightness INTEGER, status INTEGER)",
    "CREATE INDEX IF NOT EXISTS customlightindex ON t_customlight_data(customlight_id)",
    "CREATE TABLE IF NOT EXISTS t_customrgb_data(customrgb_id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "customlight_id INTEGER, keycode INTEGER, rgbvalue INTEGER, light_mode INTEGER, "
    "colortype INTEGER, light_type INTEGER)",
    "CREATE INDEX IF NOT EXISTS customrgbindex ON t_customrgb_data(customrgb_id)",
    "CREATE TABLE IF NOT EXISTS t_musiclayer_data(layer_id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "profile INTEGER, name TEXT, deviceindex INTEGER, foremode INTEGER, fore_amplitude INTEGER, "
    "backmode INTEGER, backb_right INTEGER, light_right INTEGER, sel INTEGER)",
    "CREATE INDEX IF NOT EXISTS musiclayerindex ON t_musiclayer_data(layer_id)",
    "CREATE TABLE IF NOT EXISTS t_nimbuslayer_data(layer_id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "profile INTEGER, name TEXT, layer_mode INTEGER, layer_scale INTEGER, colorful INTEGER, "
    "colorvalue INTEGER, rect_x INTEGER, rect_y INTEGER, rect_width INTEGER, rect_height INTEGER)",
    "CREATE INDEX IF NOT EXISTS nimbuslayerindex ON t_nimbuslayer_data(layer_id)",
    "CREATE TABLE IF NOT EXISTS t_ledlayer_data(led_id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "profile INTEGER, type INTEGER, name TEXT, frame_size INTEGER, file_dir TEXT, first_file TEXT)",
    "CREATE TABLE IF NOT EXISTS t_ledframe_data(frame_id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "led_id INTEGER, name TEXT, delay_time INTEGER, frame_index INTEGER, file_name TEXT)",
    "CREATE TABLE IF NOT EXISTS t_tftscreen_data(tft_id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "profile INTEGER, frame_size INTEGER, file_name TEXT)",
    // The per-application profiles, in the order they are tried.
    "CREATE TABLE IF NOT EXISTS t_app_rule_data(rule_id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "program TEXT, profile INTEGER)",
    "CREATE INDEX IF NOT EXISTS appruleindex ON t_app_rule_data(rule_id)",
};

// The table or index a schema statement creates: the word after "IF NOT EXISTS ".
std::string SchemaObjectName(std::string_view statement) {
    // The name ends at a space in an index statement and at the bracket in a table statement.
    // "CREATE INDEX IF NOT EXISTS keyindex ON t_key_macro_data(key_id)" gives "keyindex", and "...
    // t_config_data(config_id ..." gives "t_config_data". A schema entry written in another form,
    // with a blank before the name for instance, would look missing at every open.
    constexpr std::string_view kMarker = "IF NOT EXISTS ";
    const size_t at = statement.find(kMarker);
    if (at == std::string_view::npos)
        return {};
    const std::string_view rest = statement.substr(at + kMarker.size());
    return std::string(rest.substr(0, rest.find_first_of(" (")));
}

// Local time as YYYYMMDD-HHMMSS, for the name of a file moved aside.
std::string TimeStamp() {
    // localtime_r fills our own struct, where localtime would share a static one with other
    // threads. The result takes 15 characters and a terminator, so 32 bytes leave ample room.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// The column names a CREATE TABLE statement gives, in order (empty for an index).
std::vector<std::string> SchemaColumns(std::string_view statement) {
    // An index gives an empty list, which HasColumnsLocked accepts as nothing missing, so
    // CheckSchemaLocked can pass tables and indexes through the same path.
    std::vector<std::string> columns;
    if (statement.find("CREATE TABLE") != 0)
        return columns;
    const size_t open = statement.find('(');
    const size_t close = statement.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open)
        return columns;
    // Splits at every comma and takes the first word of each part: t_config_data gives config_id,
    // profile, key, value. This works as long as no column definition holds a comma in brackets
    // and no table constraint is listed; a FOREIGN KEY clause would be read as a column named
    // "FOREIGN".
    std::string_view body = statement.substr(open + 1, close - open - 1);
    while (!body.empty()) {
        const size_t comma = body.find(',');
        std::string_view part = body.substr(0, comma);
        const size_t start = part.find_first_not_of(' ');
        if (start != std::string_view::npos) {
            part = part.substr(start);
            columns.emplace_back(part.substr(0, part.find(' ')));
        }
        if (comma == std::string_view::npos)
            break;
        body = body.substr(comma + 1);
    }
    return columns;
}

// The model name becomes part of a file name, so a name with a slash would lead into another
// folder. A NUL is refused because the C calls that take the path would stop at it and see a
// shorter name.
bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// The indexes follow the column order of the CREATE TABLE statement, because the queries use
// SELECT *. A column inserted in the middle of that statement would shift each later index here;
// the same holds for the three readers below.
void ReadProfile(const SQLiteStatement& row, ProfileRecord& record) {
    record.profile = row.ColumnInt(0);
    record.name = row.ColumnString(1);
    record.status = row.ColumnInt(2);
    record.app = row.ColumnString(3);
    record.icon_image = row.ColumnString(4);
    record.bkg_image = row.ColumnString(5);
    record.type = row.ColumnInt(6);
}

// The table's last column, sel, has index 9 and is not read into the record.
void ReadMusicLayer(const SQLiteStatement& row, MusicLayerRecord& record) {
    record.layer_id = row.ColumnInt(0);
    record.profile = row.ColumnInt(1);
    record.name = row.ColumnString(2);
    record.deviceindex = row.ColumnInt(3);
    record.foremode = row.ColumnInt(4);
    record.fore_amplitude = row.ColumnInt(5);
    record.backmode = row.ColumnInt(6);
    record.backb_right = row.ColumnInt(7);
    record.light_right = row.ColumnInt(8);
}

void ReadLight(const SQLiteStatement& row, LightRecord& record) {
    record.light_id = row.ColumnInt(0);
    record.profile = row.ColumnInt(1);
    record.name = row.ColumnString(2);
    record.type = row.ColumnInt(3);
    record.mode = row.ColumnInt(4);
    record.brightness = row.ColumnInt(5);
    record.speed = row.ColumnInt(6);
    record.direction = row.ColumnInt(7);
    record.colorful = row.ColumnInt(8);
    record.colorindex = row.ColumnInt(9);
    record.color_value = row.ColumnInt(10);
    record.config_func = row.ColumnInt(11);
    record.reserved = row.ColumnInt(12);
    record.status = row.ColumnInt(13);
}

void ReadUserLightColor(const SQLiteStatement& row, UserLightColor& record) {
    record.userlightrgb_id = row.ColumnInt(0);
    record.profile = row.ColumnInt(1);
    record.userlight_id = row.ColumnInt(2);
    record.key_code = row.ColumnInt(3);
    record.key_rgb = row.ColumnInt(4);
}

} // namespace

// --- the object, the file and the connection ---

KeyboardDB& KeyboardDB::Instance() {
    // Built at the first call, by one thread even if several arrive together, and destroyed at
    // program exit, where the destructor closes the connection.
    static KeyboardDB instance;
    return instance;
}

KeyboardDB::~KeyboardDB() {
    std::lock_guard lock(mutex_);
    CloseLocked();
}

// An empty path is the sign of an unusable name; callers test for it before they touch the disk.
fs::path KeyboardDB::DatabaseFilePath(const std::string& modelName) {
    if (!IsPlainFileName(modelName))
        return {};
    return DataFolder() / "db" / (modelName + "_data_2.db");
}

// Switches the connection to another model's file. The order matters: the old connection must be
// closed before path_ changes, since path_ names the file that db_ has open and the messages quote
// it. opened_ records the outcome for IsOpened.
bool KeyboardDB::OpenForDevice(const std::string& modelName) {
    std::lock_guard lock(mutex_);
    const fs::path file = DatabaseFilePath(modelName);
    if (file.empty()) {
        CloseLocked();
        path_.clear();
        opened_ = false;
        std::fprintf(stderr, "%s: no settings database for the model name \"%s\": not a file name\n",
                     ProductName().c_str(), modelName.c_str());
        return false;
    }
    const std::string path = file.string();
    // Asking again for the model already in use keeps the connection, does not repeat the schema
    // check, and leaves the reported-failure flag and the moved-aside path as they were.
    if (db_.IsOpen() && path == path_) {
        opened_ = true;
        return true;
    }
    // Never keep writing another model's file under this model's name.
    if (db_.IsOpen() && !CloseLocked()) {
        // The old connection and its path_ stay in place here, so the failure is told under the
        // old file's name, and opened_ is what shows that the requested model is not available.
        opened_ = false;
        NoteFailure(kSQLiteBusy);
        return false;
    }
    // From here on the state belongs to the new file: it may report a first failure of its own,
    // and a path moved aside for the former model no longer applies.
    path_ = path;
    failureReported_ = false;
    movedAside_.clear();
    std::error_code ec;
    bool result = false;
    if (fs::exists(file, ec)) {
        // A file no one may write here is read as it is: repairs and log files are impossible.
        const bool writable =
            access(path_.c_str(), W_OK) == 0 && access(file.parent_path().c_str(), W_OK) == 0;
        // Both the file and its folder must be writable, because SQLite creates its journal beside
        // the database. The read-only branch leaves out CheckSchemaLocked, whose repairs would all
        // have to write.
        result = db_.Open(path_, writable ? kOpenExisting : kOpenReadOnlyFixed);
        if (!result)
            NoteOpenFailure();
        else if (writable)
            result = CheckSchemaLocked();
    } else {
        result = CreateTablesLocked();
    }
    opened_ = result;
    return result;
}

// Empty unless the file now in use replaced a damaged one; switching to another file clears it.
std::string KeyboardDB::MovedAsidePath() const {
    std::lock_guard lock(mutex_);
    return movedAside_;
}

// The listener runs in whichever thread met the event, with mutex_ held. It may call back into
// this object on that thread, but it must not wait for another thread that uses the object, and it
// must not replace itself from inside the call.
void KeyboardDB::SetEventListener(std::function<void(Event)> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

void KeyboardDB::Tell(Event event) {
    if (listener_)
        listener_(event);
}

// Returns whether the file can be used. The steps go from cheap and fundamental to detailed: read
// the table list, run SQLite's own check, compare tables and columns with kSchema, then add
// missing parts. A result that merely says "cannot tell now" keeps the file, because moving a good
// file aside would take the user's settings out of use.
bool KeyboardDB::CheckSchemaLocked() {
    std::vector<std::string> present;
    SQLiteStatement names;
    // SQLite opens a file without reading it, so a file that is no database is first noticed at
    // this statement. An error from Prepare skips the loop and reaches the tests below with its
    // own code.
    int result = db_.Prepare(names, "SELECT name FROM sqlite_master");
    while (result == kSQLiteOk || result == kSQLiteRow) {
        result = names.Step();
        if (result == kSQLiteRow)
            present.push_back(names.ColumnString(0));
    }
    // SQLite does not fully close a connection that still has a live statement, and
    // MoveAsideLocked has to close it, so the statement goes first on every path.
    names.Finalize();
    // Not a database at all (garbage, or a page of it destroyed): keep it for the user and
    // start a new one rather than fail every operation for good.
    if (result == kSQLiteNotADatabase || result == kSQLiteCorrupt)
        return MoveAsideLocked();
    if (result != kSQLiteDone) {
        NoteFailure(result); // locked, say: look again at the next open
        return true;
    }
    // Damage inside a file whose table list still reads (a page overwritten) shows only
    // here; leaving it would fail some operations at every start with no way out.
    switch (QuickCheckLocked()) {
    case FileCheck::Damaged:
        return MoveAsideLocked();
    case FileCheck::Unknown:
        return true; // locked, say: look again at the next open
    case FileCheck::Sound:
        break;
    }
    // The loop goes on after a missing object, so that a later table with the wrong columns still
    // sends the file aside instead of being completed around it.
    bool incomplete = false;
    // Adding a column to a statement in kSchema has a wide effect: each existing file lacks it,
    // fails the comparison below and is moved aside as a whole. A new table or index is harmless
    // by comparison, as it is created in the existing file.
    for (const char* statement : kSchema) {
        const std::string name = SchemaObjectName(statement);
        if (std::find(present.begin(), present.end(), name) == present.end()) {
            incomplete = true; // a creation cut short: completed below
            continue;
        }
        // A table of another layout (columns missing) would fail its operations for good.
        if (!HasColumnsLocked(name, SchemaColumns(statement)))
            return MoveAsideLocked();
    }
    if (incomplete)
        return CreateSchemaLocked();
    // Its outcome is not passed on: a file whose new settings could not be added is still good for
    // everything else, and the next open tries again.
    AddMissingConfigLocked();
    return true;
}

// A sound file answers with the single row "ok"; a damaged one answers with rows that describe the
// problems. One row that differs is enough to make the result Damaged, and so is an answer without
// rows.
KeyboardDB::FileCheck KeyboardDB::QuickCheckLocked() {
    SQLiteStatement check;
    int result = db_.Prepare(check, "PRAGMA quick_check");
    bool sound = result == kSQLiteOk;
    bool anyRow = false;
    while (result == kSQLiteOk || result == kSQLiteRow) {
        result = check.Step();
        if (result == kSQLiteRow) {
            anyRow = true;
            sound = sound && check.ColumnString(0) == "ok";
        }
    }
    check.Finalize();
    // Just these two codes speak about the file's content. Others, a lock held by another process
    // for instance, say nothing about damage and give Unknown, so the file stays where it is.
    if (result == kSQLiteCorrupt || result == kSQLiteNotADatabase)
        return FileCheck::Damaged;
    if (result != kSQLiteDone) {
        NoteFailure(result);
        return FileCheck::Unknown;
    }
    return sound && anyRow ? FileCheck::Sound : FileCheck::Damaged;
}

bool KeyboardDB::HasColumnsLocked(const std::string& table, const std::vector<std::string>& columns) {
    std::vector<std::string> present;
    SQLiteStatement info;
    // The name comes from our own schema, never from outside.
    const std::string sql = "PRAGMA table_info(" + table + ")";
    int result = db_.Prepare(info, sql.c_str());
    while (result == kSQLiteOk || result == kSQLiteRow) {
        // In the rows of table_info, column 1 holds the column's name; column 0 is its position.
        result = info.Step();
        if (result == kSQLiteRow)
            present.push_back(info.ColumnString(1));
    }
    info.Finalize();
    if (result != kSQLiteDone)
        return true; // cannot tell: keep the file
    return std::all_of(columns.begin(), columns.end(), [&present](const std::string& column) {
        return std::find(present.begin(), present.end(), column) != present.end();
    });
}

void KeyboardDB::AddMissingConfigLocked() {
    // Profiles made by an older version lack the settings added since; writes of those would
    // fail for good. Only profiles that have settings at all get the missing ones, with their
    // defaults. Reading first keeps an up-to-date file from taking the write lock at every open.
    bool missing = false;
    // Counts, for each default key, the profiles that have settings but not this one. If profiles
    // 1 and 2 have rows and just profile 1 has "enable_matrixscreen", the count for that key is 1
    // and the transaction below runs.
    for (const ConfigDefault& row : kDefaultConfig) {
        int profiles = 0;
        (void)ReadOne(
            profiles, [](const SQLiteStatement& r, int& out) { out = r.ColumnInt(0); },
            "SELECT count(DISTINCT profile) FROM t_config_data "
            "WHERE profile NOT IN (SELECT profile FROM t_config_data WHERE key = ?)",
            row.key);
        missing = missing || profiles > 0;
    }
    if (!missing)
        return;
    (void)RunTransaction([&] {
        // Goes through all keys again; for a key that no profile lacks, the SELECT gives no rows
        // and nothing is inserted, so no duplicates arise. DISTINCT matters because a profile has
        // one row per setting: without it, a profile with 30 rows would get 30 copies of the new
        // one. The key is bound twice, as the inserted value and as the search text.
        for (const ConfigDefault& row : kDefaultConfig)
            if (!Write("INSERT INTO t_config_data(profile, key, value) SELECT DISTINCT profile, ?, ? "
                       "FROM t_config_data WHERE profile NOT IN "
                       "(SELECT profile FROM t_config_data WHERE key = ?)",
                       row.key, row.value, row.key))
                return false;
        return true;
    });
}

// Replaces a damaged file by a new, empty one at the same path. The connection must be closed
// first, as it would otherwise go on working on the renamed file. On a false result the database
// is not usable and OpenForDevice reports it as not opened.
bool KeyboardDB::MoveAsideLocked() {
    if (!db_.Close())
        return false;
    std::error_code ec;
    const std::string stamp = TimeStamp();
    std::string target = path_ + ".broken-" + stamp;
    // A second move within the same second finds its name taken and gets "-2" at the end, the next
    // one "-3", so an earlier damaged file is not overwritten.
    for (int n = 2; fs::exists(target, ec); ++n)
        target = path_ + ".broken-" + stamp + "-" + std::to_string(n);
    // The target lies in the same folder, so this is a plain rename within one file system and
    // copies no data.
    fs::rename(path_, target, ec);
    if (ec) {
        std::fprintf(stderr, "%s: the settings database \"%s\" is damaged and cannot be moved aside: %s\n",
                     ProductName().c_str(), path_.c_str(), ec.message().c_str());
        return false;
    }
    // What SQLite kept beside it belongs to the old file, never to the new one.
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        if (fs::exists(path_ + suffix, ec))
            fs::rename(path_ + suffix, target + suffix, ec);
    // Set before the listener is told, so that a listener can already ask MovedAsidePath for the
    // name.
    movedAside_ = target;
    std::fprintf(stderr, "%s: the settings database \"%s\" was damaged; it was moved to \"%s\"\n",
                 ProductName().c_str(), path_.c_str(), target.c_str());
    Tell(Event::MovedAside);
    // At this point no connection is open and path_ is unchanged, which is just what
    // CreateTablesLocked needs to create a new file under the old name.
    return CreateTablesLocked();
}

bool KeyboardDB::CreateTables() {
    std::lock_guard lock(mutex_);
    return CreateTablesLocked();
}

// An open connection counts as done, without a look at its tables. After Close, path_ is still
// known, so a call here opens the same file again and runs the full schema over it; opened_ is
// left to OpenForDevice.
bool KeyboardDB::CreateTablesLocked() {
    if (db_.IsOpen())
        return true;
    if (path_.empty())
        return false; // no model named yet
    if (!db_.Open(path_, kOpenCreate)) {
        NoteOpenFailure();
        return false;
    }
    return CreateSchemaLocked();
}

bool KeyboardDB::CreateSchemaLocked() {
    // One transaction: a disk that fills up half-way leaves no half schema behind, and the
    // next open completes it.
    return RunTransaction([this] {
        // Each index stands after its table in the list, and SQLite refuses an index on a table
        // that does not exist, so the order has to be kept. On an existing file, IF NOT EXISTS
        // leaves the tables already there, and their rows, untouched.
        for (const char* statement : kSchema) {
            const int result = db_.Execute(statement);
            if (result != kSQLiteOk) {
                NoteFailure(result);
                return false;
            }
        }
        return true;
    });
}

// Closes the connection just when it has this very file open; another model's connection goes on
// working. path_ keeps its value.
bool KeyboardDB::DeleteDatabaseFile(const std::string& modelName) {
    std::lock_guard lock(mutex_);
    const fs::path file = DatabaseFilePath(modelName);
    if (file.empty())
        return false;
    // Deleting the file under an open connection would let later writes vanish with it.
    if (db_.IsOpen() && file.string() == path_ && !CloseLocked())
        return false;
    std::error_code ec;
    fs::remove(file, ec);
    // A journal or log left by a crash would otherwise be played back into the next new file.
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        fs::remove(fs::path(file.string() + suffix), ec);
    // Judged by the outcome rather than by the result of remove: a file that was never there
    // counts as deleted.
    return !fs::exists(file, ec);
}

bool KeyboardDB::Close() {
    std::lock_guard lock(mutex_);
    return CloseLocked();
}

// When the close fails, the connection is still there and opened_ keeps its value. path_ is kept
// in both cases.
bool KeyboardDB::CloseLocked() {
    if (!db_.Close())
        return false;
    opened_ = false;
    return true;
}

// Runs body between BEGIN and COMMIT and rolls back when it returns false or the commit fails.
// mutex_ stays held throughout, so no other thread's statement can slip into the transaction,
// which belongs to the connection and not to a thread.
bool KeyboardDB::RunTransaction(const std::function<bool()>& body) {
    std::lock_guard lock(mutex_);
    if (!db_.IsOpen())
        return false;
    // With the lock held, an open transaction can only be this thread's own outer operation. The
    // inner body then neither commits nor rolls back: its false result must be handed on by the
    // outer body, or the outer one commits the inner part's half-done work.
    if (!db_.IsAutoCommit())
        return body(); // part of the operation that opened it
    // IMMEDIATE takes the write lock now: a locked file fails here, before any work.
    const int begun = db_.Execute("BEGIN IMMEDIATE");
    if (begun != kSQLiteOk) {
        NoteFailure(begun);
        return false;
    }
    if (body()) {
        const int committed = db_.Execute("COMMIT");
        if (committed == kSQLiteOk) {
            // Autocommit is on again after the commit, so NoteWriteSuccess now accepts the success
            // that it ignored for the writes inside the transaction.
            NoteWriteSuccess();
            return true;
        }
        NoteFailure(committed);
    }
    // After some errors, a full disk for instance, SQLite has already rolled back by itself, and a
    // second ROLLBACK would be an error. After a commit refused because of a lock, the transaction
    // is still open and would otherwise swallow all later writes.
    if (!db_.IsAutoCommit())
        (void)db_.Execute("ROLLBACK");
    return false;
}

// The outcome of the last OpenForDevice, until a close. It can differ from IsOpen: when the former
// model's connection could not be closed, that connection is still open while this is false.
bool KeyboardDB::IsOpened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

bool KeyboardDB::IsOpen() const {
    std::lock_guard lock(mutex_);
    return db_.IsOpen();
}

// Also names a file that failed to open or has been closed since. Empty before the first usable
// model name and after an unusable one.
std::string KeyboardDB::DatabasePath() const {
    std::lock_guard lock(mutex_);
    return path_;
}

// Tells a run of failures once: of 100 writes that fail in a row, the first prints the message and
// sends Failed, and the others are silent until a write succeeds or another file is opened.
void KeyboardDB::NoteFailure(int result) {
    // Without a connection every operation returns 21; a failed open has said so already.
    if (failureReported_ || !db_.IsOpen() || IsWriteSuccess(result))
        return;
    // Set before the listener is called: an operation the listener starts may fail too, and would
    // otherwise report again from inside the report.
    failureReported_ = true;
    std::fprintf(stderr, "%s: the settings database \"%s\" failed: %s\n", ProductName().c_str(),
                 path_.c_str(), db_.ErrorMessage().c_str());
    Tell(Event::Failed);
}

void KeyboardDB::NoteWriteSuccess() {
    // Inside a transaction nothing is kept until its commit says so.
    if (!failureReported_ || !db_.IsAutoCommit())
        return;
    // Only a write clears the failure: reads often work while writes still fail, and
    // clearing on them would tell the same failure again at every write.
    failureReported_ = false;
    std::fprintf(stderr, "%s: the settings database \"%s\" works again\n", ProductName().c_str(),
                 path_.c_str());
    Tell(Event::Recovered);
}

// NoteFailure keeps silent without a connection, which is exactly the state after a failed open,
// so that case needs its own report. Both share the flag, so the operations that fail afterwards
// add no second message.
void KeyboardDB::NoteOpenFailure() {
    if (failureReported_)
        return;
    failureReported_ = true;
    std::fprintf(stderr, "%s: cannot open the settings database \"%s\": %s\n", ProductName().c_str(),
                 path_.c_str(), db_.ErrorMessage().c_str());
    Tell(Event::Failed);
}

// --- configuration ---

bool KeyboardDB::SetConfigValue(int profile, const std::string& key, const std::string& value) {
    // The lock covers the write and the count together, so Changes speaks of this UPDATE. The
    // count is read only after a successful write, because a failed one leaves the number of an
    // earlier statement. Storing the value a row already has still counts as a change and gives
    // true.
    std::lock_guard lock(mutex_);
    // A missing row is a failure too: the caller would otherwise believe the value kept.
    return Write("UPDATE t_config_data SET value = ? WHERE profile = ? and key = ?", value, profile, key) &&
           db_.Changes() > 0;
}

bool KeyboardDB::GetConfigValue(int profile, const std::string& key, std::string& value) {
    std::lock_guard lock(mutex_);
    value.clear();
    return ReadOne(
        value, [](const SQLiteStatement& row, std::string& out) { out = row.ColumnString(0); },
        "SELECT value FROM t_config_data WHERE profile = ? and key = ?", profile, key);
}

// The table has no unique constraint on profile and key, so this is meant to run once per profile;
// a second call would add a second set of rows. A setting added to kDefaultConfig reaches new
// profiles here and existing ones through AddMissingConfigLocked.
bool KeyboardDB::InsertDefaultConfig(int profile) {
    return RunTransaction([&] {
        for (const ConfigDefault& row : kDefaultConfig)
            if (!Write("INSERT INTO t_config_data(profile, key, value) VALUES (?, ?, ?);", profile, row.key,
                       row.value))
                return false;
        return true;
    });
}

// --- profiles ---

int KeyboardDB::AddProfile(const ProfileRecord& record) {
    std::lock_guard lock(mutex_);
    // A new profile starts inactive and of type 0, whatever the record says.
    int id = 0;
    // The profile, its music layer and its custom light are stored together or not at all. The two
    // Add calls lock mutex_ again and write inside this transaction. The settings rows are not
    // part of it; InsertDefaultConfig adds those.
    const bool stored = RunTransaction([&] {
        id = Insert("INSERT INTO t_profile_data(name, status, app, icon_image, bkg_image, type) "
                    "VALUES (?, ?, ?, ?, ?, ?);",
                    record.name, 0, record.app, record.icon_image, record.bkg_image, 0);
        return id >= 1 && AddMusicLayer(id, "Profile") >= 1 && AddCustomLight(id, "Profile") >= 1;
    });
    // id may hold the number of a row that was rolled back, so it is returned just when the
    // transaction was kept.
    return stored ? id : 0;
}

// Removes the row in t_profile_data alone; rows of other tables that carry this profile number
// stay. AUTOINCREMENT does not hand out a number again, so a later profile does not inherit them.
bool KeyboardDB::DeleteProfile(int profile) {
    std::lock_guard lock(mutex_);
    return Write("DELETE FROM t_profile_data WHERE profile = ?", profile);
}

bool KeyboardDB::RenameProfile(int profile, const std::string& name) {
    std::lock_guard lock(mutex_);
    return Write("UPDATE t_profile_data SET name = ? WHERE profile = ?", name, profile);
}

bool KeyboardDB::GetProfileName(int profile, std::string& name) {
    std::lock_guard lock(mutex_);
    name.clear();
    return ReadOne(
        name, [](const SQLiteStatement& row, std::string& out) { out = row.ColumnString(0); },
        "SELECT name FROM t_profile_data WHERE profile = ?", profile);
}

int KeyboardDB::ListProfiles(std::vector<ProfileRecord>& list) {
    std::lock_guard lock(mutex_);
    return List(list, ReadProfile, "SELECT * FROM t_profile_data");
}

bool KeyboardDB::ReadProfiles(std::vector<ProfileRecord>& list) {
    std::lock_guard lock(mutex_);
    return ListAll(list, ReadProfile, "SELECT * FROM t_profile_data");
}

int KeyboardDB::CountProfiles() {
    std::lock_guard lock(mutex_);
    Query query(*this, "SELECT count(*) FROM t_profile_data");
    // -1 keeps a failed query apart from a table without profiles, which gives 0.
    if (query.Step() != kSQLiteRow)
        return -1;
    return query.Row().ColumnInt(0);
}

bool KeyboardDB::SetActiveProfile(int profile) {
    // Both updates or neither: a crash between them would leave no active profile at all.
    return RunTransaction([&] {
        // The first update clears the mark on all profiles. If the number given does not exist,
        // the second one changes no row, Changes is 0, and the rollback brings the former active
        // profile back.
        return Write("UPDATE t_profile_data SET status = ?", 0) &&
               Write("UPDATE t_profile_data SET status = ? WHERE profile = ?", 1, profile) &&
               db_.Changes() == 1;
    });
}

// 0 means that no profile is active or that the read failed. It cannot be a real profile, as
// AUTOINCREMENT numbers start at 1.
int KeyboardDB::GetActiveProfile() {
    std::lock_guard lock(mutex_);
    int profile = 0;
    if (!ReadOne(
            profile, [](const SQLiteStatement& row, int& out) { out = row.ColumnInt(0); },
            "SELECT profile FROM t_profile_data WHERE status = ?", 1))
        return 0;
    return profile;
}

// --- music layers ---

int KeyboardDB::AddMusicLayer(int profile, const std::string& name) {
    std::lock_guard lock(mutex_);
    // The values are bound in the order of the column list: foremode starts at 4, fore_amplitude
    // at 300, backb_right and light_right at 100, and the others at 0.
    return Insert("INSERT INTO t_musiclayer_data(profile, name, deviceindex, foremode, fore_amplitude, "
                  "backmode, backb_right, light_right, sel) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?);",
                  profile, name, 0, 4, 300, 0, 100, 100, 0);
}

bool KeyboardDB::GetMusicLayer(int layerId, MusicLayerRecord& record) {
    std::lock_guard lock(mutex_);
    return ReadOne(record, ReadMusicLayer, "SELECT * FROM t_musiclayer_data WHERE layer_id = ?", layerId);
}

bool KeyboardDB::GetMusicLayerOfProfile(int profile, MusicLayerRecord& record) {
    std::lock_guard lock(mutex_);
    // If a profile has several layers, the lowest layer_id wins; for a profile made by AddProfile
    // that is the layer created along with it.
    return ReadOne(record, ReadMusicLayer,
                   "SELECT * FROM t_musiclayer_data WHERE profile = ? ORDER BY layer_id LIMIT 1", profile);
}

bool KeyboardDB::UpdateMusicLayer(int layerId, const MusicLayerRecord& record) {
    std::lock_guard lock(mutex_);
    // The row is chosen by the layerId argument, not by record.layer_id, and the layer's name,
    // profile and sel keep their stored values.
    return Write("UPDATE t_musiclayer_data SET deviceindex= ?, foremode= ?, fore_amplitude = ?, "
                 "backmode= ?, backb_right= ?, light_right= ? WHERE layer_id = ?",
                 record.deviceindex, record.foremode, record.fore_amplitude, record.backmode,
                 record.backb_right, record.light_right, layerId);
}

// --- lights ---

int KeyboardDB::CountLights(int profile) {
    std::lock_guard lock(mutex_);
    return Count("select count(*) FROM t_light_data WHERE profile = ?", profile);
}

int KeyboardDB::AddLight(const LightRecord& record) {
    std::lock_guard lock(mutex_);
    return Insert("INSERT INTO t_light_data(profile, name, type, mode, brightness, speed, direction, "
                  "colorful, colorindex, color_value, config_func, reserved, status) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
                  record.profile, record.name, record.type, record.mode, record.brightness, record.speed,
                  record.direction, record.colorful, record.colorindex, record.color_value,
                  record.config_func, record.reserved, record.status);
}

bool KeyboardDB::UpdateLight(int type, int mode, const LightRecord& record) {
    std::lock_guard lock(mutex_);
    // The row is found by record.profile and the type and mode arguments; record.type and
    // record.mode are not used. Name and status are left alone, so saving a light's settings does
    // not change which mode is active.
    return Write("UPDATE t_light_data SET brightness = ?, speed = ?, direction = ?, colorful = ?, "
                 "colorindex = ?, color_value = ?, config_func = ?, reserved = ? "
                 "WHERE profile = ? AND type = ? AND mode = ?",
                 record.brightness, record.speed, record.direction, record.colorful, record.colorindex,
                 record.color_value, record.config_func, record.reserved, record.profile, type, mode);
}

bool KeyboardDB::SetActiveLightMode(int profile, int type, int mode) {
    std::lock_guard lock(mutex_);
    Write("UPDATE t_light_data SET status = ? WHERE profile = ? AND type = ?", 0, profile, type);
    return Write("UPDATE t_light_data SET status = ? WHERE profile = ? AND type = ? AND mode = ?", 1, profile,
                 type, mode);
}

// The active mark is kept per profile and type, so one profile can have an active mode for each
// type at the same time. 0 is returned when no row is marked or the read fails.
int KeyboardDB::GetActiveLightMode(int profile, int type) {
    std::lock_guard lock(mutex_);
    int mode = 0;
    if (!ReadOne(
            mode, [](const SQLiteStatement& row, int& out) { out = row.ColumnInt(0); },
            "SELECT mode FROM t_light_data WHERE profile = ? AND type = ? and status = ?", profile, type, 1))
        return 0;
    return mode;
}

bool KeyboardDB::GetLight(int profile, int type, int mode, LightRecord& record) {
    std::lock_guard lock(mutex_);
    return ReadOne(record, ReadLight,
                   "SELECT * FROM t_light_data WHERE profile = ? AND type = ? AND mode = ?", profile, type,
                   mode);
}

int KeyboardDB::ListLights(int profile, int type, std::vector<LightRecord>& list) {
    std::lock_guard lock(mutex_);
    return List(list, ReadLight, "SELECT * FROM t_light_data WHERE profile = ? AND type = ?", profile, type);
}

// --- per-key colours ---

int KeyboardDB::AddUserLightColors(const std::vector<UserLightColor>& list) {
    std::lock_guard lock(mutex_);
    BulkWrite(
        "INSERT INTO t_userlightrgb_data(profile, userlight_id, key_code, key_rgb) VALUES (?, ?, ?, ?);",
        list, [](Query& query, const UserLightColor& item) {
            query.Bind(item.profile, item.userlight_id, item.key_code, item.key_rgb);
        });
    return static_cast<int>(list.size());
}

bool KeyboardDB::DeleteUserLightColors(int profile, int userlightId) {
    std::lock_guard lock(mutex_);
    return Write("DELETE FROM t_userlightrgb_data WHERE profile = ? AND userlight_id = ?", profile,
                 userlightId);
}

// An empty list just deletes the colours. The profile and light come from the arguments and not
// from the items, so a list read from one profile can be stored under another.
bool KeyboardDB::ReplaceUserLightColors(int profile, int userlightId,
                                        const std::vector<UserLightColor>& list) {
    std::lock_guard lock(mutex_);
    SQLiteAutoTransaction transaction(&db_);
    bool all =
        Write("DELETE FROM t_userlightrgb_data WHERE profile = ? AND userlight_id = ?", profile, userlightId);
    if (all && !list.empty()) {
        Query query(
            *this,
            "INSERT INTO t_userlightrgb_data(profile, userlight_id, key_code, key_rgb) VALUES (?, ?, ?, ?);");
        for (const UserLightColor& item : list) {
            // The statement is prepared once and used again for every key. SQLite refuses new
            // bindings on a statement that has been stepped until it is reset, so the reset has to
            // come before Bind.
            query.Reset();
            query.Bind(profile, userlightId, item.key_code, item.key_rgb);
            all = IsWriteSuccess(query.Step()) && all;
        }
    } // finalized before the commit
    return transaction.Commit() && all;
}

int KeyboardDB::ListUserLightColors(int profile, int userlightId, std::vector<UserLightColor>& list) {
    std::lock_guard lock(mutex_);
    return List(list, ReadUserLightColor,
                "SELECT * FROM t_userlightrgb_data WHERE profile = ? AND userlight_id = ?", profile,
                userlightId);
}

// --- custom light ---

int KeyboardDB::AddCustomLight(int profile, const std::string& name) {
    std::lock_guard lock(mutex_);
    // Speed and brightness both start at 15. The status column is not in the list, so it stays
    // NULL in a new row. AddProfile calls this inside its transaction and takes a result below 1
    // as failure.
    return Insert("INSERT INTO t_customlight_data(profile, name, speed, brightness) VALUES (?, ?, ?, ?);",
                  profile, name, 15, 15);
}

} // namespace kivo
