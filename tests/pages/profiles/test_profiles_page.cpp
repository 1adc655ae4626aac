// The profile list of the main window on a small fake host: the rows are the session's, and
// a click, the add button and the menu go through the session to the database.
#include "pages/profiles/ProfilesPage.h"

#include "core/CommandIds.h"
#include "core/FrameIds.h"
#include "core/KeyboardSession.h"
#include "pages/FakeHost.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "platform/WindowMessages.h"
#include "sim/VirtualHid.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"
#include "support/TempEnv.h"
#include "ui/toolkit/ProfileList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kivo {
namespace {

// Runs the profiles page on a fake host with a virtual device backend, a real database and a real
// session, without the main window. The constructor prepares folders, language, catalogue and
// database before the host opens the page, and loads the session's profiles last. Tests then act
// through clicks and menu messages and compare the list's rows with the session's state, while
// messages for the user are collected in a vector.
class ProfilesPageTest : public ::testing::Test {
protected:
    ProfilesPageTest() : devices(std::make_shared<sim::VirtualHidBackend>()) {
        SetProgramFolder(KIVO_DATA_DIR);
        SetCurrentLanguage(1033);
        std::string error;
        EXPECT_TRUE(LoadCatalogue(KIVO_DATA_DIR "/config.xml", KIVO_DATA_DIR, catalogue, &error)) << error;
        test::WriteFile(SettingsFilePath(), "");
        EXPECT_TRUE(PrepareDataFolder(nullptr));
        EXPECT_TRUE(KeyboardDB::Instance().OpenForDevice("profiles-page"));
        host = std::make_unique<test::FakeHost>(catalogue, devices);
        page.useWaitDialog = false;
        page.showLimit = [this](const std::string&, const std::string& text) {
            told.push_back(text);
        };
        // Both message callbacks feed the same vector, so an empty `told` means that neither was
        // called.
        page.tell = page.showLimit;
        EXPECT_TRUE(host->Open(page));
        // What commands 4 and 5 do on the worker when a model is chosen.
        host->Session().LoadProfiles();
    }
    ~ProfilesPageTest() override {
        // The host goes first, while the page it opened and the database are still there. Left to
        // the members' own order, the page would be destroyed before the host, as it is declared
        // after it.
        host.reset();
        (void)KeyboardDB::Instance().Close();
        SetProgramFolder({});
    }
    ProfileList& List() { return *host->FindControlAs<ProfileList>(frame::kIdProfileList); }
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        for (int i = 0; i < List().GetCount(); ++i)
            rows.push_back(List().GetItemText(i));
        return rows;
    }
    void ClickRow(int index) {
        // The click carries only the control's id, so the row must be selected before it is sent.
        ASSERT_TRUE(List().SetCurSel(index));
        host->Click(frame::kIdProfileList);
    }

    // Declared first and therefore destroyed last: the temporary environment outlasts the devices,
    // the host and the page.
    test::TempEnv env;
    Catalogue catalogue;
    DeviceManager devices;
    std::unique_ptr<test::FakeHost> host;
    ProfilesPage page;
    std::vector<std::string> told;
};

TEST_F(ProfilesPageTest, TheListShowsTheSessionsRowsAndAClickMakesOneActive) {
    KeyboardSession& session = host->Session();
    ASSERT_EQ(Rows(), (std::vector<std::string>{"Profile 1", "Profile 2", "Profile 3"}));
    EXPECT_EQ(List().GetCurSel(), 0);

    ClickRow(2);
    // Rows are counted from 0, while the session and the database name the active profile by its
    // id, so the id is looked up for the comparison.
    const int third = session.Profiles()[2].id;
    EXPECT_EQ(session.ActiveProfile(), third);
    EXPECT_EQ(KeyboardDB::Instance().GetActiveProfile(), third);
    EXPECT_TRUE(host->Context().queue.Contains(cmd::kApplyProfile));

    host->Click(frame::kIdAddProfileButton);
    EXPECT_EQ(Rows().size(), 4u);
    EXPECT_EQ(List().GetCurSel(), 3) << "the new profile is selected";
    EXPECT_EQ(session.ActiveProfileIndex(), 3);

    // The menu's delete on the selected row; its neighbour becomes current on both sides.
    ASSERT_TRUE(List().SetCurSel(1));
    // Row 1 was selected without a click, so the active profile is still row 3 when the delete
    // arrives. Afterwards the list and the session both stand on row 0, the one above the deleted
    // row.
    ASSERT_TRUE(host->Message(msg::kProfileMenu, ProfilesPage::kMenuDelete));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Profile 1", "Profile 3", "Profile 4"}));
    EXPECT_EQ(List().GetCurSel(), 0);
    EXPECT_EQ(session.ActiveProfileIndex(), 0);
}

TEST_F(ProfilesPageTest, TheTenthProfileIsTheLastAndTheUserIsTold) {
    // Three profiles are there at the start, so seven clicks make ten, and no message may have
    // come up to then.
    for (int i = 0; i < 7; ++i)
        host->Click(frame::kIdAddProfileButton);
    ASSERT_EQ(Rows().size(), 10u);
    EXPECT_TRUE(told.empty());
    // The eleventh profile is refused: the row count stays at ten and exactly one message is
    // given.
    host->Click(frame::kIdAddProfileButton);
    EXPECT_EQ(Rows().size(), 10u);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], LanguageText("KB.DIALOG", 69));
}

// The menu's export writes the row it was opened on, not the current profile under that
// row's name.
TEST_F(ProfilesPageTest, ExportTakesTheSelectedRowsKeysAndName) {
    KeyboardSession& session = host->Session();
    KeyAssignmentRecord record;
    // The key goes to the second profile while the first is active, so an export that took the
    // active profile's keys would lack key code 41.
    record.profile = session.Profiles()[1].id;
    record.fn_layer = 0;
    record.key_code = 41;
    record.macro_type = 2;
    record.macro_value = 4;
    record.macro_desc = "A";
    session.AssignKey(record);
    const std::filesystem::path file = DataFolder() / "second.xml";
    // The path is supplied here in place of the user's choice, so the export runs without a file
    // dialog.
    page.pickExportPath = [&] {
        return file.string();
    };
    // Selecting without a click moves only the list's selection; the session's active profile
    // stays at index 0, as the last check confirms.
    ASSERT_TRUE(List().SetCurSel(1));
    ASSERT_TRUE(host->Message(msg::kProfileMenu, ProfilesPage::kMenuExport));
    const std::string text = test::ReadFile(file);
    EXPECT_NE(text.find("name=\"Profile 2\""), std::string::npos) << text;
    EXPECT_NE(text.find("key_code=\"41\""), std::string::npos) << text;
    EXPECT_EQ(session.ActiveProfileIndex(), 0) << "exporting chooses nothing";
}

} // namespace
} // namespace kivo
