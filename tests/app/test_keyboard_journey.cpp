// The whole window without a mouse, as a keyboard-only user goes through it: Ctrl+Page Down
// from page to page, Tab to a control, the arrows, Space and Enter to change it. Each page's
// change is checked where it lands: the keyboard's wire, the database or the settings.
#include "pages/ConnectedWindowFixture.h"
#include "pages/device/DevicePage.h"
#include "pages/keys/KeysPage.h"
#include "pages/lighting/LightPage.h"
#include "pages/macros/MacrosPage.h"
#include "pages/matrix/MatrixPage.h"
#include "pages/music/MusicPage.h"
#include "pages/screen/ScreenPage.h"
#include "pages/settings/SettingsPage.h"
#include "storage/ConfigStore.h"
#include "ui/toolkit/KeyboardCtrl.h"
#include "ui/toolkit/LcdControls.h"
#include "ui/toolkit/ToolkitQt.h"
#include "update/UpdatePolicy.h"

#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kivo::test {
namespace {

using toolkit_detail::WidgetOf;

class KeyboardOnly : public ConnectedWindowFixture {
protected:
    QWidget* Window() { return WidgetOf(window.get()); }

    // A key as the keyboard sends it, to whatever has the focus; then the window's work runs.
    void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* target = Window()->focusWidget() ? Window()->focusWidget() : Window();
        QTest::keyClick(target, key, mods);
        QCoreApplication::processEvents();
    }
    // The control with the focus (an edit's inner line edit counts as the edit).
    MControl* Focused() {
        QWidget* focus = Window()->focusWidget();
        for (MControl* c : window->GetControls())
            if (focus && (WidgetOf(c) == focus || WidgetOf(c) == focus->parentWidget()))
                return c;
        return nullptr;
    }
    // Tab until control `id` has the focus; false when a whole round passes without it.
    bool TabTo(int id) {
        for (int i = 0; i < 400; ++i) {
            if (MControl* c = Focused(); c && c->GetId() == id)
                return true;
            Press(Qt::Key_Tab);
        }
        return false;
    }
    int CurrentTab() { return window->GetControlAs<MTabCtrl>(frame::kIdTabs)->GetCurTab(); }
    // Ctrl+Page Down until page `tab` shows; false when it does not come.
    bool PageTo(int tab) {
        for (int i = 0; i < 12 && CurrentTab() != tab; ++i)
            Press(Qt::Key_PageDown, Qt::ControlModifier);
        return CurrentTab() == tab && Settle();
    }
    size_t Mark() { return sim->Received(node).size(); }
    // The commands the keyboard received since `mark`.
    std::vector<int> SentSince(size_t mark) {
        std::vector<int> commands;
        const auto reports = sim->Received(node);
        for (size_t i = mark; i < reports.size(); ++i)
            commands.push_back(reports[i][2]);
        return commands;
    }
    bool Sent(int command, size_t mark) {
        const std::vector<int> commands = SentSince(mark);
        return std::find(commands.begin(), commands.end(), command) != commands.end();
    }
    std::string Config(const char* key) {
        std::string value;
        (void)ConfigStore().GetConfigValue(Profile(), key, value);
        return value;
    }
};

