// The settings page, the background menu and the device page of the main window on Qt's
// offscreen platform: language switch over the window's texts, autostart entry, close
// behaviour, links, background pictures, showing and hiding the page, the firmware row.
#include "app/KeyboardDlg.h"
#include "core/CommandIds.h"
#include "core/FrameIds.h"
#include "pages/device/DevicePage.h"
#include "pages/settings/SettingsPage.h"
#include "platform/Autostart.h"
#include "platform/OpenUrl.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "platform/WindowMessages.h"
#include "sim/VirtualHid.h"
#include "storage/LanguageText.h"
#include "support/TempEnv.h"
#include "support/WindowFixture.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/ToolkitQt.h"

#include <QCoreApplication>
#include <QImage>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace kivo {
namespace {

namespace fs = std::filesystem;
using S = SettingsPage;

using test::Pump;

// Reads the expected text straight from that language's file, without going through the window.
// What a test expects therefore does not depend on the language switch it is checking.
std::string TextIn(int language, int id, const char* section = "KB.DIALOG") {
    return LanguageTextFromFile(LanguageFilePath(language), section, id);
}

// Lets the window handle what was posted to it so far.
void RunPostedMessages() {
    // Twenty rounds of 5 ms make at least 100 ms. One round is not enough when a handled message
    // posts another, and a test that expects nothing more to happen has no condition to wait for,
    // so it needs a fixed span.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
}

// A folder for test files inside the test's own configuration folder.
struct Scratch {
    // The member root is initialised before this body runs, although it is declared further down,
    // so the path is ready here.
    Scratch() { fs::create_directories(root); }
    ~Scratch() {
        // The error_code overload reports a failed removal without throwing; an exception leaving
        // a destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    const fs::path& Root() const { return root; }
    fs::path root = ConfigHome() / "scratch";
};

// Create() can be called several times in one test, and each further window stands for the next
// start of the program with the settings stored so far. The helpers look controls up through
// window on every call, so they follow the latest window.
class SettingsPageTest : public test::WindowFixture {
protected:
    // An autostart entry left in place would make the autorun switch start as on, so it is removed
    // before a window is built. A failed removal does not throw out of the constructor.
    SettingsPageTest() {
        std::error_code ec;
        fs::remove(AutostartFilePath(), ec);
    }
    bool Create() { return WindowFixture::Create(true); }
    SettingsPage& Page() { return *window->FindPage<SettingsPage>(); }
    // Tries the id as a radio button first, then as a switch. An id that is neither reads as
    // false, the same as a control that is off.
    bool Checked(int id) {
        if (auto* radio = window->GetControlAs<CRadioButton>(id))
            return radio->GetCheck();
        auto* toggle = window->GetControlAs<CSwitchButton>(id);
        return toggle && toggle->GetCheck();
    }
    // The second of the two labels that share id 427.
    MControlFont* MinimizedStartLabel() {
        // The count goes up only for a matching id, because && stops at the first false operand.
        // The order of GetControls() therefore decides which label is the second. Null comes back
        // when there are fewer than two, or when the second is not an MControlFont.
        int seen = 0;
        for (MControl* control : window->GetControls())
            if (control->GetId() == S::kIdStartupLabels && ++seen == 2)
                return dynamic_cast<MControlFont*>(control);
        return nullptr;
    }
    // The close button's tooltip shows which close behaviour the window is using: text 510 when
    // closing hides it, text 511 when closing ends the program.
    std::string CloseTooltip() { return window->GetControl(frame::kIdCloseButton)->GetTooltip(); }
};

// Goes from English to Simplified Chinese and back by clicks, then to Chinese once more by message
// alone. Controls from the settings page, the device page and the frame are sampled, since one
// switch has to reach all three.
TEST_F(SettingsPageTest, LanguageSwitchRefreshesEveryText) {
    ASSERT_TRUE(Create());
    ASSERT_TRUE(Checked(S::kIdEnglish));
    // If both files gave the same text, for instance nothing at all, the comparisons below would
    // pass without any switch having happened.
    ASSERT_NE(TextIn(1033, 500), TextIn(2052, 500));
    EXPECT_EQ(CloseTooltip(), TextIn(1033, 511)); // exit_mode 0: closing ends the program

    Click(S::kIdSimplifiedChinese);
    EXPECT_EQ(CurrentLanguage(), 2052);
    EXPECT_EQ(ReadLanguageId(), 2052);
    // This page, the device page and the frame.
    EXPECT_EQ(Title(S::kIdLanguageLabel), TextIn(2052, 500));
    EXPECT_EQ(Title(S::kIdCloseHides), TextIn(2052, 510));
    // This title is put together from a translated label and the catalogue's version, so a refresh
    // has to rebuild it and not just load a text.
    EXPECT_EQ(Title(S::kIdInstalledVersion), TextIn(2052, 517) + ": " + catalogue.software.version);
    EXPECT_EQ(Title(S::kIdCheckUpdate), TextIn(2052, 516));
    EXPECT_EQ(Title(S::kIdCaption), TextIn(2052, 2, "CAPTION"));
    // The label shares its id with another one, so Title() with that id could not tell them apart.
    EXPECT_EQ(MinimizedStartLabel()->GetTitle(), TextIn(2052, 507));
    EXPECT_EQ(Title(DevicePage::kIdResetLabel), TextIn(2052, 550));
    EXPECT_EQ(Title(DevicePage::kIdFirmwareButton), TextIn(2052, 532));
    EXPECT_EQ(Title(DevicePage::kIdFirmwareVersion),
              TextIn(2052, 530) + ": -"); // no keyboard read: no version made up
    EXPECT_EQ(window->GetControlAs<MTabCtrl>(frame::kIdTabs)->GetTabText(frame::kTabDevice),
              TextIn(2052, 56));
    EXPECT_EQ(CloseTooltip(), TextIn(2052, 511));

    // Closing hides the window now; back in English the tooltip still says so.
    Click(S::kIdCloseHides);
    EXPECT_EQ(CloseTooltip(), TextIn(2052, 510));
    // Switching back must pick the tooltip by the close behaviour now in force. Falling back to
    // the one from the start would show text 511 here instead of 510.
    Click(S::kIdEnglish);
    EXPECT_EQ(ReadLanguageId(), 1033);
    EXPECT_EQ(Title(S::kIdLanguageLabel), TextIn(1033, 500));
    EXPECT_EQ(CloseTooltip(), TextIn(1033, 510));
    Click(S::kIdCloseExits);
    EXPECT_EQ(CloseTooltip(), TextIn(1033, 511));

    // The language-changed message refreshes the pages as well, then goes on to the default.
    SetCurrentLanguage(2052);
    EXPECT_FALSE(window->OnWindowMessage(msg::kLanguageChanged, 0, 0));
    EXPECT_EQ(Title(S::kIdVersionLabel), TextIn(2052, 515));
    EXPECT_EQ(Title(DevicePage::kIdResetButton), TextIn(2052, 551));
}

// The device page's reset empties the background settings; the pictures on screen follow at
// once, not at the next start.
TEST_F(SettingsPageTest, ResetShowsTheBuiltInBackgroundsAtOnce) {
    ASSERT_TRUE(Create());
    const Scratch folder;
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const std::string png = (folder.Root() / "mine.png").string();
    ASSERT_TRUE(picture.save(QString::fromStdString(png), "PNG"));
    // The second argument picks the target: false is the still picture behind the pages, stored as
    // theme_bkg, and true is the home view's picture, stored as theme_bkg_gif.
    ASSERT_TRUE(Page().ApplyBackground(png, false));
    ASSERT_TRUE(Page().ApplyBackground(png, true));
    // Makes sure the custom picture is really on screen. Otherwise the built-in one could be there
    // already and the checks after the reset would prove nothing.
    ASSERT_EQ(window->GetControl(frame::kIdMainBackground)->GetImage(), png);

    // The reply has to be in place before the click, because the reset asks while the click is
    // being handled.
    window->answer = kIdOk;
    Click(DevicePage::kIdResetButton);
    EXPECT_EQ(ReadSettingText("theme_bkg"), "");
    EXPECT_EQ(window->GetControl(frame::kIdMainBackground)->GetImage(),
              (ProgramFolder() / S::kBuiltInBackground).string());
    EXPECT_EQ(window->GetControl(frame::kIdHomeBackground)->GetImage(),
              (ProgramFolder() / S::kBuiltInHomeBackground).string());
}

TEST_F(SettingsPageTest, StartedInTraditionalChineseSelectsItsButton) {
    // Set before the window exists and without a click, so the page has to work out which button
    // to select from the current language.
    SetCurrentLanguage(1028);
    ASSERT_TRUE(Create());
    EXPECT_TRUE(Checked(S::kIdTraditionalChinese));
    EXPECT_FALSE(Checked(S::kIdEnglish));
    EXPECT_EQ(Title(S::kIdLanguageLabel), TextIn(1028, 500));
}

TEST_F(SettingsPageTest, AutostartEntryAndMinimisedStart) {
    ASSERT_TRUE(Create());
    // No entry: switch off, the minimised start and its label hidden.
    EXPECT_FALSE(Checked(S::kIdAutorun));
    EXPECT_FALSE(Visible(S::kIdMinimizedStart));
    ASSERT_NE(MinimizedStartLabel(), nullptr);
    EXPECT_FALSE(MinimizedStartLabel()->IsVisible());

    // The second argument is the new state the page is told of, 1 for on and 0 for off.
    Click(S::kIdAutorun, 1);
    ASSERT_TRUE(fs::exists(AutostartFilePath()));
    const std::string entry = test::ReadFile(AutostartFilePath());
    EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Type=Application\n"), std::string::npos) << entry;
    // The line breaks on both sides make this match a whole line, so extra text after the command
    // would fail the check.
    EXPECT_NE(entry.find("\nExec=" + AutorunExecLine(ExecutablePath()) + "\n"), std::string::npos) << entry;
    // The flag is expected although the minimised start has not been switched on yet. That choice
    // is kept separately, in autorun_minimize, and does not decide what the entry contains.
    EXPECT_NE(entry.find(" --minimized\n"), std::string::npos) << entry;
    EXPECT_TRUE(Visible(S::kIdMinimizedStart));
    EXPECT_TRUE(MinimizedStartLabel()->IsVisible());

    Click(S::kIdMinimizedStart, 1);
    EXPECT_EQ(ReadSettingText("autorun_minimize"), "1");
    // The next start shows both switches on.
    ASSERT_TRUE(Create());
    EXPECT_TRUE(Checked(S::kIdAutorun));
    EXPECT_TRUE(Checked(S::kIdMinimizedStart));
    EXPECT_TRUE(Visible(S::kIdMinimizedStart));

    // Off while the minimised start is on: entry gone, minimised start off and hidden.
    window->GetControlAs<CSwitchButton>(S::kIdAutorun)->SetCheck(false);
    Click(S::kIdAutorun, 0);
    EXPECT_FALSE(fs::exists(AutostartFilePath()));
    EXPECT_EQ(ReadSettingText("autorun_minimize"), "0");
    EXPECT_FALSE(Checked(S::kIdMinimizedStart));
    EXPECT_FALSE(Visible(S::kIdMinimizedStart));
    EXPECT_FALSE(MinimizedStartLabel()->IsVisible());
    // A further window has to find the switch off from the missing entry, which shows that the
    // state was not just held by the old window.
    ASSERT_TRUE(Create());
    EXPECT_FALSE(Checked(S::kIdAutorun));
}

TEST_F(SettingsPageTest, CloseBehaviourIsStoredAndShown) {
    struct Case {
        int button;
        const char* exitMode;
    };
    // The default is 0, so starting with 1 makes the first step a real change, and each later step
    // reverses the one before it. Settings carry over from one round to the next.
    for (const Case c :
         {Case{S::kIdCloseHides, "1"}, Case{S::kIdCloseExits, "0"}, Case{S::kIdCloseHides, "1"}}) {
        ASSERT_TRUE(Create());
        Click(c.button);
        EXPECT_EQ(ReadSettingText("exit_mode"), c.exitMode);
        // A new window selects the stored behaviour.
        ASSERT_TRUE(Create());
        EXPECT_TRUE(Checked(c.button)) << c.button;
        // Checks the other half of the radio pair as well. With exitMode "0" the hide button must
        // be off, so a window that selected both buttons would fail.
        EXPECT_EQ(Checked(S::kIdCloseHides), std::string(c.exitMode) == "1");
    }
}

TEST_F(SettingsPageTest, DesktopNoticesSwitchIsStoredAndShown) {
    ASSERT_TRUE(Create());
    EXPECT_TRUE(Checked(S::kIdDesktopNotices)) << "on until switched off";
    EXPECT_EQ(Title(S::kIdNoticesLabel), "Desktop notifications");
    Click(S::kIdDesktopNotices, 0);
    // The key holds the opposite of the switch: off is stored as "1". A key that was never written
    // therefore means that notices are on.
    EXPECT_EQ(ReadSettingText("desktop_notices_off"), "1");
    ASSERT_TRUE(Create());
    EXPECT_FALSE(Checked(S::kIdDesktopNotices));
    Click(S::kIdDesktopNotices, 1);
    EXPECT_EQ(ReadSettingText("desktop_notices_off"), "0");
}

// The start-up update check: on for this unpacked copy until switched off, and kept.
TEST_F(SettingsPageTest, StartupUpdateCheckSwitchIsStoredAndShown) {
    ASSERT_TRUE(Create());
    EXPECT_TRUE(Checked(S::kIdStartupCheck));
    EXPECT_EQ(Title(S::kIdStartupCheckLabel), "Check for updates at start-up");
    Click(S::kIdStartupCheck, 0);
    // Here the key has the same sense as the switch, unlike desktop_notices_off: off is stored as
    // "0".
    EXPECT_EQ(ReadSettingText("update_check_at_start"), "0");
    ASSERT_TRUE(Create());
    EXPECT_FALSE(Checked(S::kIdStartupCheck));
}

TEST_F(SettingsPageTest, LightingAppsSwitchIsStoredAndWarnsBeyondThisComputer) {
    ASSERT_TRUE(Create());
    EXPECT_FALSE(Checked(S::kIdSdkServer)) << "off until switched on";
    EXPECT_EQ(Title(S::kIdSdkLabel), "Allow lighting apps to control the keyboard (OpenRGB protocol)");
    EXPECT_FALSE(Visible(S::kIdSdkWarning)) << "the loopback address needs no warning";
    Click(S::kIdSdkServer, 1);
    EXPECT_EQ(ReadSettingText("sdk_server"), "1");
    ASSERT_TRUE(WriteSettingText("sdk_address", "0.0.0.0"));
    ASSERT_TRUE(Create());
    EXPECT_TRUE(Checked(S::kIdSdkServer));
    EXPECT_TRUE(Visible(S::kIdSdkWarning));
    EXPECT_EQ(Title(S::kIdSdkWarning), "Open to other computers at 0.0.0.0, without a password");
    Click(S::kIdSdkServer, 0);
    EXPECT_EQ(ReadSettingText("sdk_server"), "0");
    ASSERT_TRUE(WriteSettingText("sdk_address", "127.0.0.1"));
    ASSERT_TRUE(Create());
    EXPECT_FALSE(Visible(S::kIdSdkWarning));
}

// A directory where settings.ini belongs: every write fails. Each control goes back to what
// is stored (here the defaults, as nothing can be read) and the user hears of it once.
TEST_F(SettingsPageTest, ChoicesThatCannotBeStoredAreTakenBackAndToldOnce) {
    ASSERT_TRUE(Create());
    RunPostedMessages();
    // Taken after the posted messages have run, so that anything asked during start-up is not
    // counted against the clicks below.
    const int questionsBefore = window->questions;
    const Scratch folder;
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const std::string png = (folder.Root() / "mine.png").string();
    // The picture is a valid one, so when ApplyBackground() refuses it below, the reason is the
    // failed write and not the file.
    ASSERT_TRUE(picture.save(QString::fromStdString(png), "PNG"));
    const std::string stillBefore = window->GetControl(frame::kIdMainBackground)->GetImage();

    // The file has to go first, as a directory cannot be created over it. A directory in its place
    // makes opening it for writing fail even for a user whom file permissions would not stop.
    fs::remove(SettingsFilePath());
    fs::create_directory(SettingsFilePath());
    // A click checks the control before the page hears of it.
    const auto clickRadio = [&](int id) {
        // Without this the control would stay in its old state, and the checks that it was put
        // back would pass with nothing undone.
        window->GetControlAs<CRadioButton>(id)->SetCheck(true);
        Click(id);
    };
    const auto clickSwitch = [&](int id, bool on) {
        window->GetControlAs<CSwitchButton>(id)->SetCheck(on);
        Click(id, on ? 1 : 0);
    };
    // Each round makes four choices that cannot be stored: close behaviour, notices, language and
    // background. That is eight failures in two rounds, against one message expected at the end.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        clickRadio(S::kIdCloseHides);
        EXPECT_TRUE(Checked(S::kIdCloseExits));
        EXPECT_FALSE(Checked(S::kIdCloseHides));
        EXPECT_EQ(CloseTooltip(), TextIn(1033, 511));

        clickSwitch(S::kIdDesktopNotices, false);
        EXPECT_TRUE(Checked(S::kIdDesktopNotices));

        clickRadio(S::kIdSimplifiedChinese);
        // A refused language has to be undone everywhere: in the buttons, in the running language
        // and in the texts on the page.
        EXPECT_TRUE(Checked(S::kIdEnglish));
        EXPECT_FALSE(Checked(S::kIdSimplifiedChinese));
        EXPECT_EQ(CurrentLanguage(), 1033);
        EXPECT_EQ(Title(S::kIdLanguageLabel), TextIn(1033, 500));

        EXPECT_FALSE(Page().ApplyBackground(png, false));
        EXPECT_EQ(window->GetControl(frame::kIdMainBackground)->GetImage(), stillBefore);
    }
    // The message to the user may still be waiting in the queue, so the queue is run before
    // counting. The wait also gives an unwanted second message time to appear.
    RunPostedMessages();
    EXPECT_EQ(window->questions - questionsBefore, 1);
    EXPECT_NE(window->lastMessage.find(SettingsFilePath().string()), std::string::npos)
        << window->lastMessage;

