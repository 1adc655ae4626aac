// Page layouts and the two kinds of tabs.

#include "ui/toolkit/Controls.h"
#include "ui/toolkit/MDialog.h"
#include "ui/toolkit/ToolkitQt.h"

#include <QPainter>

#include <algorithm>

namespace kivo {

using namespace toolkit_detail;

// ---- MTabLayout ---------------------------------------------------------------------------------

MControl* MTabLayout::CreateControl(const std::string& className, int id, const Rect& rect,
                                    const std::string& text) {
    MDialog* dialog = GetDialog();
    return dialog ? dialog->CreateIn(this, className, id, rect, text, false) : nullptr;
}

MControl* MTabLayout::CreateArea(const std::string& className, int id, const Rect& rect,
                                 const std::string& text) {
    MDialog* dialog = GetDialog();
    return dialog ? dialog->CreateIn(this, className, id, rect, text, true) : nullptr;
}

std::vector<MControl*> MTabLayout::GetChildren() const {
    return Load(children_);
}

void MTabLayout::ApplyState(QWidget*) {
    // Showing or hiding a layout shows or hides everything created in it.
    for (MControl* child : GetChildren())
        Access::RunApply(*child);
}

void MTabLayout::Paint(QPainter& painter, const PaintInfo& info) {
    // A zero colour skips the fill altogether, so whatever lies behind the layout stays visible.
    if (const Color bk = GetBkColor())
        painter.fillRect(ToQRect(info.rect), FillColor(bk, theme::Surface()));
}

// ---- MTabCtrl ---------------------------------------------------------------------------------------

MTabCtrl::MTabCtrl() {
    SetFont("", 16, false);
}

void MTabCtrl::InsertTab(int tabId, const std::string& text, const std::string& icon, int layoutId, int flag1,
                         int flag2) {
    Change([&] { tabs_.push_back(Tab{tabId, text, icon, layoutId, flag1, flag2, true}); });
}

// Switches in two phases: the choice is made and the layout ids are collected under the lock, then
// the layouts are shown and hidden after it is released. Unknown or hidden tabs are refused with
// nothing changed. No notification is sent from here; OnClicked does that for user clicks.
bool MTabCtrl::SelectTab(int tabId) {
    int show = 0;
    std::vector<int> hide;
    {
        auto lock = Lock();
        auto it = std::find_if(tabs_.begin(), tabs_.end(), [tabId](const Tab& t) { return t.id == tabId; });
        if (it == tabs_.end() || !it->visible)
            return false;
        cur_ = tabId;
        show = it->layout;
        // Tabs may share a layout, so ids equal to the chosen one are left out of the hide list.
        // With layouts 10, 11, 10 and the first tab chosen, show is 10 and hide holds only 11.
        for (const Tab& t : tabs_) {
            if (t.layout != show)
                hide.push_back(t.layout);
        }
    }
    StateChanged();
    if (MDialog* dialog = GetDialog()) {
        // The other pages are hidden before the chosen one is shown, so two pages are not
        // requested visible together. Ids that name no control in the dialog are skipped.
        for (int id : hide) {
            if (MControl* layout = dialog->GetControl(id))
                layout->SetVisible(false);
        }
        if (MControl* layout = dialog->GetControl(show))
            layout->SetVisible(true);
    }
    return true;
}

int MTabCtrl::GetCurTab() const {
    return Load(cur_);
}

void MTabCtrl::SetTabVisible(int tabId, bool visible) {
    Change([&] {
        for (Tab& t : tabs_) {
            if (t.id == tabId)
                t.visible = visible;
        }
    });
}

bool MTabCtrl::IsTabVisible(int tabId) const {
    return Read([&]() -> bool {
        for (const Tab& t : tabs_) {
            if (t.id == tabId)
                return t.visible;
        }
        return false;
    });
}

bool MTabCtrl::SetTabText(int tabId, const std::string& text) {
    bool found = false;
    {
        auto lock = Lock();
        for (Tab& t : tabs_) {
            if (t.id == tabId) {
                t.text = text;
                found = true;
            }
        }
    }
    if (found)
        StateChanged();
    return found;
}

std::string MTabCtrl::GetTabText(int tabId) const {
    return Read([&]() -> std::string {
        for (const Tab& t : tabs_) {
            if (t.id == tabId)
                return t.text;
        }
        return {};
    });
}

int MTabCtrl::GetTabLayout(int tabId) const {
    return Read([&]() -> int {
        for (const Tab& t : tabs_) {
            if (t.id == tabId)
                return t.layout;
        }
        return 0;
    });
}

std::vector<int> MTabCtrl::GetTabIds() const {
    return Read([&]() -> std::vector<int> {
        std::vector<int> ids;
        for (const Tab& t : tabs_)
            ids.push_back(t.id);
        return ids;
    });
}

void MTabCtrl::SetItemSize(int width, int height) {
    Change([&] {
        itemWidth_ = std::max(1, width);
        itemHeight_ = std::max(1, height);
    });
}

void MTabCtrl::SetMargins(int left, int right, int top, int bottom) {
    auto lock = Lock();
    margins_[0] = left;
    margins_[1] = right;
    margins_[2] = top;
    margins_[3] = bottom;
}

int MTabCtrl::TabAt(Point pos) const {
    return Read([&]() -> int {
        if (pos.x < 0 || pos.x >= itemWidth_ || pos.y < 0)
            return -1;
        int row = pos.y / itemHeight_;
        for (const Tab& t : tabs_) {
            if (!t.visible)
                continue;
            if (row-- == 0)
                return t.id;
        }
        return -1;
    });
}

void MTabCtrl::Paint(QPainter& painter, const PaintInfo& info) {
    std::vector<Tab> tabs;
    int cur, w, h;
    Read([&] {
        tabs = tabs_;
        cur = cur_;
        w = std::min(itemWidth_, info.rect.Width());
        h = itemHeight_;
    });
    const TextStyle style = GetTextStyle();
    const QFont font = MakeFont(style.face, style.size, style.bold);
    const std::string image = GetImage();
    const int states = GetImageStates();
    const QPixmap strip = LoadSkin(image);
    const int hoverId = info.hover ? TabAt(info.mouse) : -1;

    int y = 0;
    for (const Tab& tab : tabs) {
        if (!tab.visible)
            continue;
        const QRect item(0, y, w, h);
        y += h;
        const bool selected = tab.id == cur;
        const bool hovered = tab.id == hoverId;
        if (!strip.isNull()) {
            const int frame = selected ? std::min(2, states - 1) : hovered ? std::min(1, states - 1) : 0;
            if (selected || hovered || states == 1)
                DrawPicture(painter, item, SkinFrame(strip, states, frame), 3, 8);
        } else if (selected || hovered) {
            const QRectF box = QRectF(item).adjusted(6, 4, -6, -4);
            QColor fill = theme::Accent();
            fill.setAlphaF(selected ? 0.22f : 0.0f);
            DrawPanel(painter, box, selected ? fill : theme::RaisedHover(), 10);
            if (selected)
                DrawPanel(painter, QRectF(box.left(), box.top() + 10, 3, box.height() - 20), theme::Accent(),
                          1.5);
        }
        const QColor ink = !info.enabled ? theme::TextDim()
                           : selected    ? QColor(Qt::white)
                                         : InkColor(style.color, theme::TextDim());
        const int iconSide = std::min(24, h - 16);
        const QRect iconBox(item.left() + 24, item.top() + (h - iconSide) / 2, iconSide, iconSide);
        if (!tab.icon.empty()) {
            if (const QPixmap pic = LoadSkin(tab.icon); !pic.isNull())
                painter.drawPixmap(iconBox, pic);
            else
                DrawIcon(painter, iconBox, tab.icon, selected ? theme::Accent().lighter(130) : ink);
        }
        painter.save();
        painter.setFont(font);
        painter.setPen(ink);
        const QRect textBox(iconBox.right() + 14, item.top(), item.right() - iconBox.right() - 20, h);
        painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(ToQ(tab.text), Qt::ElideRight, textBox.width()));
        painter.restore();
    }
}

