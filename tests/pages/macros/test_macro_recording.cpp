// Recording a macro from the desktop's real input: the main window on Qt's offscreen platform,
// the X11 capture on the test X server, keys and clicks typed with xdotool, the virtual
// keyboard's macro area on the wire.
#include "catalog/KeyCodes.h"
#include "core/FrameIds.h"
#include "core/MacroRules.h"
#include "device/protocol/MacroImageCodec.h"
#include "pages/macros/MacrosPage.h"
#include "platform/Paths.h"
#include "platform/WindowMessages.h"
#include "platform/XInputTestSupport.h"
#include "storage/KeyboardDB.h"
#include "support/WindowFixture.h"
#include "ui/toolkit/InputCaptureChoice.h"
#include "ui/toolkit/MacroLists.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using test::Pump;

using test::KeyboardIsFree;

class MacroRecordingTest : public test::WindowFixture {
protected:
    MacroRecordingTest() {
        SetProgramFolder(KIVO_DATA_DIR);
        for (const KeyboardRecord& keyboard : catalogue.keyboards)
            (void)KeyboardDB::Instance().DeleteDatabaseFile(keyboard.name);
        SetInputCaptureBackend(CaptureBackend::X11);
    }
    ~MacroRecordingTest() override {
        window->DestroyWindow();
        (void)KeyboardDB::Instance().Close();
        SetInputCaptureBackend(CaptureBackend::Auto);
    }
    void SetUp() override {
        if (!test::HaveXServer())
            GTEST_SKIP() << "no X server";
    }
    void Start(int model, int link = sim::kSimCable, sim::PlugOptions options = {}) {
        keyboard = sim->AddKeyboard(model);
        (void)sim->Plug(keyboard, link, options);
        ASSERT_TRUE(Create());
        ASSERT_TRUE(Pump([&] {
            return window->View().IsConnectedView() && window->Context().currentProfile.load() != 0 &&
                   Page().Uploader().AreaBytes() > 0 && window->Context().queue.Empty();
        }));
        ASSERT_TRUE(Settle());
        auto* tabs = window->GetControlAs<MTabCtrl>(frame::kIdTabs);
        ASSERT_TRUE(tabs->SelectTab(frame::kTabMacro));
        Click(frame::kIdTabs, frame::kTabMacro);
        Page().tell = [this](const std::string&, const std::string& text) {
            told.push_back(text);
        };
        sim->ClearWire();
    }
    MacrosPage& Page() { return *window->FindPage<MacrosPage>(); }
    CRecordList& Steps() { return *window->GetControlAs<CRecordList>(MacrosPage::kIdStepList); }
    int MacroId() { return Page().SelectedMacro(); }
    std::vector<std::string> Captions() {
        std::vector<std::string> captions;
        for (const RecordItem& item : Steps().GetRecordItems())
            captions.push_back(item.caption);
        return captions;
    }
    // Runs the UI thread until the step list holds `count` steps.
    bool WaitForSteps(int count) {
        return Pump([&] { return Steps().RecordCount() >= count; });
    }
    // The macro area as the keyboard holds it, once the upload has run.
    protocol::MacroImage StoredImage() {
        std::vector<MacroRecord> macros;
        (void)KeyboardDB::Instance().ListMacros(macros);
        std::vector<std::vector<MacroStepRecord>> all(macros.size());
        for (size_t i = 0; i < macros.size(); ++i)
            (void)KeyboardDB::Instance().ListMacroSteps(macros[i].macro_id, all[i]);
        return protocol::BuildMacroImage(all, Page().Uploader().AreaBytes());
    }
    bool AreaHolds(const std::vector<uint8_t>& bytes) {
        bool same = false;
        sim->WithKeyboard(keyboard, [&](sim::VirtualKeyboard& kb) {
            same = kb.macroArea.size() >= bytes.size() &&
                   std::equal(bytes.begin(), bytes.end(), kb.macroArea.begin());
        });
        return same;
    }

