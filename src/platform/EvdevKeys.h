#pragma once

// Physical keys as the Linux input layer numbers them (evdev codes, linux/input-event-codes.h;
// the X server's keycode is the evdev code + 8) mapped to the program's virtual-key codes.
// The map names the key, not the character the layout gives it: the keypad keys are the
// numpad codes whatever Num Lock says, keypad Enter is VK_SEPARATOR. Pure; any thread.

namespace kivo {

// The virtual key of evdev code `code`; 0 for a key without one.
int VirtualKeyOfEvdev(int code);

// The virtual key of X keycode `keycode` (evdev + 8); 0 for none.
inline int VirtualKeyOfXKeycode(int keycode) {
    return keycode > 8 ? VirtualKeyOfEvdev(keycode - 8) : 0;
}

// The mouse button mask bit of X button `button` (1 left, 2 middle, 3 right, 8 back,
// 9 forward); 0 for the wheel (4-7) and anything else.
int MouseBitOfXButton(int button);

} // namespace kivo
