// The device page on a small fake host: its buttons, the firmware prompt and the reset, without
// the whole window or a device read.
#include "pages/device/DevicePage.h"

#include "core/CommandIds.h"
#include "pages/FakeHost.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "platform/WindowMessages.h"
#include "sim/VirtualHid.h"
#include "storage/LanguageText.h"
#include "support/TempEnv.h"
#include "ui/toolkit/Controls.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

// Opens the device page over a virtual backend into which no keyboard is plugged. The tests write
// the model and firmware numbers straight into the shared context, then click a button or send a
// notice, and judge the page by the questions the host recorded, the settings and the control
// titles. The settings file is emptied first, so no stored choice carries over.
class DevicePageTest : public ::testing::Test {
protected:
    DevicePageTest() : devices(std::make_shared<sim::VirtualHidBackend>()) {
        SetProgramFolder(KIVO_DATA_DIR);
        SetCurrentLanguage(1033);
        std::string error;
        EXPECT_TRUE(LoadCatalogue(KIVO_DATA_DIR "/config.xml", KIVO_DATA_DIR, catalogue, &error)) << error;
        test::WriteFile(SettingsFilePath(), "");
        EXPECT_TRUE(PrepareDataFolder(nullptr));
        // Built here and not in the initializer list, because the catalogue must be loaded before
        // the host and page use it.
        host = std::make_unique<test::FakeHost>(catalogue, devices);
        EXPECT_TRUE(host->Open(page));
    }
    ~DevicePageTest() override {
        // Takes the host down before the program folder is cleared and while the page it points to
        // still exists.
        host.reset();
        SetProgramFolder({});
    }
    std::string Title(int id) {
        auto* control = host->FindControlAs<MControlFont>(id);
        // The marker tells a control that was not found from one with an empty title.
        return control ? control->GetTitle() : "<none>";
    }

    test::TempEnv env;
    Catalogue catalogue;
    DeviceManager devices;
    DevicePage page;
    std::unique_ptr<test::FakeHost> host;
};

TEST_F(DevicePageTest, FirmwareButtonWithoutAnUpdateSaysSo) {
    host->Context().currentModel = 101; // no firmware tool for it
    host->Click(DevicePage::kIdFirmwareButton);
    // ASSERT stops the test here if nothing was asked, since the next lines index the first entry.
    ASSERT_EQ(host->questions.size(), 1u);
    EXPECT_EQ(host->questions[0].text, 531) << "already the latest";
    EXPECT_EQ(host->questions[0].title, 533);
    EXPECT_EQ(host->Context().waitedProcess, 0);
}

TEST_F(DevicePageTest, FirmwarePromptShowsBothVersionsAndRunsOnlyWhenConfirmed) {
    host->Context().currentModel = 102;
    // The word carries the version in its hexadecimal digits, 0x115 for v1.15, while the two
    // numbers below are plain decimals: 115 lies under the minimum 116, so an update is due.
    host->Context().firmwareWord = 0x115;
    host->Context().firmwareVersion = 115;
    host->Context().firmwareMinimum = 116;
    // The tool is missing in the shipped data folder: a "yes" says so instead of claiming
    // the keyboard is up to date.
    host->answer = kIdOk;
    EXPECT_TRUE(host->Message(msg::kNotice, msg::kNoticeFirmware));
    // The first question is the update prompt. Its kIdOk leads to the second, which reports the
    // missing tool and receives the same answer.
    ASSERT_EQ(host->questions.size(), 2u);
    EXPECT_EQ(host->questions[0].title, 533);
    EXPECT_EQ(host->questions[0].message,
              "Firmware version: v1.15\nLatest version: v1.16, do you want to update now?");
    EXPECT_EQ(host->questions[1].message,
              "The firmware update tool is not available on this system. The "
              "update for this keyboard is offered at https://www.kivo.example.com/.");
    // Still 0, so no update process was started or is being waited for.
    EXPECT_EQ(host->Context().waitedProcess, 0);
    // Asked once per version the tool brings, not at every start; a newer one asks again.
    host->questions.clear();
    // The notice still counts as handled, though the page asks nothing the second time for 116.
    EXPECT_TRUE(host->Message(msg::kNotice, msg::kNoticeFirmware));
    EXPECT_TRUE(host->questions.empty());
    // Raising the minimum from 116 to 117 makes it a version not yet asked about. With cancel as
    // the answer the page stops after the prompt, hence one question and not two.
    host->Context().firmwareMinimum = 117;
    host->answer = kIdCancel;
    EXPECT_TRUE(host->Message(msg::kNotice, msg::kNoticeFirmware));
    ASSERT_EQ(host->questions.size(), 1u) << "no answer, nothing started";
    EXPECT_EQ(host->Context().waitedProcess, 0);
    EXPECT_FALSE(host->Message(msg::kNotice, msg::kNoticeUpdate)) << "not the device page's notice";
}

// The button with an update due but no tool on this system never says "the latest version".
TEST_F(DevicePageTest, FirmwareButtonWithoutTheToolSaysWhereTheUpdateIs) {
    host->Context().currentModel = 102;
    host->Context().firmwareVersion = 115;
    host->Context().firmwareMinimum = 116;
    host->Click(DevicePage::kIdFirmwareButton);
    ASSERT_EQ(host->questions.size(), 1u);
    // 531 is the text shown when no update is due. A composed message is recorded with text 0, so
    // its wording is checked separately.
    EXPECT_NE(host->questions[0].text, 531);
    EXPECT_NE(host->questions[0].message.find("not available on this system"), std::string::npos);
}

TEST_F(DevicePageTest, ResetAskedFirstAndClearsTheBackgroundsWithoutAKeyboard) {
    // A stored background gives the reset something visible to clear: it must survive a cancel and
    // be empty after a confirmation.
    ASSERT_TRUE(WriteSettingText("theme_bkg", "/tmp/picture.png"));
    host->answer = kIdCancel;
    host->Click(DevicePage::kIdResetButton);
    EXPECT_EQ(ReadSettingText("theme_bkg"), "/tmp/picture.png") << "the user said no";

    host->answer = kIdOk;
    host->Click(DevicePage::kIdResetButton);
    EXPECT_EQ(ReadSettingText("theme_bkg"), "");
    // The settings are cleared by the page itself, so this part of the reset works without a
    // worker command.
    EXPECT_TRUE(host->Context().queue.Empty()) << "no keyboard: nothing for the worker";
}

TEST_F(DevicePageTest, FirmwareRowFollowsTheKeyboardAndTheLanguage) {
    host->Context().firmwareWord = 0x115;
    // The minimum is turned into a version text by splitting off the last two digits: 116 shows as
    // v1.16.
    host->Context().firmwareMinimum = 116;
    host->RefreshTexts();
    EXPECT_EQ(Title(DevicePage::kIdFirmwareVersion), "Firmware version: v1.15");
    EXPECT_EQ(Title(DevicePage::kIdFirmwareNotice), "Latest version: v1.16");
    EXPECT_EQ(Title(DevicePage::kIdFirmwareButton), "Update Firmware");
    // Changing the language does not touch the existing controls in this test until RefreshTexts
    // asks the page to set its titles again.
    SetCurrentLanguage(2052);
    host->RefreshTexts();
    EXPECT_EQ(Title(DevicePage::kIdFirmwareNotice), "最新版本: v1.16");
}

} // namespace
} // namespace kivo
