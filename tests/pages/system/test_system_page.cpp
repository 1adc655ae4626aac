// The system page, the profile list and the profile manager in the main window on Qt's
// offscreen platform, over the virtual keyboards: controls, stored values, the wire.
#include "app/KeyboardDlg.h"
#include "core/CommandIds.h"
#include "core/FrameIds.h"
#include "core/ProblemNotices.h"
#include "core/SystemOptions.h"
#include "pages/profiles/ProfileDlg.h"
#include "pages/profiles/ProfilesPage.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "platform/WindowMessages.h"
#include "sim/VirtualHid.h"
#include "storage/ConfigStore.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"
#include "storage/StorageTestSupport.h"
#include "support/TempEnv.h"
#include "support/WindowFixture.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/ProfileList.h"
#include "ui/toolkit/ToolkitQt.h"

#include <QCoreApplication>
#include <QImage>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace kivo {
namespace {

using test::Pump;

// Drives the main window by sending it the notifications its controls would send, then compares
// three places: the control on screen, the value in the database and the settings block inside the
// virtual keyboard. Every test calls Start first, because keyboard and node mean nothing until it
// has filled them.
class SystemPageTest : public test::WindowFixture {
protected:
    SystemPageTest() {
        SetProgramFolder(KIVO_DATA_DIR);
        // Every test starts from an empty database.
        for (const KeyboardRecord& keyboard : catalogue.keyboards)
            (void)KeyboardDB::Instance().DeleteDatabaseFile(keyboard.name);
    }
    ~SystemPageTest() override {
        // The window goes before the database is closed, since its pages read and write that
        // database.
        window->DestroyWindow();
        (void)KeyboardDB::Instance().Close();
    }
    // A keyboard of `model` on the cable, the window started and its data read.
    void Start(int model) {
        keyboard = sim->AddKeyboard(model);
        node = sim->Plug(keyboard, kLinkCable);
        ASSERT_TRUE(window->Create(nullptr, "KIVO HUB", 0x96020000u, 0, {0, 0, 1400, 788}));
        // List() is tested for null before its rows are counted, as this polling can begin before
        // the list exists. Three rows are the profiles that later tests count from.
        ASSERT_TRUE(Pump([&] { return Idle() && List() && List()->GetCount() == 3 && DataRead(); }));
    }
    // The device-data read ended: its last report, the end of the transaction, went out.
    bool DataRead() {
        // Reports carrying 0x11 that went out before the first 0x20 do not count, which is why the
        // flag is needed: the sequence 0x11, 0x20, 0x11 is complete only at its third report. The
        // scan starts from the first report on each call, so nothing has to be remembered between
        // polls.
        bool layer3 = false;
        for (const std::vector<uint8_t>& report : sim->Received(node)) {
            if (report[2] == 0x20)
                layer3 = true;
            else if (layer3 && report[2] == 0x11)
                return true;
        }
        return false;
    }
    bool Idle() {
        // An empty queue alone would not do: the view must also show a connected keyboard, a
        // profile must have been set (0 counts as none) and the wait window must be closed.
        return window->View().IsConnectedView() && window->Context().queue.Empty() &&
               window->Context().currentProfile.load() != 0 && !window->WaitHost().IsOpen();
    }
    ProfileList* List() { return window->GetControlAs<ProfileList>(frame::kIdProfileList); }
    CSwitchButton* Switch(int id) { return window->GetControlAs<CSwitchButton>(id); }
    MComboBox* Combo(int id) { return window->GetControlAs<MComboBox>(id); }
    std::string Config(const char* key, int profile) {
        // The read's own result is dropped, so a test notices a failed read only through the text
        // it compares.
        std::string value;
        (void)ConfigStore().GetConfigValue(profile, key, value);
        return value;
    }
    std::vector<uint8_t> Settings() {
        // The block is copied out inside the callback, so the caller holds a snapshot that can be
        // compared with a later one.
        std::vector<uint8_t> block;
        sim->WithKeyboard(keyboard, [&](sim::VirtualKeyboard& kb) { block = kb.settings; });
        return block;
    }
    void Toggle(int id, bool on) {
        // The switch takes its new state before the click is sent, so the handler finds control
        // and message in agreement.
        Switch(id)->SetCheck(on);
        window->OnMessage(id, kNotifyClick, on ? 1 : 0, 0);
    }
    void Choose(int id, int index) {
        // The selection comes first, as in Toggle. The message then carries both the position and
        // the entry's data: position 3 of the sleep times sends 3 and 5.
        ASSERT_TRUE(Combo(id)->SetCurSel(index));
        window->OnMessage(id, kNotifyClick, index, Combo(id)->GetItemData(index));
    }

