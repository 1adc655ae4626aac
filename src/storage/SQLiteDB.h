#pragma once

// Thin owners of an SQLite connection, a prepared statement and a scoped transaction.
// Result codes are SQLite's own: 0 ok, 100 a row is ready, 101 done; 21 (misuse) is also
// returned by these wrappers themselves when there is no connection, statement or SQL text.
//
// Threads: none of these classes locks anything itself. A connection is opened in SQLite's
// serialised mode, but the program reaches it only through KeyboardDB, whose lock every
// caller holds; one statement or transaction object is used by one thread at a time.

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace kivo {

inline constexpr int kSQLiteOk = 0;
inline constexpr int kSQLiteRow = 100;
inline constexpr int kSQLiteDone = 101;
inline constexpr int kSQLiteBusy = 5;
inline constexpr int kSQLiteCorrupt = 11;
inline constexpr int kSQLiteMisuse = 21;
inline constexpr int kSQLiteNotADatabase = 26;

// Open flags: read-write with the full mutex for an existing file; the same plus create for a
// new one.
inline constexpr int kOpenExisting = 0x10002;
inline constexpr int kOpenCreate = 0x10006;
// Read-only, for a file nobody can change while it is open (its folder or itself
// write-protected): a write-ahead-log file is then read without its log files, which could
// not be made.
inline constexpr int kOpenReadOnlyFixed = 0x10041;

// True for the step results a write counts as success (0, 100, 101).
inline bool IsWriteSuccess(int result) {
    return result == kSQLiteOk || result == kSQLiteRow || result == kSQLiteDone;
}

class SQLiteDB;

class SQLiteStatement {
public:
    SQLiteStatement() = default;
    // Finalizes the statement.
    ~SQLiteStatement();
    SQLiteStatement(const SQLiteStatement&) = delete;
    SQLiteStatement& operator=(const SQLiteStatement&) = delete;

    // Binds a 32-bit integer to the 1-based parameter `index`. Returns SQLite's result code,
    // 21 when no statement is prepared.
    int BindInt(int index, int value);
    // Binds UTF-8 text (its bytes, no terminator) to the 1-based parameter `index`. SQLite
    // keeps its own copy, so the caller's buffer may go away before the step. Returns SQLite's
    // result code, 21 when no statement is prepared.
    int BindText(int index, std::string_view utf8);
    // Runs the statement one step: 100 when a row is ready, 101 when done (this also sets the
    // reset flag), another code on error; 21 when no statement is prepared.
    int Step();
    // Rewinds the statement so it can be bound and stepped again; bindings are cleared.
    // Returns SQLite's result code, 21 when no statement is prepared.
    int Reset();
    // Finalizes the statement; on success the handle is cleared and the reset flag set.
    // Returns 0 when there was nothing to finalize.
    int Finalize();

    // Number of columns of the prepared statement's rows (0 without a statement).
    int ColumnCount() const;
    // Column reads of the current row (0-based). 0 / null when no statement is prepared.
    int ColumnInt(int column) const;
    const char* ColumnText(int column) const;
    // The text column as a string; NULL (or no statement) reads as "".
    std::string ColumnString(int column) const;

    bool IsPrepared() const { return handle_ != nullptr; }
    // True when the statement is not in the middle of its rows: after construction, a
    // successful finalize, Reset() and a step that returned 101; a step with any other result
    // clears it.
    bool IsReset() const { return reset_; }

private:
    friend class SQLiteDB;

    bool reset_ = true;
    sqlite3_stmt* handle_ = nullptr;
};

class SQLiteDB {
public:
    SQLiteDB() = default;
    // Interrupts anything running on the connection, then closes it.
    ~SQLiteDB();
    SQLiteDB(const SQLiteDB&) = delete;
    SQLiteDB& operator=(const SQLiteDB&) = delete;

    // Opens the UTF-8 `path` with the SQLite open `flags` (kOpenExisting or kOpenCreate),
    // closing any connection held before, and switches the file to the write-ahead log with
    // normal syncing ("PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL"; the file
    // stays readable by any SQLite 3.7 or later).
    // Returns false for an empty path or when SQLite cannot open the file; SQLite's message is
    // then in ErrorMessage(). An unreadable or foreign file may still open: SQLite reads the
    // file only when the first statement needs it.
    [[nodiscard]] bool Open(const std::string& path, int flags);
    // Closes the connection. True when it was closed or there was none; false (the handle is
    // kept) when SQLite refuses, e.g. while a statement is still unfinalized.
    bool Close();
    bool IsOpen() const { return handle_ != nullptr; }

    // Prepares `sql` into `statement`, finalizing whatever it held first. A negative `length`
    // means the whole zero-terminated text. Returns SQLite's result code; 21 when there is no
    // connection or no SQL text.
    int Prepare(SQLiteStatement& statement, const char* sql, int length = -1);
    // Runs SQL text directly (no error text is requested). `callback` and `context` go to
    // SQLite's row callback. Returns SQLite's result code; 21 when there is no connection or no
    // SQL text.
    using ExecuteCallback = int (*)(void*, int, char**, char**);
    int Execute(const char* sql, ExecuteCallback callback = nullptr, void* context = nullptr);
    // Row id of the last successful INSERT on this connection; -1 while closed.
    int64_t LastInsertRowId() const;
    // Rows changed by the last INSERT, UPDATE or DELETE on this connection; 0 while closed.
    int Changes() const;
    // SQLite's text for the last failure on this connection, or for the last failed open.
    std::string ErrorMessage() const;
    // True when the connection was opened read-only (the file or its folder is write-protected).
    bool IsReadOnly() const;
    // True when no transaction is open on the connection (or there is no connection).
    bool IsAutoCommit() const;

private:
    sqlite3* handle_ = nullptr;
    std::string openError_;
};

// A transaction for the life of a scope: the constructor begins it, the end of the scope
// commits it ("END"). There is no rollback: rows written before a failing row stay written.
// Made inside a transaction already open on the connection, it joins that one: it begins and
// ends nothing, and the outer transaction decides (so a batch inside a larger operation stays
// part of that operation's all-or-nothing).
class SQLiteAutoTransaction {
public:
    // Stores `db` (may be null). With a connection, executes "BEGIN" (or joins the open
    // transaction); with a database object, connected or not, the transaction counts as active.
    explicit SQLiteAutoTransaction(SQLiteDB* db);
    // Commits ("END") when still active and connected.
    ~SQLiteAutoTransaction();
    SQLiteAutoTransaction(const SQLiteAutoTransaction&) = delete;
    SQLiteAutoTransaction& operator=(const SQLiteAutoTransaction&) = delete;

    // Begins again after a Commit. False without a database, when already active (so false
    // right after construction), or without a connection (the transaction still counts as
    // active); otherwise whether "BEGIN" returned 0.
    bool Begin();
    // Commits ("END") and clears active. False without a database or connection, or when "END"
    // fails; a failed END is rolled back so the connection never stays inside a transaction.
    bool Commit();
    bool IsActive() const { return active_; }

private:
    bool End();

    SQLiteDB* db_ = nullptr;
    bool active_ = false;
    bool joined_ = false; // inside an outer transaction: nothing to begin or end
};

} // namespace kivo
