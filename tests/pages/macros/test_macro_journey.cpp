// A user's way through the macro page on the test run's X server, not the offscreen platform:
// the real window, clicks and keys from xdotool, the X11 capture with its keyboard grab, and
// another X client that must get its keys back. Record "ab", click "↓ A", click its value and
// press X, click "↓ B", then type into the other program.
#include "core/FrameIds.h"
#include "pages/macros/MacrosPage.h"
#include "platform/Paths.h"
#include "platform/XInputTestSupport.h"
#include "storage/KeyboardDB.h"
#include "support/RealDisplay.h"
#include "support/WindowFixture.h"
#include "ui/toolkit/InputCaptureChoice.h"
#include "ui/toolkit/MacroLists.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kivo {
namespace {

using test::Pump;

const bool kOnX11 = test::ChooseX11Platform();

class MacroJourney : public test::WindowFixture {
protected:
    MacroJourney() {
        SetProgramFolder(KIVO_DATA_DIR);
        for (const KeyboardRecord& keyboard : catalogue.keyboards)
            (void)KeyboardDB::Instance().DeleteDatabaseFile(keyboard.name);
        SetInputCaptureBackend(CaptureBackend::X11);
    }
    ~MacroJourney() override {
        window->DestroyWindow();
        (void)KeyboardDB::Instance().Close();
        SetInputCaptureBackend(CaptureBackend::Auto);
    }
    MacrosPage& Page() { return *window->FindPage<MacrosPage>(); }
    CRecordList& Steps() { return *window->GetControlAs<CRecordList>(MacrosPage::kIdStepList); }
    std::vector<std::string> Captions() {
        std::vector<std::string> captions;
        for (const RecordItem& item : Steps().GetRecordItems())
            captions.push_back(item.caption);
        return captions;
    }
    bool ClickStep(int index) {
        const Rect list = Steps().GetRect();
        const Rect row = Steps().ItemRect(index);
        return test::ClickAt(*window, {list.left + row.left + 40, list.top + (row.top + row.bottom) / 2});
    }
    // (code, flags) of each action of the first macro in the keyboard's macro area.
    std::vector<std::pair<int, int>> FirstMacroActionsOnKeyboard() {
        std::vector<std::pair<int, int>> actions;
        sim->WithKeyboard(keyboard, [&](sim::VirtualKeyboard& kb) {
            const std::vector<uint8_t>& area = kb.macroArea;
            if (area.size() < 10)
                return;
            const size_t block = area[8] | (area[9] << 8);
            if (block == 0 || block + 4 > area.size())
                return;
            const size_t count = area[block] | (area[block + 1] << 8);
            for (size_t i = 0; i < count && block + 8 + 4 * i <= area.size(); ++i)
                actions.emplace_back(area[block + 4 + 4 * i + 2], area[block + 4 + 4 * i + 3]);
        });
        return actions;
    }

    int keyboard = 0;
};

TEST_F(MacroJourney, EditAStepSelectAnotherThenTypeIntoAnotherProgram) {
    if (!kOnX11 || !test::OnX11Platform())
        GTEST_SKIP() << "needs the test run's X server";
    keyboard = sim->AddKeyboard(101);
    (void)sim->Plug(keyboard, sim::kSimCable);
    ASSERT_TRUE(Create());
    QWidget* top = test::ShowActive(*window);
    ASSERT_NE(top, nullptr);
    ASSERT_TRUE(Pump([&] {
        return top->isActiveWindow() && window->View().IsConnectedView() &&
               Page().Uploader().AreaBytes() > 0 && window->Context().queue.Empty();
    }));
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(window->GetControlAs<MTabCtrl>(frame::kIdTabs)->SelectTab(frame::kTabMacro));
    Click(frame::kIdTabs, frame::kTabMacro);
    ASSERT_GT(Page().SelectedMacro(), 0);

    Page().OnRecordButton();
    ASSERT_TRUE(Page().IsRecording());
    ASSERT_TRUE(test::XDo("key a key b"));
    ASSERT_TRUE(Pump([&] { return Steps().RecordCount() >= 4; }));
    Page().OnRecordButton();
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Captions(), (std::vector<std::string>{"↓  A", "↑  A", "↓  B", "↑  B"}));

    ASSERT_TRUE(ClickStep(0));
    ASSERT_TRUE(Pump([&] { return Steps().GetCurSel() == 0 && Visible(MacrosPage::kIdStepValue); }));
    EXPECT_FALSE(Page().IsCapturingStepKey()) << "selecting a step captures nothing";
    ASSERT_TRUE(test::ClickMiddleOf(*window, *window->GetControl(MacrosPage::kIdStepValue)));
    ASSERT_TRUE(Pump([&] { return Page().IsCapturingStepKey(); }));
    // Qt counts a window as left a while after its focus went; holding the keyboard must not
    // take it (the capture would end by itself).
    test::RunFor(600);
    EXPECT_TRUE(top->isActiveWindow()) << "holding the keyboard took the window's focus";
    EXPECT_TRUE(Page().IsCapturingStepKey());
    ASSERT_TRUE(test::XDo("key x"));
    ASSERT_TRUE(Pump([&] { return Title(MacrosPage::kIdStepValue) == "X"; }));

    ASSERT_TRUE(ClickStep(2));
    ASSERT_TRUE(Pump([&] { return Steps().GetCurSel() == 2; }));
    ASSERT_TRUE(Settle());
    // Whatever the focus does once the keyboard is let go, no capture runs afterwards.
    test::RunFor(600);
    EXPECT_FALSE(Page().IsCapturingStepKey()) << "selecting another step left a capture running";
    EXPECT_TRUE(test::KeyboardIsFree());

    const std::vector<std::string> want = {"↓  X", "↑  X", "↓  B", "↑  B"};
    EXPECT_EQ(Captions(), want);
    std::vector<MacroStepRecord> stored;
    (void)KeyboardDB::Instance().ListMacroSteps(Page().SelectedMacro(), stored);
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ((std::vector<int>{stored[0].value, stored[1].value, stored[2].value, stored[3].value}),
              (std::vector<int>{'X', 'X', 'B', 'B'}));
    // Usages: X 0x1B, B 0x05; flags 0x81 press, 0x01 release of a keyboard usage.
    EXPECT_EQ(FirstMacroActionsOnKeyboard(),
              (std::vector<std::pair<int, int>>{{0x1B, 0x81}, {0x1B, 0x01}, {0x05, 0x81}, {0x05, 0x01}}));

    test::OtherClient other; // takes the focus, as switching to another program does
    ASSERT_TRUE(other.Open());
    ASSERT_TRUE(test::XDo("key c key d"));
    EXPECT_EQ(other.WaitForKeyPresses(2), 2) << "the other program's keys were swallowed";
    EXPECT_EQ(Captions(), want);
    EXPECT_FALSE(Page().IsCapturingStepKey());
}

} // namespace
} // namespace kivo
