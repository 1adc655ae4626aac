// Capturing a combination's key on the test run's X server, not the offscreen platform: the
// real window, clicks and keys from xdotool, the X11 capture with its keyboard grab. Click the
// field, hold F5, click beside it, apply, then switch to another program: it gets its keys.
#include "core/FrameIds.h"
#include "pages/keys/KeysPage.h"
#include "platform/Paths.h"
#include "platform/XInputTestSupport.h"
#include "storage/KeyboardDB.h"
#include "support/RealDisplay.h"
#include "support/WindowFixture.h"
#include "ui/toolkit/InputCaptureChoice.h"
#include "ui/toolkit/KeyboardCtrl.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <string>

namespace kivo {
namespace {

using test::Pump;

const bool kOnX11 = test::ChooseX11Platform();

constexpr int kEsc = 41;

class CombinationJourney : public test::WindowFixture {
protected:
    CombinationJourney() {
        SetProgramFolder(KIVO_DATA_DIR);
        for (const KeyboardRecord& keyboard : catalogue.keyboards)
            (void)KeyboardDB::Instance().DeleteDatabaseFile(keyboard.name);
        SetInputCaptureBackend(CaptureBackend::X11);
    }
    ~CombinationJourney() override {
        window->DestroyWindow();
        (void)KeyboardDB::Instance().Close();
        SetInputCaptureBackend(CaptureBackend::Auto);
    }
    KeysPage& Page() { return *window->FindPage<KeysPage>(); }
    std::string Stored() {
        KeyAssignmentRecord r;
        if (!KeyboardDB::Instance().GetKeyAssignment(window->Context().currentProfile.load(), 0, kEsc, r))
            return "<none>";
        return std::to_string(r.macro_type) + "|" + std::to_string(r.macro_value) + "|" +
               std::to_string(r.macro_value2) + "|" + r.macro_desc;
    }
};

TEST_F(CombinationJourney, ClickBesideTheFieldThenTypeIntoAnotherProgram) {
    if (!kOnX11 || !test::OnX11Platform())
        GTEST_SKIP() << "needs the test run's X server";
    (void)sim->Plug(sim->AddKeyboard(101), sim::kSimCable);
    ASSERT_TRUE(Create());
    QWidget* top = test::ShowActive(*window);
    ASSERT_NE(top, nullptr);
    ASSERT_TRUE(Pump([&] {
        return top->isActiveWindow() && window->View().IsConnectedView() &&
               window->Session().Data().Snapshot().model != 0 && window->Context().queue.Empty();
    }));
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(window->GetControlAs<MTabCtrl>(frame::kIdTabs)->SelectTab(frame::kTabCustomKey));
    Click(frame::kIdTabs, frame::kTabCustomKey);
    ASSERT_TRUE(window->GetControlAs<KeyboardCtrl>(frame::kIdKeyboard)->SetSelectKey(kEsc));
    window->OnMessage(frame::kIdKeyboard, kNotifyClick, kEsc, 0);
    auto* categories = window->GetControlAs<TabCtrlEx>(KeysPage::kIdCategoryTabs);
    ASSERT_TRUE(categories->SelectByData(KeysPage::kTabCombination));
    window->OnMessage(KeysPage::kIdCategoryTabs, kNotifyClick, categories->GetCurSel(),
                      KeysPage::kTabCombination);
    MControl* field = window->GetControl(KeysPage::kIdCaptureEdit);
    ASSERT_TRUE(field && field->IsVisible());

    ASSERT_TRUE(test::ClickMiddleOf(*window, *field));
    ASSERT_TRUE(Pump([&] { return Page().IsCapturing(); }));
    ASSERT_TRUE(test::XDo("keydown F5"));
    ASSERT_TRUE(Pump([&] { return Title(KeysPage::kIdCaptureEdit) == "F5"; }));
    // Qt counts a window as left a while after its focus went; holding the keyboard must not
    // take it (the capture would end by itself).
    test::RunFor(600);
    EXPECT_TRUE(top->isActiveWindow()) << "holding the keyboard took the window's focus";
    EXPECT_TRUE(Page().IsCapturing());

    const Rect r = field->GetRect();
    ASSERT_TRUE(test::ClickAt(*window, {r.left - 40, (r.top + r.bottom) / 2}));
    ASSERT_TRUE(Pump([&] { return !Page().IsCapturing(); }));
    ASSERT_TRUE(test::XDo("keyup F5"));
    test::RunFor(600);
    EXPECT_FALSE(Page().IsCapturing()) << "the focus coming back started the capture again";
    EXPECT_TRUE(test::KeyboardIsFree());

    ASSERT_TRUE(test::ClickMiddleOf(*window, *window->GetControl(KeysPage::kIdApplyCombination)));
    ASSERT_TRUE(Pump([&] { return Stored() == "2|62|0|F5"; })) << Stored(); // F5 is usage 62

    test::OtherClient other; // takes the focus, as switching to another program does
    ASSERT_TRUE(other.Open());
    ASSERT_TRUE(test::XDo("key c key d"));
    EXPECT_EQ(other.WaitForKeyPresses(2), 2) << "the other program's keys were swallowed";
    EXPECT_FALSE(Page().IsCapturing());
}

} // namespace
} // namespace kivo
