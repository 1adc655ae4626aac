#pragma once

// Turns a model's layout into what the keyboard picture shows.

#include "catalog/KeyboardLayout.h"
#include "ui/toolkit/KeyboardCtrl.h"

namespace kivo {

// The colour new key items start with.
inline constexpr Color kDefaultKeyColor = 0x604E3A;

// The picture of a layout: its image (under "keyboard/" in the skin folder), size, background
// colour and one key item per key in file order, with the key's name, tooltip, code,
// rectangle, icon and LED, in kDefaultKeyColor; with `lightBars` also the light items (the
// bars' LEDs) after the keys. Any thread.
enum class LightBars { Leave, Include };
KeyboardPicture KeyboardPictureOf(const KeyboardLayout& layout, LightBars lightBars = LightBars::Leave);

// Shows a layout in the keyboard picture in one step: places the control at the layout's
// (xpos, ypos) with its width and height (client coordinates) and replaces its keys. With
// non-empty `bounds` the picture is scaled down (never up), keeping its proportions, to fit
// inside them, so it leaves room for the page's controls around it. Any thread (the layout is
// copied under the control's lock).
void ShowKeyboardLayout(KeyboardCtrl& control, const KeyboardLayout& layout, const Rect& bounds = {},
                        LightBars lightBars = LightBars::Leave);

// Where the keyboard picture fits in a main window with this client area: right of the left
// panel, left of the Fn layers and the restore buttons, above the lower page area.
Rect KeyboardPictureBounds(const Rect& client);

// The layout's picture rectangle, scaled down to fit `bounds` when they are not empty.
Rect FitKeyboardRect(const KeyboardLayout& layout, const Rect& bounds);

} // namespace kivo
