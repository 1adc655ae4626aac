/*
 * Changes go to rows_ and current_ first and then to the mirror, if one is attached; lookups
 * answer from memory alone. A bad index changes no row and reads as empty text or id 0.
 */
#include "core/ProfileListModel.h"

namespace kivo {

void ProfileListModel::SetMirror(ProfileListView* mirror) {
    mirror_ = mirror;
    if (!mirror_)
        return;
    // Emptied first, so rows the mirror already had do not mix with these; the selection comes
    // last, once its row exists.
    mirror_->Clear();
    for (const Row& row : rows_)
        mirror_->AddItem(row.text, row.id);
    if (current_ >= 0)
        mirror_->Select(current_);
}

void ProfileListModel::Clear() {
    rows_.clear();
    current_ = -1;
    if (mirror_)
        mirror_->Clear();
}

void ProfileListModel::AddItem(const std::string& text, int id) {
    rows_.push_back({text, id});
    if (mirror_)
        mirror_->AddItem(text, id);
}

void ProfileListModel::RemoveItem(int index) {
    if (!Valid(index))
        return;
    rows_.erase(rows_.begin() + index);
    // The selection stays on its row: with row 3 current, removing row 1 makes it 2, and removing
    // row 3 itself leaves -1.
    if (current_ == index)
        current_ = -1;
    else if (current_ > index)
        --current_;
    if (mirror_)
        mirror_->RemoveItem(index);
}

std::string ProfileListModel::ItemText(int index) const {
    return Valid(index) ? rows_[static_cast<size_t>(index)].text : std::string();
}

int ProfileListModel::ItemData(int index) const {
    return Valid(index) ? rows_[static_cast<size_t>(index)].id : 0;
}

void ProfileListModel::SetItemText(int index, const std::string& text) {
    if (!Valid(index))
        return;
    rows_[static_cast<size_t>(index)].text = text;
    if (mirror_)
        mirror_->SetItemText(index, text);
}

void ProfileListModel::Select(int index) {
    current_ = Valid(index) ? index : -1;
    if (mirror_)
        mirror_->Select(index);
}

void ProfileListModel::ScrollToTop() {
    if (mirror_)
        mirror_->ScrollToTop();
}

// The first match wins if an id occurs twice.
int ProfileListModel::IndexOf(int id) const {
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].id == id)
            return static_cast<int>(i);
    return -1;
}

} // namespace kivo
