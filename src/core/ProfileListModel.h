#pragma once

#include "core/Profiles.h"

#include <string>
#include <vector>

namespace kivo {

// The session's own profile list: the rows the profile operations work on, kept in memory so
// they run without a window. A mirror (the main window's list control) may be attached: every
// change is repeated on it, so it shows the same rows and selection without being read back.
//
// Threads: the owner serialises every call (the session's profile lock). The mirror is called
// under that lock and must only store (toolkit setters do).
class ProfileListModel : public ProfileListView {
public:
    struct Row {
        std::string text;
        int id = 0;
    };

    // Attaches `mirror` (nullptr: none) and fills it with the rows and selection as they are.
    void SetMirror(ProfileListView* mirror);

    void Clear() override;
    void AddItem(const std::string& text, int id) override;
    void RemoveItem(int index) override;
    int Count() const override { return static_cast<int>(rows_.size()); }
    std::string ItemText(int index) const override;
    int ItemData(int index) const override;
    void SetItemText(int index, const std::string& text) override;
    int CurrentIndex() const override { return current_; }
    void Select(int index) override;
    void ScrollToTop() override;

    const std::vector<Row>& Rows() const { return rows_; }
    // The index of profile `id`, or -1.
    int IndexOf(int id) const;

private:
    bool Valid(int index) const { return index >= 0 && index < Count(); }

    std::vector<Row> rows_;
    int current_ = -1;
    ProfileListView* mirror_ = nullptr;
};

} // namespace kivo
