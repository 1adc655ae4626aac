// The connection, statement and transaction wrappers on real database files.

#include "storage/SQLiteDB.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace kivo {
namespace {

namespace fs = std::filesystem;

// Gives each test a new database with one table, whose UNIQUE name column is the means of making
// an insert fail. The order of the members matters: path_ is built from env_, and db_ is destroyed
// before the environment whose folder holds its file.
class SQLiteWrapperTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body, so no test runs against a database
    // without its table.
    void SetUp() override {
        ASSERT_TRUE(db_.Open(path_, kOpenCreate));
        ASSERT_EQ(
            db_.Execute("CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT UNIQUE, n INTEGER)"),
            kSQLiteOk);
    }

    // Returns -1 on failure, which cannot be mistaken for a count. The connection is a parameter
    // so that a second one can report what it sees of uncommitted work.
    int CountRows(SQLiteDB& db) {
        SQLiteStatement count;
        if (db.Prepare(count, "SELECT count(*) FROM t") != kSQLiteOk || count.Step() != kSQLiteRow)
            return -1;
        return count.ColumnInt(0);
    }

    // Only the step decides the result, and a name already in the table gives false. Parameters
    // are numbered from 1, while result columns start at 0.
    bool InsertName(SQLiteDB& db, const std::string& name) {
        SQLiteStatement insert;
        db.Prepare(insert, "INSERT INTO t(name, n) VALUES (?, 1)");
        insert.BindText(1, name);
        return IsWriteSuccess(insert.Step());
    }

    test::TempEnv env_;
    std::string path_ = (env_.Root() / "wrapper.db").string();
    SQLiteDB db_;
};

// Calls on empty objects return fixed values instead of crashing. Closing a connection that was
// never opened succeeds, and an unprepared statement counts as reset. The failed Prepare leaves
// the statement unprepared, which the second half of the test relies on.
TEST(SQLiteWrapper, WithoutConnectionOrStatementEverythingIsMisuse) {
    SQLiteDB db;
    SQLiteStatement statement;
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(db.Prepare(statement, "SELECT 1"), kSQLiteMisuse);
    EXPECT_EQ(db.Execute("SELECT 1"), kSQLiteMisuse);
    EXPECT_EQ(db.LastInsertRowId(), -1);
    EXPECT_TRUE(db.Close());

    EXPECT_FALSE(statement.IsPrepared());
    EXPECT_TRUE(statement.IsReset());
    EXPECT_EQ(statement.BindInt(1, 5), kSQLiteMisuse);
    EXPECT_EQ(statement.BindText(1, "x"), kSQLiteMisuse);
    EXPECT_EQ(statement.Step(), kSQLiteMisuse);
    EXPECT_EQ(statement.Reset(), kSQLiteMisuse);
    EXPECT_EQ(statement.ColumnInt(0), 0);
    EXPECT_EQ(statement.ColumnText(0), nullptr);
    EXPECT_EQ(statement.ColumnString(0), "");
}

TEST(SQLiteWrapper, OpenNeverCreatesWithoutTheCreateFlag) {
    test::TempEnv env;
    const fs::path missing = env.Root() / "missing.db";
    SQLiteDB db;
    // SQLite itself accepts an empty file name and opens a private temporary database for it, so
    // the refusal has to come from the wrapper.
    EXPECT_FALSE(db.Open("", kOpenCreate));
    EXPECT_FALSE(db.Open(missing.string(), kOpenExisting));
    EXPECT_FALSE(db.IsOpen());
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_FALSE(db.ErrorMessage().empty());
    // Nor does it create folders.
    EXPECT_FALSE(db.Open((env.Root() / "no-folder" / "x.db").string(), kOpenCreate));
    EXPECT_FALSE(fs::exists(env.Root() / "no-folder"));
}

TEST_F(SQLiteWrapperTest, OpenUsesTheLogWithNormalSyncAndReopenReplacesTheConnection) {
    SQLiteStatement pragma;
    ASSERT_EQ(db_.Prepare(pragma, "PRAGMA synchronous"), kSQLiteOk);
    ASSERT_EQ(pragma.Step(), kSQLiteRow);
    EXPECT_EQ(pragma.ColumnInt(0), 1) << "NORMAL";
    ASSERT_EQ(db_.Prepare(pragma, "PRAGMA journal_mode"), kSQLiteOk);
    ASSERT_EQ(pragma.Step(), kSQLiteRow);
    EXPECT_EQ(pragma.ColumnString(0), "wal");
    // The statement has to go before the reopen, because a connection does not close while one of
    // its statements is open.
    pragma.Finalize();

    // Opening again (on an existing file, without create) drops the old connection first.
    ASSERT_TRUE(db_.Open(path_, kOpenExisting));
    // The insert needs table t, so it also shows that the new connection is on the same file.
    EXPECT_TRUE(InsertName(db_, "a"));
    EXPECT_EQ(CountRows(db_), 1);
}

