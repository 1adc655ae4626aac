// Capturing the key of a combination from the desktop's real input: the main window on Qt's
// offscreen platform, the X11 capture on the test X server (keys typed with xdotool), and the
// in-window capture that a Wayland session gets.
#include "core/FrameIds.h"
#include "pages/keys/KeysPage.h"
#include "pages/system/SystemPage.h"
#include "platform/Paths.h"
#include "platform/XInputTestSupport.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"
#include "support/WindowFixture.h"
#include "ui/toolkit/InputCaptureChoice.h"
#include "ui/toolkit/KeyTestCtrl.h"
#include "ui/toolkit/KeyboardCtrl.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <functional>

namespace kivo {
namespace {

using test::Pump;

constexpr int kEsc = 41;

class KeyCaptureTest : public test::WindowFixture {
protected:
    KeyCaptureTest() {
        SetProgramFolder(KIVO_DATA_DIR);
        for (const KeyboardRecord& keyboard : catalogue.keyboards)
            (void)KeyboardDB::Instance().DeleteDatabaseFile(keyboard.name);
    }
    ~KeyCaptureTest() override {
        window->DestroyWindow();
        (void)KeyboardDB::Instance().Close();
        SetInputCaptureBackend(CaptureBackend::Auto);
    }
    void Start(CaptureBackend backend) {
        SetInputCaptureBackend(backend);
        (void)sim->Plug(sim->AddKeyboard(101), sim::kSimCable);
        ASSERT_TRUE(Create());
        ASSERT_TRUE(Pump([&] {
            return window->View().IsConnectedView() && window->Context().currentProfile.load() != 0 &&
                   window->Session().Data().Snapshot().model != 0 && window->Context().queue.Empty();
        }));
        ASSERT_TRUE(Settle());
        auto* tabs = window->GetControlAs<MTabCtrl>(frame::kIdTabs);
        ASSERT_TRUE(tabs->SelectTab(frame::kTabCustomKey));
        Click(frame::kIdTabs, frame::kTabCustomKey);
        auto* picture = window->GetControlAs<KeyboardCtrl>(frame::kIdKeyboard);
        ASSERT_TRUE(picture->SetSelectKey(kEsc));
        window->OnMessage(frame::kIdKeyboard, kNotifyClick, kEsc, 0);
        auto* categories = window->GetControlAs<TabCtrlEx>(KeysPage::kIdCategoryTabs);
        ASSERT_TRUE(categories->SelectByData(KeysPage::kTabCombination));
        window->OnMessage(KeysPage::kIdCategoryTabs, kNotifyClick, categories->GetCurSel(),
                          KeysPage::kTabCombination);
    }
    KeysPage& Page() { return *window->FindPage<KeysPage>(); }
    // What the edit reports when the user clicks it, and when the window's focus comes back to it.
    void ClickCaptureEdit() { window->OnMessage(KeysPage::kIdCaptureEdit, kNotifyEditActivate, 0, 0); }
    void FocusCaptureEdit() { window->OnMessage(KeysPage::kIdCaptureEdit, kNotifyEditFocus, 0, 0); }
    std::string Stored() {
        KeyAssignmentRecord r;
        if (!KeyboardDB::Instance().GetKeyAssignment(window->Context().currentProfile.load(), 0, kEsc, r))
            return "<none>";
        return std::to_string(r.macro_type) + "|" + std::to_string(r.macro_value) + "|" +
               std::to_string(r.macro_value2) + "|" + r.macro_desc;
    }
};

// While the edit waits for a key, the keys typed anywhere name it and reach no other client;
// once they are released the keyboard is given back. A chord names its last key.
TEST_F(KeyCaptureTest, TypedKeyIsCapturedAndSwallowed) {
    if (!test::HaveXServer())
        GTEST_SKIP() << "no X server";
    Start(CaptureBackend::X11);
    test::OtherClient other;
    ASSERT_TRUE(other.Open());
    struct Row {
        const char* typed;
        std::string caption; // "": a name of its own
    };
    const Row rows[] = {
        {"key a", "A"},
        {"key KP_Enter", ""},
        {"keydown Shift_L keydown F5 keyup F5 keyup Shift_L", "F5"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        ClickCaptureEdit();
        ASSERT_TRUE(Page().IsCapturing());
        EXPECT_FALSE(test::KeyboardIsFree());
        const std::string before = Title(KeysPage::kIdCaptureEdit);
        ASSERT_TRUE(test::XDo(row.typed));
        ASSERT_TRUE(Pump([&] { return !Page().IsCapturing(); })) << "the released key did not end it";
        EXPECT_TRUE(test::KeyboardIsFree());
        if (row.caption.empty())
            EXPECT_NE(Title(KeysPage::kIdCaptureEdit), before);
        else
            EXPECT_EQ(Title(KeysPage::kIdCaptureEdit), row.caption);
        EXPECT_EQ(other.KeyPresses(), 0) << "typed keys were kept from the focused client";
    }
    // Probing the keyboard focused a window of its own: the keys now go to the window under
    // the pointer.
    ASSERT_TRUE(test::XDo("mousemove 2 2 key b"));
    EXPECT_EQ(other.WaitForKeyPresses(1), 1) << "after the capture the keys go where they went";
    EXPECT_EQ(Title(KeysPage::kIdCaptureEdit), "F5");

    window->GetControlAs<MButton3>(KeysPage::kIdModifierFirst)->SetCheck(true);
    Click(KeysPage::kIdApplyCombination);
    EXPECT_EQ(Stored(), "2|62|1|LCtrl + F5"); // F5 is usage 62
}

// Leaving the page, or the window going away, ends a capture and lets go of the keyboard.
TEST_F(KeyCaptureTest, LeavingEndsTheCapture) {
    if (!test::HaveXServer())
        GTEST_SKIP() << "no X server";
    Start(CaptureBackend::X11);
    ClickCaptureEdit();
    ASSERT_TRUE(Page().IsCapturing());
    ClickCaptureEdit(); // a second click keeps waiting
    EXPECT_TRUE(Page().IsCapturing());
    window->ShowWindow(kShowMinimized);
    ASSERT_TRUE(Pump([&] { return !Page().IsCapturing(); }));
    EXPECT_TRUE(test::KeyboardIsFree());

    window->ShowWindow(kShowNormal);
    ClickCaptureEdit();
    ASSERT_TRUE(Page().IsCapturing());
    auto* tabs = window->GetControlAs<MTabCtrl>(frame::kIdTabs);
    ASSERT_TRUE(tabs->SelectTab(frame::kTabMacro));
    Click(frame::kIdTabs, frame::kTabMacro);
    EXPECT_FALSE(Page().IsCapturing());
    EXPECT_TRUE(test::KeyboardIsFree());
}

// Each way of turning away from the edit ends the capture for good: the window's focus coming
// back to the edit afterwards (as it does once the keyboard is let go) starts no new one, and
// the keys typed next reach the program that has the focus.
TEST_F(KeyCaptureTest, TurningAwayEndsTheCaptureForGood) {
    if (!test::HaveXServer())
        GTEST_SKIP() << "no X server";
    Start(CaptureBackend::X11);
    test::OtherClient other;
    ASSERT_TRUE(other.Open());
    struct Way {
        const char* name;
        std::function<void()> turnAway;
    };
    const Way ways[] = {
        {"a click beside the edit",
         [] {
             ASSERT_TRUE(test::XDo("mousemove 2 2 click 1"));
         }},
        {"the focus moving to another control",
         [&] {
             window->OnMessage(KeysPage::kIdCaptureEdit, kNotifyEditFocusOut, 0, 0);
         }},
        {"the window deactivated",
         [&] {
             window->OnMessage(KeysPage::kIdCaptureEdit, kNotifyEditFocusOut, 1, 0);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ClickCaptureEdit();
        ASSERT_TRUE(Page().IsCapturing());
        ASSERT_FALSE(test::KeyboardIsFree());
        way.turnAway();
        ASSERT_TRUE(Pump([&] { return !Page().IsCapturing(); }));
        FocusCaptureEdit();
        EXPECT_FALSE(Page().IsCapturing()) << "a focus change started a capture";
        EXPECT_TRUE(test::KeyboardIsFree());
        (void)other.KeyPresses();
        ASSERT_TRUE(test::XDo("key b"));
        EXPECT_EQ(other.WaitForKeyPresses(1), 1) << "the other program got no keys";
        EXPECT_TRUE(Page().IsTestingKeys()) << "the key test strip listens again";
    }
}

// Keyboard users start it with Enter or Space in the (read-only) edit and leave it by releasing
// the key; merely tabbing into it starts nothing.
TEST_F(KeyCaptureTest, EnterOrSpaceStartsTheCapture) {
    if (!test::HaveXServer())
        GTEST_SKIP() << "no X server";
    Start(CaptureBackend::X11);
    FocusCaptureEdit();
    EXPECT_FALSE(Page().IsCapturing());
    window->OnMessage(KeysPage::kIdCaptureEdit, kNotifyEditActivate, 1, 0);
    ASSERT_TRUE(Page().IsCapturing());
    ASSERT_TRUE(test::XDo("key Tab"));
    ASSERT_TRUE(Pump([&] { return Title(KeysPage::kIdCaptureEdit) == "Tab"; }))
        << "Tab is a key like any other";
    ASSERT_TRUE(Pump([&] { return !Page().IsCapturing(); }));
    EXPECT_TRUE(test::KeyboardIsFree()) << "the next Tab moves on";
}

// Without a global capture (Wayland) the keys typed into the window are captured, the edit
// says that only those are seen, and the keys do not reach the window's controls.
TEST_F(KeyCaptureTest, InWindowCaptureOnlySeesTheWindow) {
    Start(CaptureBackend::OwnWindow);
    ClickCaptureEdit();
    ASSERT_TRUE(Page().IsCapturing());
    EXPECT_EQ(window->GetControl(KeysPage::kIdCaptureEdit)->GetTooltip(), LanguageText("KB.DIALOG", 470));
    QLineEdit target;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_G, Qt::NoModifier, "g");
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_G, Qt::NoModifier, "g");
    (void)QApplication::sendEvent(&target, &press);
    ASSERT_TRUE(Pump([&] { return Title(KeysPage::kIdCaptureEdit) == "G"; }));
    EXPECT_EQ(target.text(), QString()) << "the key was kept from the window's controls";
    EXPECT_TRUE(Page().IsCapturing()) << "the key is still down";
    (void)QApplication::sendEvent(&target, &release);
    ASSERT_TRUE(Pump([&] { return !Page().IsCapturing(); })) << "the released key did not end it";

    // A click elsewhere in the window ends it too.
    ClickCaptureEdit();
    ASSERT_TRUE(Page().IsCapturing());
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    (void)QApplication::sendEvent(&target, &click);
    ASSERT_TRUE(Pump([&] { return !Page().IsCapturing(); }));
}

// While the page is shown the strip shows what is held, and the keys still go where they were
// typed; the capture edit takes over from it.
TEST_F(KeyCaptureTest, KeyTestStripShowsHeldKeys) {
    if (!test::HaveXServer())
        GTEST_SKIP() << "no X server";
    Start(CaptureBackend::X11);
    ASSERT_TRUE(Page().IsTestingKeys());
    auto* strip = window->GetControlAs<CKeyTestCtrl>(frame::kIdKeyTest);
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(strip->IsVisible());
    EXPECT_EQ(strip->GetTitle(), LanguageText("KB.DIALOG", 1179)) << "the empty strip says what it is for";
    test::OtherClient other;
    ASSERT_TRUE(other.Open());
    ASSERT_TRUE(test::XDo("keydown a keydown Shift_L mousemove 3 3 mousedown 1"));
    ASSERT_TRUE(Pump([&] { return strip->GetKeys().size() == 3; }));
    const std::vector<CKeyTestCtrl::HeldKey> held = strip->GetKeys();
    EXPECT_EQ(held[0], (CKeyTestCtrl::HeldKey{"A", 4}));
    EXPECT_EQ(held[1].code, 225) << "left Shift's usage";
    EXPECT_EQ(held[2].caption, LanguageText("KB.DIALOG", 220));
    ASSERT_TRUE(test::XDo("keyup a keyup Shift_L mouseup 1"));
    ASSERT_TRUE(Pump([&] { return strip->GetKeys().empty(); }));
    EXPECT_EQ(other.WaitForKeyPresses(2), 2) << "watching takes no key away";

    ClickCaptureEdit();
    EXPECT_FALSE(Page().IsTestingKeys());
    EXPECT_EQ(strip->GetTitle(), "") << "no hint while the strip is not listening";
    ASSERT_TRUE(test::XDo("mousemove 2 2 click 1"));
    ASSERT_TRUE(Pump([&] { return !Page().IsCapturing() && Page().IsTestingKeys(); }));
}

} // namespace
} // namespace kivo
