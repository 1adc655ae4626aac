/*
 * Turns a snapshot of the keyboard session into the tray menu's entries, and a clicked command
 * back into a profile index. TrayMenuStateOf takes the snapshot and BuildTrayMenu lays out the
 * entries from it; TrayMenuProfileIndex reverses the ids given to the profiles there, so the two
 * must keep the same base and limit.
 */
#include "core/TrayMenu.h"

#include "core/DesktopNotices.h"
#include "core/Profiles.h"
#include "platform/WindowMessages.h"
#include "storage/LanguageText.h"

#include <algorithm>

namespace kivo {

namespace {

constexpr int kTextShowWindow = 1600;
constexpr int kTextHideWindow = 1601;
constexpr int kTextNoKeyboard = 1111;
constexpr int kTextExit = 11;

} // namespace

TrayMenuState TrayMenuStateOf(const KeyboardSession& session, bool windowShown) {
    TrayMenuState state;
    state.windowShown = windowShown;
    state.keyboard = session.Current();
    state.profiles = session.Profiles();
    return state;
}

std::string TrayKeyboardLine(const CurrentKeyboard& keyboard, const Catalogue& catalogue) {
    // Model 0 and a model the catalogue does not know read the same: no keyboard.
    if (keyboard.model == 0 || !catalogue.FindKeyboard(keyboard.model))
        return Text(kTextNoKeyboard);
    KeyboardIndicator state;
    state.model = keyboard.model;
    state.link = keyboard.link;
    state.online = keyboard.online;
    // An offline keyboard's last level is not shown; 0 also stands in for a negative, unknown
    // level.
    state.level = keyboard.online && keyboard.battery > 0 ? keyboard.battery : 0;
    state.charging = keyboard.online && keyboard.charging == 1;
    return IndicatorText(state, catalogue);
}

std::vector<TrayMenuItem> BuildTrayMenu(const TrayMenuState& state, const Catalogue& catalogue) {
    using Kind = TrayMenuItem::Kind;
    std::vector<TrayMenuItem> items;
    items.push_back({traymenu::kShowHide, Kind::Action,
                     Text(state.windowShown ? kTextHideWindow : kTextShowWindow), false});
    items.push_back({traymenu::kKeyboard, Kind::Info, TrayKeyboardLine(state.keyboard, catalogue), false});
    if (!state.profiles.empty()) {
        items.push_back({traymenu::kProfilesAbove, Kind::Separator, {}, false});
        // Capped so that the ids stay within the range TrayMenuProfileIndex accepts; further
        // profiles are left out.
        const size_t shown = std::min(state.profiles.size(), static_cast<size_t>(kMaxProfiles));
        for (size_t i = 0; i < shown; ++i)
            items.push_back({traymenu::kFirstProfile + static_cast<int>(i), Kind::Radio,
                             state.profiles[i].name, state.profiles[i].active});
    }
    items.push_back({traymenu::kExitAbove, Kind::Separator, {}, false});
    items.push_back({msg::kTrayExitCommand, Kind::Action, Text(kTextExit), false});
    return items;
}

int TrayMenuProfileIndex(int command) {
    // Command 132 gives index 2, while 123 gives -7 and so -1.
    const int index = command - traymenu::kFirstProfile;
    return index >= 0 && index < kMaxProfiles ? index : -1;
}

} // namespace kivo