    // Start sets both: keyboard picks the model whose settings are read, node the plugged device
    // whose received reports are scanned.
    int keyboard = 0;
    std::string node;
};

TEST_F(SystemPageTest, ControlsAreBuiltWithTheirEntries) {
    Start(101);
    for (int id : {option_id::kMacMode, option_id::kGameMode, option_id::kLockWin, option_id::kWasdMode,
                   option_id::kKnobMode})
        EXPECT_NE(Switch(id), nullptr) << id;
    ASSERT_NE(Combo(option_id::kSleepTime), nullptr);
    ASSERT_EQ(Combo(option_id::kSleepTime)->GetCount(), 10);
    // Position, label and data of an entry are separate: position 3 reads "4 Min" and carries 5.
    // The data is what gets stored, so neither the position nor the label can be used in its
    // place.
    EXPECT_EQ(Combo(option_id::kSleepTime)->GetItemText(3), "4 Min");
    EXPECT_EQ(Combo(option_id::kSleepTime)->GetItemData(3), 5);
    ASSERT_EQ(Combo(option_id::kKeyResponse)->GetCount(), 6);
    EXPECT_EQ(Combo(option_id::kKeyResponse)->GetItemText(2), "3");
    EXPECT_EQ(Combo(option_id::kKeyResponse)->GetItemData(2), 4);
    // The knob row only shows on the model with a knob.
    EXPECT_FALSE(window->GetControl(option_id::kKnobMode)->IsVisible());
    // A row's label has the id that follows the row's own.
    auto* label = window->GetControlAs<MText>(FindSystemOption(option_id::kGameMode)->rowId + 1);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetTitle(), "Game mode");
    EXPECT_EQ(List()->GetItemText(0), "Profile 1");
}

TEST_F(SystemPageTest, OptionsReachTheKeyboard) {
    Start(101);
    Toggle(option_id::kGameMode, true);
    // The stored value can be read straight after the click, but the keyboard's block only after
    // Settle, because the change travels through the queue.
    EXPECT_EQ(Config("game_mode", 1), "1");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Settings()[29], 1);

    Choose(option_id::kSleepTime, 3); // "4 Min"
    EXPECT_EQ(Config("sleep_time", 1), "5");
    Choose(option_id::kKeyResponse, 2); // "3"
    EXPECT_EQ(Config("key_keyresponse", 1), "4");
    ASSERT_TRUE(Settle());
    const std::vector<uint8_t> block = Settings();
    EXPECT_EQ(block[33], 4);
    // The stored 5 goes out as seconds, low byte first: 5 * 60 = 300 = 0x012C, so 0x2C comes
    // before 0x01.
    EXPECT_EQ(block[35], 0x2C); // 300 s
    EXPECT_EQ(block[36], 0x01);
    EXPECT_EQ(block[37], 0x00);

    // The knob switch on a model without a knob only stores.
    Toggle(option_id::kKnobMode, true);
    EXPECT_EQ(Config("encoder_mode", 1), "1");
    // Looked at without waiting, since a wait would give the worker time to take out a queued
    // change and hide it.
    EXPECT_TRUE(window->Context().queue.Empty());
}

