#include "ui/toolkit/KeyFuncValue.h"

#include "ui/toolkit/ToolkitQt.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace kivo {

using namespace toolkit_detail;

namespace {

constexpr int kScrollbarWidth = 6;
constexpr int kWheelNotch = 120; // one notch scrolls one row of tiles

} // namespace

KeyFuncValue::KeyFuncValue() {
    SetFont("Roboto-Medium", 16);
}

void KeyFuncValue::SetItemSize(int width, int height, int gap) {
    const Rect rect = GetRect();
    Change([&] {
        itemWidth_ = std::max(8, width);
        itemHeight_ = std::max(8, height);
        gap_ = std::max(0, gap);
        scroll_ = std::clamp(scroll_, 0, MaxScrollLocked(rect));
    });
}

KeyFuncValue::Grid KeyFuncValue::GridLocked(int controlWidth, size_t count) const {
    Grid grid;
    grid.gap = gap_;
    grid.height = itemHeight_;
    // The scrollbar's strip is set aside even when no bar is shown, so the column count does not
    // depend on the content's height.
    const int usable = std::max(1, controlWidth - kScrollbarWidth - 4);
    // The last column has no gap after it, hence the extra gap_ in the sum. A control 350 wide
    // with items of 100 and gaps of 10 has 340 usable, so 350 / 110 gives 3 columns, and each tile
    // widens to (340 - 20) / 3 = 106.
    grid.columns = std::max(1, (usable + gap_) / (itemWidth_ + gap_));
    // Tiles share the spare width, so the grid fills the control edge to edge.
    grid.width = std::max(itemWidth_, (usable - (grid.columns - 1) * gap_) / grid.columns);
    // Rounds up so that a part-filled last row counts: 7 items in 3 columns make (7 + 2) / 3 = 3
    // rows.
    const int rows =
        static_cast<int>((count + static_cast<size_t>(grid.columns) - 1) / static_cast<size_t>(grid.columns));
    // Without the check for zero rows, an empty list would get a height of minus one gap.
    grid.contentHeight = rows == 0 ? 0 : rows * grid.height + (rows - 1) * gap_;
    return grid;
}

// Needs no lock, as it works only from its arguments. A scroll of 0 gives the position within the
// whole content, the real scroll the position within the control.
Rect KeyFuncValue::TileRect(const Grid& grid, int index, int scroll) const {
    const int column = index % grid.columns;
    const int row = index / grid.columns;
    const int left = column * (grid.width + grid.gap);
    const int top = row * (grid.height + grid.gap) - scroll;
    return {left, top, left + grid.width, top + grid.height};
}

int KeyFuncValue::MaxScrollLocked(const Rect& rect) const {
    const Grid grid = GridLocked(rect.Width(), items_.size());
    return std::max(0, grid.contentHeight - rect.Height());
}

void KeyFuncValue::SetScrollPos(int pixels) {
    const Rect rect = GetRect();
    Change([&] { scroll_ = std::clamp(pixels, 0, MaxScrollLocked(rect)); });
}

int KeyFuncValue::GetScrollPos() const {
    return Load(scroll_);
}

bool KeyFuncValue::SetCurData(std::intptr_t data) {
    const Rect rect = GetRect();
    bool found = false;
    Change([&] {
        cur_ = -1;
        for (size_t i = 0; i < items_.size(); ++i) {
            if (items_[i].data != data)
                continue;
            cur_ = static_cast<int>(i);
            found = true;
            ScrollToCurrentLocked(rect);
            break;
        }
    });
    return found;
}

void KeyFuncValue::ScrollToCurrentLocked(const Rect& rect) {
    const Grid grid = GridLocked(rect.Width(), items_.size());
    const Rect tile = TileRect(grid, cur_, 0);
    if (tile.top < scroll_)
        scroll_ = tile.top;
    else if (tile.bottom > scroll_ + rect.Height())
        scroll_ = tile.bottom - rect.Height();
    scroll_ = std::clamp(scroll_, 0, MaxScrollLocked(rect));
}

bool KeyFuncValue::OnKey(KeyAction key) {
    const Rect rect = GetRect();
    if (key == KeyAction::Activate) {
        const int index = GetCurSel();
        if (index >= 0)
            Notify(kNotifyClick, WParam(index), LParam(GetItemData(index)));
        else
            (void)OnKey(KeyAction::Home); // nothing chosen yet: Enter shows where it starts
        return true;
    }
    (void)ChangeIf([&] {
        const int count = static_cast<int>(items_.size());
        if (count == 0)
            return false;
        const int columns = std::max(1, GridLocked(rect.Width(), items_.size()).columns);
        int next = cur_ < 0 ? 0 : cur_;
        if (cur_ >= 0) {
            switch (key) {
            case KeyAction::Left:
                next -= 1;
                break;
            case KeyAction::Right:
                next += 1;
                break;
            case KeyAction::Up:
                next -= columns;
                break;
            case KeyAction::Down:
                next += columns;
                break;
            case KeyAction::Home:
                next = 0;
                break;
            case KeyAction::End:
                next = count - 1;
                break;
            case KeyAction::Activate:
                break;
            }
        }
        // At an edge the selection stays, and so does the focus.
        if (next < 0 || next >= count || next == cur_)
            return false;
        cur_ = next;
        ScrollToCurrentLocked(rect);
        return true;
    });
    return true;
}

