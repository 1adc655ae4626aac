#pragma once

// The one way KeyboardDB's table operations talk to SQLite: prepare, bind every value in `?`
// order, step, finalize. Only KeyboardDB's own .cpp files include this; callers hold the lock.

#include "storage/KeyboardDB.h"

#include <string_view>
#include <type_traits>

namespace kivo {

class KeyboardDB::Query {
public:
    Query(KeyboardDB& owner, const char* sql) : owner_(owner) {
        const int result = owner_.db_.Prepare(statement_, sql);
        if (result != kSQLiteOk)
            owner_.NoteFailure(result);
    }

    // Binds the values to parameters 1, 2, ... in order: integers as integers, everything else
    // as UTF-8 text.
    template <typename... Args> void Bind(const Args&... args) {
        [[maybe_unused]] int index = 1;
        (BindOne(index++, args), ...);
    }

    // One step; an SQLite error (not "row" or "done") is noted for the stderr line.
    int Step() {
        const int result = statement_.Step();
        if (!IsWriteSuccess(result))
            owner_.NoteFailure(result);
        return result;
    }

    // Rewinds for the next row of a bulk write.
    void Reset() { statement_.Reset(); }

    const SQLiteStatement& Row() const { return statement_; }

private:
    template <typename T> void BindOne(int index, const T& value) {
        if constexpr (std::is_integral_v<T>)
            statement_.BindInt(index, static_cast<int>(value));
        else
            statement_.BindText(index, std::string_view(value));
    }

    KeyboardDB& owner_;
    SQLiteStatement statement_;
};

template <typename... Args> bool KeyboardDB::Write(const char* sql, const Args&... args) {
    Query query(*this, sql);
    query.Bind(args...);
    if (!IsWriteSuccess(query.Step()))
        return false;
    NoteWriteSuccess();
    return true;
}

template <typename... Args> int KeyboardDB::Insert(const char* sql, const Args&... args) {
    Query query(*this, sql);
    query.Bind(args...);
    if (!IsWriteSuccess(query.Step()))
        return 0;
    NoteWriteSuccess();
    // Ids are kept as the low 32 bits of the row id.
    return static_cast<int>(static_cast<uint32_t>(db_.LastInsertRowId()));
}

template <typename... Args> int KeyboardDB::Count(const char* sql, const Args&... args) {
    Query query(*this, sql);
    query.Bind(args...);
    if (query.Step() != kSQLiteRow)
        return 0;
    return query.Row().ColumnInt(0);
}

template <typename Record, typename ReadRow, typename... Args>
bool KeyboardDB::ReadOne(Record& record, ReadRow readRow, const char* sql, const Args&... args) {
    Query query(*this, sql);
    query.Bind(args...);
    if (query.Step() != kSQLiteRow)
        return false;
    readRow(query.Row(), record);
    return true;
}

template <typename Record, typename ReadRow, typename... Args>
bool KeyboardDB::ListAll(std::vector<Record>& list, ReadRow readRow, const char* sql, const Args&... args) {
    list.clear();
    Query query(*this, sql);
    query.Bind(args...);
    int result = kSQLiteRow;
    while ((result = query.Step()) == kSQLiteRow) {
        Record record;
        readRow(query.Row(), record);
        list.push_back(std::move(record));
    }
    if (result == kSQLiteDone)
        return true;
    list.clear();
    return false;
}

template <typename Record, typename ReadRow, typename... Args>
int KeyboardDB::List(std::vector<Record>& list, ReadRow readRow, const char* sql, const Args&... args) {
    list.clear();
    Query query(*this, sql);
    query.Bind(args...);
    while (query.Step() == kSQLiteRow) {
        Record record;
        readRow(query.Row(), record);
        list.push_back(std::move(record));
    }
    return static_cast<int>(list.size());
}

// All rows in one transaction; a failing row does not stop the others. The statement is
// prepared once and rewound per row.
template <typename Record, typename BindRow>
void KeyboardDB::BulkWrite(const char* sql, const std::vector<Record>& list, BindRow bindRow) {
    SQLiteAutoTransaction transaction(&db_);
    transaction.Begin(); // false: the constructor has begun already
    if (!list.empty()) {
        Query query(*this, sql);
        for (const Record& record : list) {
            query.Reset();
            bindRow(query, record);
            query.Step();
        }
    } // finalized before the commit
    if (!transaction.Commit())
        NoteFailure(kSQLiteMisuse);
}

} // namespace kivo
