// The keyboard picture without a mouse: a key cursor moved by the arrows, and what a screen
// reader is told about the keys.
#include "ui/toolkit/KeyboardCtrl.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace kivo {

namespace {

struct Centre {
    double x = 0, y = 0;
};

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
        if (along <= 0.5)
            continue;
        const double score = along + 3 * std::abs(across);
        if (score < bestScore) {
            bestScore = score;
            best = other.code;
        }
    }
    return best;
}

std::string HexOf(Color colour) {
    const ColorParts c = SplitColor(colour);
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", c.r, c.g, c.b);
    return text;
}

} // namespace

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
        const KeyItem* from = FindLocked(current);
        return from ? NearestKey(picture_.keys, *from, key) : 0;
    });
    // At the edge the key stays ours, so the focus does not jump out of the picture.
    if (next != 0 && next != current)
        Store(cursor_, next);
    return true;
}

std::string KeyboardCtrl::DescribeKey(int code) const {
    return Read([&]() -> std::string {
        const KeyItem* key = FindLocked(code);
        if (!key)
            return {};
        std::string text = key->name.empty() ? key->desc : key->name;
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
    info.name = AccessName();
    if (info.name.empty())
        info.name = "Keyboard";
    info.value = DescribeKey(GetFocusKey());
    return info;
}

} // namespace kivo
