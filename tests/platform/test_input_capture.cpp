#include "catalog/KeyCodes.h"
#include "platform/EvdevKeys.h"
#include "platform/InputHook.h"
#include "platform/VirtualKeys.h"
#include "platform/XInputTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace kivo {
namespace {

using test::OtherClient;
using test::PostedEvents;

// InputHook takes a factory, not an opened capture, so the tests that build a second hook pass a
// fresh one from here.
InputHook::Factory X11() {
    return [] {
        return OpenX11InputCapture();
    };
}

struct Expected {
    InputEvent::Kind kind;
    bool down;
    int code;
};

// The size check comes first because the loop indexes got by want's length; on a mismatch ASSERT
// leaves this helper, though not the test that called it. Time and pointer position are not
// compared here, so tests that care about them look at the events themselves.
void ExpectEvents(const std::vector<InputEvent>& got, const std::vector<Expected>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].kind, want[i].kind);
        EXPECT_EQ(got[i].down, want[i].down);
        EXPECT_EQ(got[i].code, want[i].code);
    }
}

constexpr auto Key = InputEvent::Kind::Key;
constexpr auto Button = InputEvent::Kind::Button;

class InputCaptureTest : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so the bodies can take a server for
    // granted. Both kinds post into the same queue, which lets a test check the order of keys and
    // buttons together.
    void SetUp() override {
        if (!test::HaveXServer())
            GTEST_SKIP() << "no X server";
        hook.Subscribe(this, InputHook::Kind::Keyboard, PostedEvents::kKeyMessage, events.Post());
        hook.Subscribe(this, InputHook::Kind::Mouse, PostedEvents::kMouseMessage, events.Post());
    }
    // Declared before the hook, so it is destroyed after it: the queue the hook posts to outlives
    // the hook.
    PostedEvents events;
    InputHook hook{X11()};
};

// The physical key whatever the layout; keypad keys as numpad codes, keypad Enter as the
// separator; the duplicate modifier releases and the repeats of a held key are reported once.
TEST_F(InputCaptureTest, KeysArriveOnceAsVirtualKeysWithServerTimes) {
    ASSERT_EQ(hook.Install(InputHook::Keys::PassOn), InputHook::Result::Installed);
    ASSERT_TRUE(test::XDo("key a"));
    // Three presses with one release between them and the end: the repeats are folded, so this
    // line adds two events, not four.
    ASSERT_TRUE(test::XDo("keydown a keydown a keydown a keyup a"));
    ASSERT_TRUE(test::XDo("key shift+b"));
    ASSERT_TRUE(test::XDo("key KP_Enter KP_End Return"));
    // Two events for the first a, two for the held one, four for shift+b and six for the three
    // keys of the last line make 14.
    const std::vector<InputEvent> got = events.WaitFor(14);
    ExpectEvents(got, {{Key, true, 'A'},
                       {Key, false, 'A'},
                       {Key, true, 'A'},
                       {Key, false, 'A'},
                       {Key, true, VK_LSHIFT},
                       {Key, true, 'B'},
                       {Key, false, VK_LSHIFT}, // xdotool lets go of the modifier first
                       {Key, false, 'B'},
                       {Key, true, VK_SEPARATOR},
                       {Key, false, VK_SEPARATOR},
                       {Key, true, VK_NUMPAD1},
                       {Key, false, VK_NUMPAD1},
                       {Key, true, VK_RETURN},
                       {Key, false, VK_RETURN}});
    for (size_t i = 1; i < got.size(); ++i)
        EXPECT_GE(got[i].time - got[0].time, 0u) << "server times go forward";
    EXPECT_NE(got[0].time, 0u);
}