    // Once the file works again, the same clicks are kept.
    fs::remove(SettingsFilePath());
    test::WriteFile(SettingsFilePath(), "");
    clickRadio(S::kIdCloseHides);
    EXPECT_TRUE(Checked(S::kIdCloseHides));
    EXPECT_EQ(ReadSettingText("exit_mode"), "1");
}

// The minimised start needs the autostart entry on; with a file where the autostart folder
// belongs the entry cannot be written, so the switch goes back off and the user is told where.
TEST_F(SettingsPageTest, AnAutostartEntryThatCannotBeWrittenLeavesTheSwitchOff) {
    ASSERT_TRUE(Create());
    RunPostedMessages();
    const int questionsBefore = window->questions;
    std::error_code ec;
    // The folder and its contents go first, then a plain file takes its path. Nothing can be
    // created beneath a path whose parent is a file, so writing the entry must fail.
    fs::remove_all(AutostartFilePath().parent_path(), ec);
    test::WriteFile(AutostartFilePath().parent_path(), "not a folder");

    window->GetControlAs<CSwitchButton>(S::kIdAutorun)->SetCheck(true);
    Click(S::kIdAutorun, 1);
    EXPECT_FALSE(Checked(S::kIdAutorun));
    EXPECT_FALSE(Visible(S::kIdMinimizedStart));
    EXPECT_FALSE(MinimizedStartLabel()->IsVisible());
    RunPostedMessages();
    EXPECT_EQ(window->questions - questionsBefore, 1);
    EXPECT_NE(window->lastMessage.find(AutostartFilePath().string()), std::string::npos)
        << window->lastMessage;
    // Clears the path again so that the autostart folder can be created there afterwards.
    fs::remove(AutostartFilePath().parent_path(), ec);
}

TEST_F(SettingsPageTest, LinksShownOnlyWhenTheCatalogueGivesThem) {
    struct Case {
        std::string website, feedback, faqs;
    };
    const Case cases[] = {
        {"https://kivo.example", "https://kivo.example/feedback", "https://kivo.example/faq"},
        {"", "https://kivo.example/feedback", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        // The catalogue is changed before Create(), because the page decides which links to show
        // when the window is built.
        catalogue.software.website = c.website;
        catalogue.software.feedback = c.feedback;
        catalogue.software.faqs = c.faqs;
        ASSERT_TRUE(Create());
        std::vector<std::string> opened;
        // Records the addresses instead of starting a browser. It is set on the page of the
        // present window, so every round has to set it again.
        Page().SetUrlOpener([&opened](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        EXPECT_EQ(Visible(S::kIdWebsiteLink), !c.website.empty());
        EXPECT_EQ(Visible(S::kIdWebsiteButton), !c.website.empty());
        EXPECT_EQ(Visible(S::kIdFeedbackLink), !c.feedback.empty());
        EXPECT_EQ(Visible(S::kIdFaqLink), !c.faqs.empty());
        // Hidden links are clicked too, and with an empty address they must not reach the opener.
        // The website comes up twice, once for the link and once for the button: the first case
        // expects four addresses, the second only the feedback one, the third none.
        for (int id : {S::kIdWebsiteLink, S::kIdFeedbackLink, S::kIdFaqLink, S::kIdWebsiteButton})
            Click(id);
        std::vector<std::string> expected;
        for (const std::string* url : {&c.website, &c.feedback, &c.faqs, &c.website})
            if (!url->empty())
                expected.push_back(*url);
        EXPECT_EQ(opened, expected);
        // Leaving the page keeps the website button hidden without a website.
        Click(S::kIdSettingButton);
        Click(S::kIdReturn);
        EXPECT_EQ(Visible(S::kIdWebsiteButton), !c.website.empty());
    }
}

TEST_F(SettingsPageTest, OpenUrlRunsTheOpenerWithTheAddressAsOneArgument) {
    struct Case {
        const char* url;
        bool web;
    };
    for (const Case c :
         {Case{"https://kivo.example/faq?a=1&b=2", true}, Case{"http://kivo.example", true},
          Case{"HTTPS://KIVO.EXAMPLE", true}, Case{"file:///etc/passwd", false}, Case{"https://", false},
          Case{"https:///path", false}, Case{"javascript:alert(1)", false},
          Case{"https://kivo.example/a b", false}, Case{"https://kivo.example/\n", false}, Case{"", false}})
        EXPECT_EQ(IsWebUrl(c.url), c.web) << c.url;

    const Scratch folder;
    const fs::path log = folder.Root() / "opened.txt";
    const fs::path marker = folder.Root() / "marker";
    // A small script takes the place of xdg-open and writes down how many arguments it got and the
    // first of them. It names its shell by full path and uses just printf, so it runs with the
    // shortened PATH below.
    const fs::path opener =
        test::WriteFile(folder.Root() / "bin" / "xdg-open",
                        "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + log.string() + "'\n");
    fs::permissions(opener, fs::perms::owner_all);
    // Copied into a string at once, because the pointer from getenv() may no longer be valid after
    // setenv().
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (folder.Root() / "bin").c_str(), 1);
    // Shell syntax in an address stays text: no shell ever sees it.
    const std::string url = "https://kivo.example/$(touch${IFS}" + marker.string() + ")`id`;x";
    EXPECT_TRUE(OpenUrl(url));
    EXPECT_FALSE(OpenUrl("file:///etc/passwd"));
    // Put back before the next ASSERT, which could leave the test early and keep the shortened
    // PATH for the tests after it.
    setenv("PATH", oldPath.c_str(), 1);
    // The opener runs as a process of its own, so its result is waited for. The shell creates the
    // log before printf fills it, hence the check for content as well.
    ASSERT_TRUE(Pump([&] { return fs::exists(log) && !test::ReadFile(log).empty(); }));
    EXPECT_EQ(test::ReadFile(log), "1|" + url);
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(SettingsPageTest, BackgroundPictures) {
    ASSERT_TRUE(Create());
    const Scratch folder;
    // Real pictures, a text file named like one, a PNG cut short and a bare JPEG header.
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const std::string png = (folder.Root() / "my.png").string();
    const std::string jpeg = (folder.Root() / "my.jpg").string();
    ASSERT_TRUE(picture.save(QString::fromStdString(png), "PNG"));
    ASSERT_TRUE(picture.save(QString::fromStdString(jpeg), "JPEG"));
    // The length is given because the data contains zero bytes. Without it the string would end at
    // the first one, after 7 of the 43 bytes.
    const std::string gif = test::WriteFile(
        folder.Root() / "anim.gif", std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
                                                "!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00"
                                                "\x01\x00\x00\x02\x02D\x01\x00;",
                                                43));
    const std::string fake = test::WriteFile(folder.Root() / "notes.png", "just some text");
    // Forty bytes keep the PNG signature and the complete header chunk, 8 + 25 = 33 bytes, and
    // break off in the chunk after it. A check that looked just at the start of the file would
    // accept this.
    const std::string cut = test::WriteFile(folder.Root() / "cut.png", test::ReadFile(png).substr(0, 40));
    const std::string header =
        test::WriteFile(folder.Root() / "header.jpg", std::string("\xff\xd8\xff\xe0zzzz", 8));
    auto still = [&] {
        return window->GetControl(frame::kIdMainBackground)->GetImage();
    };
    auto animated = [&] {
        return window->GetControl(frame::kIdHomeBackground)->GetImage();
    };
    // Kept for the end of the test, where the built-in choice must bring back exactly what the
    // first window showed.
    const std::string builtInStill = still(), builtInAnimated = animated();

    struct Case {
        std::string path;
        bool home;
        bool accepted;
    };
    const Case cases[] = {
        {(folder.Root() / "missing.png").string(), false, false},
        {fake, false, false},
        {cut, false, false},
        {header, true, false},
        {folder.Root().string(), true, false}, // a folder
        {gif, false, false},                   // no GIF behind the pages
        {png, false, true},
        {jpeg, true, true},
        {gif, true, true},
    };
    for (const Case& c : cases) {
        // Taken anew for each case, since accepted pictures change the state. A refused picture
        // must leave both pictures and both settings alone, not only the one it was meant for.
        const std::string stillBefore = still(), animatedBefore = animated();
        const std::string settingBefore = ReadSettingText("theme_bkg"),
                          gifBefore = ReadSettingText("theme_bkg_gif");
        EXPECT_EQ(Page().ApplyBackground(c.path, c.home), c.accepted) << c.path;
        if (!c.accepted) {
            EXPECT_EQ(still(), stillBefore);
            EXPECT_EQ(animated(), animatedBefore);
            EXPECT_EQ(ReadSettingText("theme_bkg"), settingBefore);
            EXPECT_EQ(ReadSettingText("theme_bkg_gif"), gifBefore);
        } else if (c.home) {
            EXPECT_EQ(ReadSettingText("theme_bkg_gif"), c.path);
            EXPECT_EQ(animated(), c.path);
        } else {
            EXPECT_EQ(ReadSettingText("theme_bkg"), c.path);
            EXPECT_EQ(still(), c.path);
        }
    }

    // Through the menu: the dialog offers GIF files only for the home view.
    std::vector<std::string> filters;
    std::string answer;
    // Replaces the file dialog: it notes the filter it was given and returns whatever answer holds
    // at that moment, because answer is captured by reference.
    Page().SetFileChooser([&](const std::string& filter) {
        filters.push_back(filter);
        return answer;
    });
    // The menu message does not say which background is meant; the visible view decides it. With
    // the home view showing, the choice goes to theme_bkg_gif and GIF files are offered.
    ASSERT_TRUE(Visible(frame::kLayoutHome));
    // An empty answer stands for a dialog closed without a choice. The message still counts as
    // handled, and the filter is still recorded, which is why two filters are expected below.
    answer = "";
    EXPECT_TRUE(window->OnWindowMessage(msg::kBackgroundMenu, S::kMenuChoosePicture, S::kMenuChoosePicture));
    answer = png;
    EXPECT_TRUE(window->OnWindowMessage(msg::kBackgroundMenu, S::kMenuChoosePicture, S::kMenuChoosePicture));
    EXPECT_EQ(ReadSettingText("theme_bkg_gif"), png);
    EXPECT_EQ(filters, (std::vector<std::string>{S::PictureFilter(true), S::PictureFilter(true)}));
    EXPECT_NE(S::PictureFilter(true).find("*.gif"), std::string::npos);
    EXPECT_EQ(S::PictureFilter(false).find("*.gif"), std::string::npos);

    // Built-in: both settings emptied and the shipped pictures shown.
    EXPECT_TRUE(
        window->OnWindowMessage(msg::kBackgroundMenu, S::kMenuBuiltInBackground, S::kMenuBuiltInBackground));
    EXPECT_EQ(ReadSettingText("theme_bkg"), "");
    EXPECT_EQ(ReadSettingText("theme_bkg_gif"), "");
    EXPECT_EQ(still(), (ProgramFolder() / S::kBuiltInBackground).string());
    EXPECT_EQ(animated(), (ProgramFolder() / S::kBuiltInHomeBackground).string());
    EXPECT_EQ(still(), builtInStill);
    EXPECT_EQ(animated(), builtInAnimated);
}

TEST_F(SettingsPageTest, ShowAndHideFromTheHomeView) {
    ASSERT_TRUE(Create());
    // The start-up's device look ends first: its view change must not land between the clicks.
    ASSERT_TRUE(Settle());
    QCoreApplication::processEvents();
    ASSERT_TRUE(Visible(frame::kLayoutHome));
    Click(S::kIdSettingButton);
    EXPECT_TRUE(Page().IsShown());
    EXPECT_TRUE(Visible(frame::kLayoutSettings));
    EXPECT_FALSE(Visible(frame::kLayoutHome));
    EXPECT_FALSE(Visible(frame::kIdHomeBackground));
    EXPECT_TRUE(Visible(frame::kIdMainBackground));
    // Eight controls disappear with the home view, but only five return with it. The page must
    // therefore restore them by the state of the window and not simply show everything it hid.
    for (int id : {39, 40, 42, 45, 46, 47, 68, 81})
        EXPECT_FALSE(Visible(id)) << id;
    Click(S::kIdReturn);
    EXPECT_FALSE(Page().IsShown());
    EXPECT_FALSE(Visible(frame::kLayoutSettings));
    EXPECT_TRUE(Visible(frame::kLayoutHome));
    EXPECT_TRUE(Visible(frame::kIdHomeBackground));
    EXPECT_FALSE(Visible(frame::kIdMainBackground));
    for (int id : {39, 40, 42, 45, 81})
        EXPECT_TRUE(Visible(id)) << id;
    // Without a keyboard the tabs, battery and wired icon stay hidden.
    for (int id : {46, 47, 68})
        EXPECT_FALSE(Visible(id)) << id;
}

TEST_F(SettingsPageTest, ShowAndHideOverAPageTab) {
    // The keyboard is plugged in before the window is created, so that the start-up finds it and
    // the connected view with its tabs comes up.
    sim->Plug(sim->AddKeyboard(101), kLinkCable);
    ASSERT_TRUE(Create());
    // Waits for the queue to empty as well as for the view, since a device job still pending could
    // change the view between the clicks.
    ASSERT_TRUE(Pump([&] { return window->View().IsConnectedView() && window->Context().queue.Empty(); }));
    auto* tabs = window->GetControlAs<MTabCtrl>(frame::kIdTabs);
    // SelectTab() moves the tab control and the Click() after it tells the window, which then
    // shows the matching page. Both are needed to do what a user's click does.
    ASSERT_TRUE(tabs->SelectTab(frame::kTabDevice));
    Click(frame::kIdTabs, frame::kTabDevice);
    ASSERT_TRUE(Visible(DevicePage::kIdResetButton) && window->GetControl(frame::kLayoutDevice)->IsVisible());

    Click(S::kIdSettingButton);
    EXPECT_FALSE(Visible(frame::kIdTabs));
    EXPECT_FALSE(Visible(frame::kLayoutDevice));
    EXPECT_FALSE(Visible(frame::kIdBattery));
    // The still background is what the pages show already; the home view stays away.
    EXPECT_FALSE(Visible(frame::kLayoutHome));

    Click(S::kIdReturn);
    EXPECT_TRUE(Visible(frame::kIdTabs));
    EXPECT_TRUE(Visible(frame::kLayoutDevice));
    EXPECT_TRUE(Visible(frame::kIdBattery));
    EXPECT_TRUE(Visible(frame::kIdUsbMode));
    EXPECT_FALSE(Visible(frame::kLayoutHome));
    // The settings page covers the tabs without changing the selection, so returning leads to the
    // page the user came from and not to the first tab or the home view.
    EXPECT_EQ(tabs->GetCurTab(), frame::kTabDevice);
}

TEST_F(SettingsPageTest, FirmwareRowFollowsTheLanguage) {
    ASSERT_TRUE(Create());
    // The word's hex digits are the version, so 0x115 reads v1.15. The text "116" reads v1.16,
    // which is newer, and so the button offers the update.
    ShowFirmwareRow(*window, MakeFirmwareRow(0x115, "116"));
    EXPECT_EQ(Title(DevicePage::kIdFirmwareVersion), "Firmware version: v1.15");
    EXPECT_EQ(Title(DevicePage::kIdFirmwareNotice), "Latest version: v1.16");
    EXPECT_EQ(Title(DevicePage::kIdFirmwareButton), "Update Firmware");
    // A language change keeps what the keyboard reported, digit for digit.
    window->Context().firmwareWord = 0x1203;
    window->Context().firmwareVersion = 1203;
    // With 0 here there is no newer version to offer, so the notice and the button change from the
    // update wording to the up-to-date one.
    window->Context().firmwareMinimum = 0;
    Click(S::kIdSimplifiedChinese);
    EXPECT_EQ(Title(DevicePage::kIdFirmwareVersion), "固件版本: v1.03");
    EXPECT_EQ(Title(DevicePage::kIdFirmwareNotice), "已是最新版本。");
    EXPECT_EQ(Title(DevicePage::kIdFirmwareButton), "检查固件");
}

} // namespace
} // namespace kivo
