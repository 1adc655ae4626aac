#pragma once

// The profile list of the left panel. Every method may be called from any thread (see
// MControl); the device worker refreshes it after a profile change.

#include "ui/toolkit/Controls.h"

#include <string>
#include <vector>

namespace kivo {

// One row per profile: icon, name and, on the selected or hovered row, a "more" button. A
// control more than three times as wide as it is high shows the rows side by side as chips
// (ItemWidth wide, narrower when that many do not fit) instead of stacked.
// A click on a row selects it and notifies kNotifyClick (wparam: index, lparam: item data); a
// click on the row's button notifies kNotifyItemButton (wparam: index, lparam: item data)
// without changing the selection. Selections made by the program do not notify.
class ProfileList : public MControlFont {
public:
    ProfileList();

    // Appends a row; returns its index.
    int AddItem(const std::string& text, std::intptr_t data = 0, const std::string& icon = {});
    bool DeleteItem(int index);
    void ResetContent();
    int GetCount() const;
    std::vector<ListItem> GetItems() const;
    std::string GetItemText(int index) const;   // "" out of range
    std::intptr_t GetItemData(int index) const; // 0 out of range
    bool SetItemText(int index, const std::string& text);
    // -1 clears the selection; false for an index out of range.
    bool SetCurSel(int index);
    int GetCurSel() const;
    // Selects the first row carrying `data`; false (selection unchanged) when none does.
    bool SelectByData(std::intptr_t data);

    // Skin pictures of the row button (frames normal, hover) and of the row background.
    void SetItemButtonImage(const std::string& file, int states = 2);
    void SetItemBkImage(const std::string& file);
    // Height of a row (default 44).
    void SetItemHeight(int height);

    // Opens the inline editor on row `index` with the row's text (on the UI thread). When
    // editing ends (Enter or the editor losing the focus) a non-empty text becomes the row's
    // text and the list notifies kNotifyEditEnd (wparam: index, lparam: item data); an empty
    // text keeps the old one. False for an index out of range.
    bool EditItem(int index);
    // True from EditItem until the edit ends.
    bool IsEditing() const;

    // UI thread (tests). The row and its button in control coordinates.
    Rect ItemRect(int index) const;
    Rect ItemButtonRect(int index) const;
    // UI thread. The caption row `index` shows when the mouse is elsewhere. A name too long for
    // a chip loses its middle, so "Profile 10" stays told from "Profile 1"; the chip's tooltip
    // gives the whole name.
    std::string ShownText(int index) const;

    // Stacked rows scroll with the wheel when they do not fit; offset in pixels from the top.
    void SetScrollPos(int pixels);
    int GetScrollPos() const;

protected:
    void Paint(QPainter& painter, const PaintInfo& info) override;
    void OnClicked(Point pos) override;
    void OnMouse(const MouseInfo& mouse) override;
    // With the focus the arrows select the previous or next row (Home/End the first and the
    // last) and notify as a click on it does; at the ends nothing changes.
    bool TakesFocus() const override { return true; }
    bool OnKey(KeyAction key) override;
    bool WantsWheel() const override { return true; }
    void ApplyState(QWidget* widget) override;

private:
    void FinishEdit(const std::string& text);
    // Under the lock: the rectangles of row `index` and of its button for a control of `size`.
    Rect ItemRectFor(int index, Size size) const;
    static Rect ButtonRectFor(const Rect& item);
    // Under the lock: the largest scroll offset for a control of `size` (0 for chips).
    int MaxScrollLocked(Size size) const;
    std::vector<ListItem> items_; // guarded by the lock
    int cur_ = -1;
    std::string buttonImage_;
    int buttonStates_ = 2;
    std::string itemBkImage_;
    int itemHeight_ = 44;
    static constexpr int kItemWidth = 150; // of a chip
    int scroll_ = 0;                       // stacked rows only
    int editIndex_ = -1;                   // the row being edited, -1: none
    bool editRequested_ = false;           // the editor still has to be opened on the UI thread
};

} // namespace kivo
