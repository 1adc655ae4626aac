/*
 * Translates between virtual-key codes, keyboard usages, modifier bits and keyboard function
 * codes, and gives them captions. UsageName names keys of the keyboard and CapturedKeyName names
 * keys pressed on the PC; they use separate tables, so one key can read "PgUp" in one and "Page
 * Up" in the other. The modifier helpers depend on usages 224-231 lying in the same order as the
 * mask bits. The tables are constant, and only MacroCaption looks up text in the current language.
 */
#include "catalog/KeyCodes.h"

#include "platform/VirtualKeys.h"
#include "storage/LanguageText.h"

#include <array>
#include <string_view>

namespace kivo {

namespace {

// The position is the code minus one, so "Fn0" is code 1 and "Color" is code 18. Inserting or
// removing a name in the middle renames every later code. Too many names fail to compile, but too
// few leave empty names at the end.
constexpr std::array<std::string_view, kFunctionCount> kFunctionNames = {
    "Fn0",        "Fn",       "Fn2",       "Fn3",       "To0",        "To1",        "To2",       "To3",
    "BL-TOG",     "BL-MOD",   "BL-RMOD",   "BL-HUT",    "BL-HUD",     "BL-VAI",     "BL-VAD",    "BL-SPI",
    "BL-SPD",     "Color",    "BL-LIGHT1", "BL-LIGHT2", "BL-LIGHT3",  "BL-LIGHT4",  "BL-LIGHT5", "LG-TOG",
    "LG-MOD",     "LG-RMOD",  "LG-HUT",    "LG-HUD",    "LG-VAI",     "LG-VAD",     "LG-SPI",    "LG-SPD",
    "SD-TOG",     "SD-MOD",   "SD-RMOD",   "SD-HUT",    "SD-HUD",     "SD-VAI",     "SD-VAD",    "SD-SPI",
    "SD-SPD",     "LT-TOG",   "LT-MOD",    "LT-RMOD",   "LT-HUT",     "LT-HUD",     "LT-VAI",    "LT-VAD",
    "LT-SPI",     "LT-SPD",   "Reset",     "BLE1",      "BLE2",       "BLE3",       "2.4G",      "USB",
    "Battery",    "6N",       "Mac/Win",   "WinLock",   "WASD",       "KeyDelay",   "F-Change",  "Wheel",
    "LEDTest",    "AllPower", "LCDPower",  "LCDMode",   "LCDGIFMode", "LCDUSBMode", "WheelLeft", "WheelRight",
    "WheelClick", "KeyTest",
};

// The offset must be 0-25; both callers check the range first.
std::string Letter(int offset) {
    return std::string(1, static_cast<char>('A' + offset));
}

// Names of the keys of a standard US keyboard, as the capture shows them.
std::string StandardKeyName(int vk) {
    if (vk >= VK_A && vk <= VK_Z)
        return Letter(vk - VK_A);
    // VK_0 to VK_9 have the values of the characters '0' to '9' (0x30-0x39), so the code itself is
    // the caption.
    if (vk >= VK_0 && vk <= VK_9)
        return std::string(1, static_cast<char>(vk));
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9)
        return "Num " + std::to_string(vk - VK_NUMPAD0);
    if (vk >= VK_F1 && vk <= VK_F24)
        return "F" + std::to_string(vk - VK_F1 + 1);
    switch (vk) {
    case VK_BACK:
        return "Backspace";
    case VK_TAB:
        return "Tab";
    case VK_RETURN:
        return "Enter";
    case VK_CAPITAL:
        return "Caps Lock";
    case VK_ESCAPE:
        return "Esc";
    case VK_SPACE:
        return "Space";
    case VK_PRIOR:
        return "Page Up";
    case VK_NEXT:
        return "Page Down";
    case VK_END:
        return "End";
    case VK_HOME:
        return "Home";
    case VK_LEFT:
        return "Left";
    case VK_UP:
        return "Up";
    case VK_RIGHT:
        return "Right";
    case VK_DOWN:
        return "Down";
    case VK_INSERT:
        return "Insert";
    case VK_DELETE:
        return "Delete";
    case VK_MULTIPLY:
        return "Num *";
    case VK_ADD:
        return "Num +";
    // The separator code stands for the keypad's Enter here, in line with VirtualKeyToUsage, which
    // maps it to usage 88, the "Num Enter" of UsageName.
    case VK_SEPARATOR:
        return "Num Enter";
    case VK_SUBTRACT:
        return "Num -";
    case VK_DECIMAL:
        return "Num Del";
    case VK_DIVIDE:
        return "Num /";
    case VK_SCROLL:
        return "Scroll Lock";
    // The OEM codes are named by the character they have on a US layout; another layout may print
    // something else on the key.
    case VK_OEM_1:
        return ";";
    case VK_OEM_PLUS:
        return "=";
    case VK_OEM_COMMA:
        return ",";
    case VK_OEM_MINUS:
        return "-";
    case VK_OEM_PERIOD:
        return ".";
    case VK_OEM_2:
        return "/";
    case VK_OEM_3:
        return "`";
    case VK_OEM_4:
        return "[";
    case VK_OEM_5:
        return "\\";
    case VK_OEM_6:
        return "]";
    case VK_OEM_7:
        return "'";
    case VK_OEM_102:
        return "\\";
    default:
        return {};
    }
}

// One row per virtual key: the code to match, the code to report in its place, and one caption for
// each CaptureVariant.
struct FixedName {
    int vk;
    // Differs from vk only for VK_SHIFT, VK_CONTROL and VK_MENU, which are folded to their left
    // side.
    int normalised;
    std::string_view hook;
    std::string_view rawInput;
};

// Searched from the top, and a hit keeps StandardKeyName from being asked, so a key listed here
// takes its name from here. The array size follows from the rows.
constexpr std::array kFixedNames = {
    FixedName{VK_SHIFT, VK_LSHIFT, "Shift", "Shift"},
    FixedName{VK_CONTROL, VK_LCONTROL, "Ctrl", "Ctrl"},
    FixedName{VK_MENU, VK_LMENU, "Alt", "Alt"},
    FixedName{VK_PAUSE, VK_PAUSE, "Pause", "Pause"},
    FixedName{VK_SNAPSHOT, VK_SNAPSHOT, "Print Screen", "Print Screen"},
    FixedName{VK_LWIN, VK_LWIN, "Windows", "Windows"},
    FixedName{VK_RWIN, VK_RWIN, "RWindows", "RWindows"},
    FixedName{VK_APPS, VK_APPS, "Application", "Application"},
    FixedName{VK_NUMLOCK, VK_NUMLOCK, "Num Lock", "Num Lock"},
    FixedName{VK_LSHIFT, VK_LSHIFT, "Shift", "Shift"},
    FixedName{VK_RSHIFT, VK_RSHIFT, "RShift", "RShift"},
    FixedName{VK_LCONTROL, VK_LCONTROL, "Ctrl", "Ctrl"},
    FixedName{VK_RCONTROL, VK_RCONTROL, "RCtrl", "RCtrl"},
    FixedName{VK_LMENU, VK_LMENU, "Alt", "Alt"},
    FixedName{VK_RMENU, VK_RMENU, "RAlt", "RAlt"},
    FixedName{VK_BROWSER_BACK, VK_BROWSER_BACK, "Web-Backward", "Backward"},
    FixedName{VK_BROWSER_FORWARD, VK_BROWSER_FORWARD, "Web-Forward", "Forward"},
    FixedName{VK_BROWSER_REFRESH, VK_BROWSER_REFRESH, "Web-Refresh", "Refresh"},
    FixedName{VK_BROWSER_STOP, VK_BROWSER_STOP, "Web-Stop", "Stop"},
    FixedName{VK_BROWSER_SEARCH, VK_BROWSER_SEARCH, "Web-Search", "Search"},
    FixedName{VK_BROWSER_FAVORITES, VK_BROWSER_FAVORITES, "Web-Favorites", "Favorites"},
    FixedName{VK_BROWSER_HOME, VK_BROWSER_HOME, "Web-Home", "Home"},
    FixedName{VK_VOLUME_MUTE, VK_VOLUME_MUTE, "Vol Mute", "Vol Mute"},
    FixedName{VK_VOLUME_DOWN, VK_VOLUME_DOWN, "Vol Down", "Vol Down"},
    FixedName{VK_VOLUME_UP, VK_VOLUME_UP, "Vol Up", "Vol Up"},
    FixedName{VK_MEDIA_NEXT_TRACK, VK_MEDIA_NEXT_TRACK, "Next Track", "Next"},
    FixedName{VK_MEDIA_PREV_TRACK, VK_MEDIA_PREV_TRACK, "Prev Track", "Prev"},
    FixedName{VK_MEDIA_STOP, VK_MEDIA_STOP, "Stop", "Stop"},
    FixedName{VK_MEDIA_PLAY_PAUSE, VK_MEDIA_PLAY_PAUSE, "Play/Pause", "Play/Pause"},
    FixedName{VK_LAUNCH_MAIL, VK_LAUNCH_MAIL, "EMail", "EMail"},
    FixedName{VK_LAUNCH_MEDIA_SELECT, VK_LAUNCH_MEDIA_SELECT, "Multimedia", "Multimedia"},
    FixedName{VK_LAUNCH_APP1, VK_LAUNCH_APP1, "My Computer", "Computer"},
    FixedName{VK_LAUNCH_APP2, VK_LAUNCH_APP2, "Calculator", "Cal"},
};

// A text shorter than the prefix compares unequal and does not throw, since position 0 is valid
// even in an empty string.
bool StartsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

std::string UsageName(int usage) {
    if (usage >= 4 && usage <= 29)
        return Letter(usage - 4);
    // Usages put the digit 0 after 9, so 30-38 are "1" to "9" and 39 is handled in the switch.
    if (usage >= 30 && usage <= 38)
        return std::to_string(usage - 29);
    if (usage >= 58 && usage <= 69)
        return "F" + std::to_string(usage - 57);
    if (usage >= 89 && usage <= 97)
        return "Num " + std::to_string(usage - 88);
    // F13 to F24 do not follow F12 (usage 69) directly, hence a second range: 104 - 91 = 13 and
    // 115 - 91 = 24.
    if (usage >= 104 && usage <= 115)
        return "F" + std::to_string(usage - 91);
    switch (usage) {
    case 39:
        return "0";
    case 40:
        return "Enter";
    case 41:
        return "Esc";
    case 42:
        return "Backspace";
    case 43:
        return "Tab";
    case 44:
        return "Space";
    case 45:
        return "-";
    case 46:
        return "=";
    case 47:
        return "[";
    case 48:
        return "]";
    case 49:
        return "\\";
    case 51:
        return ";";
    case 52:
        return "'";
    case 53:
        return "~";
    case 54:
        return ",";
    case 55:
        return ".";
    case 56:
        return "/";
    case 57:
        return "CapsLock";
    case 70:
        return "Print";
    case 71:
        return "Scroll";
    case 72:
        return "Pause";
    case 73:
        return "Insert";
    case 74:
        return "Home";
    case 75:
        return "PgUp";
    case 76:
        return "Delete";
    case 77:
        return "End";
    case 78:
        return "PgDn";
    case 79:
        return "\u2192";
    case 80:
        return "\u2190";
    case 81:
        return "\u2193";
    case 82:
        return "\u2191";
    case 83:
        return "Num Lock";
    case 84:
        return "Num /";
    case 85:
        return "Num *";
    case 86:
        return "Num -";
    case 87:
        return "Num +";
    case 88:
        return "Num Enter";
    case 101:
        return "App";
    // This is usage 175, which VirtualKeyToUsage gives for VK_OEM_CLEAR. The Fn key's own code 240
    // has no name in this table.
    case kUsageFnName:
        return "Fn";
    // Both sides share one caption here; ModifierMaskCaption and CapturedKeyName do tell left from
    // right.
    case kUsageLeftCtrl:
    case kUsageRightCtrl:
        return "Ctrl";
    case kUsageLeftShift:
    case kUsageRightShift:
        return "Shift";
    case kUsageLeftAlt:
    case kUsageRightAlt:
        return "Alt";
    case kUsageLeftWin:
    case kUsageRightWin:
        return "Win";
    default:
        return {};
    }
}

bool IsModifierUsage(int usage) {
    return usage >= kUsageLeftCtrl && usage <= kUsageRightWin;
}

// Usage 226 gives 1 << 2 = 0x04, the left Alt bit. Because other values pass through unchanged, a
// caller that needs a real mask bit has to test IsModifierUsage first, as EncodeKey does.
int ModifierBit(int value) {
    return IsModifierUsage(value) ? 1 << (value - kUsageLeftCtrl) : value;
}

// Mask 0x20 matches at bit 5 and gives 229. An empty mask and a combination such as 0x03 equal no
// single bit and give 0, which callers read as "not one lone modifier".
int ModifierUsageOfBit(int mask) {
    for (int bit = 0; bit < 8; ++bit)
        if (mask == (1 << bit))
            return kUsageLeftCtrl + bit;
    return 0;
}

int VirtualKeyToUsage(int vk) {
    // VK_A is 65, and 65 - 61 = 4, the usage of A.
    if (vk >= VK_A && vk <= VK_Z)
        return vk - 61;
    // Starts at 0x31, the digit 1, because the usage of 0 comes after that of 9: 49 - 19 = 30,
    // while VK_0 gets 39 below.
    if (vk >= 0x31 && vk <= VK_9)
        return vk - 19;
    if (vk >= VK_F1 && vk <= VK_F12)
        return vk - VK_F1 + 58;
    // Virtual keys run on from F12 to F13 but usages jump from 69 to 104, so the function keys
    // need two ranges.
    if (vk >= VK_F13 && vk <= VK_F24)
        return vk - VK_F13 + 104;
    // Keypad 0 is left to the switch for the same reason as the digit 0: its usage 98 follows that
    // of keypad 9.
    if (vk >= VK_NUMPAD1 && vk <= VK_NUMPAD9)
        return vk - VK_NUMPAD1 + 89;
    switch (vk) {
    case VK_0:
        return 39;
    // Windows reports both Enter keys as VK_RETURN, so usage 88 is reached only when the caller
    // passes VK_SEPARATOR for the keypad one.
    case VK_RETURN:
        return 40;
    case VK_ESCAPE:
        return 41;
    case VK_BACK:
        return 42;
    case VK_TAB:
        return 43;
    case VK_SPACE:
        return 44;
    case VK_OEM_MINUS:
        return 45;
    case VK_OEM_PLUS:
        return 46;
    case VK_OEM_4:
        return 47;
    case VK_OEM_6:
        return 48;
    case VK_OEM_5:
        return 49;
    case kVkNonUsHash:
        return 50;
    case VK_OEM_1:
        return 51;
    case VK_OEM_7:
        return 52;
    case VK_OEM_3:
        return 53;
    case VK_OEM_COMMA:
        return 54;
    case VK_OEM_PERIOD:
        return 55;
    case VK_OEM_2:
        return 56;
    case VK_CAPITAL:
        return 57;
    case VK_SNAPSHOT:
        return 70;
    case VK_SCROLL:
        return 71;
    case VK_PAUSE:
        return 72;
    case VK_INSERT:
        return 73;
    case VK_HOME:
        return 74;
    case VK_PRIOR:
        return 75;
    case VK_DELETE:
        return 76;
    case VK_END:
        return 77;
    case VK_NEXT:
        return 78;
    case VK_RIGHT:
        return 79;
    case VK_LEFT:
        return 80;
    case VK_DOWN:
        return 81;
    case VK_UP:
        return 82;
    case VK_NUMLOCK:
        return 83;
    case VK_DIVIDE:
        return 84;
    case VK_MULTIPLY:
        return 85;
    case VK_SUBTRACT:
        return 86;
    case VK_ADD:
        return 87;
    case VK_SEPARATOR:
        return 88;
    case VK_NUMPAD0:
        return 98;
    case VK_DECIMAL:
        return 99;
    // Only the sided modifier codes are known here. CapturedKeyName folds a generic code to its
    // left side, so its vk result can be looked up where the raw code would give 0.
    case VK_LCONTROL:
        return kUsageLeftCtrl;
    case VK_LSHIFT:
        return kUsageLeftShift;
    case VK_LMENU:
        return kUsageLeftAlt;
    case VK_LWIN:
        return kUsageLeftWin;
    case VK_RCONTROL:
        return kUsageRightCtrl;
    case VK_RSHIFT:
        return kUsageRightShift;
    case VK_RMENU:
        return kUsageRightAlt;
    case VK_RWIN:
        return kUsageRightWin;
    case VK_APPS:
        return 101;
    case VK_OEM_CLEAR:
        return kUsageFnName;
    case VK_OEM_102:
        return 100;
    // For these four codes the usage is the same number as the virtual key.
    case 136:
    case 137:
    case 138:
    case 139:
        return vk;
    case kVkUsage236:
        return 236;
    case kVkUsage235:
        return 235;
    default:
        return 0;
    }
}

std::string KeyFunctionName(int code) {
    // The check must come before the lookup: code 0 would otherwise index position -1 of the name
    // table.
    if (code < 1 || code > kFunctionCount)
        return {};
    return std::string(kFunctionNames[static_cast<size_t>(code - 1)]);
}

// The fixed names go first, as they also carry the folding and the two caption variants. VK_MENU
// returns VK_LMENU with "Alt"; VK_BROWSER_HOME returns "Web-Home" for the hook and "Home" for raw
// input.
CapturedKey CapturedKeyName(int vk, CaptureVariant variant) {
    for (const auto& fixed : kFixedNames) {
        if (fixed.vk == vk)
            return {fixed.normalised,
                    std::string(variant == CaptureVariant::Hook ? fixed.hook : fixed.rawInput)};
    }
    // Any other key keeps its code, even when StandardKeyName has no caption for it and returns an
    // empty one.
    return {vk, StandardKeyName(vk)};
}

std::string MacroCaption(const std::string& name) {
    // Default names as the three languages create them; the rest (usually a number) is kept.
    static constexpr std::array<std::string_view, 3> kDefaultPrefixes = {"New Macro", "新建巨集", "新建宏"};
    for (auto prefix : kDefaultPrefixes) {
        // With "New Macro 3" the prefix is cut off and " 3" is appended to text 351. A name that
        // is just the prefix leaves an empty rest, which substr allows at the very end of a
        // string.
        if (StartsWith(name, prefix))
            return LanguageText("KB.DIALOG", 351) + name.substr(prefix.size());
    }
    return name;
}

} // namespace kivo