int KeyFuncValue::ItemAt(Point pos) const {
    const Rect rect = GetRect();
    auto lock = Lock();
    const Grid grid = GridLocked(rect.Width(), items_.size());
    for (size_t i = 0; i < items_.size(); ++i) {
        if (TileRect(grid, static_cast<int>(i), scroll_).Contains(pos))
            return static_cast<int>(i);
    }
    // A point in a gap between tiles belongs to no item.
    return -1;
}

void KeyFuncValue::OnMouse(const MouseInfo& mouse) {
    if (mouse.action == MouseAction::Wheel) {
        int row = 0;
        Read([&] { row = itemHeight_ + gap_; });
        SetScrollPos(GetScrollPos() - mouse.wheel * row / kWheelNotch);
        return;
    }
    if (mouse.action == MouseAction::Move || mouse.action == MouseAction::Leave)
        Invalidate(); // hover follows the mouse
}

void KeyFuncValue::OnClicked(Point pos) {
    const int index = ItemAt(pos);
    if (index < 0)
        return;
    (void)SetCurSel(index);
    // Sent after SetCurSel, and also when the clicked tile was already selected.
    Notify(kNotifyClick, WParam(index), LParam(GetItemData(index)));
}

void KeyFuncValue::Paint(QPainter& painter, const PaintInfo& info) {
    std::vector<ListItem> items;
    int cur = -1, scroll = 0;
    Grid grid;
    Read([&] {
        items = items_;
        cur = cur_;
        scroll = scroll_;
        grid = GridLocked(info.rect.Width(), items_.size());
    });
    const QPixmap strip = LoadSkin(GetImage());
    const int states = GetImageStates();
    const TextStyle style = GetTextStyle();
    const QFont font = MakeFont(style.face, style.size, style.bold);
    int hovered = -1;
    if (info.hover)
        for (size_t i = 0; i < items.size() && hovered < 0; ++i)
            if (TileRect(grid, static_cast<int>(i), scroll).Contains(info.mouse))
                hovered = static_cast<int>(i);

    painter.save();
    painter.setClipRect(ToQRect(info.rect));
    for (size_t i = 0; i < items.size(); ++i) {
        const int index = static_cast<int>(i);
        const QRectF box = ToQRectF(TileRect(grid, index, scroll));
        if (box.bottom() < 0 || box.top() > info.rect.bottom)
            continue;
        const bool selected = index == cur;
        if (!strip.isNull()) {
            const int frame = selected           ? std::min(2, states - 1)
                              : index == hovered ? std::min(1, states - 1)
                                                 : 0;
            DrawPicture(painter, box.toRect(), SkinFrame(strip, states, frame), 3, 8);
        } else {
            const QColor fill = selected           ? theme::Accent()
                                : index == hovered ? theme::RaisedHover()
                                                   : theme::Raised();
            DrawPanel(painter, box, fill, 8, selected ? QColor() : theme::Border());
        }
        // Long captions shrink before they are cut.
        const QRectF textBox = box.adjusted(6, 2, -6, -2);
        const QString caption = ToQ(items[i].text);
        QFont fitted = font;
        while (fitted.pixelSize() > 9 && QFontMetrics(fitted).horizontalAdvance(caption) > textBox.width())
            fitted.setPixelSize(fitted.pixelSize() - 1);
        painter.setFont(fitted);
        painter.setPen(!info.enabled ? theme::TextDim()
                       : selected    ? QColor(Qt::white)
                                     : InkColor(style.color, theme::Text()));
        painter.drawText(textBox, Qt::AlignCenter,
                         painter.fontMetrics().elidedText(caption, Qt::ElideRight, int(textBox.width())));
    }
    // A thin scrollbar says there is more below or above.
    const int visible = info.rect.Height();
    if (grid.contentHeight > visible && visible > 0) {
        const qreal track = visible - 4;
        const qreal thumb = std::max<qreal>(24, track * visible / grid.contentHeight);
        const qreal top = 2 + (track - thumb) * scroll / std::max(1, grid.contentHeight - visible);
        DrawPanel(painter, QRectF(info.rect.right - kScrollbarWidth, top, kScrollbarWidth - 1, thumb),
                  theme::Border().lighter(140), 2.5);
    }
    painter.restore();
}

} // namespace kivo