// Buttons 1 and 9 are left and forward; the wheel (4) is no button.
TEST_F(InputCaptureTest, ButtonsWithoutTheWheel) {
    ASSERT_EQ(hook.Install(InputHook::Keys::PassOn), InputHook::Result::Installed);
    // Puts the pointer at a known place before the first click, so that the position carried by
    // the first event can be checked below.
    ASSERT_TRUE(test::XDo("mousemove 321 123"));
    // Seven clicks, of which 4 and 5 are the wheel and give nothing: five buttons with a press and
    // a release each, plus the two events of the c key, make the 12 waited for.
    ASSERT_TRUE(test::XDo("click 1 click 4 click 5 click 9 click 3 click 2 click 8"));
    ASSERT_TRUE(test::XDo("key c")); // comes after anything the clicks gave
    const std::vector<InputEvent> got = events.WaitFor(12);
    ExpectEvents(got, {{Button, true, kMouseButtonLeft},
                       {Button, false, kMouseButtonLeft},
                       {Button, true, kMouseButtonForward},
                       {Button, false, kMouseButtonForward},
                       {Button, true, kMouseButtonRight},
                       {Button, false, kMouseButtonRight},
                       {Button, true, kMouseButtonMiddle},
                       {Button, false, kMouseButtonMiddle},
                       {Button, true, kMouseButtonBack},
                       {Button, false, kMouseButtonBack},
                       {Key, true, 'C'},
                       {Key, false, 'C'}});
    EXPECT_EQ(got[0].x, 321);
    EXPECT_EQ(got[0].y, 123);
}

// Swallowing keeps typed keys from the focused client while they are still seen here;
// uninstalling gives them back.
TEST_F(InputCaptureTest, SwallowedKeysReachNoOtherClient) {
    OtherClient other;
    ASSERT_TRUE(other.Open());
    ASSERT_TRUE(test::XDo("key d"));
    EXPECT_EQ(other.WaitForKeyPresses(1), 1) << "the client gets keys before the grab";

    ASSERT_EQ(hook.Install(InputHook::Keys::Swallow), InputHook::Result::Installed);
    EXPECT_FALSE(other.CanGrabKeyboard());
    ASSERT_TRUE(test::XDo("key d"));
    EXPECT_EQ(events.WaitFor(2).size(), 2u);
    EXPECT_EQ(other.KeyPresses(), 0);

    hook.Uninstall();
    EXPECT_TRUE(other.CanGrabKeyboard());
    ASSERT_TRUE(test::XDo("key d"));
    EXPECT_EQ(other.WaitForKeyPresses(1), 1);
}

// A keyboard another client holds is reported, and nothing stays installed.
TEST_F(InputCaptureTest, RefusedGrabIsReported) {
    OtherClient other;
    ASSERT_TRUE(other.Open());
    // The server gives the keyboard to one client at a time, so this grab has to be in place
    // before Install asks for its own. It is held until the end of the test.
    ASSERT_EQ(other.GrabKeyboard(), 0) << "GrabSuccess";
    EXPECT_EQ(hook.Install(InputHook::Keys::Swallow), InputHook::Result::GrabRefused);
    EXPECT_FALSE(hook.Installed());
}

// One hook at a time: installing a second stops the first.
TEST_F(InputCaptureTest, OneHookAtATime) {
    ASSERT_EQ(hook.Install(InputHook::Keys::Swallow), InputHook::Result::Installed);
    PostedEvents second;
    InputHook other(X11());
    other.Subscribe(this, InputHook::Kind::Keyboard, PostedEvents::kKeyMessage, second.Post());
    // The same owner, kind and message as the line before, on purpose: subscribing again must not
    // make an event arrive twice.
    other.Subscribe(this, InputHook::Kind::Keyboard, PostedEvents::kKeyMessage, second.Post());
    ASSERT_EQ(other.Install(InputHook::Keys::PassOn), InputHook::Result::Installed);
    EXPECT_FALSE(hook.Installed());
    ASSERT_TRUE(test::XDo("key e"));
    EXPECT_EQ(second.WaitFor(2).size(), 2u) << "one subscription, not two";
    // Asked after the second hook has delivered its two events, so the key has already passed
    // through the server and the replaced hook had its chance to report it.
    EXPECT_TRUE(events.WaitFor(0).empty());
    OtherClient client;
    EXPECT_TRUE(client.CanGrabKeyboard()) << "the first hook's grab went with it";
}

