// The profile manager as the user works it from the window: a delete asks first, Cancel undoes
// everything the dialog did, OK keeps it and the header shows the profiles as they are.
#include "core/FrameIds.h"
#include "pages/ConnectedWindowFixture.h"
#include "pages/profiles/ProfileDlg.h"
#include "pages/profiles/ProfilesPage.h"
#include "storage/KeyboardDB.h"
#include "support/WindowFixture.h"
#include "ui/toolkit/ProfileList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo {
namespace {

// Drives the profile manager from the main window and compares three views of the result: the
// names stored in the database, the rows of the window's header list and the current profile. A
// callback takes the place of the dialog's run: it works the dialog's handlers directly and
// returns the id the dialog is to end with. The delete question is replaced too, so its text is
// recorded and a preset answer given.
class ProfileManagerTest : public test::ConnectedWindowFixture {
protected:
    std::vector<std::string> Stored() {
        std::vector<ProfileRecord> profiles;
        (void)KeyboardDB::Instance().ReadProfiles(profiles);
        std::vector<std::string> names;
        for (const ProfileRecord& profile : profiles)
            names.push_back(profile.name);
        return names;
    }
    std::vector<std::string> Header() {
        std::vector<std::string> names;
        auto* list = window->GetControlAs<ProfileList>(frame::kIdProfileList);
        // A missing list ends the loop at once, so the comparison in the test fails on an empty
        // result instead of crashing.
        for (int i = 0; list && i < list->GetCount(); ++i)
            names.push_back(list->GetItemText(i));
        return names;
    }
    // Opens the manager from the window and lets `work` use it; the run ends with `result`.
    void Manage(int result, const std::function<void(ProfileDlg&, ProfileList&)>& work) {
        ProfilesPage* page = window->FindPage<ProfilesPage>();
        ASSERT_NE(page, nullptr);
        // The callback borrows `work` and `result` by reference, so each call installs its own
        // before it opens the manager.
        page->runManager = [&](ProfileDlg& dialog) {
            dialog.askDelete = [this](const std::string& title, const std::string& text) {
                questions.push_back(title + "|" + text);
                return answer;
            };
            auto* list = dialog.GetControlAs<ProfileList>(ProfileDlg::kIdList);
            // The callback returns a value, where ASSERT macros cannot be used; hence EXPECT and a
            // separate null check before the list is dereferenced.
            EXPECT_NE(list, nullptr);
            if (list)
                work(dialog, *list);
            return result;
        };
        page->OpenProfileManager();
        ASSERT_TRUE(Settle());
    }
    std::vector<std::string> questions;
    // Deletes are confirmed unless a test sets another answer before it calls Manage.
    int answer = kIdOk;
};

TEST_F(ProfileManagerTest, DeleteAsksNamingTheProfileAndNoKeepsIt) {
    Connect(101);
    answer = kIdCancel;
    Manage(kIdOk, [&](ProfileDlg& dialog, ProfileList& list) {
        dialog.OnDelete(1);
        EXPECT_EQ(list.GetCount(), 3) << "answered No";
    });
    // Comparing the whole vector also shows that the question came exactly once, and that row 1
    // was named by its title, "Profile 2".
    EXPECT_EQ(
        questions,
        (std::vector<std::string>{
            "Delete Profile|Delete the profile \"Profile 2\"? Its keys, lights and settings go with it."}));
    EXPECT_EQ(Stored(), (std::vector<std::string>{"Profile 1", "Profile 2", "Profile 3"}));
}

TEST_F(ProfileManagerTest, CancelUndoesDeletesAddsRenamesAndTheActiveProfile) {
    Connect(101);
    const int active = Profile();
    Manage(kIdCancel, [&](ProfileDlg& dialog, ProfileList& list) {
        dialog.OnDelete(0);
        dialog.OnAdd();
        // Row 0 is the former "Profile 2" here, as the delete moved the rows up. A failed ASSERT
        // leaves only this lambda; the checks after Manage still run.
        ASSERT_TRUE(list.SetItemText(0, "Renamed"));
        dialog.OnRenamed(0);
        ASSERT_TRUE(list.SetCurSel(1));
        dialog.OnSelect();
        // Three rows, less the deleted one, plus the added one.
        EXPECT_EQ(list.GetCount(), 3);
    });
    EXPECT_EQ(Stored(), (std::vector<std::string>{"Profile 1", "Profile 2", "Profile 3"}));
    EXPECT_EQ(KeyboardDB::Instance().GetActiveProfile(), active);
    EXPECT_EQ(Profile(), active);
    EXPECT_EQ(Header(), (std::vector<std::string>{"Profile 1", "Profile 2", "Profile 3"}));
}

TEST_F(ProfileManagerTest, OkDeletesAndTheHeaderNoLongerShowsTheProfile) {
    Connect(101);
    const int active = Profile();
    Manage(kIdOk, [&](ProfileDlg& dialog, ProfileList& list) {
        // The active profile deleted, its neighbour chosen.
        dialog.OnDelete(0);
        EXPECT_EQ(list.GetCount(), 2);
        EXPECT_EQ(Stored().size(), 3u) << "nothing is deleted before OK";
    });
    // The manager has ended with OK by now, so the delete that was only pending inside the
    // callback has reached the database.
    EXPECT_EQ(Stored(), (std::vector<std::string>{"Profile 2", "Profile 3"}));
    EXPECT_NE(Profile(), active);
    EXPECT_EQ(KeyboardDB::Instance().GetActiveProfile(), Profile());
    EXPECT_EQ(Header(), (std::vector<std::string>{"Profile 2", "Profile 3"}));

    // Deleting another profile keeps the active one, and the header still follows.
    Manage(kIdOk, [&](ProfileDlg& dialog, ProfileList& list) {
        // The rows are now "Profile 2" and "Profile 3": row 0 is made active and row 1 deleted,
        // which leaves "Profile 2" alone.
        ASSERT_TRUE(list.SetCurSel(0));
        dialog.OnSelect();
        dialog.OnDelete(1);
    });
    EXPECT_EQ(Header(), (std::vector<std::string>{"Profile 2"}));
}

} // namespace
} // namespace kivo
