// The main window frame: every control with its class, its place at 1400 x 788, its first
// state and its texts.

#include "ui/ToolkitTestSupport.h"

#include "core/FrameIds.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "storage/LanguageText.h"
#include "ui/KeyboardView.h"
#include "ui/MainFrame.h"
#include "ui/toolkit/ComplexControls.h"

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <map>

namespace kivo::test {
namespace {

using namespace frame;

// Opens the main window frame in a bare dialog and checks its controls, geometry, starting state,
// texts and drawing. Creating the dialog runs InitUI, which builds the controls and then lays them
// out through UISize, the same path a later size change takes. What the frame reads while it is
// built (options, background setting, language) has to be set before Open. The language and the
// settings outlive a test, so the fixture sets them again before each one. A later change of
// language or closing behaviour is followed by RefreshMainFrameTexts before the texts are
// compared.
class FrameDialog : public MDialog {
public:
    MainFrameOptions options;
    // False leaves the window without frame controls, while InitUI still calls the layout, so
    // creation itself already runs LayoutMainFrame on an empty dialog.
    bool build = true;

protected:
    void InitUI(const Rect& client) override {
        // Building comes before the layout because LayoutMainFrame places controls that already
        // exist, and it places nothing while the close button is not there.
        if (build)
            BuildMainFrame(*this, options);
        UISize(client);
    }
    void UISize(const Rect& client) override { LayoutMainFrame(*this, client); }
};

class MainFrameTest : public ::testing::Test {
protected:
    // Brings the shared state to one starting point, whatever the test before it left behind. The
    // settings file has to exist before the two writes, hence the read ahead of them.
    void SetUp() override {
        SetProgramFolder(KIVO_DATA_DIR);
        SetCurrentLanguage(1033);
        (void)ReadSettingInt("exit_mode"); // creates the settings file
        // An empty value means no user picture. The background tests leave their own path in this
        // setting, and the next test would otherwise build its frame with it.
        ASSERT_TRUE(WriteSettingText("theme_bkg", ""));
        // The language test leaves exit_mode at 1, which gives the close button another tooltip
        // (text 510 instead of 511).
        ASSERT_TRUE(WriteSettingText("exit_mode", "0"));
    }
    // Creates the window without showing it, which is enough to read rectangles, flags and texts.
    // A test that looks at pixels has to call ShowWindow itself.
    bool Open(FrameDialog& dlg, int w = 1400, int h = 788) {
        return dlg.Create(nullptr, "KIVO HUB", kStylePopup, 0, {0, 0, w, h});
    }
};

TEST_F(MainFrameTest, EveryFrameControlHasItsIdAndClass) {
    FrameDialog dlg;
    ASSERT_TRUE(Open(dlg));
    // One class per id. GetControl returns the first control made with an id, so for the shared id
    // of the information button this table covers the picture button alone.
    const std::map<int, std::string> expected = {
        {kIdMainBackground, "MPicture"},
        {kIdHomeBackground, "CGifPicture"},
        {kIdVerticalLine, "CArea"},
        {kIdHeaderLine, "CArea"},
        {kIdLeftPanel, "MPicture"},
        {kIdLogo, "MPicture"},
        {kIdProductTitle, "MText"},
        {kIdModelName, "MText"},
        {kIdCloseButton, "CImageButton"},
        {kIdMinButton, "CImageButton"},
        {kIdSettingButton, "CImageButton"},
        {kIdWebsiteButton, "CImageButton"},
        {kIdSkinsButton, "CImageButton"},
        {kIdBattery, "BatteryCtrl"},
        {kIdUsbMode, "MPicture"},
        {kIdProfileManagerFrame, "CRoundArea"},
        {kIdProfileManagerIcon, "MPicture"},
        {kIdProfileManagerButton, "CTextButton"},
        {kIdProfileAreaBackground, "MPicture"},
        {kIdProfileAreaTitle, "MText"},
        {kIdProfileList, "ProfileList"},
        {kIdAddProfileButton, "CImageButton"},
        {kIdImportProfileButton, "CImageButton"},
        {kIdKeyLayer, "KeyLayerCtrl"},
        {kIdKeyboard, "KeyboardCtrl"},
        {kIdRestoreKeyButton, "MButton"},
        {kIdRestoreLayerButton, "MButton"},
        {kIdInfoButton, "CImageButton"},
        {kIdCover, "CRoundArea"},
        {kIdTabAreaBackground, "MPicture"},
        {kIdTabAreaTitle, "MText"},
        {kIdTabs, "MTabCtrl"},
        {kIdDeviceListTitle, "MText"},
        {kIdDeviceList, "CDeviceList"},
    };
    for (const auto& [id, className] : expected) {
        SCOPED_TRACE(id);
        MControl* control = dlg.GetControl(id);
        // ASSERT rather than EXPECT, because the next line dereferences the pointer. The trace
        // above it puts the id into the failure text.
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->GetClassName(), className);
    }
    for (int id : kPageLayouts) {
        SCOPED_TRACE(id);
        ASSERT_NE(dlg.GetControl(id), nullptr);
        EXPECT_EQ(dlg.GetControl(id)->GetClassName(), "MTabLayout");
    }
    // The information button is a picture button with a caption button of the same id on it.
    int infoControls = 0;
    // Found by walking the whole control list, since a lookup by id would stop at the first of the
    // two controls.
    bool caption = false;
    for (MControl* control : dlg.GetControls())
        if (control->GetId() == kIdInfoButton) {
            ++infoControls;
            // Once true it stays true, so the order in which the two controls were created does
            // not matter.
            caption = caption || control->GetClassName() == "CTextButton";
        }
    EXPECT_EQ(infoControls, 2);
    EXPECT_TRUE(caption);
    ASSERT_NE(dlg.GetControl(kIdKeyTest), nullptr);
    EXPECT_EQ(dlg.GetControl(kIdKeyTest)->GetClassName(), "CKeyTestCtrl");
    // The music picture is there, hidden until the music page shows it.
    ASSERT_NE(dlg.GetControl(kIdNimbusEffect), nullptr);
    EXPECT_EQ(dlg.GetControl(kIdNimbusEffect)->GetClassName(), "NimbusEffect");
    EXPECT_FALSE(dlg.GetControl(kIdNimbusEffect)->IsVisible());
    EXPECT_EQ(dlg.GetControl(kIdVersionLabel), nullptr) << "no version text, no label";
    // The cover lies over everything: it is the last control.
    EXPECT_EQ(dlg.GetControls().back()->GetId(), kIdCover);
}

TEST_F(MainFrameTest, LayoutPlacesTheFrameAt1400By788) {
    FrameDialog dlg;
    // Without a version text the label is not created, and the overlap check further down
    // dereferences kIdVersionLabel.
    dlg.options.versionText = "Version: 1.0.0";
    dlg.options.websiteLink = true;
    ASSERT_TRUE(Open(dlg));
    const int w = 1400, h = 788;
    // Rectangles are left, top, right, bottom. Writing them from w and h shows which edge a
    // control hangs on: the close button runs from 1340 to 1368, the next one from 1300 to 1328,
    // so the header buttons are 28 wide and step 40 to the left.
    const std::map<int, Rect> fixed = {
        {kIdMainBackground, {0, 0, w, h}},
        {kIdHomeBackground, {0, 0, w, h}},
        {kIdCover, {0, 0, w, h}},
        {kIdCloseButton, {w - 60, 10, w - 32, 38}},
        {kIdMinButton, {w - 100, 10, w - 72, 38}},
        {kIdSettingButton, {w - 140, 10, w - 112, 38}},
        {kIdWebsiteButton, {w - 180, 10, w - 152, 38}},
        {kIdSkinsButton, {w - 220, 10, w - 192, 38}},
        {kIdHeaderLine, {1, 70, w - 1, 71}},
        {kIdVerticalLine, {281, 71, 282, h - 1}},
        {kIdBattery, {90, 80, 190, 116}},
        {kIdModelName, {10, 130, 270, 166}},
        {kIdProfileManagerFrame, {150, 20, 316, 56}},
        {kIdProfileManagerIcon, {160, 26, 184, 50}},
        {kIdProfileManagerButton, {190, 20, 308, 56}},
        {kIdKeyLayer, {w - 160, 120, w - 100, 270}},
        {kIdRestoreKeyButton, {w - 180, 320, w - 20, 356}},
        {kIdRestoreLayerButton, {w - 180, 370, w - 20, 406}},
        {kIdTabs, {20, 180, 261, 581}},
        {kLayoutCustomKey, {285, h - 350, w - 1, h - 1}},
        {kLayoutLight, {285, h - 350, w - 1, h - 1}},
        {kLayoutCustomLight, {285, h - 350, w - 1, h - 1}},
        {kLayoutDevice, {285, 80, w - 1, h - 1}},
        {kLayoutMacro, {285, 80, w - 1, h - 1}},
        {kLayoutScreen, {285, 80, w - 1, h - 1}},
        {kLayoutMusic, {285, 80, w - 1, h - 1}},
        {kLayoutSystem, {285, 80, w - 1, h - 1}},
        {kLayoutHome, {1, 80, w - 1, h - 1}},
        {kLayoutSettings, {0, 0, w, h}},
    };
    for (const auto& [id, rect] : fixed) {
        SCOPED_TRACE(id);
        EXPECT_EQ(dlg.GetControl(id)->GetRect(), rect);
    }
    // Both controls of the information button share its place.
    for (MControl* control : dlg.GetControls()) {
        if (control->GetId() == kIdInfoButton) {
            const Rect r = control->GetRect();
            // Bounds, not an exact place: both controls must lie between x 30 and 249 and between
            // y 668 and 753.
            EXPECT_TRUE(r.left >= 30 && r.top >= h - 120 && r.right <= 249 && r.bottom <= h - 35);
        }
    }

    // Every placed frame control lies inside the window (the keyboard and music pictures are
    // placed by the layout load, not here; the tab area title is not shown: the tabs say enough).
    for (MControl* control : dlg.GetControls()) {
        const Rect r = control->GetRect();
        if (control->GetId() == kIdKeyboard || control->GetId() == kIdNimbusEffect ||
            control->GetId() == kIdTabAreaTitle)
            continue;
        SCOPED_TRACE(control->GetId());
        // An unplaced control with an empty rectangle at the origin would pass the four edge
        // checks below, so emptiness is tested on its own.
        EXPECT_FALSE(r.IsEmpty());
        EXPECT_GE(r.left, 0);
        EXPECT_GE(r.top, 0);
        EXPECT_LE(r.right, w);
        EXPECT_LE(r.bottom, h);
    }

    // Groups whose members must not overlap.
    auto overlaps = [](const Rect& a, const Rect& b) {
        // The comparisons are strict because right and bottom are exclusive: one rectangle ending
        // at x = 261 and another starting at x = 261 touch but do not overlap.
        return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    };
    // Each row is a set of neighbours that must keep clear of one another. Controls that lie on
    // top of others by design, such as the backgrounds and the cover, are left out, and so is the
    // pair sharing the information button's id.
    const std::vector<std::vector<int>> apart = {
        {kIdCloseButton, kIdMinButton, kIdSettingButton, kIdWebsiteButton, kIdSkinsButton,
         kIdProfileAreaBackground, kIdProfileManagerFrame, kIdProductTitle, kIdLogo},
        {kIdBattery, kIdUsbMode, kIdModelName, kIdTabs, kIdInfoButton, kIdVersionLabel},
        {kIdKeyLayer, kIdRestoreKeyButton, kIdRestoreLayerButton},
        {kIdProfileAreaTitle, kIdProfileList, kIdAddProfileButton, kIdImportProfileButton},
        {kIdTabs, kIdDeviceList, kIdVerticalLine},
    };
    // Compares each pair within a group once, by starting j after i. The nine header controls give
    // 36 comparisons.
    for (const auto& group : apart)
        for (size_t i = 0; i < group.size(); ++i)
            for (size_t j = i + 1; j < group.size(); ++j) {
                SCOPED_TRACE(std::to_string(group[i]) + " / " + std::to_string(group[j]));
                EXPECT_FALSE(
                    overlaps(dlg.GetControl(group[i])->GetRect(), dlg.GetControl(group[j])->GetRect()));
            }
}

// Checks the state straight after building, before a device has been reported: the home page is
// open, and the controls that need a keyboard exist but are hidden.
TEST_F(MainFrameTest, StartsInTheHomeViewWithoutAModel) {
    FrameDialog dlg;
    ASSERT_TRUE(Open(dlg));
    auto* tabs = dlg.GetControlAs<MTabCtrl>(kIdTabs);
    ASSERT_NE(tabs, nullptr);
    EXPECT_FALSE(tabs->IsVisible()) << "no model connected";
    // The tab strip is hidden, yet it still holds a current tab, and that tab decides which page
    // layout is visible.
    EXPECT_EQ(tabs->GetCurTab(), kTabHome);
    // The order is the order on screen, not the numeric one: tab 3 stands before tab 2. Code that
    // treats a tab id as a position would pick the wrong tab.
    EXPECT_EQ(tabs->GetTabIds(), (std::vector<int>{0, 1, 3, 2, 4, 5, 6, 7, 8}));
    // A hidden tab stays in the id list above and keeps its layout, so it can be shown later
    // without being inserted again.
    EXPECT_FALSE(tabs->IsTabVisible(kTabMatrix));
    EXPECT_EQ(tabs->GetTabLayout(kTabMatrix), kLayoutCustomLight);
    EXPECT_EQ(tabs->GetTabLayout(kTabSystem), kLayoutSystem);
    EXPECT_EQ(tabs->GetTabText(kTabCustomKey), LanguageText("KB.DIALOG", 53));
    // Needed beside the comparison above, which would also hold if the language text could not be
    // found and both sides were empty.
    EXPECT_FALSE(tabs->GetTabText(kTabCustomKey).empty());
    for (int id : kPageLayouts) {
        SCOPED_TRACE(id);
        // Exactly one page may be visible: the flag has to be true for the home layout and false
        // for the others.
        EXPECT_EQ(dlg.GetControl(id)->IsVisible(), id == kLayoutHome);
    }
    EXPECT_EQ(dlg.GetControlAs<MText>(kIdModelName)->GetTitle(), "Nimbus 80");
    for (int hidden :
         {kIdCover, kIdMainBackground, kIdBattery, kIdUsbMode, kIdWebsiteButton, kIdDeviceListTitle,
          kIdKeyboard, kIdKeyLayer, kIdRestoreKeyButton, kIdRestoreLayerButton}) {
        SCOPED_TRACE(hidden);
        EXPECT_FALSE(dlg.GetControl(hidden)->IsVisible());
    }
    // The two backgrounds take turns: the home picture is shown here while the main background is
    // in the hidden list above. The drawing test swaps them for the page view.
    EXPECT_TRUE(dlg.GetControl(kIdHomeBackground)->IsVisible());
    auto* layers = dlg.GetControlAs<KeyLayerCtrl>(kIdKeyLayer);
    EXPECT_EQ(layers->GetLayerCount(), 4);
    EXPECT_EQ(layers->GetCurLayer(), 0);
    EXPECT_EQ(dlg.GetControlAs<MControlFont>(kIdKeyLayer)->GetTitle(), "Fn");
}

TEST_F(MainFrameTest, MissingUserBackgroundFallsBackWithoutTouchingTheSetting) {
    // A path in the temporary folder under a name that no test creates.
    const std::string gone =
        (std::filesystem::temp_directory_path() / "kivo-no-such-background.png").string();
    ASSERT_TRUE(WriteSettingText("theme_bkg", gone));
    FrameDialog dlg;
    ASSERT_TRUE(Open(dlg));
    const std::string shown = dlg.GetControl(kIdMainBackground)->GetImage();
    // Compared as paths, not as strings, so the way the separators are written does not decide the
    // result.
    EXPECT_EQ(std::filesystem::path(shown), ProgramFolder() / "skins/theme1/main_bkg.png");
    // The fallback concerns the picture shown. The stored path stays as it was written, so
    // building a window does not change the user's choice.
    EXPECT_EQ(ReadSettingText("theme_bkg"), gone);
}

TEST_F(MainFrameTest, ExistingUserBackgroundIsShown) {
    const auto file = std::filesystem::temp_directory_path() / "kivo-frame-background.png";
    // A real picture file is written, so the path in the setting leads to something that exists
    // and can be loaded.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(QString::fromStdString(file.string())));
    ASSERT_TRUE(WriteSettingText("theme_bkg", file.string()));
    FrameDialog dlg;
    ASSERT_TRUE(Open(dlg));
    EXPECT_EQ(dlg.GetControl(kIdMainBackground)->GetImage(), file.string());
    // Removes the file but not the setting that names it; SetUp clears that before the next test.
    std::filesystem::remove(file);
}

TEST_F(MainFrameTest, LayoutBeforeTheCloseButtonExistsPlacesNothing) {
    FrameDialog dlg;
    dlg.build = false;
    ASSERT_TRUE(Open(dlg));
    // With build off this is the sole control in the window. Its odd rectangle cannot be mistaken
    // for the place the layout gives the tabs, {20, 180, 261, 581}.
    MControl* tabs = dlg.CreateControl("MTabCtrl", kIdTabs, {1, 2, 3, 4});
    ASSERT_NE(tabs, nullptr);
    // The layout takes the close button as the sign that the frame is built. Without it the call
    // has to return early and leave the tabs where they are.
    LayoutMainFrame(dlg, {0, 0, 1400, 788});
    EXPECT_EQ(tabs->GetRect(), (Rect{1, 2, 3, 4}));
}

TEST_F(MainFrameTest, TextsFollowTheLanguageAndTheCloseBehaviour) {
    FrameDialog dlg;
    ASSERT_TRUE(Open(dlg));
    // Kept as a copy taken before the language changes, to be compared with the new text below.
    const std::string englishHome = dlg.GetControlAs<MTabCtrl>(kIdTabs)->GetTabText(kTabHome);
    // The tooltip says what closing does: end the program (exit_mode 0) or hide to the tray.
    EXPECT_EQ(dlg.GetControl(kIdCloseButton)->GetTooltip(), LanguageText("KB.DIALOG", 511));

    SetCurrentLanguage(2052);
    ASSERT_TRUE(WriteSettingText("exit_mode", "1"));
    // One call renews both kinds of text: those that depend on the language and the close tooltip,
    // which also depends on exit_mode.
    RefreshMainFrameTexts(dlg);
    const std::string chineseHome = dlg.GetControlAs<MTabCtrl>(kIdTabs)->GetTabText(kTabHome);
    EXPECT_EQ(chineseHome, LanguageText("KB.DIALOG", 50));
    // Shows that the text really changed. The comparison with LanguageText alone would also pass
    // if both languages gave the same words.
    EXPECT_NE(chineseHome, englishHome);
    EXPECT_EQ(dlg.GetControl(kIdCloseButton)->GetTooltip(), LanguageText("KB.DIALOG", 510));
    EXPECT_EQ(dlg.GetControlAs<MControlFont>(kIdProfileManagerButton)->GetTitle(),
              LanguageText("KB.DIALOG", 67));
    // The caption on the information button, not only the picture button, changes.
    for (MControl* control : dlg.GetControls()) {
        // The cast gives null for the picture button with the same id, so the title is read from
        // the caption button alone.
        auto* caption = dynamic_cast<CTextButton*>(control);
        if (control->GetId() == kIdInfoButton && caption) {
            EXPECT_EQ(caption->GetTitle(), LanguageText("KB.DIALOG", 8));
        }
    }
    // The language is shared by the whole process. SetUp sets it too, which covers a test that
    // stops early at an ASSERT.
    SetCurrentLanguage(1033);
}

// The keys that move between pages and over the keyboard picture are told where they act, in
// the window's language; the screen reader's names of both follow the language too.
TEST_F(MainFrameTest, TheKeyboardWaysAroundShowInTheTooltipsOfWhatTheyActOn) {
    FrameDialog dlg;
    ASSERT_TRUE(Open(dlg));
    MControl* tabs = dlg.GetControl(kIdTabs);
    MControl* picture = dlg.GetControl(kIdKeyboard);
    for (const char* key : {"Ctrl+Tab", "Ctrl+Page Down", "Ctrl+Page Up"})
        EXPECT_NE(tabs->GetTooltip().find(key), std::string::npos) << key;
    EXPECT_NE(picture->GetTooltip().find("Arrow keys"), std::string::npos);
    // Describe gives the name meant for the screen reader, which is separate from the tooltip
    // checked above.
    EXPECT_EQ(tabs->Describe().name, LanguageText("KB.DIALOG", 12));
    EXPECT_EQ(picture->Describe().name, "Keyboard");

    SetCurrentLanguage(2052);
    RefreshMainFrameTexts(dlg);
    EXPECT_NE(tabs->GetTooltip().find("Ctrl+Tab"), std::string::npos);
    // The key names keep their Latin spelling in the Chinese tooltip, while the words around them
    // are translated.
    EXPECT_NE(tabs->GetTooltip().find("下一页"), std::string::npos);
    EXPECT_EQ(picture->GetTooltip(), LanguageText("KB.DIALOG", 1631));
    EXPECT_EQ(picture->Describe().name, "键盘");
    SetCurrentLanguage(1033);
}

// The controls that show only a picture are named from the language, in the window's
// language, and no frame control is spoken by the name of its picture file.
TEST_F(MainFrameTest, PictureControlsAreNamedFromTheLanguageNeverByTheirFiles) {
    FrameDialog dlg;
    ASSERT_TRUE(Open(dlg));
    // Pairs of a control id and the number of the text in KB.DIALOG that names it.
    const std::pair<int, int> named[] = {
        {kIdImportProfileButton, 444}, {kIdInfoButton, 8}, {kIdNimbusEffect, 1639}, {kIdKeyTest, 1640}};
    for (int language : {1033, 2052, 1028}) {
        SetCurrentLanguage(language);
        RefreshMainFrameTexts(dlg);
        for (const auto& [id, textId] : named) {
            SCOPED_TRACE(testing::Message() << language << " control " << id);
            MControl* control = dlg.GetControl(id);
            ASSERT_NE(control, nullptr);
            // An empty text would let the comparison below pass for a control that has no name at
            // all.
            EXPECT_FALSE(LanguageText("KB.DIALOG", textId).empty());
            EXPECT_EQ(control->Spoken().name, LanguageText("KB.DIALOG", textId));
        }
        // Goes through the control list instead of the ids, so the second control behind a shared
        // id is checked as well.
        for (MControl* control : dlg.GetControls())
            EXPECT_FALSE(LooksLikeFileName(control->Describe().name))
                << "control " << control->GetId() << ": " << control->Describe().name;
    }
    SetCurrentLanguage(1033);
}

// The frame drawn without artwork still has colour and detail, home and page views alike.
TEST_F(MainFrameTest, DrawnFrameIsNotBlank) {
    FrameDialog dlg;
    dlg.options.versionText = "Version 1.0.0";
    ASSERT_TRUE(Open(dlg));
    dlg.ShowWindow(kShowDefault);
    // Open only creates the window. The pictures are taken once it has been shown and exposed, so
    // its controls have their on-screen state.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(W(&dlg)));
    auto* list = dlg.GetControlAs<CDeviceList>(kIdDeviceList);
    // Three rows in different states: 101 has two links and a battery level, 102 has its receiver
    // link switched off, and 103 gets no state.
    list->AddDevice("KIVO K87", 101, "", "");
    list->AddDevice("KIVO K80 Matrix", 102, "", "");
    list->AddDevice("KIVO K75 Knob", 103, "", "");
    list->SetDeviceState(101, kLinkCable, true);
    list->SetDeviceState(101, kLinkReceiver, true);
    list->SetDeviceBattery(101, kLinkReceiver, 76, true);
    list->SetDeviceState(102, kLinkReceiver, false);
    list->SetSelectDevice(101);
    auto* profiles = dlg.GetControlAs<ProfileList>(kIdProfileList);
    for (int i = 1; i <= 3; ++i)
        profiles->AddItem("Profile " + std::to_string(i), i, "icon\\icon_profile.png");
    profiles->SetCurSel(0);
    // Lets pending updates reach the widgets before the picture is taken.
    QCoreApplication::processEvents();
    QImage home = W(&dlg)->grab().toImage();
    // A window filled with one flat colour would give a count of 1. The threshold asks for visible
    // detail without fixing an exact look.
    EXPECT_GE(DistinctColors(home), 16);

    // Connected view on the custom-key page.
    KeyboardLayout layout;
    ASSERT_TRUE(LoadLayout(LayoutFilePath("kivo_k87"), layout, nullptr));
    auto* keyboard = dlg.GetControlAs<KeyboardCtrl>(kIdKeyboard);
    // LayoutMainFrame does not place the keyboard picture, so it gets its bounds here, worked out
    // from the client area.
    ShowKeyboardLayout(*keyboard, layout, KeyboardPictureBounds(dlg.GetClientRect()));
    keyboard->SetKeyItemInfo(0x29, "Mute", 6, "Mute");
    keyboard->SetSelectKey(0x04);
    dlg.GetControlAs<MText>(kIdModelName)->SetTitle("KIVO K87");
    // No device is attached, so the test switches from the home view to the connected view by
    // hand: backgrounds swapped, device list hidden, tabs shown.
    dlg.GetControl(kIdHomeBackground)->SetVisible(false);
    dlg.GetControl(kIdMainBackground)->SetVisible(true);
    list->SetVisible(false);
    auto* tabs = dlg.GetControlAs<MTabCtrl>(kIdTabs);
    tabs->SetVisible(true);
    ASSERT_TRUE(tabs->SelectTab(kTabCustomKey));
    for (int id :
         {kIdKeyboard, kIdKeyLayer, kIdRestoreKeyButton, kIdRestoreLayerButton, kIdBattery, kIdUsbMode})
        dlg.GetControl(id)->SetVisible(true);
    dlg.GetControlAs<BatteryCtrl>(kIdBattery)->SetConnectState(kLinkReceiver, true);
    dlg.GetControlAs<BatteryCtrl>(kIdBattery)->SetBatteryInfo(76, true);
    QCoreApplication::processEvents();
    QImage page = W(&dlg)->grab().toImage();
    EXPECT_GE(DistinctColors(page), 16);

    // Per-key colours on the custom-lighting page: a rainbow across the LEDs, keys A-D picked.
    ASSERT_TRUE(tabs->SelectTab(kTabLight));
    for (int id : {kIdKeyLayer, kIdRestoreKeyButton, kIdRestoreLayerButton})
        dlg.GetControl(id)->SetVisible(false);
    keyboard->SetMode(kKeyboardModePerKey);
    std::vector<Color> rainbow(kKeyPositions);
    for (int led = 0; led < kKeyPositions; ++led) {
        // The hue moves on 7 degrees per LED and wraps at 360: LED 51 gets 357, LED 52 gets 364 -
        // 360 = 4. Neighbouring keys therefore differ in colour.
        const QColor c = QColor::fromHsv((led * 7) % 360, 220, 255);
        rainbow[led] = Rgb(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
    }
    keyboard->SetLedColors(rainbow);
    // Drops the key selected on the custom-key page, so that the picture shows just the selection
    // made here.
    keyboard->ResetAllItemCheck();
    for (int code : {0x04, 0x07})
        keyboard->SetSelectKey(code);
    QCoreApplication::processEvents();
    QImage colours = W(&dlg)->grab().toImage();
    // Twice the threshold of the other two pictures, because the rainbow alone brings many more
    // colours.
    EXPECT_GE(DistinctColors(colours), 32);
}

} // namespace
} // namespace kivo::test
