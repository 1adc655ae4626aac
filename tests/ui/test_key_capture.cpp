// The shared key capture on a small fake host (Qt's offscreen platform, the in-window capture
// a Wayland session gets): real clicks, keys and focus changes on the field decide when it
// waits, and what the hook sees reaches the owner.
#include "ui/KeyCapture.h"

#include "core/FrameIds.h"
#include "pages/FakeHost.h"
#include "platform/WindowMessages.h"
#include "sim/VirtualHid.h"
#include "support/TempEnv.h"
#include "ui/toolkit/ControlClass.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/InputCaptureChoice.h"
#include "ui/toolkit/ToolkitQt.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo {
namespace {

constexpr int kField = 900;
constexpr int kOtherEdit = 901;

// A page with the capture's field and another edit; it keeps what the capture told it.
class CapturePage : public KeyboardPage {
public:
    void Attach(PageHost& host) override {
        capture.Attach(
            host, {.mayStart = [this] { return allowed; },
                   .beforeStart = [this] { events.push_back("before"); },
                   .started =
                       [this](InputHook::Result result) {
                           events.push_back(result == InputHook::Result::Installed ? "started" : "failed");
                       },
                   .key = [this](const CapturedKey& key) { events.push_back("key " + key.caption); },
                   .ended =
                       [this] {
                           events.push_back("ended");
                       }});
    }
    void InitUI(PageHost& host) override {
        auto* layout = host.FindControlAs<MTabLayout>(frame::kLayoutCustomKey);
        ASSERT_NE(layout, nullptr);
        if (auto* field = layout->Create<MEdit>(kField, {}))
            field->SetReadOnly(readOnly);
        (void)layout->Create<MEdit>(kOtherEdit, {});
    }
    void UISize(PageHost& host, const Rect&) override {
        host.FindControl(kField)->SetRect({400, 300, 600, 340});
        host.FindControl(kOtherEdit)->SetRect({400, 400, 600, 440});
    }

    KeyCapture capture{kField, this};
    bool allowed = true;
    bool readOnly = true;
    std::vector<std::string> events;
};

class KeyCaptureHelperTest : public ::testing::Test {
protected:
    KeyCaptureHelperTest() { SetInputCaptureBackend(CaptureBackend::OwnWindow); }
    ~KeyCaptureHelperTest() override {
        host.reset();
        SetInputCaptureBackend(CaptureBackend::Auto);
    }
    void Open(bool readOnly = true) {
        page.readOnly = readOnly;
        host = std::make_unique<test::FakeHost>(catalogue, devices);
        ASSERT_TRUE(host->Open(page));
        host->Window().ShowWindow(kShowNormal);
        auto* tabs = host->FindControlAs<MTabLayout>(frame::kLayoutCustomKey);
        ASSERT_NE(tabs, nullptr);
        tabs->SetVisible(true);
        toolkit_detail::WidgetOf(&host->Window())->activateWindow();
        QApplication::processEvents();
    }
    QLineEdit* Line(int id) {
        return toolkit_detail::WidgetOf(host->FindControl(id))->findChild<QLineEdit*>();
    }
    // Hands what the hook posted to the page, as the window's message loop would.
    void Deliver() {
        const std::vector<test::FakeHost::Posted> posted = std::move(host->posted);
        host->posted.clear();
        for (const test::FakeHost::Posted& message : posted)
            (void)host->Message(message.message, message.wparam, message.lparam);
    }
    void TypeElsewhere(Qt::Key key) {
        QTest::keyClick(Line(kOtherEdit), key);
        Deliver();
    }

