// The per-application rules as the user edits them: from the profile manager's button into the
// rule editor, an open program chosen (with its icon) or a name typed, a rule replaced and one
// removed, "otherwise" chosen, stored on OK and nothing on Cancel; then the switch a rule makes,
// which is the profile tab's own selection.
#include "core/AppProfileStore.h"
#include "core/CommandIds.h"
#include "pages/ConnectedWindowFixture.h"
#include "pages/profiles/AppRulesDlg.h"
#include "pages/profiles/ProfileDlg.h"
#include "pages/profiles/ProfilesPage.h"
#include "storage/LanguageText.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/ProfileList.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kivo {
namespace {

TEST(AppRulesDraft, AddReplaceRemoveAndForgetDeletedProfiles) {
    AppRulesDraft draft({.rules = {{"xterm", 2}}, .otherwise = 3});
    using R = AppRulesDraft::AddResult;
    EXPECT_EQ(draft.Add(" firefox ", 2), R::Added);
    EXPECT_EQ(draft.Add("XTERM", 4), R::Replaced);
    EXPECT_EQ(draft.Add("", 2), R::NoProgram);
    EXPECT_EQ(draft.Add("gimp", 0), R::NoProgram) << "no profile chosen";
    EXPECT_EQ(draft.Rules(), (AppProfileRules{.rules = {{"XTERM", 4}, {"firefox", 2}}, .otherwise = 3}));
    draft.Remove(7);
    draft.Remove(0);
    draft.KeepProfiles({1, 4}); // profiles 2 and 3 were deleted
    EXPECT_EQ(draft.Rules(), AppProfileRules{});
    for (size_t i = 0; i < kMaxAppRules; ++i)
        ASSERT_EQ(draft.Add("p" + std::to_string(i), 1), R::Added);
    EXPECT_EQ(draft.Add("one more", 1), R::TooMany);
}

class AppRulesEditorTest : public test::ConnectedWindowFixture {
protected:
    // The manager opened from the main window, its rules button clicked, and `edit` run on the
    // editor; the editor's result.
    int EditRules(const std::function<int(AppRulesDlg&)>& edit) {
        ProfilesPage* page = window->FindPage<ProfilesPage>();
        AppRulesDesktop desktop;
        desktop.notice = [] {
            return std::string("The profile follows the program in front (Test).");
        };
        desktop.openPrograms = [] {
            OpenProgram xterm{.program = {.appId = "XTerm", .instance = "xterm", .title = "shell"}};
            xterm.iconWidth = xterm.iconHeight = 2;
            xterm.iconArgb = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
            return std::vector<OpenProgram>{xterm, OpenProgram{.program = {.appId = "Gimp"}}};
        };
        page->SetAppRulesDesktop(desktop);
        int result = -1;
        page->runManager = [&](ProfileDlg& manager) {
            manager.runAppRules = [&](AppRulesDlg& editor) {
                return result = edit(editor);
            };
            manager.OnAppRules();
            return kIdCancel;
        };
        page->OpenProfileManager();
        return result;
    }
    static AppProfileRules Stored() {
        AppProfileRules rules;
        EXPECT_TRUE(ReadAppProfileRules(KeyboardDB::Instance(), rules));
        return rules;
    }
};

TEST_F(AppRulesEditorTest, RulesAreEditedAndStoredOnOkOnly) {
    Connect(101);
    ASSERT_TRUE(
        StoreAppProfileRules(KeyboardDB::Instance(), {.rules = {{"gimp", 3}}, .otherwise = kLeaveProfile}));
    EditRules([](AppRulesDlg& editor) -> int {
        EXPECT_EQ(editor.GetControlAs<MText>(AppRulesDlg::kIdNotice)->GetTitle(),
                  "The profile follows the program in front (Test).");
        auto* open = editor.GetControlAs<MComboBox>(AppRulesDlg::kIdOpenPrograms);
        auto* name = editor.GetControlAs<MEdit>(AppRulesDlg::kIdProgramName);
        auto* profile = editor.GetControlAs<MComboBox>(AppRulesDlg::kIdProfile);
        auto* rules = editor.GetControlAs<ProfileList>(AppRulesDlg::kIdRules);
        EXPECT_EQ(open->GetCount(), 2);
        EXPECT_EQ(open->GetItemText(0), "XTerm \xE2\x80\x94 shell");
        const std::vector<ListItem> items = open->GetItems();
        EXPECT_TRUE(std::filesystem::exists(items[0].icon)) << "the window's own icon, as a picture";
        EXPECT_EQ(items[1].icon, "") << "no icon given";
        EXPECT_EQ(rules->GetItemText(0), "gimp  \xE2\x86\x92  Profile 3");

        editor.OnAddRule(); // nothing chosen or typed
        EXPECT_EQ(editor.GetControlAs<MText>(AppRulesDlg::kIdHint)->GetTitle(),
                  LanguageText("KB.DIALOG", AppRulesDlg::kTextNoProgram));
        editor.OnOpenProgramChosen(0);
        EXPECT_EQ(name->GetTitle(), "XTerm");
        EXPECT_TRUE(profile->SetCurSel(1)); // Profile 2
        editor.OnAddRule();
        name->SetTitle("Gimp"); // typed: replaces the rule for gimp
        EXPECT_TRUE(profile->SetCurSel(0));
        editor.OnAddRule();
        name->SetTitle("firefox-esr");
        editor.OnAddRule();
        EXPECT_EQ(rules->GetCount(), 3);
        editor.OnRemoveRule(2);
        auto* otherwise = editor.GetControlAs<MComboBox>(AppRulesDlg::kIdOtherwise);
        EXPECT_EQ(otherwise->GetItemText(0), LanguageText("KB.DIALOG", AppRulesDlg::kTextLeaveAsItIs));
        editor.OnOtherwiseChosen(1); // Profile 1
        EXPECT_EQ(Stored().rules.size(), 1u) << "nothing stored before OK";
        EXPECT_TRUE(editor.OnOkButton());
        return static_cast<int>(kIdOk);
    });
    EXPECT_EQ(Stored(), (AppProfileRules{.rules = {{"Gimp", 1}, {"XTerm", 2}}, .otherwise = 1}));
    // An exported profile carries the rules that choose it.
    const std::filesystem::path file = std::filesystem::path(DataFolder()) / "profile-2.xml";
    ASSERT_EQ(window->Session().ExportProfile(1, file), ProfileResult::Done);
    EXPECT_NE(test::ReadFile(file).find("<app_rules><rule program=\"XTerm\"/></app_rules>"),
              std::string::npos)
        << test::ReadFile(file);

    EditRules([](AppRulesDlg& editor) -> int {
        editor.OnRemoveRule(0);
        return static_cast<int>(kIdCancel); // as the close button and Cancel end it
    });
    EXPECT_EQ(Stored().rules.size(), 2u) << "Cancel stores nothing";
}

// A rule's switch is the session's profile selection, as a click on the tab makes it: the list,
// the current profile, the active row and command 6 all follow; a profile that is gone selects
// nothing.
TEST_F(AppRulesEditorTest, ARulesSwitchIsTheTabsSelection) {
    Connect(101);
    KeyboardSession& session = window->Session();
    auto* list = window->GetControlAs<ProfileList>(frame::kIdProfileList);
    window->Context().paused = true; // the worker leaves the queue as it is
    ASSERT_TRUE(Settle());           // once the body under way has ended
    window->Context().queue.Clear();
    ASSERT_EQ(session.SelectProfileById(2), ProfileResult::Done);
    EXPECT_EQ(Profile(), 2);
    EXPECT_EQ(KeyboardDB::Instance().GetActiveProfile(), 2);
    EXPECT_EQ(list->GetItemData(list->GetCurSel()), 2);
    EXPECT_TRUE(window->Context().queue.Contains(cmd::kApplyProfile));
    window->Context().paused = false;
    EXPECT_EQ(session.SelectProfileById(99), ProfileResult::NoSuchProfile);
    EXPECT_EQ(Profile(), 2);
    EXPECT_FALSE(session.StreamOrUploadRunning());
    session.SetMusicStream(true);
    EXPECT_TRUE(session.StreamOrUploadRunning()) << "a switch waits for the stream";
    session.SetMusicStream(false);
}

} // namespace
} // namespace kivo
