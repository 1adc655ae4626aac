#pragma once

// Key codes and the names the program gives them. Keys of the keyboard are named by their
// key code: a HID keyboard usage (page 0x07), 240 for the Fn key, 255 for the knob and 300 and
// up for LEDs that are not keys. Keys pressed on the PC arrive as virtual-key codes
// (platform/VirtualKeys.h). All functions here are pure table look-ups; any thread.

#include <string>

namespace kivo {

inline constexpr int kUsageLeftCtrl = 224;
inline constexpr int kUsageLeftShift = 225;
inline constexpr int kUsageLeftAlt = 226;
inline constexpr int kUsageLeftWin = 227;
inline constexpr int kUsageRightCtrl = 228;
inline constexpr int kUsageRightShift = 229;
inline constexpr int kUsageRightAlt = 230;
inline constexpr int kUsageRightWin = 231;
// The usage the name table calls "Fn".
inline constexpr int kUsageFnName = 175;
// Key code of the keyboard's Fn key (its layer-0 default is the keyboard function "Fn").
inline constexpr int kKeyCodeFn = 240;
// Key code of the knob in the keyboard picture.
inline constexpr int kKeyCodeKnob = 255;
// First pseudo key code given to LEDs that are not keys (light bars).
inline constexpr int kFirstPseudoKeyCode = 300;

// Modifier mask bits, in the order of the modifier usages 224-231.
inline constexpr int kModLeftCtrl = 0x01;
inline constexpr int kModLeftShift = 0x02;
inline constexpr int kModLeftAlt = 0x04;
inline constexpr int kModLeftWin = 0x08;
inline constexpr int kModRightCtrl = 0x10;
inline constexpr int kModRightShift = 0x20;
inline constexpr int kModRightAlt = 0x40;
inline constexpr int kModRightWin = 0x80;

// Mouse button mask bits.
inline constexpr int kMouseButtonLeft = 0x01;
inline constexpr int kMouseButtonRight = 0x02;
inline constexpr int kMouseButtonMiddle = 0x04;
inline constexpr int kMouseButtonBack = 0x08;
inline constexpr int kMouseButtonForward = 0x10;

// Keyboard function codes carried out by the firmware (1-74).
inline constexpr int kFunctionFn = 2;
inline constexpr int kFunctionColor = 18;
inline constexpr int kFunctionCount = 74;

// Caption of a keyboard usage: "A", "Enter", "F1", the arrows, "Num 1", "Ctrl" ... ; "" for a
// usage without a name (50, 98, 99, 100 and anything not in the table).
std::string UsageName(int usage);

// 224-231 give the modifier bits 0x01-0x80; any other value comes back unchanged.
int ModifierBit(int value);

// The modifier usage 224-231 of a mask with exactly one bit set; 0 otherwise.
int ModifierUsageOfBit(int mask);

// True for the modifier usages 224-231.
bool IsModifierUsage(int usage);

// The keyboard usage of a virtual-key code; 0 when the key has none (including the generic
// VK_SHIFT, VK_CONTROL and VK_MENU, which do not say which side).
int VirtualKeyToUsage(int vk);

// Name of keyboard function `code` ("Fn0", "Fn", ... "KeyTest"); "" outside 1-74. Function 18
// is "Color" here; the list of assignable functions calls it "COLOUR".
std::string KeyFunctionName(int code);

// Where a captured key came from: the keyboard hook (custom key and macro recording) or the
// raw-input path of the key test strip. The two differ only in a few browser/media names.
enum class CaptureVariant { Hook, RawInput };

struct CapturedKey {
    int vk = 0;          // the virtual key after folding the generic modifiers to their left side
    std::string caption; // the key's English name; "" for a code without a name
};

// Caption of a key pressed on the PC: a fixed English name table for the keys of a standard
// US keyboard, with the fixed names of the modifiers, media and browser keys. VK_SHIFT,
// VK_CONTROL and VK_MENU come back as VK_LSHIFT, VK_LCONTROL and VK_LMENU.
CapturedKey CapturedKeyName(int vk, CaptureVariant variant);

// Caption of a macro on a key or in the macro tab: a default name "New Macro<rest>" (or its
// Chinese forms) becomes the current language's "New Macro" text (text 351) followed by
// <rest>; any other name is shown as it is.
std::string MacroCaption(const std::string& name);

} // namespace kivo
