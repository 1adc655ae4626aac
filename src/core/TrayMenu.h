#pragma once

// The notification-area icon's menu, built from the keyboard session: show or hide the window,
// the current keyboard with its battery, the current model's profiles to pick from, exit. No Qt.

#include "catalog/Catalogue.h"
#include "core/KeyboardSession.h"
#include "platform/StatusNotifierItem.h"

#include <string>
#include <vector>

namespace kivo {

// Ids of the entries: what a click posts as the window's command (msg::kCommand's wParam,
// beside the exit's msg::kTrayExitCommand, 100).
namespace traymenu {
inline constexpr int kShowHide = 120;
inline constexpr int kKeyboard = 121; // a line of text, never clicked
inline constexpr int kProfilesAbove = 122;
inline constexpr int kExitAbove = 123;
inline constexpr int kFirstProfile = 130; // kFirstProfile + index, up to kMaxProfiles of them
} // namespace traymenu

struct TrayMenuState {
    bool windowShown = false; // on screen (not hidden, not minimised)
    CurrentKeyboard keyboard;
    std::vector<ProfileEntry> profiles; // of the current model, in list order
};

// The session's part of the menu's state.
TrayMenuState TrayMenuStateOf(const KeyboardSession& session, bool windowShown);

// The entries in the current language.
std::vector<TrayMenuItem> BuildTrayMenu(const TrayMenuState& state, const Catalogue& catalogue);

// The menu's line about the current keyboard: "KIVO K87 - USB cable - 80 %", "KIVO K87 - not
// connected", "No keyboard".
std::string TrayKeyboardLine(const CurrentKeyboard& keyboard, const Catalogue& catalogue);

// The index in the profile list that `command` picks, or -1 for any other command.
int TrayMenuProfileIndex(int command);

} // namespace kivo