TEST_F(KeyboardOnly, EveryPageTakesAChangeFromTheKeyboardAlone) {
    ASSERT_NO_FATAL_FAILURE(Connect(102)); // the model with the most pages: lights, matrix, music
    window->ShowWindow(kShowDefault);
    Window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window()));
    KeyboardDB& db = KeyboardDB::Instance();

    // Lighting: brightness a step down, written to the keyboard's settings block.
    ASSERT_TRUE(PageTo(frame::kTabLight));
    ASSERT_TRUE(TabTo(LightPage::kIdBrightness));
    auto* brightness = window->GetControlAs<MSlider>(LightPage::kIdBrightness);
    const int lightBefore = brightness->GetPos();
    size_t mark = Mark();
    Press(Qt::Key_Left);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(brightness->GetPos(), lightBefore - 1);
    EXPECT_TRUE(Sent(0x15, mark)) << "light";

    // Matrix screen: its brightness, the same way.
    ASSERT_TRUE(PageTo(frame::kTabMatrix));
    ASSERT_TRUE(TabTo(MatrixPage::kIdBrightness));
    mark = Mark();
    Press(Qt::Key_Left);
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(Sent(0x15, mark)) << "matrix";

    // Music: the foreground brightness of the profile's music layer.
    ASSERT_TRUE(PageTo(frame::kTabMusic));
    ASSERT_TRUE(TabTo(MusicPage::kIdForeBrightness));
    MusicLayerRecord layer;
    ASSERT_TRUE(db.GetMusicLayerOfProfile(Profile(), layer));
    const int musicBefore = layer.light_right;
    Press(Qt::Key_Left);
    ASSERT_TRUE(db.GetMusicLayerOfProfile(Profile(), layer));
    EXPECT_LT(layer.light_right, musicBefore);

    // Custom keys: a key picked on the picture with the arrows and Enter, a function picked
    // from the tiles the same way; the key maps go to the keyboard.
    ASSERT_TRUE(PageTo(frame::kTabCustomKey));
    ASSERT_TRUE(TabTo(frame::kIdKeyboard));
    auto* picture = window->GetControlAs<KeyboardCtrl>(frame::kIdKeyboard);
    Press(Qt::Key_Right);
    const int key = picture->GetFocusKey();
    Press(Qt::Key_Return);
    EXPECT_EQ(picture->GetSelectKey(), key);
    ASSERT_TRUE(TabTo(KeysPage::kIdFunctionList));
    mark = Mark();
    Press(Qt::Key_Right);
    EXPECT_FALSE(Sent(0x1B, mark)) << "moving over the tiles assigns nothing";
    Press(Qt::Key_Return);
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(Sent(0x1B, mark)) << "keys";
    EXPECT_NE(picture->DescribeKeyItem(0).name, "");

    // Macros: the last macro deleted (the question answered yes) and a new one made; the
    // macro area goes to the keyboard.
    ASSERT_TRUE(PageTo(frame::kTabMacro));
    std::vector<MacroRecord> macros;
    ASSERT_TRUE(db.ListMacros(macros));
    const size_t macroCount = macros.size();
    ASSERT_GT(macroCount, 0u);
    ASSERT_TRUE(TabTo(MacrosPage::kIdMacroList));
    Press(Qt::Key_End);
    ASSERT_TRUE(TabTo(MacrosPage::kIdDeleteMacro));
    window->answer = kIdOk;
    Press(Qt::Key_Return);
    ASSERT_TRUE(db.ListMacros(macros));
    EXPECT_EQ(macros.size(), macroCount - 1);
    ASSERT_TRUE(TabTo(MacrosPage::kIdNewMacro));
    mark = Mark();
    Press(Qt::Key_Space);
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(db.ListMacros(macros));
    EXPECT_EQ(macros.size(), macroCount);
    EXPECT_FALSE(SentSince(mark).empty()) << "macros";

    // System: game mode switched on, in the profile and on the keyboard.
    ASSERT_TRUE(PageTo(frame::kTabSystem));
    ASSERT_TRUE(TabTo(341));
    mark = Mark();
    Press(Qt::Key_Space);
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(window->GetControlAs<CSwitchButton>(341)->GetCheck());
    EXPECT_EQ(Config("game_mode"), "1");
    EXPECT_TRUE(Sent(0x15, mark)) << "system";

    // Device: the reset, confirmed.
    ASSERT_TRUE(PageTo(frame::kTabDevice));
    ASSERT_TRUE(TabTo(DevicePage::kIdResetButton));
    const int questions = window->questions;
    mark = Mark();
    Press(Qt::Key_Return);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(window->questions, questions + 1);
    EXPECT_FALSE(SentSince(mark).empty()) << "device";

    // Settings: opened from the header, the start-up check switched, and back.
    ASSERT_TRUE(TabTo(frame::kIdSettingButton));
    Press(Qt::Key_Return);
    ASSERT_TRUE(Visible(frame::kLayoutSettings));
    ASSERT_TRUE(TabTo(SettingsPage::kIdStartupCheck));
    auto* startupCheck = window->GetControlAs<CSwitchButton>(SettingsPage::kIdStartupCheck);
    const bool checking = startupCheck->GetCheck();
    Press(Qt::Key_Space);
    EXPECT_NE(startupCheck->GetCheck(), checking);
    EXPECT_EQ(ReadSettingText(update::kStartupCheckSetting), checking ? "0" : "1");
    ASSERT_TRUE(TabTo(SettingsPage::kIdReturn));
    Press(Qt::Key_Return);
    EXPECT_FALSE(Visible(frame::kLayoutSettings));
    EXPECT_EQ(CurrentTab(), frame::kTabDevice);
}

// The screen page comes with a keyboard that has an LCD: a new animation, then a slot, an
// animation of the library and one of its frames picked from the keyboard.
TEST_F(KeyboardOnly, TheScreenPageOfAnLcdKeyboardTakesANewAnimationAndPicksFromItsLists) {
    ASSERT_NO_FATAL_FAILURE(Connect(160));
    window->ShowWindow(kShowDefault);
    Window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window()));
    ASSERT_TRUE(PageTo(frame::kTabScreen));
    auto* library = window->GetControlAs<LCDViewList>(ScreenPage::kIdLibrary);
    ASSERT_TRUE(Pump([&] { return library->LayerCount() > 0; }));
    const int layers = library->LayerCount();
    ASSERT_TRUE(TabTo(ScreenPage::kIdNewLayer));
    Press(Qt::Key_Return);
    EXPECT_TRUE(Pump([&] { return library->LayerCount() == layers + 1; }));

    // A slot, an animation and a frame picked with the arrows, Home and End.
    auto* slotList = window->GetControlAs<LCDViewCtrl>(ScreenPage::kIdSlots);
    ASSERT_TRUE(TabTo(ScreenPage::kIdSlots));
    ASSERT_GT(slotList->SlotCount(), 0);
    Press(Qt::Key_End);
    EXPECT_EQ(slotList->GetCurSel(), slotList->SlotCount() - 1);
    Press(Qt::Key_Home);
    EXPECT_EQ(slotList->GetCurSel(), 0);

    auto* page = window->FindPage<ScreenPage>();
    ASSERT_TRUE(TabTo(ScreenPage::kIdLibrary));
    Press(Qt::Key_End);
    ASSERT_TRUE(Pump([&] { return page->CurrentLayer() == library->GetLayers().back().id; }));
    EXPECT_EQ(library->GetCurSel(), layers);
    Press(Qt::Key_Home); // the first animation, which has frames
    ASSERT_TRUE(Pump([&] { return page->CurrentLayer() == library->GetLayers().front().id; }));
    EXPECT_EQ(library->GetCurSel(), 0);

    auto* frames = window->GetControlAs<ImageViewList>(ScreenPage::kIdFrames);
    ASSERT_TRUE(TabTo(ScreenPage::kIdFrames));
    ASSERT_TRUE(Pump([&] { return frames->ImageCount() > 1; }));
    Press(Qt::Key_End);
    EXPECT_EQ(page->CurrentFrame(), frames->ImageCount() - 1);
    EXPECT_EQ(frames->GetCurSel(), frames->ImageCount() - 1);
    Press(Qt::Key_Home);
    EXPECT_EQ(page->CurrentFrame(), 0);
}

} // namespace
} // namespace kivo::test
