// The update page on a small fake host: which results it shows, and the offer's text.
#include "pages/update/UpdatePage.h"

#include "core/FrameIds.h"
#include "pages/FakeHost.h"
#include "platform/SettingsStore.h"
#include "platform/WindowMessages.h"
#include "sim/VirtualHid.h"
#include "storage/LanguageText.h"
#include "update/UpdateTestSupport.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

namespace fs = std::filesystem;
using update::UpdateResult;

// Members are built from top to bottom: the folder comes first, then the server that serves from
// it, then the page whose callback uses both. Keep that order, because the callback reaches them
// through this object. The host holds the opened page, so it is built last and goes first.
class UpdatePageTest : public ::testing::Test {
protected:
    // The language is process-wide, so it is set before the catalogue loads and the page opens.
    // Emptying the settings file keeps saved values out of the tests.
    UpdatePageTest() : devices(std::make_shared<sim::VirtualHidBackend>()) {
        SetCurrentLanguage(1033);
        std::string error;
        EXPECT_TRUE(LoadCatalogue(KIVO_DATA_DIR "/config.xml", KIVO_DATA_DIR, catalogue, &error)) << error;
        test::WriteFile(SettingsFilePath(), "");
        host = std::make_unique<test::FakeHost>(catalogue, devices);
        EXPECT_TRUE(host->Open(page));
    }
    // The host goes while the page still exists, and the language is put back for whichever test
    // runs next.
    ~UpdatePageTest() override {
        host.reset();
        SetCurrentLanguage(1033);
    }
    update::UpdateSource Source() {
        update::UpdateSource source;
        source.baseUrl = server.Url();
        source.installedVersion = "1.0.0.0";
        source.tempFolder = env.Root() / "temp";
        return source;
    }
    void ShowSettings(bool shown) {
        // Does nothing if the host has no settings layout. The page's choice between silence and a
        // message follows this visibility.
        if (MControl* settings = host->FindControl(frame::kLayoutSettings))
            settings->SetVisible(shown);
    }

    test::TempEnv env;
    test::LocalServer server{env.Root() / "www"};
    Catalogue catalogue;
    DeviceManager devices;
    UpdatePage page{[this] {
        return Source();
    }};
    std::unique_ptr<test::FakeHost> host;
};

TEST_F(UpdatePageTest, CheckResultsAreShownOnlyWhenTheUserAsked) {
    struct Row {
        const char* name;
        UpdateResult result;
        bool settingsShown;
        int text; // 0: nothing shown
    };
    const Row rows[] = {
        {"up to date, at start-up", UpdateResult::UpToDate, false, 0},
        {"up to date, from the settings page", UpdateResult::UpToDate, true, 531},
        {"check failed, at start-up", UpdateResult::CheckFailed, false, 0},
        {"check failed, from the settings page", UpdateResult::CheckFailed, true,
         UpdatePage::kTextCheckFailed},
        {"a download result with no download open", UpdateResult::NotVerified, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clearing per row makes the count below belong to this row alone.
        host->questions.clear();
        ShowSettings(row.settingsShown);
        // The message counts as handled even when nothing is shown, so silence is checked through
        // the questions and not through the return value.
        EXPECT_TRUE(host->Message(msg::kNotice, msg::kNoticeUpdate, static_cast<LParam>(row.result)));
        if (row.text == 0) {
            EXPECT_TRUE(host->questions.empty());
        } else {
            // An assert and not an expect, since the next lines index the first question.
            ASSERT_EQ(host->questions.size(), 1u);
            EXPECT_EQ(host->questions[0].text, row.text);
            EXPECT_EQ(host->questions[0].title, UpdatePage::kTitle);
        }
    }
    EXPECT_FALSE(host->Message(msg::kNotice, msg::kNoticeFirmware)) << "the device page's notice";
    EXPECT_TRUE(host->Message(msg::kDownloadProgress, 0, 40)) << "late progress: handled, nothing to move";
}

TEST_F(UpdatePageTest, OfferNamesTheLatestVersionAndANoDownloadsNothing) {
    ASSERT_TRUE(server.Running());
    server.Put("version", "1.0.3.0\r\n");
    page.Flow().CheckForUpdate();
    // At most 2000 rounds with a 5 ms sleep, so a stuck check ends after roughly ten seconds and
    // fails below instead of hanging.
    for (int i = 0; i < 2000 && page.Flow().Active(); ++i) {
        page.Flow().Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(host->posted.empty());
    // A copy, because the same notice is replayed below for both languages and for the packaged
    // case.
    const auto notice = host->posted.back();
    EXPECT_EQ(notice.message, msg::kNotice);
    EXPECT_EQ(notice.wparam, static_cast<WParam>(msg::kNoticeUpdate));
    EXPECT_EQ(notice.lparam, static_cast<LParam>(UpdateResult::Newer));

    host->answer = kIdCancel;
    for (const auto& [language, text] :
         {std::pair{1033, "Latest version:v1.0.3.0, do you want to update now?"},
          std::pair{2052, "最新版本:v1.0.3.0, 是否立即更新？"}}) {
        SCOPED_TRACE(language);
        // Changing the language between replays shows that the text is chosen when the offer is
        // made, not when the check finished.
        SetCurrentLanguage(language);
        host->questions.clear();
        EXPECT_TRUE(host->Message(notice.message, notice.wparam, notice.lparam));
        ASSERT_EQ(host->questions.size(), 1u);
        EXPECT_EQ(host->questions[0].message, text);
        EXPECT_EQ(host->questions[0].title, UpdatePage::kTitle);
    }
    EXPECT_TRUE(host->Context().queue.Empty()) << "no download without a yes";

    // A packaged copy says where the new version comes from and offers no download.
    page.SetPackaged(true);
    // The answer is now yes, so the empty queue below comes from the packaged state and not from a
    // refusal.
    host->answer = kIdOk;
    host->questions.clear();
    SetCurrentLanguage(1033);
    EXPECT_TRUE(host->Message(notice.message, notice.wparam, notice.lparam));
    ASSERT_EQ(host->questions.size(), 1u);
    EXPECT_EQ(host->questions[0].message, "A newer version (v1.0.3.0) is available. Your system's package "
                                          "manager installs it with the next system update.");
    EXPECT_TRUE(host->Context().queue.Empty()) << "nothing downloaded, nothing run";
}

} // namespace
} // namespace kivo