void MTabCtrl::OnClicked(Point pos) {
    const int id = TabAt(pos);
    // Negative means no tab was hit, so a tab with a negative id cannot be chosen by mouse.
    // Clicking the current tab does nothing.
    if (id < 0 || id == GetCurTab())
        return;
    // Notifies after the switch, so a handler that calls GetCurTab gets the new id.
    if (SelectTab(id))
        Notify(kNotifyClick, WParam(id));
}

// ---- TabCtrlEx ---------------------------------------------------------------------------------------

TabCtrlEx::TabCtrlEx() {
    SetAlignment(kAlignCenter | kAlignVCenter);
    SetFont("", 15, false);
}

bool TabCtrlEx::SetItemVisible(int index, bool visible) {
    return ChangeItem(index, [&](ListItem& item) { item.visible = visible; });
}

bool TabCtrlEx::IsItemVisible(int index) const {
    return Read([&] { return index >= 0 && index < int(items_.size()) && items_[index].visible; });
}

namespace {

// The visible items share the width equally; returns each item's [left, right).
std::vector<std::pair<int, QRect>> Segments(const std::vector<ListItem>& items, const QRect& r) {
    std::vector<std::pair<int, QRect>> out;
    const int visible =
        int(std::count_if(items.begin(), items.end(), [](const ListItem& i) { return i.visible; }));
    if (visible == 0)
        return out;
    int slot = 0;
    // Each result keeps the item's index in the full list, while slot counts visible items only,
    // so hidden items leave no gap and callers can still index items directly.
    for (int i = 0; i < int(items.size()); ++i) {
        if (!items[i].visible)
            continue;
        // Both edges come from the running product, so neighbours meet exactly and the rounding
        // remainder is spread out. Width 100 with three items gives edges 0, 33, 66, 100.
        const int left = r.left() + r.width() * slot / visible;
        const int right = r.left() + r.width() * (slot + 1) / visible;
        out.emplace_back(i, QRect(left, r.top(), right - left, r.height()));
        ++slot;
    }
    return out;
}

} // namespace