// A change the database does not take is not sent: the switch goes back, the keyboard keeps
// its value and the user hears of it once, not once per click.
TEST_F(SystemPageTest, OptionTheDatabaseRefusesIsNotSentAndTheUserIsTold) {
    Start(101);
    // Whatever the start still had to send must be through before the snapshot is taken, or the
    // later comparison would blame it on the refused clicks.
    ASSERT_TRUE(Settle());
    const std::vector<uint8_t> before = Settings();
    test::RawFile locker(KeyboardDB::Instance().DatabasePath());
    ASSERT_TRUE(locker.Ok());
    // The exclusive transaction on a second connection makes the program's own writes fail until
    // the ROLLBACK below.
    ASSERT_TRUE(locker.Exec("BEGIN EXCLUSIVE"));
    const auto sleepShown = [&] {
        return Combo(option_id::kSleepTime)->GetItemData(Combo(option_id::kSleepTime)->GetCurSel());
    };
    // Remembered as the entry's data, the value the combo box has to return to after each refused
    // choice.
    const auto sleepStored = sleepShown();
    // Two rounds of two refused changes make four refusals, against the single message expected
    // afterwards.
    for (int click = 0; click < 2; ++click) {
        Toggle(option_id::kGameMode, true);
        EXPECT_FALSE(Switch(option_id::kGameMode)->GetCheck());
        Choose(option_id::kSleepTime, 9); // "60 Min"
        EXPECT_EQ(sleepShown(), sleepStored);
    }
    EXPECT_TRUE(window->Context().queue.Empty());
    ASSERT_TRUE(Settle());
    // Compared only after Settle, so that a report sent in spite of the refusal would have arrived
    // by now.
    EXPECT_EQ(Settings(), before);
    EXPECT_EQ(window->questions, 1);
    EXPECT_EQ(window->lastText, 1301);

    ASSERT_TRUE(locker.Exec("ROLLBACK"));
    // The same click goes through once the lock is gone: a refusal leaves nothing behind that
    // blocks later changes.
    Toggle(option_id::kGameMode, true);
    EXPECT_TRUE(Switch(option_id::kGameMode)->GetCheck());
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Settings()[29], 1);
}

// The keyboard's own options (as it leaves the factory: sleep 300 s, key response 1) reach
// the page once the read has stored them, not the profile's defaults shown before.
TEST_F(SystemPageTest, KeyboardsOwnOptionsAreShownAfterTheRead) {
    Start(101);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Config("sleep_time", 1), "5");
    // The combo boxes are polled rather than read once, because the page may refresh later than
    // the database is written.
    EXPECT_TRUE(Pump([&] {
        return Combo(option_id::kSleepTime)->GetItemData(Combo(option_id::kSleepTime)->GetCurSel()) == 5 &&
               Combo(option_id::kKeyResponse)->GetItemData(Combo(option_id::kKeyResponse)->GetCurSel()) == 1;
    }));
}

TEST_F(SystemPageTest, ProfileSwitchRefreshesTheControlsAndAppliesTheProfile) {
    Start(101);
    ConfigStore config;
    // Written straight to profile 2 while profile 1 is current, so the controls must not move yet;
    // the check on the Mac switch below proves that.
    ASSERT_TRUE(config.SetConfigValue(2, "mac_mode", "1"));
    ASSERT_TRUE(config.SetConfigValue(2, "sleep_time", "10"));
    EXPECT_FALSE(Switch(option_id::kMacMode)->GetCheck());
    ASSERT_TRUE(List()->SetCurSel(1));
    // Position and profile number differ by one here: row 1 of the list holds profile 2.
    window->OnMessage(frame::kIdProfileList, kNotifyClick, 1, 2); // waits for the worker's apply
    EXPECT_EQ(window->Context().currentProfile.load(), 2);
    EXPECT_EQ(KeyboardDB::Instance().GetActiveProfile(), 2);
    EXPECT_TRUE(Switch(option_id::kMacMode)->GetCheck());
    EXPECT_EQ(Combo(option_id::kSleepTime)->GetItemData(Combo(option_id::kSleepTime)->GetCurSel()), 10);
    ASSERT_TRUE(Settle());
    const std::vector<uint8_t> block = Settings();
    EXPECT_EQ(block[30], 1);
    // Profile 2's sleep time of 10 becomes 600 s = 0x0258, again low byte first: 0x58, then 0x02.
    EXPECT_EQ(block[35], 0x58);
    EXPECT_EQ(block[36], 0x02);
}

