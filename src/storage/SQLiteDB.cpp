#include "storage/SQLiteDB.h"

#include <cctype>
#include <cstring>
#include <sqlite3.h>

namespace kivo {

// --- SQLiteStatement ---

SQLiteStatement::~SQLiteStatement() {
    Finalize();
}

int SQLiteStatement::Finalize() {
    if (!handle_)
        return SQLITE_OK;
    const int result = sqlite3_finalize(handle_);
    // sqlite3_finalize always releases the statement; its result only repeats the last
    // step's error, so the handle must not be finalized twice.
    handle_ = nullptr;
    if (result == SQLITE_OK)
        reset_ = true;
    return result;
}

int SQLiteStatement::BindInt(int index, int value) {
    if (!handle_)
        return SQLITE_MISUSE;
    return sqlite3_bind_int(handle_, index, value);
}

int SQLiteStatement::BindText(int index, std::string_view utf8) {
    if (!handle_)
        return SQLITE_MISUSE;
    // An empty view may carry a null pointer, which SQLite would bind as NULL, not "".
    const char* bytes = utf8.data() ? utf8.data() : "";
    return sqlite3_bind_text(handle_, index, bytes, static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

int SQLiteStatement::Step() {
    if (!handle_)
        return SQLITE_MISUSE;
    const int result = sqlite3_step(handle_);
    reset_ = result == SQLITE_DONE;
    return result;
}

int SQLiteStatement::Reset() {
    if (!handle_)
        return SQLITE_MISUSE;
    const int result = sqlite3_reset(handle_);
    sqlite3_clear_bindings(handle_);
    reset_ = true;
    return result;
}

int SQLiteStatement::ColumnCount() const {
    return handle_ ? sqlite3_column_count(handle_) : 0;
}

int SQLiteStatement::ColumnInt(int column) const {
    if (!handle_)
        return 0;
    return sqlite3_column_int(handle_, column);
}

const char* SQLiteStatement::ColumnText(int column) const {
    if (!handle_)
        return nullptr;
    return reinterpret_cast<const char*>(sqlite3_column_text(handle_, column));
}

std::string SQLiteStatement::ColumnString(int column) const {
    const char* text = ColumnText(column);
    if (!text)
        return {};
    // The byte count keeps text with embedded zero bytes whole.
    return std::string(text, static_cast<size_t>(sqlite3_column_bytes(handle_, column)));
}

// --- SQLiteDB ---

namespace {

// A file path as the path of a file: URI, every byte but the unreserved ones and '/' escaped.
std::string UriPath(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

} // namespace

SQLiteDB::~SQLiteDB() {
    if (handle_) {
        sqlite3_interrupt(handle_);
        Close();
    }
}

bool SQLiteDB::Open(const std::string& path, int flags) {
    if (handle_) {
        sqlite3_interrupt(handle_);
        Close();
    }
    openError_.clear();
    if (path.empty()) {
        openError_ = "no file name";
        return false;
    }
    sqlite3* opened = nullptr;
    const bool fixed = flags == kOpenReadOnlyFixed;
    const std::string name = fixed ? "file:" + UriPath(path) + "?immutable=1" : path;
    const int result = sqlite3_open_v2(name.c_str(), &opened, flags, nullptr);
    if (result != SQLITE_OK) {
        openError_ = opened ? sqlite3_errmsg(opened) : sqlite3_errstr(result);
        // A failed open has no statements on it, so this close cannot be refused.
        sqlite3_close(opened);
        return false;
    }
    handle_ = opened;
    if (fixed)
        return true; // nothing may be written, not even the journal mode
    // Write-ahead log with NORMAL syncing: a commit costs no sync of its own, yet a power cut
    // or a system crash can lose at most the last commits, never the file. A file that cannot
    // change its journal (read-only) keeps the one it has.
    Execute("PRAGMA journal_mode = WAL");
    Execute("PRAGMA synchronous = NORMAL");
    return true;
}

bool SQLiteDB::Close() {
    if (!handle_)
        return true;
    if (sqlite3_close(handle_) != SQLITE_OK)
        return false;
    handle_ = nullptr;
    return true;
}

int SQLiteDB::Prepare(SQLiteStatement& statement, const char* sql, int length) {
    statement.Finalize();
    if (!handle_ || !sql)
        return SQLITE_MISUSE;
    if (length < 0)
        length = static_cast<int>(std::strlen(sql)) + 1;
    return sqlite3_prepare_v2(handle_, sql, length, &statement.handle_, nullptr);
}

int SQLiteDB::Execute(const char* sql, ExecuteCallback callback, void* context) {
    if (!handle_ || !sql)
        return SQLITE_MISUSE;
    return sqlite3_exec(handle_, sql, callback, context, nullptr);
}

int64_t SQLiteDB::LastInsertRowId() const {
    if (!handle_)
        return -1;
    return sqlite3_last_insert_rowid(handle_);
}

int SQLiteDB::Changes() const {
    return handle_ ? sqlite3_changes(handle_) : 0;
}

std::string SQLiteDB::ErrorMessage() const {
    if (!handle_)
        return openError_;
    return sqlite3_errmsg(handle_);
}

bool SQLiteDB::IsReadOnly() const {
    return handle_ && sqlite3_db_readonly(handle_, "main") == 1;
}

bool SQLiteDB::IsAutoCommit() const {
    return !handle_ || sqlite3_get_autocommit(handle_) != 0;
}

// --- SQLiteAutoTransaction ---

SQLiteAutoTransaction::SQLiteAutoTransaction(SQLiteDB* db) : db_(db) {
    if (!db_)
        return;
    joined_ = db_->IsOpen() && !db_->IsAutoCommit();
    if (db_->IsOpen() && !joined_)
        db_->Execute("BEGIN");
    active_ = true;
}

SQLiteAutoTransaction::~SQLiteAutoTransaction() {
    if (active_ && db_ && db_->IsOpen())
        End();
    active_ = false;
}

bool SQLiteAutoTransaction::Begin() {
    if (!db_ || active_)
        return false;
    active_ = true;
    if (!db_->IsOpen())
        return false;
    return db_->Execute("BEGIN") == SQLITE_OK;
}

bool SQLiteAutoTransaction::Commit() {
    if (!db_)
        return false;
    if (!db_->IsOpen()) {
        active_ = false;
        return false;
    }
    active_ = false;
    return End();
}

bool SQLiteAutoTransaction::End() {
    if (joined_)
        return true; // the outer transaction commits or rolls back
    if (db_->Execute("END") == SQLITE_OK)
        return true;
    // A commit SQLite could not finish (another process holding the file, say) leaves the
    // transaction open; every later write would then vanish with it at close. Give up this
    // batch instead of all that follow.
    if (!db_->IsAutoCommit())
        db_->Execute("ROLLBACK");
    return false;
}

} // namespace kivo