    void RecordUntilFull();
    // What the step's value edit reports when clicked, and when the window's focus comes back.
    void ClickStepValue() { window->OnMessage(MacrosPage::kIdStepValue, kNotifyEditActivate, 0, 0); }
    void FocusStepValue() { window->OnMessage(MacrosPage::kIdStepValue, kNotifyEditFocus, 0, 0); }
    void SelectStep(int index) {
        ASSERT_TRUE(Steps().SetCurSel(index));
        Click(MacrosPage::kIdStepList);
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
    std::vector<std::string> told;
};

// Keys typed and buttons clicked anywhere become steps with the time between them; a held
// key is one press, the wheel and the click on the record button are no steps; after Stop the
// steps are stored and the keyboard's macro area holds them.
TEST_F(MacroRecordingTest, TypedKeysAndClicksBecomeSteps) {
    Start(101);
    ASSERT_GT(MacroId(), 0);
    Page().OnRecordButton();
    ASSERT_TRUE(Page().IsRecording());
    EXPECT_FALSE(window->GetControl(MacrosPage::kIdMacroList)->IsEnabled());
    EXPECT_FALSE(window->GetControl(frame::kIdTabs)->IsEnabled());

    ASSERT_TRUE(test::XDo("keydown a sleep 0.3 keyup a"));
    ASSERT_TRUE(test::XDo("keydown b keydown b keydown b keyup b"));
    ASSERT_TRUE(test::XDo("mousemove 5 5 click 1 click 4 click 9"));
    // The click that stops a recording lands on the record button.
    const Rect rect = window->GetControl(MacrosPage::kIdRecord)->GetRect();
    const Point at = window->ClientToScreen({rect.left + 5, rect.top + 5});
    ASSERT_TRUE(test::XDo("mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1"));
    ASSERT_TRUE(test::XDo("key c"));
    ASSERT_TRUE(WaitForSteps(10));
    Page().OnRecordButton();
    EXPECT_FALSE(Page().IsRecording());
    EXPECT_TRUE(window->GetControl(MacrosPage::kIdMacroList)->IsEnabled());

    const std::vector<std::string> want = {"↓  A",      "↑  A",       "↓  B",       "↑  B", "↓  MouseL",
                                           "↑  MouseL", "↓  Forward", "↑  Forward", "↓  C", "↑  C"};
    EXPECT_EQ(Captions(), want);
    const std::vector<RecordItem> items = Steps().GetRecordItems();
    EXPECT_GE(items[0].delay, 290) << "the key was held 0.3 s by the X server's clock";
    EXPECT_LE(items[0].delay, 31000);
    EXPECT_EQ(items.back().delay, kDefaultStepDelayMs);
    EXPECT_EQ(items[4].type, protocol::kStepMouseDown);
    EXPECT_EQ(items[4].value, kMouseButtonLeft);
    EXPECT_EQ(items[6].value, kMouseButtonForward);

    std::vector<MacroStepRecord> stored;
    (void)KeyboardDB::Instance().ListMacroSteps(MacroId(), stored);
    ASSERT_EQ(stored.size(), want.size());
    EXPECT_EQ(stored[2].value, 'B');
    ASSERT_TRUE(Settle());
    const protocol::MacroImage image = StoredImage();
    EXPECT_TRUE(AreaHolds(image.bytes));
    EXPECT_TRUE(KeyboardIsFree());
}

// A fixed delay typed beyond the 16-bit step delay is held to 10000 ms; mode "none" gives 10.
TEST_F(MacroRecordingTest, DelayModes) {
    Start(101);
    struct Row {
        const char* name;
        int radio;
        const char* typed;
        int delay;
    };
    const Row rows[] = {{"fixed 99999", MacrosPage::kIdDelayFirst + 2, "99999", 10000},
                        {"fixed 0", MacrosPage::kIdDelayFirst + 2, "0", 1},
                        {"none", MacrosPage::kIdDelayFirst, "", kDefaultStepDelayMs}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Click(MacrosPage::kIdClearSteps);
        window->GetControlAs<CRadioButton>(row.radio)->SetCheck(true);
        Click(row.radio);
        if (*row.typed)
            window->GetControlAs<MEdit>(MacrosPage::kIdFixedDelay)->SetTitle(row.typed);
        Page().OnRecordButton();
        ASSERT_TRUE(Page().IsRecording());
        ASSERT_TRUE(test::XDo("key x"));
        ASSERT_TRUE(WaitForSteps(2));
        Page().OnRecordButton();
        const std::vector<RecordItem> items = Steps().GetRecordItems();
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].delay, row.delay);
        EXPECT_EQ(items[1].delay, kDefaultStepDelayMs);
    }
}