// A keyboard used for the first time is chosen and, before its profiles are loaded, a profile
// of the list (still the previous model's) is clicked: the click is refused where the user
// sees it, with no false database notice, and nothing is written into the new model's file for
// a profile it does not have.
TEST_F(SystemPageTest, AProfileClickWhileAnotherModelLoadsIsRefused) {
    Start(101);
    sim->Plug(sim->AddKeyboard(102), kLinkCable);
    ASSERT_TRUE(Pump([&] { return Idle() && window->Context().currentModel.load() == 101; }));
    ASSERT_TRUE(Settle());
    const size_t asked = window->messages.size();
    window->Context().paused = true; // the worker holds still: the click lands inside the load
    ASSERT_TRUE(window->Connection().OnDeviceSelectionChanged(102));
    EXPECT_EQ(window->Context().currentProfile.load(), 0);
    ASSERT_TRUE(List()->SetCurSel(1));
    window->OnMessage(frame::kIdProfileList, kNotifyClick, 1, 2);
    EXPECT_EQ(List()->GetCurSel(), 0) << "the highlight stays where it was";
    window->OnMessage(frame::kIdAddProfileButton, kNotifyClick, 0, 0);
    EXPECT_EQ(List()->GetCount(), 3) << "nothing added to the old list";

    window->Context().paused = false;
    ASSERT_TRUE(Pump([&] { return Idle() && window->Context().loadingModel.load() == 0; }));
    ASSERT_TRUE(Settle());
    const std::string databaseNotice = ProblemMessage(Problem::Database);
    for (size_t i = asked; i < window->messages.size(); ++i)
        EXPECT_NE(window->messages[i], databaseNotice) << "a false database notice";
    EXPECT_EQ(KeyboardDB::Instance().GetActiveProfile(), 1);
    EXPECT_EQ(window->Context().currentProfile.load(), 1);
    test::RawFile file(KeyboardDB::DatabaseFilePath("KIVO K80 Matrix"));
    EXPECT_EQ(file.Int("SELECT count(*) FROM t_profile_data"), 3);
    EXPECT_EQ(file.Int("SELECT count(*) FROM t_light_data WHERE profile NOT IN (SELECT profile FROM "
                       "t_profile_data)"),
              0);
    // Loaded, the new list takes clicks again.
    ASSERT_TRUE(List()->SetCurSel(1));
    window->OnMessage(frame::kIdProfileList, kNotifyClick, 1, 2);
    EXPECT_EQ(KeyboardDB::Instance().GetActiveProfile(), 2);
    ASSERT_TRUE(Settle());
}

TEST_F(SystemPageTest, ProfileMenuDeleteAndAdd) {
    Start(101);
    ASSERT_TRUE(List()->SetCurSel(0));
    // This message is posted and handled later by the event loop, hence the Pump that follows. The
    // add button's OnMessage call further down acts at once and needs none.
    EXPECT_TRUE(
        window->PostMessageW(msg::kProfileMenu, ProfilesPage::kMenuDelete, ProfilesPage::kMenuDelete));
    ASSERT_TRUE(Pump([&] { return List()->GetCount() == 2; }));
    // The selection stays on row 0, but that row now holds the next profile, so the current
    // profile becomes 2.
    EXPECT_EQ(List()->GetCurSel(), 0);
    EXPECT_EQ(window->Context().currentProfile.load(), 2);
    ASSERT_TRUE(Settle());
    window->OnMessage(frame::kIdAddProfileButton, kNotifyClick, 0, 0);
    ASSERT_EQ(List()->GetCount(), 3);
    // The new row goes to the end although its name fills the gap at the front, so row order and
    // numbers in the names can differ.
    EXPECT_EQ(List()->GetItemText(2), "Profile 1"); // the gap left by the deleted one
    // The profile's number is taken from the row's data, the only link between a row and its
    // stored profile.
    EXPECT_EQ(window->Context().currentProfile.load(), static_cast<int>(List()->GetItemData(2)));
    ASSERT_TRUE(Settle());
}

