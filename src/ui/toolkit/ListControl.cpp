// The item list shared by the drop-down list and the tab row.

#include "ui/toolkit/Controls.h"

#include <algorithm>

namespace kivo {

// Keeps an ordered list of items plus the index of the selected one, -1 when none is selected.
// Insertions and deletions adjust that index in the same change, so the selection follows its item
// rather than its position.
int MListControl::AddItem(const std::string& text, std::intptr_t data) {
    return InsertItem(-1, text, data);
}

// A negative index or one past the end appends; the index actually used is returned.
int MListControl::InsertItem(int index, const std::string& text, std::intptr_t data) {
    int at;
    Change([&] {
        at = (index < 0 || index > int(items_.size())) ? int(items_.size()) : index;
        items_.insert(items_.begin() + at, ListItem{text, data, {}, {}, true});
        // With item 2 selected, inserting at 1 or at 2 makes it item 3; with no selection, -1
        // stays below every `at`.
        if (cur_ >= at)
            ++cur_;
    });
    return at;
}

bool MListControl::DeleteItem(int index) {
    return ChangeIf([&] {
        if (index < 0 || index >= int(items_.size()))
            return false;
        items_.erase(items_.begin() + index);
        // Deleting the selected item selects no neighbour.
        if (cur_ == index)
            cur_ = -1;
        else if (cur_ > index)
            --cur_;
        return true;
    });
}

void MListControl::ResetContent() {
    Change([&] {
        items_.clear();
        cur_ = -1;
    });
}

int MListControl::GetCount() const {
    return Read([&] { return int(items_.size()); });
}

bool MListControl::SetCurSel(int index) {
    {
        auto lock = Lock();
        if (index < -1 || index >= int(items_.size()))
            return false;
        if (cur_ == index)
            return true;
        // The block ends here because StateChanged takes the lock itself.
        cur_ = index;
    }
    StateChanged();
    return true;
}

int MListControl::GetCurSel() const {
    return Load(cur_);
}

// The first item with equal data wins; without a match the selection stays.
bool MListControl::SelectByData(std::intptr_t data) {
    return ChangeIf([&] {
        auto it =
            std::find_if(items_.begin(), items_.end(), [data](const ListItem& i) { return i.data == data; });
        if (it == items_.end())
            return false;
        cur_ = int(it - items_.begin());
        return true;
    });
}

// A bad index gives 0, which stored data may equal too.
std::intptr_t MListControl::GetItemData(int index) const {
    return Read([&] { return index >= 0 && index < int(items_.size()) ? items_[index].data : 0; });
}

std::string MListControl::GetItemText(int index) const {
    return Read(
        [&] { return index >= 0 && index < int(items_.size()) ? items_[index].text : std::string(); });
}

bool MListControl::SetItemText(int index, const std::string& text) {
    return ChangeItem(index, [&](ListItem& item) { item.text = text; });
}

std::vector<ListItem> MListControl::GetItems() const {
    return Load(items_);
}

} // namespace kivo
