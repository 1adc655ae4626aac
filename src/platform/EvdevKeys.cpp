#include "platform/EvdevKeys.h"

// VirtualKeys.h is a header of constants written for every module, this one included.
#include "platform/VirtualKeys.h"

#include <array>
#include <cstddef>

namespace kivo {

namespace {

struct EvdevKey {
    int evdev;
    int vk;
};

// linux/input-event-codes.h names in the comments.
constexpr EvdevKey kEvdevKeys[] = {
    {1, VK_ESCAPE},
    {2, VK_0 + 1},
    {3, VK_0 + 2},
    {4, VK_0 + 3},
    {5, VK_0 + 4},
    {6, VK_0 + 5},
    {7, VK_0 + 6},
    {8, VK_0 + 7},
    {9, VK_0 + 8},
    {10, VK_0 + 9},
    {11, VK_0},
    {12, VK_OEM_MINUS},
    {13, VK_OEM_PLUS},
    {14, VK_BACK},
    {15, VK_TAB},
    // Q W E R T Y U I O P
    {16, 'Q'},
    {17, 'W'},
    {18, 'E'},
    {19, 'R'},
    {20, 'T'},
    {21, 'Y'},
    {22, 'U'},
    {23, 'I'},
    {24, 'O'},
    {25, 'P'},
    {26, VK_OEM_4},
    {27, VK_OEM_6},
    {28, VK_RETURN},
    {29, VK_LCONTROL},
    // A S D F G H J K L
    {30, 'A'},
    {31, 'S'},
    {32, 'D'},
    {33, 'F'},
    {34, 'G'},
    {35, 'H'},
    {36, 'J'},
    {37, 'K'},
    {38, 'L'},
    {39, VK_OEM_1},
    {40, VK_OEM_7},
    {41, VK_OEM_3},
    {42, VK_LSHIFT},
    {43, VK_OEM_5},
    // Z X C V B N M
    {44, 'Z'},
    {45, 'X'},
    {46, 'C'},
    {47, 'V'},
    {48, 'B'},
    {49, 'N'},
    {50, 'M'},
    {51, VK_OEM_COMMA},
    {52, VK_OEM_PERIOD},
    {53, VK_OEM_2},
    {54, VK_RSHIFT},
    {55, VK_MULTIPLY}, // KEY_KPASTERISK
    {56, VK_LMENU},
    {57, VK_SPACE},
    {58, VK_CAPITAL},
    {59, VK_F1},
    {60, VK_F2},
    {61, VK_F3},
    {62, VK_F4},
    {63, VK_F5},
    {64, VK_F6},
    {65, VK_F7},
    {66, VK_F8},
    {67, VK_F9},
    {68, VK_F10},
    {69, VK_NUMLOCK},
    {70, VK_SCROLL},
    // The keypad, by position (Num Lock off still gives the digits).
    {71, VK_NUMPAD7},
    {72, VK_NUMPAD8},
    {73, VK_NUMPAD9},
    {74, VK_SUBTRACT},
    {75, VK_NUMPAD4},
    {76, VK_NUMPAD5},
    {77, VK_NUMPAD6},
    {78, VK_ADD},
    {79, VK_NUMPAD1},
    {80, VK_NUMPAD2},
    {81, VK_NUMPAD3},
    {82, VK_NUMPAD0},
    {83, VK_DECIMAL},
    {86, VK_OEM_102}, // KEY_102ND
    {87, VK_F11},
    {88, VK_F12},
    {96, VK_SEPARATOR}, // KEY_KPENTER
    {97, VK_RCONTROL},
    {98, VK_DIVIDE},
    {99, VK_SNAPSHOT},
    {100, VK_RMENU},
    {102, VK_HOME},
    {103, VK_UP},
    {104, VK_PRIOR},
    {105, VK_LEFT},
    {106, VK_RIGHT},
    {107, VK_END},
    {108, VK_DOWN},
    {109, VK_NEXT},
    {110, VK_INSERT},
    {111, VK_DELETE},
    {113, VK_VOLUME_MUTE},
    {114, VK_VOLUME_DOWN},
    {115, VK_VOLUME_UP},
    {119, VK_PAUSE},
    {125, VK_LWIN},
    {126, VK_RWIN},
    {127, VK_APPS},              // KEY_LEFTMETA, KEY_RIGHTMETA, KEY_COMPOSE
    {140, VK_LAUNCH_APP2},       // KEY_CALC
    {155, VK_LAUNCH_MAIL},       // KEY_MAIL
    {156, VK_BROWSER_FAVORITES}, // KEY_BOOKMARKS
    {157, VK_LAUNCH_APP1},       // KEY_COMPUTER
    {158, VK_BROWSER_BACK},
    {159, VK_BROWSER_FORWARD},
    {163, VK_MEDIA_NEXT_TRACK},
    {164, VK_MEDIA_PLAY_PAUSE},
    {165, VK_MEDIA_PREV_TRACK},
    {166, VK_MEDIA_STOP},
    {172, VK_BROWSER_HOME},
    {173, VK_BROWSER_REFRESH},
    {183, VK_F13},
    {184, VK_F14},
    {185, VK_F15},
    {186, VK_F16},
    {187, VK_F17},
    {188, VK_F18},
    {189, VK_F19},
    {190, VK_F20},
    {191, VK_F21},
    {192, VK_F22},
    {193, VK_F23},
    {194, VK_F24},
    {217, VK_BROWSER_SEARCH},
    {226, VK_LAUNCH_MEDIA_SELECT}, // KEY_MEDIA
};

constexpr int kTableSize = 256;

constexpr std::array<int, kTableSize> BuildTable() {
    std::array<int, kTableSize> table{};
    for (const EvdevKey& key : kEvdevKeys)
        table[static_cast<size_t>(key.evdev)] = key.vk;
    return table;
}

constexpr std::array<int, kTableSize> kTable = BuildTable();

} // namespace

int VirtualKeyOfEvdev(int code) {
    return code > 0 && code < kTableSize ? kTable[static_cast<size_t>(code)] : 0;
}

int MouseBitOfXButton(int button) {
    switch (button) {
    case 1:
        return 0x01; // left
    case 2:
        return 0x04; // middle
    case 3:
        return 0x02; // right
    case 8:
        return 0x08; // back
    case 9:
        return 0x10; // forward
    default:
        return 0; // 4-7 are the wheel's clicks
    }
}

} // namespace kivo