TEST_F(SystemPageTest, ProfileManagerAddsDeletesAndChooses) {
    Start(101);
    SetCurrentLanguage(2052);
    ProfileDlg dialog;
    int limits = 0;
    dialog.showLimit = [&limits](const std::string&, const std::string& text) {
        ++limits;
        EXPECT_EQ(text, LanguageText("KB.DIALOG", 69));
    };
    ASSERT_TRUE(dialog.Open(window->GetSafeHwnd(), window->GetWindowRect()));
    auto* list = dialog.GetControlAs<ProfileList>(ProfileDlg::kIdList);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetItemText(0), "配置文件 1"); // every known prefix in the manager's word
    EXPECT_EQ(dialog.Chosen(), 1);
    for (int i = 0; i < 8; ++i)
        dialog.OnAdd();
    EXPECT_EQ(list->GetCount(), 10);
    EXPECT_EQ(limits, 1);
    EXPECT_EQ(list->GetItemText(3), "配置文件 4");
    dialog.askDelete = [](const std::string&, const std::string&) {
        return kIdOk;
    };
    dialog.OnDelete(0);
    EXPECT_EQ(list->GetCount(), 9);
    EXPECT_EQ(dialog.Chosen(), static_cast<int>(list->GetItemData(0)));
    ASSERT_TRUE(list->SetCurSel(4));
    dialog.OnSelect();
    EXPECT_EQ(KeyboardDB::Instance().GetActiveProfile(), static_cast<int>(list->GetItemData(4)));
    dialog.DestroyWindow();
}

// Not a check: the system page and the profile manager in English and Chinese, for a look.
TEST_F(SystemPageTest, Screenshots) {
    namespace fs = std::filesystem;
    // Only the variable's presence counts; even an empty value turns on the second copy under
    // docs.
    const bool toDocs = std::getenv("KIVO_SCREENSHOTS") != nullptr;
    // Pending events run first so that the picture shows the latest layout. English keeps the bare
    // name, other languages add their number: system-page.png and system-page-2052.png.
    const auto save = [&](QWidget* widget, const std::string& name, int language) {
        QCoreApplication::processEvents();
        const QImage image = widget->grab().toImage();
        const std::string file = name + (language == 1033 ? "" : "-" + std::to_string(language)) + ".png";
        EXPECT_TRUE(image.save(QString::fromStdString((fs::path(KIVO_BINARY_DIR) / file).string())));
        if (toDocs)
            (void)image.save(QString::fromStdString((fs::path(KIVO_SOURCE_DIR) / "docs" / file).string()));
    };
    Start(103);
    window->Show();
    for (int language : {1033, 2052}) {
        SetCurrentLanguage(language);
        // The main window lives through both passes and has to reload its texts, while the dialog
        // is built anew in each pass.
        window->RefreshTexts();
        EXPECT_EQ(List()->GetItemText(0), LanguageText("KB.DIALOG", 65) + " 1");
        ASSERT_TRUE(window->GetControlAs<MTabCtrl>(frame::kIdTabs)->SelectTab(frame::kTabSystem));
        // Selecting the tab is paired with the click notification a user would cause, so that the
        // window reacts to the change.
        window->OnMessage(frame::kIdTabs, kNotifyClick, frame::kTabSystem, 0);
        save(toolkit_detail::WidgetOf(window.get()), "system-page", language);
        ProfileDlg dialog;
        ASSERT_TRUE(dialog.Open(window->GetSafeHwnd(), window->GetWindowRect()));
        dialog.ShowWindow(kShowDefault);
        save(toolkit_detail::WidgetOf(&dialog), "profile-manager", language);
        dialog.DestroyWindow();
    }
    // The language setting outlives this window, so it is put back to English.
    SetCurrentLanguage(1033);
}

} // namespace
} // namespace kivo