TEST_F(SQLiteWrapperTest, StepsBindsAndReadsColumns) {
    const std::string text = "名字 'quoted' \"double\"";
    SQLiteStatement statement;
    ASSERT_EQ(db_.Prepare(statement, "INSERT INTO t(name, n) VALUES (?, ?)"), kSQLiteOk);
    {
        std::string temporary = text; // the bound text may go away before the step
        EXPECT_EQ(statement.BindText(1, temporary), kSQLiteOk);
    }
    EXPECT_EQ(statement.BindInt(2, -7), kSQLiteOk);
    EXPECT_EQ(statement.Step(), kSQLiteDone);
    EXPECT_TRUE(statement.IsReset());
    EXPECT_EQ(db_.LastInsertRowId(), 1);

    // An empty text is a text, not NULL.
    ASSERT_EQ(db_.Prepare(statement, "INSERT INTO t(name, n) VALUES (?, NULL)"), kSQLiteOk);
    // A default string_view has a null data pointer, which sqlite3_bind_text would store as NULL
    // if it were passed on unchanged.
    EXPECT_EQ(statement.BindText(1, std::string_view()), kSQLiteOk);
    EXPECT_EQ(statement.Step(), kSQLiteDone);

    // The constant NULL in the third column gives a sure null to read, whatever the rows hold.
    ASSERT_EQ(db_.Prepare(statement, "SELECT name, n, NULL FROM t ORDER BY id"), kSQLiteOk);
    EXPECT_EQ(statement.ColumnCount(), 3);
    ASSERT_EQ(statement.Step(), kSQLiteRow);
    EXPECT_FALSE(statement.IsReset());
    EXPECT_EQ(statement.ColumnString(0), text);
    EXPECT_EQ(statement.ColumnInt(1), -7);
    EXPECT_EQ(statement.ColumnText(2), nullptr);
    EXPECT_EQ(statement.ColumnString(2), "");
    ASSERT_EQ(statement.Step(), kSQLiteRow);
    // The pointer has to be checked, since ColumnString returns an empty string for NULL and for
    // an empty text alike.
    ASSERT_NE(statement.ColumnText(0), nullptr);
    EXPECT_EQ(statement.ColumnString(0), "");
    EXPECT_EQ(statement.ColumnInt(1), 0); // NULL integer
    EXPECT_EQ(statement.Step(), kSQLiteDone);
    EXPECT_TRUE(statement.IsReset());
}

TEST_F(SQLiteWrapperTest, FailedStepDoesNotLeaveAStatementToFinalizeTwice) {
    ASSERT_TRUE(InsertName(db_, "dup"));
    SQLiteStatement statement;
    ASSERT_EQ(db_.Prepare(statement, "INSERT INTO t(name, n) VALUES ('dup', 1)"), kSQLiteOk);
    // The mask keeps SQLite's primary result code. A unique violation has the extended code 2067,
    // which is 8 * 256 + 19, so 19 remains.
    EXPECT_EQ(statement.Step() & 0xFF, 19); // constraint
    // Finalizing reports the step's error but the statement is gone all the same.
    EXPECT_EQ(statement.Finalize() & 0xFF, 19);
    EXPECT_FALSE(statement.IsPrepared());
    EXPECT_EQ(statement.Finalize(), kSQLiteOk);
    // Reusing the object and destroying it must not touch the released statement again.
    ASSERT_EQ(db_.Prepare(statement, "INSERT INTO t(name, n) VALUES ('dup', 1)"), kSQLiteOk);
    EXPECT_NE(statement.Step(), kSQLiteDone);
    // Preparing again replaces the statement whose step has just failed. The count is 1 because
    // neither duplicate was stored.
    ASSERT_EQ(db_.Prepare(statement, "SELECT count(*) FROM t"), kSQLiteOk);
    ASSERT_EQ(statement.Step(), kSQLiteRow);
    EXPECT_EQ(statement.ColumnInt(0), 1);
}

TEST_F(SQLiteWrapperTest, ResetRunsTheSameStatementAgain) {
    SQLiteStatement statement;
    ASSERT_EQ(db_.Prepare(statement, "INSERT INTO t(name, n) VALUES (?, ?)"), kSQLiteOk);
    for (int i = 0; i < 3; ++i) {
        // SQLite rejects new bindings while a statement is in the middle of a run, so the reset
        // comes first. On the first pass it resets a statement that has not run yet, which does no
        // harm.
        statement.Reset();
        statement.BindText(1, "row" + std::to_string(i));
        statement.BindInt(2, i);
        EXPECT_EQ(statement.Step(), kSQLiteDone);
    }
    EXPECT_EQ(CountRows(db_), 3);
}

TEST_F(SQLiteWrapperTest, CloseIsRefusedWhileAStatementIsOpen) {
    SQLiteStatement statement;
    ASSERT_EQ(db_.Prepare(statement, "SELECT 1"), kSQLiteOk);
    // A refused close leaves the connection open and usable, so the caller can finalize the
    // statement and try again.
    EXPECT_FALSE(db_.Close());
    EXPECT_TRUE(db_.IsOpen());
    statement.Finalize();
    EXPECT_TRUE(db_.Close());
    EXPECT_FALSE(db_.IsOpen());
    EXPECT_TRUE(db_.Close());
}