// After a recording the selected step (the last one recorded) is in the editor, as if picked
// by hand; a recording that added nothing leaves nothing selected and the editor hidden.
TEST_F(MacroRecordingTest, TheStepSelectedAfterARecordingIsInTheEditor) {
    Start(101);
    auto shown = [&](int id) {
        return window->GetControl(id)->IsVisible();
    };
    Page().OnRecordButton();
    ASSERT_TRUE(test::XDo("key a"));
    ASSERT_TRUE(WaitForSteps(2));
    Page().OnRecordButton();
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Steps().GetCurSel(), 1);
    EXPECT_TRUE(shown(MacrosPage::kIdEditorBack));
    EXPECT_TRUE(shown(MacrosPage::kIdStepKind));
    EXPECT_TRUE(shown(MacrosPage::kIdStepValue));
    EXPECT_EQ(window->GetControlAs<MEdit>(MacrosPage::kIdStepValue)->GetTitle(), "A");

    Page().OnRecordButton();
    Page().OnRecordButton();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Steps().RecordCount(), 2);
    EXPECT_EQ(Steps().GetCurSel(), -1);
    EXPECT_FALSE(shown(MacrosPage::kIdEditorBack));
    EXPECT_FALSE(shown(MacrosPage::kIdStepValue));
}

// A key step's key is set by clicking the step's edit and pressing the key: the key is kept
// from every other program, the step and its release take it, and releasing it lets go of the
// keyboard.
TEST_F(MacroRecordingTest, KeyStepTakesThePressedKey) {
    Start(101);
    Page().OnRecordButton();
    ASSERT_TRUE(test::XDo("key a"));
    ASSERT_TRUE(WaitForSteps(2));
    Page().OnRecordButton();
    ASSERT_TRUE(Settle());

    test::OtherClient other;
    ASSERT_TRUE(other.Open());
    ASSERT_TRUE(Steps().SetCurSel(1)); // the release: its press changes with it
    Click(MacrosPage::kIdStepList);
    ClickStepValue();
    ASSERT_TRUE(Page().IsCapturingStepKey());
    ASSERT_TRUE(test::XDo("keydown F5"));
    ASSERT_TRUE(
        Pump([&] { return window->GetControlAs<MEdit>(MacrosPage::kIdStepValue)->GetTitle() == "F5"; }));
    window->OnMessage(MacrosPage::kIdStepValue, kNotifyEditEnd, 0, 0); // a typed name's end
    EXPECT_TRUE(Page().IsCapturingStepKey()) << "the key is still down";
    ASSERT_TRUE(test::XDo("keyup F5"));
    ASSERT_TRUE(Pump([&] { return !Page().IsCapturingStepKey(); }));
    EXPECT_TRUE(KeyboardIsFree());
    EXPECT_EQ(other.KeyPresses(), 0) << "the key was kept from the focused client";

    EXPECT_EQ(Captions(), (std::vector<std::string>{"↓  F5", "↑  F5"}));
    constexpr int kVkF5 = 0x74;
    std::vector<MacroStepRecord> stored;
    (void)KeyboardDB::Instance().ListMacroSteps(MacroId(), stored);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].value, kVkF5);
    EXPECT_EQ(stored[1].value, kVkF5);

    // A typed name counts too (where no capture could start).
    window->GetControlAs<MEdit>(MacrosPage::kIdStepValue)->SetTitle("b");
    window->OnMessage(MacrosPage::kIdStepValue, kNotifyEditEnd, 0, 0);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"↓  B", "↑  B"}));
}

