#pragma once

// The lists of the macro page: the macro list (a ProfileList with in-place rename) and the
// step list, whose rows carry a step each. Every method may be called from any thread.

#include "ui/toolkit/ProfileList.h"

#include <string>
#include <vector>

namespace kivo {

// The macro list: one row per macro (item data = macro id), names editable in place.
class MacroList : public ProfileList {};

// One step of a macro as the step list holds it.
struct RecordItem {
    std::string caption;
    int type = 0;
    int value = 0;
    int delay = 0; // ms until the next step
    bool operator==(const RecordItem&) const = default;
};

// The step list. Rows show the caption and, but for pauses, the time until the next step.
// Clicks notify as ProfileList's do (kNotifyClick, kNotifyItemButton for the row's "more"
// button).
class CRecordList : public ProfileList {
public:
    int AddString(const std::string& caption, int type, int value, int delay);
    // Inserts before `index` (clamped); returns the index used.
    int InsertRecord(int index, const RecordItem& item);
    bool RemoveRecord(int index);
    void ClearRecords();
    // False for an index out of range.
    bool GetRecordInfo(int index, RecordItem& item) const;
    bool SetRecordInfo(int index, const RecordItem& item);
    // Swaps rows `a` and `b`; false (nothing moved) when either does not exist.
    bool SwapRecords(int a, int b);
    // The delay of the last step (recording: the time until the step that follows).
    void UpdateDelayTime(int delay);
    std::vector<RecordItem> GetRecordItems() const;
    int RecordCount() const;

private:
    static std::string RowText(const RecordItem& item);
    void Rebuild(int select);
    std::vector<RecordItem> records_; // guarded by the lock
};

} // namespace kivo