TEST_F(SQLiteWrapperTest, TransactionBeginsAtOnceAndCommitsAtScopeEnd) {
    SQLiteDB reader;
    ASSERT_TRUE(reader.Open(path_, kOpenExisting));
    {
        SQLiteAutoTransaction transaction(&db_);
        EXPECT_TRUE(transaction.IsActive());
        // Autocommit is SQLite's own state, so this proves that a transaction really began and not
        // just that the object says so.
        EXPECT_FALSE(db_.IsAutoCommit());
        EXPECT_FALSE(transaction.Begin()); // the constructor began already
        EXPECT_TRUE(InsertName(db_, "a"));
        EXPECT_TRUE(InsertName(db_, "b"));
        EXPECT_EQ(CountRows(reader), 0); // not committed yet
    }
    // No Commit was called, so the destructor ended the transaction. The reader, which saw 0 rows
    // inside the block, now sees both.
    EXPECT_TRUE(db_.IsAutoCommit());
    EXPECT_EQ(CountRows(reader), 2);
}

TEST_F(SQLiteWrapperTest, CommitThenBeginAgain) {
    SQLiteAutoTransaction transaction(&db_);
    EXPECT_TRUE(InsertName(db_, "a"));
    EXPECT_TRUE(transaction.Commit());
    EXPECT_FALSE(transaction.IsActive());
    EXPECT_TRUE(db_.IsAutoCommit());
    EXPECT_TRUE(transaction.Begin());
    EXPECT_FALSE(db_.IsAutoCommit());
    EXPECT_TRUE(transaction.Commit());
    EXPECT_FALSE(transaction.Commit()); // nothing left to end
    EXPECT_TRUE(db_.IsAutoCommit());
}

// A unique violation undoes just the failing statement and leaves the transaction open, so "a" and
// "b" are both committed.
TEST_F(SQLiteWrapperTest, AFailingRowDoesNotUndoTheRowsBeforeIt) {
    {
        SQLiteAutoTransaction transaction(&db_);
        EXPECT_TRUE(InsertName(db_, "a"));
        EXPECT_FALSE(InsertName(db_, "a")); // unique violation
        EXPECT_TRUE(InsertName(db_, "b"));
        EXPECT_TRUE(transaction.Commit());
    }
    SQLiteDB reader;
    ASSERT_TRUE(reader.Open(path_, kOpenExisting));
    EXPECT_EQ(CountRows(reader), 2);
}

TEST_F(SQLiteWrapperTest, ACommitThatCannotFinishDoesNotLeaveTheConnectionInATransaction) {
    // With the write-ahead log a reader never stops a commit; a file on the rollback journal
    // (as another program may leave it) shows the case. The reader is a plain connection, which
    // leaves the journal mode alone.
    ASSERT_EQ(db_.Execute("PRAGMA journal_mode = DELETE"), kSQLiteOk);
    // The row is needed so that the reader's step below can stop on one. A SELECT that had run to
    // its end would no longer hold the lock.
    ASSERT_TRUE(InsertName(db_, "a"));
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* reading = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(reader, "SELECT * FROM t", -1, &reading, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(reading), SQLITE_ROW); // holds the file's shared lock

    SQLiteAutoTransaction transaction(&db_);
    EXPECT_TRUE(InsertName(db_, "b"));
    // In rollback journal mode a commit needs the file to itself, and SQLite keeps the transaction
    // open when a reader prevents that. Autocommit being on afterwards shows that the wrapper
    // ended it by rolling back.
    EXPECT_FALSE(transaction.Commit());
    EXPECT_TRUE(db_.IsAutoCommit());

    // The statement is finalized first because sqlite3_close refuses a connection that still has
    // one.
    sqlite3_finalize(reading);
    sqlite3_close(reader);
    // Later writes commit normally instead of piling up in a transaction nobody ends.
    EXPECT_TRUE(InsertName(db_, "c"));
    // The rows are "a" and "c"; "b" went with the rollback.
    EXPECT_EQ(CountRows(db_), 2);
}

TEST(SQLiteWrapper, TransactionWithoutConnectionOrDatabase) {
    SQLiteDB closed;
    {
        SQLiteAutoTransaction transaction(&closed);
        // Active means that the object considers itself begun, even though no BEGIN could run. A
        // failed Commit still clears the state, and the block ends with the object active again,
        // so the destructor meets the closed connection as well.
        EXPECT_TRUE(transaction.IsActive());
        EXPECT_FALSE(transaction.Begin());
        EXPECT_FALSE(transaction.Commit());
        EXPECT_FALSE(transaction.IsActive());
        EXPECT_FALSE(transaction.Begin()); // no connection: counts as active, reports false
        EXPECT_TRUE(transaction.IsActive());
    }
    SQLiteAutoTransaction none(nullptr);
    // With a null database the object never becomes active, unlike the case of a closed connection
    // above.
    EXPECT_FALSE(none.IsActive());
    EXPECT_FALSE(none.Begin());
    EXPECT_FALSE(none.Commit());
}

} // namespace
} // namespace kivo
