// The tray menu's entries from the session's state: what a panel shows for each state of the
// keyboard, and the commands its entries post.
#include "catalog/LinkKind.h"
#include "core/TrayMenu.h"
#include "platform/Paths.h"
#include "platform/WindowMessages.h"
#include "storage/LanguageText.h"

#include <gtest/gtest.h>

#include <vector>

namespace kivo {
namespace {

using Kind = TrayMenuItem::Kind;

class TrayMenuTest : public testing::Test {
protected:
    void SetUp() override {
        SetProgramFolder(KIVO_DATA_DIR);
        SetCurrentLanguage(1033);
        std::string error;
        ASSERT_TRUE(LoadCatalogue(KIVO_DATA_DIR "/config.xml", KIVO_DATA_DIR, catalogue, &error)) << error;
    }
    void TearDown() override { SetCurrentLanguage(1033); }
    Catalogue catalogue;
};

CurrentKeyboard Keyboard(int model, int link, bool online, int battery, int charging) {
    CurrentKeyboard keyboard;
    keyboard.model = model;
    keyboard.link = link;
    keyboard.available = online;
    keyboard.online = online;
    keyboard.battery = battery;
    keyboard.charging = charging;
    return keyboard;
}

TEST_F(TrayMenuTest, KeyboardLineForEachState) {
    struct Row {
        const char* name;
        CurrentKeyboard keyboard;
        const char* line;
    };
    const Row rows[] = {
        {"none yet", Keyboard(0, -1, false, -1, -1), "No keyboard"},
        {"not in the catalogue", Keyboard(999, kLinkCable, true, 50, 0), "No keyboard"},
        {"online with a reading", Keyboard(101, kLinkReceiver, true, 64, 0),
         "KIVO K87 - 2.4 GHz receiver - 64 %"},
        {"charging", Keyboard(101, kLinkCable, true, 30, 1), "KIVO K87 - USB cable - 30 % - charging"},
        {"battery not read yet", Keyboard(101, kLinkBluetooth, true, -1, -1), "KIVO K87 - Bluetooth LE"},
        // The last reading of a keyboard that went away is no figure to show.
        {"gone, old reading kept", Keyboard(101, kLinkCable, false, 64, 1), "KIVO K87 - not connected"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TrayKeyboardLine(row.keyboard, catalogue), row.line);
    }
}

TEST_F(TrayMenuTest, EntriesAndTheirCommands) {
    TrayMenuState state;
    state.windowShown = false;
    state.keyboard = Keyboard(101, kLinkCable, true, 80, 0);
    state.profiles = {{11, "Profile 1", false}, {12, "Games", true}};
    const std::vector<TrayMenuItem> expected = {
        {traymenu::kShowHide, Kind::Action, "Show window", false},
        {traymenu::kKeyboard, Kind::Info, "KIVO K87 - USB cable - 80 %", false},
        {traymenu::kProfilesAbove, Kind::Separator, "", false},
        {traymenu::kFirstProfile, Kind::Radio, "Profile 1", false},
        {traymenu::kFirstProfile + 1, Kind::Radio, "Games", true},
        {traymenu::kExitAbove, Kind::Separator, "", false},
        {msg::kTrayExitCommand, Kind::Action, "Exit", false},
    };
    EXPECT_EQ(BuildTrayMenu(state, catalogue), expected);

    // Shown, and no profiles (a model whose profiles are loading): no empty group.
    state.windowShown = true;
    state.profiles.clear();
    const std::vector<TrayMenuItem> shown = BuildTrayMenu(state, catalogue);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].label, "Hide window");
    EXPECT_EQ(shown[2].kind, Kind::Separator);
    EXPECT_EQ(shown[3].id, msg::kTrayExitCommand);

    SetCurrentLanguage(1028);
    EXPECT_EQ(BuildTrayMenu(state, catalogue)[0].label, "隱藏視窗");
    EXPECT_EQ(BuildTrayMenu(state, catalogue).back().label, "結束");

    struct Command {
        int command;
        int index;
    };
    for (const Command& c : {Command{traymenu::kFirstProfile, 0}, Command{traymenu::kFirstProfile + 9, 9},
                             Command{traymenu::kFirstProfile + 10, -1}, Command{traymenu::kShowHide, -1},
                             Command{msg::kTrayExitCommand, -1}, Command{traymenu::kFirstProfile - 1, -1}}) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(TrayMenuProfileIndex(c.command), c.index);
    }
}

} // namespace
} // namespace kivo