// A key typed into a step's edit belongs to the step that was selected when the edit was
// clicked. Clicking another step afterwards (the list sees that click before the capture does)
// changes only the first step and its release, in the list, the database and the keyboard's
// macro area; it ends the capture, and the window's focus coming back to the edit starts no
// new one: keys typed next reach the program that has the focus.
TEST_F(MacroRecordingTest, CapturedKeyBelongsToTheStepClicked) {
    Start(101);
    Page().OnRecordButton();
    ASSERT_TRUE(test::XDo("key a key b"));
    ASSERT_TRUE(WaitForSteps(4));
    Page().OnRecordButton();
    ASSERT_TRUE(Settle());
    test::OtherClient other;
    ASSERT_TRUE(other.Open());

    SelectStep(0);
    EXPECT_FALSE(Page().IsCapturingStepKey()) << "selecting a step captures nothing";
    ClickStepValue();
    ASSERT_TRUE(Page().IsCapturingStepKey());
    ASSERT_TRUE(test::XDo("keydown x"));
    ASSERT_TRUE(Pump([&] { return Captions().front() == "↓  X"; }));
    SelectStep(2);
    EXPECT_FALSE(Page().IsCapturingStepKey()) << "another step in the editor ends the capture";
    ASSERT_TRUE(test::XDo("keyup x mousemove 2 2 click 1"));
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(KeyboardIsFree());

    const std::vector<std::string> want = {"↓  X", "↑  X", "↓  B", "↑  B"};
    EXPECT_EQ(Captions(), want);
    EXPECT_EQ(Title(MacrosPage::kIdStepValue), "B") << "the editor shows the step now selected";
    std::vector<MacroStepRecord> stored;
    (void)KeyboardDB::Instance().ListMacroSteps(MacroId(), stored);
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[0].value, 'X');
    EXPECT_EQ(stored[1].value, 'X');
    EXPECT_EQ(stored[2].value, 'B');
    EXPECT_EQ(stored[3].value, 'B');
    // Usages: X 0x1B, B 0x05; flags 0x81 press, 0x01 release of a keyboard usage.
    EXPECT_EQ(FirstMacroActionsOnKeyboard(),
              (std::vector<std::pair<int, int>>{{0x1B, 0x81}, {0x1B, 0x01}, {0x05, 0x81}, {0x05, 0x01}}));

    FocusStepValue();
    EXPECT_FALSE(Page().IsCapturingStepKey()) << "the focus coming back started a capture";
    (void)other.KeyPresses();
    ASSERT_TRUE(test::XDo("key c"));
    EXPECT_EQ(other.WaitForKeyPresses(1), 1) << "the other program got no keys";
    EXPECT_EQ(Captions(), want);
}

// Only a click on the edit of a key step starts the capture: nothing starts without a key step
// in the editor, or while recording; leaving the page ends it.
TEST_F(MacroRecordingTest, OnlyAClickOnAKeyStepStartsTheCapture) {
    Start(101);
    Page().OnRecordButton();
    ASSERT_TRUE(test::XDo("key a"));
    ASSERT_TRUE(WaitForSteps(2));
    window->OnMessage(MacrosPage::kIdStepValue, kNotifyEditActivate, 0, 0);
    EXPECT_FALSE(Page().IsCapturingStepKey()) << "while recording";
    Page().OnRecordButton();
    ASSERT_TRUE(Settle());

    ASSERT_TRUE(Steps().SetCurSel(-1));
    ClickStepValue();
    EXPECT_FALSE(Page().IsCapturingStepKey()) << "no step selected";
    Page().OnMenuCommand(MacrosPage::kCmdDelay); // a pause after the last step, selected
    ClickStepValue();
    EXPECT_FALSE(Page().IsCapturingStepKey()) << "a pause takes no key";
    SelectStep(0);
    ClickStepValue();
    EXPECT_TRUE(Page().IsCapturingStepKey());
    ASSERT_TRUE(window->GetControlAs<MTabCtrl>(frame::kIdTabs)->SelectTab(frame::kTabCustomKey));
    Click(frame::kIdTabs, frame::kTabCustomKey);
    EXPECT_FALSE(Page().IsCapturingStepKey()) << "leaving the page";
    EXPECT_TRUE(KeyboardIsFree());
}

// Hiding the window while the keyboard is held ends the recording and lets go of it.
TEST_F(MacroRecordingTest, HiddenWindowStopsAndReleasesTheKeyboard) {
    Start(101);
    Page().OnRecordButton();
    ASSERT_TRUE(Page().IsRecording());
    EXPECT_FALSE(KeyboardIsFree());
    ASSERT_TRUE(test::XDo("key q"));
    ASSERT_TRUE(WaitForSteps(2));
    window->ShowWindow(kShowMinimized);
    ASSERT_TRUE(Pump([&] { return !Page().IsRecording(); }));
    EXPECT_TRUE(KeyboardIsFree());
    std::vector<MacroStepRecord> stored;
    (void)KeyboardDB::Instance().ListMacroSteps(MacroId(), stored);
    EXPECT_EQ(stored.size(), 2u) << "what was recorded is kept";
}

