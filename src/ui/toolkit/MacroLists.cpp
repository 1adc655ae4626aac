#include "ui/toolkit/MacroLists.h"

#include <algorithm>

namespace kivo {

namespace {
constexpr int kPauseType = 1;
}

std::string CRecordList::RowText(const RecordItem& item) {
    // A pause shows its caption alone; another step with caption "A" and delay 20 reads "A", six
    // spaces, then "(20 ms)".
    if (item.type == kPauseType)
        return item.caption;
    return item.caption + "      (" + std::to_string(item.delay) + " ms)";
}

void CRecordList::Rebuild(int select) {
    std::vector<RecordItem> records;
    Read([&] { records = records_; });
    ResetContent();
    for (const RecordItem& item : records)
        (void)AddItem(RowText(item), 0);
    if (select >= 0 && select < static_cast<int>(records.size()))
        (void)SetCurSel(select);
}

int CRecordList::AddString(const std::string& caption, int type, int value, int delay) {
    return InsertRecord(RecordCount(), {caption, type, value, delay});
}

int CRecordList::InsertRecord(int index, const RecordItem& item) {
    int at = 0;
    {
        auto lock = Lock();
        // With 3 records, index 9 becomes 3 (append) and -2 becomes 0, so the insert position is
        // valid even for an empty list.
        at = std::clamp(index, 0, static_cast<int>(records_.size()));
        records_.insert(records_.begin() + at, item);
    }
    Rebuild(at);
    return at;
}

bool CRecordList::RemoveRecord(int index) {
    {
        auto lock = Lock();
        if (index < 0 || index >= static_cast<int>(records_.size()))
            return false;
        records_.erase(records_.begin() + index);
    }
    Rebuild(-1);
    return true;
}

void CRecordList::ClearRecords() {
    {
        auto lock = Lock();
        records_.clear();
    }
    ResetContent();
}

bool CRecordList::GetRecordInfo(int index, RecordItem& item) const {
    return Read([&]() -> bool {
        if (index < 0 || index >= static_cast<int>(records_.size()))
            return false;
        item = records_[static_cast<size_t>(index)];
        return true;
    });
}

bool CRecordList::SetRecordInfo(int index, const RecordItem& item) {
    {
        auto lock = Lock();
        if (index < 0 || index >= static_cast<int>(records_.size()))
            return false;
        records_[static_cast<size_t>(index)] = item;
    }
    return SetItemText(index, RowText(item));
}

bool CRecordList::SwapRecords(int a, int b) {
    {
        auto lock = Lock();
        const int n = static_cast<int>(records_.size());
        if (a < 0 || b < 0 || a >= n || b >= n)
            return false;
        std::swap(records_[static_cast<size_t>(a)], records_[static_cast<size_t>(b)]);
    }
    // The selection follows the step that moved from a to b.
    Rebuild(b);
    return true;
}

void CRecordList::UpdateDelayTime(int delay) {
    RecordItem last;
    const int index = RecordCount() - 1;
    // On an empty list the index is -1, which GetRecordInfo refuses, so nothing changes.
    if (!GetRecordInfo(index, last))
        return;
    last.delay = delay;
    (void)SetRecordInfo(index, last);
}

std::vector<RecordItem> CRecordList::GetRecordItems() const {
    return Load(records_);
}

int CRecordList::RecordCount() const {
    return Read([&] { return static_cast<int>(records_.size()); });
}

} // namespace kivo
