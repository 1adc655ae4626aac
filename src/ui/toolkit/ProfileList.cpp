// The profile list.

#include "ui/toolkit/ProfileList.h"

#include "ui/toolkit/ToolkitQt.h"

#include <QLineEdit>
#include <QPainter>

#include <algorithm>

namespace kivo {

using namespace toolkit_detail;

ProfileList::ProfileList() {
    SetFont("Roboto-Medium", 14);
}

int ProfileList::AddItem(const std::string& text, std::intptr_t data, const std::string& icon) {
    return Change([&] {
        items_.push_back(ListItem{text, data, icon, {}, true});
        return int(items_.size()) - 1;
    });
}

bool ProfileList::DeleteItem(int index) {
    return ChangeIf([&] {
        if (index < 0 || index >= int(items_.size()))
            return false;
        items_.erase(items_.begin() + index);
        // Deleting the selected item leaves nothing selected. Deleting one before it moves the
        // index along with its item: selection 3 becomes 2 when item 1 goes.
        if (cur_ == index)
            cur_ = -1;
        else if (cur_ > index)
            --cur_;
        scroll_ = std::max(0, std::min(scroll_, int(items_.size()) * itemHeight_));
        return true;
    });
}

void ProfileList::ResetContent() {
    Change([&] {
        items_.clear();
        cur_ = -1;
        scroll_ = 0;
    });
}

int ProfileList::GetCount() const {
    return Read([&] { return int(items_.size()); });
}

std::vector<ListItem> ProfileList::GetItems() const {
    return Load(items_);
}

std::string ProfileList::GetItemText(int index) const {
    return Read(
        [&] { return index >= 0 && index < int(items_.size()) ? items_[index].text : std::string(); });
}

std::intptr_t ProfileList::GetItemData(int index) const {
    // A bad index gives 0, which cannot be told from an item whose data is 0.
    return Read([&] { return index >= 0 && index < int(items_.size()) ? items_[index].data : 0; });
}

bool ProfileList::SetItemText(int index, const std::string& text) {
    return ChangeIf([&] {
        if (index < 0 || index >= int(items_.size()))
            return false;
        items_[index].text = text;
        return true;
    });
}

// Selects by index, with -1 for no selection, and sends no notification; those come from clicks
// and keys.
bool ProfileList::SetCurSel(int index) {
    const Rect bounds = GetRect();
    return ChangeIf([&] {
        if (index < -1 || index >= int(items_.size()))
            return false;
        cur_ = index;
        // The chosen row comes into view.
        const Size size{bounds.Width(), bounds.Height()};
        if (index >= 0 && size.cx <= 3 * size.cy && size.cy > 0) {
            // Scrolls by the least amount that shows the whole row. With rows of 40 in a height of
            // 200 and scroll 0, row 6 spans 240 to 280, so scroll becomes 80; going back to row 1,
            // whose top is 40, sets it to 40.
            const int top = index * itemHeight_;
            if (top < scroll_)
                scroll_ = top;
            else if (top + itemHeight_ > scroll_ + size.cy)
                scroll_ = top + itemHeight_ - size.cy;
            scroll_ = std::clamp(scroll_, 0, MaxScrollLocked(size));
        }
        return true;
    });
}

int ProfileList::GetCurSel() const {
    return Load(cur_);
}

// Selects the first item with this data. When there is none, the selection stays as it was and the
// result is false.
bool ProfileList::SelectByData(std::intptr_t data) {
    {
        auto lock = Lock();
        auto it =
            std::find_if(items_.begin(), items_.end(), [&](const ListItem& i) { return i.data == data; });
        if (it == items_.end())
            return false;
        cur_ = int(it - items_.begin());
    }
    StateChanged();
    return true;
}

void ProfileList::SetItemButtonImage(const std::string& file, int states) {
    Change([&] {
        buttonImage_ = file;
        buttonStates_ = std::max(1, states);
    });
}

void ProfileList::SetItemBkImage(const std::string& file) {
    Store(itemBkImage_, file);
}

void ProfileList::SetItemHeight(int height) {
    // The floor keeps rows at a positive height, which the row positions and the wheel step are
    // computed from.
    Store(itemHeight_, std::max(16, height));
}

// Only records the request, so that any thread may call it; ApplyState creates the editor.
// IsEditing is true from here until FinishEdit resets the index.
bool ProfileList::EditItem(int index) {
    return ChangeIf([&] {
        if (index < 0 || index >= int(items_.size()))
            return false;
        editIndex_ = index;
        editRequested_ = true;
        return true;
    });
}

bool ProfileList::IsEditing() const {
    return Read([&] { return editIndex_ >= 0; });
}

// Opens the inline editor for a pending EditItem request. Other state changes find no request and
// return, so they leave an open editor alone.
void ProfileList::ApplyState(QWidget* widget) {
    static const char* const kEditorName = "ProfileListEditor";
    int index;
    std::string text;
    {
        auto lock = Lock();
        if (!editRequested_)
            return;
        // Cleared before the index check, so a request whose row has been deleted meanwhile is
        // dropped and not tried again.
        editRequested_ = false;
        index = editIndex_;
        if (index < 0 || index >= int(items_.size()))
            return;
        text = items_[index].text;
    }
    if (auto* old = widget->findChild<QLineEdit*>(kEditorName)) {
        // Must come before hide: hiding a focused editor can end its editing, and its handler
        // would then call FinishEdit and use up the index meant for the new editor.
        old->setProperty("done", true);
        old->hide();
        old->deleteLater();
    }
    // ItemRect takes the lock itself, so it is called after the block above has released it.
    const Rect item = ItemRect(index);
    auto* edit = new QLineEdit(widget);
    edit->setObjectName(kEditorName);
    edit->setGeometry(ToQRect(item).adjusted(34, 6, -8, -6));
    edit->setText(ToQ(text));
    edit->selectAll();
    edit->show();
    edit->setFocus();
    auto* owner = static_cast<ControlWidget*>(widget);
    // Captures the widget and not this, and looks the control up when editing ends. If the widget
    // no longer has a profile list by then, the text is dropped.
    QObject::connect(edit, &QLineEdit::editingFinished, widget, [owner, edit] {
        // Enter and the focus loss that follows both finish: only the first one counts.
        if (edit->property("done").toBool())
            return;
        edit->setProperty("done", true);
        const std::string result = FromQ(edit->text());
        edit->hide();
        // Deleted later because this code runs inside a signal of the same editor.
        edit->deleteLater();
        if (auto* self = dynamic_cast<ProfileList*>(owner->control))
            self->FinishEdit(result);
    });
}

// Ends the edit and stores the text. An empty text keeps the old name, but the end of the edit is
// still notified.
void ProfileList::FinishEdit(const std::string& text) {
    int index;
    std::intptr_t data = 0;
    {
        auto lock = Lock();
        index = editIndex_;
        // Reset before the range check, so the list stops counting as being edited even when the
        // row is gone.
        editIndex_ = -1;
        if (index < 0 || index >= int(items_.size()))
            return;
        if (!text.empty())
            items_[index].text = text;
        data = items_[index].data;
    }
    StateChanged();
    // Sent after the lock is released, so the receiver can call back into the list.
    Notify(kNotifyEditEnd, WParam(index), LParam(data));
}

namespace {
// A chip narrower than this drops its icon, a smaller font names it and only the selected one
// shows its button.
constexpr int kNarrowChip = 110;
} // namespace

Rect ProfileList::ItemRectFor(int index, Size size) const {
    // The layout rule used throughout: wider than three times the height means one row of chips
    // side by side, anything else a vertical list that scrolls. At a height of 40 chips begin at a
    // width of 121. The caller holds the lock, as items_, cur_ and scroll_ are read here.
    if (size.cx > 3 * size.cy) {
        const int gap = 8;
        // Chips narrow down rather than run past the control's edge (under the buttons beside
        // it): every profile stays in view, its name elided.
        const int count = std::max(1, int(items_.size()));
        // The gaps are taken off before dividing. The lower limit of 1 keeps the width positive
        // when there are more chips than room.
        int width = std::max(1, std::min(kItemWidth, (size.cx - gap * (count - 1)) / count));
        if (width >= kNarrowChip || cur_ < 0 || cur_ >= count)
            return Rect::FromSize(index * (width + gap), 0, width, size.cy);
        // Narrow chips: the selected one is wider by its button, so its name keeps the room
        // every other chip has.
        const int extra = ButtonRectFor(Rect::FromSize(0, 0, width, size.cy)).Width() + 6;
        width = std::max(1, (size.cx - gap * (count - 1) - extra) / count);
        // Chips after the selected one move right by its extra width. In the example chip 2 spans
        // 190 to 311, and chip 3 starts at 3 * 95 + 34 = 319, one gap further.
        const int left = index * (width + gap) + (index > cur_ ? extra : 0);
        return Rect::FromSize(left, 0, width + (index == cur_ ? extra : 0), size.cy);
    }
    // The top is negative for rows scrolled out above; Paint skips those.
    return Rect::FromSize(0, index * itemHeight_ - scroll_, size.cx, itemHeight_);
}

// The largest useful scroll offset: seven rows of 40 in a height of 200 give 80, and rows that fit
// give 0. Chips do not scroll. The caller holds the lock.
int ProfileList::MaxScrollLocked(Size size) const {
    if (size.cx > 3 * size.cy)
        return 0;
    return std::max(0, int(items_.size()) * itemHeight_ - size.cy);
}

void ProfileList::SetScrollPos(int pixels) {
    const Rect bounds = GetRect();
    // Clamped, so callers may pass any offset, as the wheel handler does.
    Change([&] { scroll_ = std::clamp(pixels, 0, MaxScrollLocked({bounds.Width(), bounds.Height()})); });
}

int ProfileList::GetScrollPos() const {
    return Load(scroll_);
}

namespace {

struct CaptionBox {
    QRect box;
    bool icon = true;
};

bool IsNarrow(const QRect& row, bool chips, bool selected) {
    // 34 is the largest button side, 28, plus the 6 pixels by which ItemRectFor widens the
    // selected chip. Taking it off compares that chip by the same width as its neighbours: 121
    // counts as 87.
    return chips && row.width() - (selected ? 34 : 0) < kNarrowChip;
}

// Places the name between icon and button. The 36 pixels on the left are the icon's offset of 12,
// its width of 16 and a gap of 8, matching the icon box in Paint. The width never goes below 0,
// even when the button takes up the room.
CaptionBox CaptionBoxFor(const QRect& row, const Rect& button, bool chips, bool withButton) {
    const bool icon = !IsNarrow(row, chips, withButton);
    const int left = icon ? row.left() + 36 : row.left() + 8;
    const int right = withButton ? button.left - 2 : row.right() - (icon ? 8 : 6);
    return {QRect(left, row.top(), std::max(0, right - left), row.height()), icon};
}

QString Caption(const QFontMetrics& metrics, const std::string& text, int width, bool chips) {
    // Chips are cut in the middle, so names that differ only at the end can still be told apart.
    return metrics.elidedText(ToQ(text), chips ? Qt::ElideMiddle : Qt::ElideRight, width);
}

} // namespace

// The name as Paint draws it when the mouse is elsewhere, cut short included. It repeats Paint's
// choice of layout, font and caption box, so a change to one has to be made in the other.
std::string ProfileList::ShownText(int index) const {
    const Rect bounds = GetRect();
    std::string text;
    Rect row;
    bool selected = false;
    {
        auto lock = Lock();
        if (index < 0 || index >= int(items_.size()))
            return {};
        text = items_[size_t(index)].text;
        selected = index == cur_;
        row = ItemRectFor(index, {bounds.Width(), bounds.Height()});
    }
    const bool chips = bounds.Width() > 3 * bounds.Height();
    const TextStyle style = GetTextStyle();
    const bool narrow = IsNarrow(ToQRect(row), chips, selected);
    // The font must match Paint's, two sizes smaller on narrow chips and bold when selected;
    // otherwise the text would be measured with other widths and cut at another place.
    const QFontMetrics metrics(
        MakeFont(style.face, narrow ? style.size - 2 : style.size, style.bold || selected));
    const CaptionBox caption = CaptionBoxFor(ToQRect(row), ButtonRectFor(row), chips, selected);
    return FromQ(Caption(metrics, text, caption.box.width(), chips));
}

void ProfileList::OnMouse(const MouseInfo& mouse) {
    if (mouse.action == MouseAction::Move) {
        // A chip may show its name cut short: the tooltip names the profile under the mouse.
        const Rect bounds = GetRect();
        if (bounds.Width() <= 3 * bounds.Height())
            return;
        std::string name;
        {
            auto lock = Lock();
            for (int i = 0; i < int(items_.size()); ++i)
                if (ItemRectFor(i, {bounds.Width(), bounds.Height()}).Contains(mouse.pos))
                    name = items_[size_t(i)].text;
        }
        // Between two chips the name is empty, which clears the tooltip. The comparison avoids
        // setting the same tooltip again on each mouse move.
        if (name != GetTooltip())
            SetTooltip(name);
        return;
    }
    if (mouse.action != MouseAction::Wheel)
        return;
    int row = 0;
    Read([&] { row = itemHeight_; });
    // One wheel notch is 120 units and moves the list by one row: at scroll 80 with rows of 40, a
    // notch up gives 40.
    SetScrollPos(GetScrollPos() - mouse.wheel * row / 120);
}

// A square button, 6 pixels from the right edge and centred in height. An item 40 high gets the
// full 28, one 20 high gets 12, and the side does not go below 8.
Rect ProfileList::ButtonRectFor(const Rect& item) {
    const int side = std::max(8, std::min(28, item.Height() - 8));
    return Rect::FromSize(item.right - side - 6, item.top + (item.Height() - side) / 2, side, side);
}

Rect ProfileList::ItemRect(int index) const {
    // Fetched before the lock is taken.
    const Rect r = GetRect();
    auto lock = Lock();
    return ItemRectFor(index, {r.Width(), r.Height()});
}

Rect ProfileList::ItemButtonRect(int index) const {
    return ButtonRectFor(ItemRect(index));
}

// Copies what it needs in one locked step, so items, rectangles and selection belong together, and
// then loads pictures and draws without holding the lock.
void ProfileList::Paint(QPainter& painter, const PaintInfo& info) {
    std::vector<ListItem> items;
    std::vector<Rect> rects;
    int cur, buttonStates, scroll = 0, content = 0;
    std::string buttonImage, bkImage;
    {
        auto lock = Lock();
        items = items_;
        cur = cur_;
        buttonImage = buttonImage_;
        buttonStates = buttonStates_;
        bkImage = itemBkImage_;
        for (int i = 0; i < int(items_.size()); ++i)
            rects.push_back(ItemRectFor(i, {info.rect.Width(), info.rect.Height()}));
        scroll = scroll_;
        content = int(items_.size()) * itemHeight_;
    }
    const TextStyle style = GetTextStyle();
    const QPixmap bk = LoadSkin(bkImage);
    const QPixmap button = LoadSkin(buttonImage);
    const bool chips = info.rect.Width() > 3 * info.rect.Height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (int i = 0; i < int(items.size()); ++i) {
        const QRect row = ToQRect(rects[i]);
        // Items are laid out in order, so the first one past the bottom or right edge ends the
        // loop.
        if (row.top() >= info.rect.Height() || row.left() >= info.rect.Width())
            break;
        if (row.bottom() < 0)
            continue; // scrolled out above
        const bool selected = i == cur;
        const bool hovered = info.hover && row.contains(info.mouse.x, info.mouse.y);
        if (!bk.isNull() && (selected || hovered)) {
            // The background strip has three frames; 1 is used for hover and 2 for the selected
            // item, which takes precedence. Other items get no background picture.
            DrawPicture(painter, row, SkinFrame(bk, 3, selected ? 2 : 1), 3, 8);
        } else if (selected || hovered || chips) {
            QColor fill = theme::Accent();
            fill.setAlphaF(0.22f);
            DrawPanel(painter, QRectF(row).adjusted(2, 3, -2, -3),
                      selected  ? fill
                      : hovered ? theme::RaisedHover()
                                : theme::Surface(),
                      chips ? row.height() / 2.0 : 8, selected ? theme::Accent() : QColor());
        }
        const Rect buttonRect = ButtonRectFor(rects[i]);
        const bool narrow = IsNarrow(row, chips, selected);
        // A narrow chip has no room for a button on hover. OnClicked applies the matching rule, so
        // a click on a hovered narrow chip selects it instead of hitting a button that is not
        // drawn.
        const bool withButton = selected || (hovered && !narrow);
        const CaptionBox caption = CaptionBoxFor(row, buttonRect, chips, withButton);
        if (caption.icon) {
            // The item's own picture is used when it loads; otherwise a line icon is drawn by its
            // name, or a file icon when it has none.
            const QRectF iconBox(row.left() + 12, row.center().y() - 8, 16, 16);
            if (const QPixmap icon = LoadSkin(items[i].icon); !icon.isNull())
                painter.drawPixmap(iconBox.toRect(), icon);
            else
                DrawIcon(painter, iconBox, items[i].icon.empty() ? "icon_file" : items[i].icon,
                         selected ? theme::Accent().lighter(130) : theme::TextDim());
        }
        painter.setFont(MakeFont(style.face, narrow ? style.size - 2 : style.size, style.bold || selected));
        painter.setPen(selected ? QColor(Qt::white) : InkColor(style.color, theme::Text()));
        // The caption is cut with the painter's own metrics, so the font has to be set before this
        // call.
        painter.drawText(caption.box, (caption.icon ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter,
                         Caption(painter.fontMetrics(), items[i].text, caption.box.width(), chips));
        if (withButton) {
            const bool overButton = hovered && buttonRect.Contains(info.mouse);
            if (!button.isNull())
                painter.drawPixmap(ToQRect(buttonRect), SkinFrame(button, buttonStates, overButton ? 1 : 0));
            else
                DrawIcon(painter, ToQRectF(buttonRect), buttonImage.empty() ? "more" : buttonImage,
                         overButton ? theme::Text() : theme::TextDim());
        }
    }
    // A thin bar says there are more rows above or below.
    const int visible = info.rect.Height();
    if (!chips && content > visible && visible > 0) {
        // Example with a content of 280 in a height of 200: the track is 196 and the thumb 196 *
        // 200 / 280 = 140. At the largest scroll, 80, its top is 2 + 56 = 58, so it ends at 198,
        // two pixels above the edge. The minimum of 24 keeps it visible in long lists.
        const qreal track = visible - 4;
        const qreal thumb = std::max<qreal>(24, track * visible / content);
        const qreal top = 2 + (track - thumb) * scroll / std::max(1, content - visible);
        DrawPanel(painter, QRectF(info.rect.right - 5, top, 4, thumb), theme::Border().lighter(140), 2);
    }
    painter.restore();
}

// Finds the item under the mouse with the same rectangles Paint uses. A click on its button
// notifies kNotifyItemButton and leaves the selection alone; a click elsewhere on it selects it
// and notifies kNotifyClick, even if it was selected already.
void ProfileList::OnClicked(Point pos) {
    const Rect bounds = GetRect();
    int index = -1;
    std::intptr_t data = 0;
    bool onButton = false;
    {
        auto lock = Lock();
        for (int i = 0; i < int(items_.size()); ++i) {
            const Rect item = ItemRectFor(i, {bounds.Width(), bounds.Height()});
            if (item.Contains(pos)) {
                index = i;
                data = items_[i].data;
                // A narrow chip shows its button only while selected.
                onButton =
                    ButtonRectFor(item).Contains(pos) &&
                    (i == cur_ || bounds.Width() <= 3 * bounds.Height() || item.Width() >= kNarrowChip);
                if (!onButton)
                    cur_ = i;
                break;
            }
        }
    }
    // A click in a gap between chips or below the last row does nothing.
    if (index < 0)
        return;
    if (onButton) {
        Notify(kNotifyItemButton, WParam(index), LParam(data));
        return;
    }
    StateChanged();
    // Sent with the lock released, using the index and data copied under it.
    Notify(kNotifyClick, WParam(index), LParam(data));
}

// Moves the selection with the arrow, Home and End keys and notifies it like a click. Activate is
// refused with false; the other keys give true even when the selection cannot move.
bool ProfileList::OnKey(KeyAction key) {
    if (key == KeyAction::Activate)
        return false;
    int index = -1;
    std::intptr_t data = 0;
    const bool moved = ChangeIf([&] {
        const int count = static_cast<int>(items_.size());
        if (count == 0)
            return false;
        int next = cur_;
        switch (key) {
        case KeyAction::Left:
        case KeyAction::Up:
            // With nothing selected, an arrow key in either direction picks the first item.
            next = cur_ < 0 ? 0 : cur_ - 1;
            break;
        case KeyAction::Right:
        case KeyAction::Down:
            next = cur_ < 0 ? 0 : cur_ + 1;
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
        // The selection does not wrap round: Up on the first item and Down on the last change
        // nothing and send nothing.
        if (next < 0 || next >= count || next == cur_)
            return false;
        cur_ = next;
        index = next;
        data = items_[static_cast<size_t>(next)].data;
        return true;
    });
    // Notified after the change is complete, and not from inside it, so the receiver already sees
    // the new selection.
    if (moved)
        Notify(kNotifyClick, WParam(index), LParam(data));
    return true;
}

} // namespace kivo