int TabCtrlEx::ItemAt(Point pos) const {
    const Rect r = GetRect();
    std::vector<ListItem> items;
    Read([&] { items = items_; });
    for (const auto& [index, box] : Segments(items, QRect(0, 0, r.Width(), r.Height()))) {
        if (box.contains(pos.x, pos.y))
            return index;
    }
    return -1;
}

void TabCtrlEx::Paint(QPainter& painter, const PaintInfo& info) {
    std::vector<ListItem> items;
    int cur;
    Read([&] {
        items = items_;
        cur = cur_;
    });
    const QRect r = ToQRect(info.rect);
    const QPixmap strip = LoadSkin(GetImage());
    const int states = GetImageStates();
    const qreal radius = std::min(10, r.height() / 2);
    if (strip.isNull())
        DrawPanel(painter, r, theme::Surface(), radius, theme::Border());
    const TextStyle style = GetTextStyle();
    const QFont font = MakeFont(style.face, style.size, style.bold);
    const int hovered = info.hover ? ItemAt(info.mouse) : -1;
    for (const auto& [index, box] : Segments(items, r)) {
        const bool selected = index == cur;
        if (!strip.isNull()) {
            const int frame = selected           ? std::min(2, states - 1)
                              : index == hovered ? std::min(1, states - 1)
                                                 : 0;
            DrawPicture(painter, box, SkinFrame(strip, states, frame), 3, 8);
        } else if (selected) {
            DrawPanel(painter, QRectF(box).adjusted(3, 3, -3, -3),
                      info.enabled ? theme::Accent() : theme::Border(), radius - 3);
        } else if (index == hovered) {
            DrawPanel(painter, QRectF(box).adjusted(3, 3, -3, -3), theme::RaisedHover(), radius - 3);
        }
        painter.save();
        painter.setFont(font);
        painter.setPen(!info.enabled ? theme::TextDim()
                       : selected    ? QColor(Qt::white)
                                     : InkColor(style.color, theme::Text()));
        const QRect textBox = box.adjusted(6, 0, -6, 0);
        painter.drawText(
            textBox, Qt::AlignCenter,
            painter.fontMetrics().elidedText(ToQ(items[index].text), Qt::ElideRight, textBox.width()));
        painter.restore();
    }
}

void TabCtrlEx::OnClicked(Point pos) {
    const int index = ItemAt(pos);
    if (index < 0 || index == GetCurSel())
        return;
    // The selection changes before the notification, which carries the index and that item's data.
    SetCurSel(index);
    Notify(kNotifyClick, WParam(index), LParam(GetItemData(index)));
}

} // namespace kivo
