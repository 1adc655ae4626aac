#pragma once

#include "platform/Paths.h"
#include "storage/KeyboardDB.h"
#include "storage/SQLiteDB.h"
#include "support/TempEnv.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kivo::test {

inline constexpr char kModel[] = "KB101";

// Text that must stay data: quotes, SQL, a Chinese name, an emoji.
inline const std::string kTrickyText = "配置文件 2'); DROP TABLE t_profile_data; -- \"x\" 🎹";

// A fresh data folder per test and the model's database open in KeyboardDB.
class StorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(PrepareDataFolder(&error)) << error;
        ASSERT_TRUE(Db().OpenForDevice(kModel));
    }
    void TearDown() override { Db().Close(); }

    static KeyboardDB& Db() { return KeyboardDB::Instance(); }
    static std::filesystem::path File() { return KeyboardDB::DatabaseFilePath(kModel); }

    TempEnv env_;
};

// A second, independent connection to a database file, for checking what is really stored
// and for damaging files on purpose.
class RawFile {
public:
    explicit RawFile(const std::filesystem::path& path) { ok_ = db_.Open(path.string(), kOpenExisting); }
    bool Ok() const { return ok_; }
    SQLiteDB& Db() { return db_; }

    bool Exec(const std::string& sql) { return db_.Execute(sql.c_str()) == kSQLiteOk; }

    // Every row of `sql`, each column as text (NULL as "<null>").
    std::vector<std::vector<std::string>> Rows(const std::string& sql) {
        std::vector<std::vector<std::string>> rows;
        SQLiteStatement statement;
        if (db_.Prepare(statement, sql.c_str()) != kSQLiteOk)
            return rows;
        while (statement.Step() == kSQLiteRow) {
            std::vector<std::string> row;
            for (int c = 0; c < statement.ColumnCount(); ++c) {
                const char* text = statement.ColumnText(c);
                row.push_back(text ? statement.ColumnString(c) : "<null>");
            }
            rows.push_back(row);
        }
        return rows;
    }

    // First column of the first row as an integer (-1 when there is none).
    int Int(const std::string& sql) {
        const auto rows = Rows(sql);
        return rows.empty() || rows[0].empty() ? -1 : std::stoi(rows[0][0]);
    }

private:
    SQLiteDB db_;
    bool ok_ = false;
};

// Another program holding the model's file for a long exclusive job, so that KeyboardDB can
// neither read nor write it: KeyboardDB is closed, the lock taken (a write-ahead-log file
// shuts out readers only in exclusive locking mode, taken while no one else has it open) and
// KeyboardDB opened again under it.
class ExclusiveHolder {
public:
    explicit ExclusiveHolder(const std::string& model) {
        (void)KeyboardDB::Instance().Close();
        ok_ = db_.Open(KeyboardDB::DatabaseFilePath(model).string(), kOpenExisting) &&
              db_.Execute("PRAGMA locking_mode = EXCLUSIVE") == kSQLiteOk &&
              db_.Execute("BEGIN EXCLUSIVE") == kSQLiteOk && KeyboardDB::Instance().OpenForDevice(model);
    }
    ~ExclusiveHolder() { Release(); }
    bool Ok() const { return ok_; }
    void Release() {
        (void)db_.Execute("ROLLBACK");
        (void)db_.Close();
    }

private:
    SQLiteDB db_;
    bool ok_ = false;
};

} // namespace kivo::test
