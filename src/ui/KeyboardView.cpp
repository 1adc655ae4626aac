/*
 * Converts a keyboard layout into the key items a picture control shows and works out where that
 * control goes. The bounds come from the window's client area, the layout's rectangle is shrunk
 * and shifted into them, and the control then gets its rectangle before its new picture.
 */
#include "ui/KeyboardView.h"

#include <algorithm>

namespace kivo {

KeyboardPicture KeyboardPictureOf(const KeyboardLayout& layout, LightBars lightBars) {
    KeyboardPicture picture;
    if (!layout.image.empty())
        picture.image = "keyboard/" + layout.image;
    picture.width = layout.width;
    picture.height = layout.height;
    picture.background = layout.backgroundColor;
    const auto add = [&picture](const LayoutKey& key, bool bar) {
        KeyItem item;
        item.code = key.code;
        // Light-bar LEDs are too small for a caption; their name stays in the tooltip.
        item.name = bar ? std::string() : key.name;
        // A bar's own description wins; its name becomes the tooltip only when that description is
        // empty. Ordinary keys get no such fallback.
        item.desc = bar && key.desc.empty() ? key.name : key.desc;
        item.icon = key.icon;
        item.rect = {key.rect.left, key.rect.top, key.rect.Right(), key.rect.Bottom()};
        item.ledIndex = key.lightIndex;
        item.color = kDefaultKeyColor;
        picture.keys.push_back(std::move(item));
    };
    picture.keys.reserve(layout.keys.size() + layout.lightItems.size());
    for (const LayoutKey& key : layout.keys)
        add(key, false);
    if (lightBars == LightBars::Include)
        for (const LayoutKey& light : layout.lightItems)
            add(light, true);
    return picture;
}

// A 1280 by 800 client at the origin gives {296, 90, 1090, 444}.
Rect KeyboardPictureBounds(const Rect& client) {
    return {client.left + 296, client.top + 90, client.right - 190, client.bottom - 356};
}

Rect FitKeyboardRect(const KeyboardLayout& layout, const Rect& bounds) {
    Rect rect = Rect::FromSize(layout.xpos, layout.ypos, layout.width, layout.height);
    if (bounds.IsEmpty() || rect.IsEmpty())
        return rect;
    // The smaller ratio wins and 1.0 caps it: a 1000 by 400 layout in 500 by 300 bounds gets
    // min(1, 0.5, 0.75) = 0.5, so 500 by 200. Truncating to int keeps the size within the bounds,
    // which the clamps below need for their lower limit not to exceed the upper.
    const double scale =
        std::min({1.0, double(bounds.Width()) / rect.Width(), double(bounds.Height()) / rect.Height()});
    const int width = int(rect.Width() * scale), height = int(rect.Height() * scale);
    // Keep the layout's place where it fits, else move it inside the bounds.
    const int left = std::clamp(rect.left, bounds.left, bounds.right - width);
    const int top = std::clamp(rect.top, bounds.top, bounds.bottom - height);
    return Rect::FromSize(left, top, width, height);
}

void ShowKeyboardLayout(KeyboardCtrl& control, const KeyboardLayout& layout, const Rect& bounds,
                        LightBars lightBars) {
    // A layout without a size leaves the control where it is, but its keys are still replaced.
    if (layout.width > 0 && layout.height > 0)
        control.SetRect(FitKeyboardRect(layout, bounds));
    control.SetPicture(KeyboardPictureOf(layout, lightBars));
}

} // namespace kivo
