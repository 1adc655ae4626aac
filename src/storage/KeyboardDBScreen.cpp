// KeyboardDB operations of the screen page that must not leave an animation half written.
#include "storage/KeyboardDB.h"
#include "storage/KeyboardDBQuery.h"

namespace kivo {

// Swaps all frames of one LED layer inside a transaction, so a failure at any step brings back the
// old frames and layer row. The lambda returns false at the first error, and its insert statement
// is finalized on return, before COMMIT runs.
bool KeyboardDB::ReplaceLedFrames(int ledId, const std::vector<LedFrameRecord>& frames) {
    std::lock_guard lock(mutex_);
    if (db_.Execute("BEGIN") != kSQLiteOk)
        return false;
    const auto all = [&] {
        // Stops frames from being stored for a layer that does not exist.
        if (Count("select count(*) FROM t_ledlayer_data WHERE led_id = ?", ledId) != 1)
            return false;
        if (!Write("DELETE FROM t_ledframe_data WHERE led_id = ?", ledId))
            return false;
        Query insert(*this, "INSERT INTO t_ledframe_data(led_id, name, delay_time, frame_index, file_name) "
                            "VALUES (?, ?, ?, ?, ?);");
        for (const LedFrameRecord& frame : frames) {
            insert.Reset();
            // Binds ledId rather than frame.led_id, so the frames may come from another layer.
            insert.Bind(ledId, frame.name, frame.delay_time, frame.frame_index, frame.file_name);
            if (!IsWriteSuccess(insert.Step()))
                return false;
        }
        // An empty list leaves first_file empty and frame_size 0.
        const std::string first = frames.empty() ? std::string() : frames.front().file_name;
        return Write("UPDATE t_ledlayer_data SET first_file = ?, frame_size = ? WHERE led_id = ?", first,
                     static_cast<int>(frames.size()), ledId);
    };
    if (all() && db_.Execute("COMMIT") == kSQLiteOk)
        return true;
    (void)db_.Execute("ROLLBACK");
    return false;
}

} // namespace kivo
