#pragma once

// The list of assignable functions of the custom-key page: a grid of caption tiles that
// scrolls with the wheel. Items are ListItems (text: the caption, data: the function's value,
// tooltip: its tip). Any thread (see MControl).

#include "ui/toolkit/Controls.h"

namespace kivo {

// A click on a tile selects it and notifies kNotifyClick (wparam: index, lparam: value).
// Picture: the tile background (frames normal, hover, selected). Captions too long for a tile
// get a smaller font before they are cut.
class KeyFuncValue : public MListControl {
public:
    KeyFuncValue();
    // Selects the first item whose value is `data` and scrolls it into view; false (nothing
    // selected) when no item has it.
    bool SetCurData(std::intptr_t data);
    // Tile size and the gap between tiles.
    void SetItemSize(int width, int height, int gap = 8);
    // Scroll offset in pixels from the top (clamped to the content).
    void SetScrollPos(int pixels);
    int GetScrollPos() const;
    // Index of the item at `pos` (control coordinates), -1 for none.
    int ItemAt(Point pos) const;

protected:
    void Paint(QPainter& painter, const PaintInfo& info) override;
    void OnMouse(const MouseInfo& mouse) override;
    void OnClicked(Point pos) override;
    bool WantsWheel() const override { return true; }
    // With the focus the arrows move the selection over the tiles (Up/Down a row, stopping at
    // the edges) without assigning anything; Space/Enter picks the selected tile as a click
    // does.
    bool TakesFocus() const override { return true; }
    bool OnKey(KeyAction key) override;

private:
    struct Grid {
        int columns = 1;
        int width = 0, height = 0, gap = 0;
        int contentHeight = 0;
    };
    Grid GridLocked(int controlWidth, size_t count) const;
    Rect TileRect(const Grid& grid, int index, int scroll) const;
    int MaxScrollLocked(const Rect& rect) const;
    // Scrolls so the selected tile is in view (lock held).
    void ScrollToCurrentLocked(const Rect& rect);

    int itemWidth_ = 112;
    int itemHeight_ = 38;
    int gap_ = 8;
    int scroll_ = 0;
};

} // namespace kivo
