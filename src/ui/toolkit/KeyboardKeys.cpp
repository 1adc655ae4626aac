// The keyboard picture without a mouse: a key cursor moved by the arrows, and what a screen
// reader is told about the keys.
#include "ui/toolkit/KeyboardCtrl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

namespace kivo {

namespace {

struct Centre {
    double x = 0, y = 0;
};

// Halving in double keeps the half pixel of an odd width, so a key from 0 to 45 has its centre at
// 22.5. Row sorting and the arrow scores compare these values directly.
Centre CentreOf(const Rect& r) {
    return {(r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0};
}

// The key nearest to `from` in the direction of `key`: distance along the way counts once,
// distance across it three times, so a move stays in its row or column where it can.
int NearestKey(const std::vector<KeyItem>& keys, const KeyItem& from, KeyAction key) {
    const Centre c = CentreOf(from.rect);
    int best = 0;
    double bestScore = std::numeric_limits<double>::max();
    for (const KeyItem& other : keys) {
        // Skips by code, not by index, so a second item showing the same code is never the target
        // of a move.
        if (other.code == from.code)
            continue;
        const Centre o = CentreOf(other.rect);
        double along = 0, across = 0;
        switch (key) {
        case KeyAction::Left:
            along = c.x - o.x, across = o.y - c.y;
            break;
        case KeyAction::Right:
            along = o.x - c.x, across = o.y - c.y;
            break;
        case KeyAction::Up:
            along = c.y - o.y, across = o.x - c.x;
            break;
        case KeyAction::Down:
            along = o.y - c.y, across = o.x - c.x;
            break;
        default:
            return 0;
        }
        // Drops keys that lie the other way or level with the start, which would otherwise win
        // with a tiny or negative distance.
        if (along <= 0.5)
            continue;
        // A key 40 to the right and level scores 40, while one 20 to the right but 10 lower scores
        // 20 + 30 = 50, so the level one wins. On a tie the earlier key stays.
        const double score = along + 3 * std::abs(across);
        if (score < bestScore) {
            bestScore = score;
            best = other.code;
        }
    }
    return best;
}

// What a key is called when it has neither a label nor a tooltip (an icon-only cap).
std::string LabelOf(const KeyItem& key) {
    if (!key.name.empty())
        return key.name;
    if (!key.desc.empty())
        return key.desc;
    return "Key " + std::to_string(key.code);
}

std::string HexOf(Color colour) {
    const ColorParts c = SplitColor(colour);
    // Exactly "#RRGGBB" and its terminating zero.
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", c.r, c.g, c.b);
    return text;
}

} // namespace

// The cursor wins, then the selected key, then the first key. Each code is looked up again, so one
// that is no longer in the picture falls through to the next choice. 0 means the picture has no
// keys.
int KeyboardCtrl::GetFocusKey() const {
    return Read([&] {
        for (int code : {cursor_, selected_})
            if (code && FindLocked(code))
                return code;
        return picture_.keys.empty() ? 0 : picture_.keys.front().code;
    });
}

bool KeyboardCtrl::OnKey(KeyAction key) {
    const int current = GetFocusKey();
    if (current == 0)
        return false;
    // Picking and notifying happen outside Read, with the same kNotifyClick a mouse click sends.
    if (key == KeyAction::Activate) {
        PickKey(current, true);
        Notify(kNotifyClick, WParam(current));
        return true;
    }
    const int next = Read([&] {
        if (key == KeyAction::Home)
            return picture_.keys.front().code;
        if (key == KeyAction::End)
            return picture_.keys.back().code;
        // Looked up again because the picture may have been replaced since GetFocusKey read it. A
        // key that is gone gives 0, which leaves the cursor where it is.
        const KeyItem* from = FindLocked(current);
        return from ? NearestKey(picture_.keys, *from, key) : 0;
    });
    // At the edge the key stays ours, so the focus does not jump out of the picture.
    if (next != 0 && next != current)
        Store(cursor_, next);
    return true;
}

// Builds, for example, "A: Copy (selected)" in keys mode or "A: #FF0000" in per-key mode. A colour
// of 0 is left out, and a code no key has gives an empty string.
std::string KeyboardCtrl::DescribeKey(int code) const {
    return Read([&]() -> std::string {
        const KeyItem* key = FindLocked(code);
        if (!key)
            return {};
        std::string text = LabelOf(*key);
        if (mode_ == kKeyboardModeKeys && !key->caption.empty())
            text += ": " + key->caption;
        else if (mode_ == kKeyboardModePerKey && key->color)
            text += ": " + HexOf(key->color);
        if (key->checked)
            text += " (selected)";
        return text;
    });
}

AccessInfo KeyboardCtrl::Describe() const {
    AccessInfo info;
    info.role = AccessRole::Table;
    // Not a label beside it: the picture is named by what it is.
    info.name = GivenAccessName();
    if (info.name.empty())
        info.name = "Keyboard";
    const int focus = GetFocusKey();
    info.value = DescribeKey(focus);
    // The child is an index into the keys, the same index DescribeKeyItem takes. Where two items
    // share the code, the first one is reported.
    info.focusChild = Read([&] {
        for (size_t i = 0; i < picture_.keys.size(); ++i)
            if (picture_.keys[i].code == focus)
                return int(i);
        return -1;
    });
    return info;
}

// Goes by index, not by code, so two items showing one code are still described apart.
AccessInfo KeyboardCtrl::DescribeKeyItem(int index) const {
    return Read([&] {
        AccessInfo info;
        if (index < 0 || size_t(index) >= picture_.keys.size())
            return info;
        const KeyItem& key = picture_.keys[size_t(index)];
        info.role = AccessRole::Button;
        info.name = LabelOf(key);
        if (mode_ == kKeyboardModeKeys)
            info.value = key.caption;
        else if (mode_ == kKeyboardModePerKey && key.color)
            info.value = HexOf(key.color);
        info.checked = key.checked;
        return info;
    });
}

std::vector<std::vector<int>> KeyboardCtrl::KeyRows() const {
    return Read([&] {
        const std::vector<KeyItem>& keys = picture_.keys;
        std::vector<int> order(keys.size());
        std::iota(order.begin(), order.end(), 0);
        // Ordering by height first means each key only has to be compared with the row opened
        // last.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const Centre ca = CentreOf(keys[size_t(a)].rect), cb = CentreOf(keys[size_t(b)].rect);
            return ca.y != cb.y ? ca.y < cb.y : ca.x < cb.x;
        });
        std::vector<std::vector<int>> rows;
        double rowCentre = 0, rowReach = 0;
        for (int index : order) {
            const Rect& r = keys[size_t(index)].rect;
            const double y = CentreOf(r).y;
            // A first key 40 high and centred at 20 reaches 20: a key centred at 38 joins its row,
            // one at 60 opens the next. The reach is measured from the row's first key, so a
            // slowly sloping line of keys cannot drag the row along. The minimum of 1 keeps flat
            // rectangles together.
            if (rows.empty() || y - rowCentre > rowReach) {
                rows.emplace_back();
                rowCentre = y;
                rowReach = std::max(1.0, r.Height() / 2.0);
            }
            rows.back().push_back(index);
        }
        // Keys of one row may differ a little in height and then arrive out of their left-to-right
        // order, so each row is sorted once more by x alone.
        for (std::vector<int>& row : rows)
            std::stable_sort(row.begin(), row.end(), [&](int a, int b) {
                return CentreOf(keys[size_t(a)].rect).x < CentreOf(keys[size_t(b)].rect).x;
            });
        return rows;
    });
}

} // namespace kivo
