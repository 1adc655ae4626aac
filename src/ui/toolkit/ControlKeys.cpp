// How the lists, tab rows and sliders answer the keyboard when they have the focus.
#include "ui/toolkit/Controls.h"

#include <algorithm>

namespace kivo {

namespace {

// The index a key moves to among `visible` items from `current`; -1 when it does not move.
// Back and on stop at the ends; `wrap` goes round instead (page tabs).
int IndexForKey(const std::vector<bool>& visible, int current, KeyAction key, bool wrap) {
    const int count = int(visible.size());
    // Finds the first visible index from `from` in direction `step`. A start outside the list, as
    // with an empty one, skips the loop and gives -1, so callers can pass current + step
    // unchecked.
    auto first = [&](int from, int step) {
        for (int i = from; i >= 0 && i < count; i += step)
            if (visible[i])
                return i;
        return -1;
    };
    switch (key) {
    case KeyAction::Home:
        return first(0, 1);
    case KeyAction::End:
        return first(count - 1, -1);
    case KeyAction::Left:
    case KeyAction::Up:
    case KeyAction::Right:
    case KeyAction::Down: {
        const int step = key == KeyAction::Left || key == KeyAction::Up ? -1 : 1;
        // With nothing selected, an arrow enters at the near end: on takes the first visible item,
        // back the last.
        if (current < 0)
            return step > 0 ? first(0, 1) : first(count - 1, -1);
        // With items 0 and 2 visible of three, Down from 0 starts at 1, skips it and gives 2. Down
        // from 2 starts at 3 and finds nothing: -1, or item 0 again with `wrap`.
        int next = first(current + step, step);
        if (next < 0 && wrap)
            next = step > 0 ? first(0, 1) : first(count - 1, -1);
        return next;
    }
    case KeyAction::Activate:
        break;
    }
    return -1;
}

} // namespace

bool MListControl::SelectByKey(KeyAction key) {
    std::vector<bool> visible;
    int current;
    // Copies what the choice needs first; SetCurSel then checks the index against the list as it
    // is by that time, and when it refuses, nothing is notified.
    Read([&] {
        for (const ListItem& item : items_)
            visible.push_back(item.visible);
        current = cur_;
    });
    const int next = IndexForKey(visible, current, key, false);
    if (next < 0 || next == current)
        return next >= 0; // at the end: the key is still ours, so the focus does not wander
    if (!SetCurSel(next))
        return false;
    Notify(kNotifyClick, WParam(next), LParam(GetItemData(next)));
    return true;
}

bool MComboBox::OnKey(KeyAction key) {
    if (key == KeyAction::Activate)
        return MControl::OnKey(key);
    return SelectByKey(key);
}

bool TabCtrlEx::OnKey(KeyAction key) {
    return key != KeyAction::Activate && SelectByKey(key);
}

bool MSlider::OnKey(KeyAction key) {
    int value;
    {
        auto lock = Lock();
        // Integer division: a range of 0 to 100 steps by 5, while 0 to 10 would give 0 and is
        // raised to 1 so that the key still moves it.
        const int step = std::max(1, (max_ - min_) / 20);
        switch (key) {
        case KeyAction::Left:
        case KeyAction::Down:
            value = pos_ - step;
            break;
        case KeyAction::Right:
        case KeyAction::Up:
            value = pos_ + step;
            break;
        case KeyAction::Home:
            value = min_;
            break;
        case KeyAction::End:
            value = max_;
            break;
        case KeyAction::Activate:
        default:
            return false;
        }
        // From 98 a step of 5 gives 103, which becomes 100. A key that changes nothing counts as
        // handled but does not notify.
        value = std::clamp(value, min_, max_);
        if (value == pos_)
            return true;
        pos_ = value;
    }
    StateChanged();
    Notify(kNotifyClick, WParam(value));
    return true;
}

bool MTabCtrl::StepTab(int step) {
    if (step == 0)
        return false;
    std::vector<bool> visible;
    std::vector<int> ids;
    // `cur_` holds a tab id while IndexForKey works on positions, so the position is looked up
    // here; it stays -1 when no tab is current.
    int current = -1;
    Read([&] {
        for (size_t i = 0; i < tabs_.size(); ++i) {
            visible.push_back(tabs_[i].visible);
            ids.push_back(tabs_[i].id);
            if (tabs_[i].id == cur_)
                current = int(i);
        }
    });
    // Only the sign of `step` counts. When the current tab is the only visible one, the wrap comes
    // back to it and the result is false.
    const int next = IndexForKey(visible, current, step > 0 ? KeyAction::Down : KeyAction::Up, true);
    if (next < 0 || next == current || !SelectTab(ids[next]))
        return false;
    Notify(kNotifyClick, WParam(ids[next]));
    return true;
}

bool MTabCtrl::OnKey(KeyAction key) {
    switch (key) {
    case KeyAction::Up:
    case KeyAction::Left:
        (void)StepTab(-1);
        return true;
    case KeyAction::Down:
    case KeyAction::Right:
        (void)StepTab(1);
        return true;
    case KeyAction::Home:
    case KeyAction::End: {
        std::vector<int> ids;
        std::vector<bool> visible;
        Read([&] {
            for (const Tab& t : tabs_) {
                ids.push_back(t.id);
                visible.push_back(t.visible);
            }
        });
        // Home and End do not look at the current position, so -1 will do.
        const int index = IndexForKey(visible, -1, key, false);
        if (index >= 0 && ids[index] != GetCurTab() && SelectTab(ids[index]))
            Notify(kNotifyClick, WParam(ids[index]));
        return true;
    }
    case KeyAction::Activate:
        break;
    }
    return false;
}

} // namespace kivo