// A process killed with SIGTERM while it holds the keyboard does not keep it.
TEST_F(InputCaptureTest, GrabEndsWithAKilledProcess) {
    // The child sends one byte through this pipe once Install has returned, so the parent does not
    // test the grab before it exists.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        // Built after the fork, so the X connection that carries the grab belongs to the child and
        // closes when the child dies.
        InputHook held(X11());
        const char ok = held.Install(InputHook::Keys::Swallow) == InputHook::Result::Installed ? 1 : 0;
        [[maybe_unused]] ssize_t written = write(ready[1], &ok, 1);
        // The child must not run on into the rest of the test; it sits here holding the keyboard
        // until SIGTERM ends it.
        for (;;)
            pause();
    }
    // With the parent's copy of the write end closed, a child that dies before writing makes the
    // read below return 0 instead of blocking for good.
    close(ready[1]);
    // The child goes whatever the checks below say.
    struct Reaper {
        pid_t pid;
        bool reaped = false;
        // Sends SIGTERM and waits for the exit, so on success the process is really gone and not a
        // zombie. The flag keeps the destructor from signalling the same pid again, which might by
        // then belong to another process.
        bool Kill() {
            int status = 0;
            reaped = kill(pid, SIGTERM) == 0 && waitpid(pid, &status, 0) == pid;
            return reaped;
        }
        // A failed ASSERT returns from the test early; this is what still ends the child then.
        ~Reaper() {
            if (!reaped)
                (void)Kill();
        }
    } reaper{child};
    char ok = 0;
    const ssize_t got = read(ready[0], &ok, 1);
    close(ready[0]);
    ASSERT_EQ(got, 1);
    ASSERT_EQ(ok, 1);
    OtherClient other;
    EXPECT_FALSE(other.CanGrabKeyboard());
    ASSERT_TRUE(reaper.Kill());
    // The server lets go of a dead client's grab when it reads the end of its connection,
    // which may come after our next request.
    bool free = false;
    // Up to 250 tries 20 ms apart, so about five seconds before the grab counts as kept.
    for (int i = 0; i < 250 && !free; ++i) {
        free = other.CanGrabKeyboard();
        if (!free)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(free);
}

// An X keycode is the evdev code plus 8: the A key is 30 in evdev and 38 here. That makes 8 the
// reserved evdev code 0, and 400 lies beyond the 255 that core X keycodes reach; both must give 0,
// meaning no key.
TEST(EvdevKeys, PhysicalKeysAndButtons) {
    struct Row {
        const char* name;
        int keycode;
        int vk;
    };
    const Row rows[] = {
        {"a", 38, 'A'},
        {"1", 10, '1'},
        {"0", 19, '0'},
        {"Shift_L", 50, VK_LSHIFT},
        {"Control_L", 37, VK_LCONTROL},
        {"Alt_R", 108, VK_RMENU},
        {"KP_Enter", 104, VK_SEPARATOR},
        {"KP_Insert", 90, VK_NUMPAD0},
        {"KP_Delete", 91, VK_DECIMAL},
        {"Super_L", 133, VK_LWIN},
        {"Menu", 135, VK_APPS},
        {"F12", 96, VK_F12},
        {"less (ISO)", 94, VK_OEM_102},
        {"none", 8, 0},
        {"beyond", 400, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(VirtualKeyOfXKeycode(row.keycode), row.vk);
    }
    EXPECT_EQ(MouseBitOfXButton(2), 0x04);
    for (int wheel = 4; wheel <= 7; ++wheel)
        EXPECT_EQ(MouseBitOfXButton(wheel), 0);
}

TEST(InputHookMessages, CarryTheEventByValue) {
    // Values chosen to break careless packing: a time with the top bit set must not be cut or
    // sign-extended, and a negative x must come back negative without disturbing y beside it.
    InputEvent event{InputEvent::Kind::Button, false, 0x10, 0xFFFFFFF0u, -5, 900};
    const InputEvent back =
        InputHook::Unpack(InputHook::Kind::Mouse, InputHook::PackWParam(event), InputHook::PackLParam(event));
    EXPECT_EQ(back.kind, event.kind);
    EXPECT_EQ(back.down, false);
    EXPECT_EQ(back.code, 0x10);
    EXPECT_EQ(back.time, 0xFFFFFFF0u);
    EXPECT_EQ(back.x, -5);
    EXPECT_EQ(back.y, 900);
}

} // namespace
} // namespace kivo