TEST_F(MacroRecordingTest, QuittingStoresTheRecording) {
    Start(101);
    Page().OnRecordButton();
    ASSERT_TRUE(test::XDo("key q"));
    ASSERT_TRUE(WaitForSteps(2));
    ASSERT_TRUE(
        window->OnWindowMessage(msg::kQuitRequest, 0, msg::kQuitRequestCode)); // SIGTERM, a second start
    EXPECT_FALSE(Page().IsRecording());
    EXPECT_TRUE(KeyboardIsFree());
    std::vector<MacroStepRecord> stored;
    (void)KeyboardDB::Instance().ListMacroSteps(MacroId(), stored);
    EXPECT_EQ(stored.size(), 2u);
}

// Only the room the macro area has left is recorded, counted in the area's own bytes (the
// selected macro once); a key held when the room ran out gets its release.
void MacroRecordingTest::RecordUntilFull() {
    KeyboardDB& db = KeyboardDB::Instance();
    const size_t area = Page().Uploader().AreaBytes();
    std::vector<MacroRecord> macros;
    ASSERT_GE(db.ListMacros(macros), 2);
    const int own = MacroId(), other = macros[1].macro_id;
    // Another macro fills the area up to what three key presses need.
    const auto presses = [](int n) {
        std::vector<MacroStepRecord> steps;
        for (int i = 0; i < 2 * n; ++i) {
            MacroStepRecord step;
            step.type = i % 2 == 0 ? protocol::kStepKeyDown : protocol::kStepKeyUp;
            step.value = 'A';
            step.delay_time = 10;
            steps.push_back(step);
        }
        return steps;
    };
    std::vector<MacroStepRecord> filler;
    while (MacrosFitInArea(db, area, own, presses(3))) {
        const std::vector<MacroStepRecord> more = presses(1);
        filler.insert(filler.end(), more.begin(), more.end());
        (void)db.DeleteMacroSteps(other);
        db.AddMacroSteps(NumberedSteps(other, filler));
    }
    ASSERT_TRUE(MacrosFitInArea(db, area, own, presses(1)));

    Page().OnRecordButton();
    ASSERT_TRUE(Page().IsRecording());
    ASSERT_TRUE(test::XDo("key a b c d e f g h"));
    ASSERT_TRUE(Pump([&] { return !Page().IsRecording(); }));
    const std::vector<RecordItem> items = Steps().GetRecordItems();
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items.size() % 2, 0u) << "every press has its release";
    EXPECT_EQ(items.back().type, protocol::kStepKeyUp);
    ASSERT_TRUE(Settle());
    const protocol::MacroImage image = StoredImage();
    EXPECT_LE(image.wantedBytes, area);
    EXPECT_TRUE(image.leftOut.empty());
    EXPECT_TRUE(AreaHolds(image.bytes));
    EXPECT_TRUE(KeyboardIsFree());
}

TEST_F(MacroRecordingTest, RecordingThroughTheReceiverStopsWhenTheAreaIsFull) {
    Start(101, sim::kSimReceiver);
    RecordUntilFull();
}

TEST_F(MacroRecordingTest, RecordingOver32ByteReportsStopsWhenTheAreaIsFull) {
    sim::PlugOptions options;
    options.reportLength = 33;
    Start(101, sim::kSimCable, options);
    RecordUntilFull();
}

// No macro area left at all: the no-room message, nothing recorded, the keyboard not taken.
TEST_F(MacroRecordingTest, NoRoomAtStart) {
    Start(101);
    KeyboardDB& db = KeyboardDB::Instance();
    std::vector<MacroRecord> macros;
    ASSERT_GE(db.ListMacros(macros), 2);
    MacroStepRecord step;
    step.type = protocol::kStepKeyDown;
    step.value = 'A';
    step.delay_time = 10;
    // Twice as many steps each round: few writes to the database.
    for (size_t count = 64; MacrosFitInArea(db, Page().Uploader().AreaBytes(), Page().SelectedMacro(), {});
         count *= 2) {
        ASSERT_LT(count, 1u << 20);
        (void)db.DeleteMacroSteps(macros[1].macro_id);
        db.AddMacroSteps(NumberedSteps(macros[1].macro_id, std::vector<MacroStepRecord>(count, step)));
    }
    Page().OnRecordButton();
    EXPECT_FALSE(Page().IsRecording());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], LanguageText("KB.DIALOG", 386));
    EXPECT_TRUE(KeyboardIsFree());
}

} // namespace
} // namespace kivo