    test::TempEnv env;
    Catalogue catalogue;
    DeviceManager devices{std::make_shared<sim::VirtualHidBackend>()};
    CapturePage page;
    std::unique_ptr<test::FakeHost> host;
};

// The focus reaching the field starts nothing; a click does. Keys go to the owner and not into
// the window's controls; a click on the field keeps waiting.
TEST_F(KeyCaptureHelperTest, AClickStartsItAndKeysGoToTheOwner) {
    Open();
    Line(kField)->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(Line(kField)->hasFocus());
    EXPECT_FALSE(page.capture.Running()) << "the focus alone started it";

    QTest::mouseClick(Line(kField), Qt::LeftButton);
    ASSERT_TRUE(page.capture.Running());
    EXPECT_TRUE(page.capture.SeesOnlyOwnWindow());
    EXPECT_EQ(page.events, (std::vector<std::string>{"before", "started"}));
    QTest::mouseClick(Line(kField), Qt::LeftButton);
    Deliver();
    EXPECT_TRUE(page.capture.Running()) << "a click on the field itself";

    // A chord: each key is told, and the capture ends when the last one is up.
    QTest::keyPress(Line(kField), Qt::Key_Control);
    QTest::keyPress(Line(kField), Qt::Key_G);
    QTest::keyRelease(Line(kField), Qt::Key_G);
    Deliver();
    EXPECT_TRUE(page.capture.Running()) << "Ctrl is still down";
    QTest::keyRelease(Line(kField), Qt::Key_Control);
    Deliver();
    EXPECT_FALSE(page.capture.Running());
    EXPECT_EQ(page.events, (std::vector<std::string>{"before", "started", "key Ctrl", "key G", "ended"}));
    EXPECT_EQ(Line(kField)->text(), QString()) << "the keys reached the field";
}

// A key already down when the capture started (Shift held while clicking) ends nothing when it
// comes up; the Space that starts it is not a captured key.
TEST_F(KeyCaptureHelperTest, AKeyHeldFromBeforeEndsNothing) {
    Open();
    QTest::keyPress(Line(kField), Qt::Key_Shift);
    QTest::mouseClick(Line(kField), Qt::LeftButton);
    ASSERT_TRUE(page.capture.Running());
    QTest::keyRelease(Line(kField), Qt::Key_Shift);
    Deliver();
    EXPECT_TRUE(page.capture.Running());
    page.capture.Stop();
    page.events.clear();

    Line(kField)->setFocus();
    QTest::keyClick(Line(kField), Qt::Key_Space);
    Deliver();
    ASSERT_TRUE(page.capture.Running());
    QTest::keyClick(Line(kField), Qt::Key_F5);
    Deliver();
    EXPECT_FALSE(page.capture.Running());
    EXPECT_EQ(page.events, (std::vector<std::string>{"before", "started", "key F5", "ended"}));
}

// Every way of turning away ends it once; the owner hears "ended" once and the focus coming
// back afterwards starts nothing.
TEST_F(KeyCaptureHelperTest, TurningAwayEndsIt) {
    Open();
    struct Way {
        const char* name;
        std::function<void()> turnAway;
    };
    const Way ways[] = {
        {"a click elsewhere in the window",
         [this] {
             QTest::mouseClick(toolkit_detail::WidgetOf(&host->Window()), Qt::LeftButton, {},
                               QPoint(20, 700));
             Deliver();
         }},
        {"the focus moving to another control",
         [this] {
             Line(kOtherEdit)->setFocus();
         }},
        {"the window deactivated",
         [this] {
             QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
             (void)QApplication::sendEvent(Line(kField), &out);
         }},
        {"the owner's stop",
         [this] {
             page.capture.Stop();
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        Line(kField)->setFocus();
        QTest::mouseClick(Line(kField), Qt::LeftButton);
        ASSERT_TRUE(page.capture.Running());
        page.events.clear();
        way.turnAway();
        EXPECT_FALSE(page.capture.Running());
        page.capture.Stop();
        EXPECT_EQ(page.events, (std::vector<std::string>{"ended"}));
        Line(kField)->setFocus(Qt::ActiveWindowFocusReason);
        EXPECT_FALSE(page.capture.Running()) << "the focus coming back started it";
        TypeElsewhere(Qt::Key_A);
        EXPECT_EQ(page.events, (std::vector<std::string>{"ended"})) << "a key reached the owner afterwards";
    }
}

// Enter or Space start a read-only field (keyboard users); in a field the user types into they
// keep their meaning. Nothing starts while the owner says no.
TEST_F(KeyCaptureHelperTest, KeyboardStartAndTheOwnersGate) {
    struct Case {
        const char* name;
        bool readOnly;
        Qt::Key key;
        bool starts;
    };
    const Case cases[] = {
        {"Space, read-only", true, Qt::Key_Space, true},  {"Enter, read-only", true, Qt::Key_Return, true},
        {"Space, editable", false, Qt::Key_Space, false}, {"Enter, editable", false, Qt::Key_Return, false},
        {"a letter, read-only", true, Qt::Key_B, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.readOnly);
        Line(kField)->setFocus();
        QTest::keyClick(Line(kField), c.key);
        EXPECT_EQ(page.capture.Running(), c.starts);
        page.capture.Stop();
        host.reset();
        page.events.clear();
    }

    Open();
    page.allowed = false;
    QTest::mouseClick(Line(kField), Qt::LeftButton);
    EXPECT_FALSE(page.capture.Running());
    EXPECT_TRUE(page.events.empty()) << "the owner was asked to let go of its hook for nothing";
}

} // namespace
} // namespace kivo
