/*
 * Runs the battery alarm alone and the desktop notices against a notifier that only records, then
 * compares what was recorded with the expected wording. The fixture takes the name and model id of
 * the catalogue's first keyboard, so the expected texts follow the shipped data. A DesktopNotices
 * object remembers earlier indicators, so the order of calls within a test is part of what is
 * tested. The recorded list is not cleared between steps, so its size counts the notices since the
 * test began.
 */
#include "core/DesktopNotices.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "storage/LanguageText.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>
#include <vector>

namespace kivo {
namespace {

class RecordingNotifier : public DesktopNotifier {
public:
    bool Show(const DesktopNotice& notice) override {
        // Keeps a copy, so the tests can read a notice after the call that raised it has returned.
        shown.push_back(notice);
        return true;
    }
    std::vector<DesktopNotice> shown;
};

Catalogue ShippedCatalogue() {
    Catalogue catalogue;
    std::string error;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so do
    // not compile in a function that returns one.
    EXPECT_TRUE(LoadCatalogue(KIVO_DATA_DIR "/config.xml", KIVO_DATA_DIR, catalogue, &error)) << error;
    return catalogue;
}

class DesktopNoticesTest : public testing::Test {
protected:
    void SetUp() override {
        SetProgramFolder(KIVO_DATA_DIR);
        // The language is set outside the fixture object and the last test leaves it at 2052, so
        // each test sets English again before comparing texts.
        SetCurrentLanguage(1033);
        model = catalogue.keyboards.front().modelId;
        name = catalogue.keyboards.front().name;
    }
    KeyboardIndicator Online(int level, bool charging = false) const {
        return {model, kLinkReceiver, true, level, charging};
    }
    // Members are initialised in this order and before SetUp runs: the catalogue is loaded when
    // SetUp takes its first keyboard, and it and the notifier exist before notices is built from
    // them.
    Catalogue catalogue = ShippedCatalogue();
    RecordingNotifier notifier;
    DesktopNotices notices{notifier, catalogue};
    int model = 0;
    std::string name;
};

TEST(BatteryAlarm, TellsOncePerDischargeWhateverTheReadingsDo) {
    using A = BatteryAlarm::Alarm;
    struct Step {
        int level;
        bool charging;
        A expected;
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;
    };
    // Low is told below 15 and critical below 5, so 15 and 5 themselves stay silent. Low can be
    // told again from 20 and critical from 10: after a low at 14, a reading of 19 keeps 13 silent,
    // while 20 lets 14 warn again. A critical notice also uses up the low one, so 50, 3, 8 gives a
    // single notice.
    const Row rows[] = {
        {"a slow discharge tells low, then critical",
         {{40, false, A::None},
          {15, false, A::None},
          {14, false, A::Low},
          {10, false, A::None},
          {5, false, A::None},
          {4, false, A::Critical},
          {1, false, A::None}}},
        {"a reading that wobbles around 15 % tells once",
         {{14, false, A::Low},
          {16, false, A::None},
          {14, false, A::None},
          {19, false, A::None},
          {13, false, A::None}}},
        {"back to 20 % is a new discharge", {{14, false, A::Low}, {20, false, A::None}, {14, false, A::Low}}},
        {"charging ends the discharge", {{14, false, A::Low}, {14, true, A::None}, {14, false, A::Low}}},
        {"no notice while charging, however low", {{3, true, A::None}, {12, true, A::None}}},
        {"a drop past both thresholds tells only the critical one",
         {{50, false, A::None}, {3, false, A::Critical}, {8, false, A::None}, {4, false, A::None}}},
        {"critical wobbling around 5 % tells once, again after 10 %",
         {{4, false, A::Critical},
          {6, false, A::None},
          {4, false, A::None},
          {10, false, A::None},
          {4, false, A::Critical}}},
        {"no reading (0 or out of range) changes nothing",
         {{0, false, A::None},
          {-3, false, A::None},
          {255, false, A::None},
          {14, false, A::Low},
          {0, false, A::None},
          {14, false, A::None}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new alarm for each row, because its state must carry over between steps but not
        // between rows.
        BatteryAlarm alarm;
        for (size_t i = 0; i < row.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            EXPECT_EQ(alarm.Update(row.steps[i].level, row.steps[i].charging), row.steps[i].expected);
        }
    }
}

// The window is in sight throughout (true), which does not hold back battery notices. Only the
// first 14 and the 4 are told, as 16 does not end the discharge.
TEST_F(DesktopNoticesTest, BatteryNoticesNameTheKeyboardAndItsLevel) {
    notices.OnIndicator(Online(60), true);
    notices.OnIndicator(Online(14), true);
    notices.OnIndicator(Online(16), true);
    notices.OnIndicator(Online(14), true);
    notices.OnIndicator(Online(4), true);
    // ASSERT, because the lines below index the list and must not run when it is shorter.
    ASSERT_EQ(notifier.shown.size(), 2u);
    EXPECT_EQ(notifier.shown[0].summary, "Keyboard battery low");
    EXPECT_EQ(notifier.shown[0].body, name + " has 14 % battery left. Charge it soon.");
    EXPECT_EQ(notifier.shown[0].urgency, NoticeUrgency::Normal);
    EXPECT_EQ(notifier.shown[1].summary, "Keyboard battery very low");
    EXPECT_EQ(notifier.shown[1].body, name + " has only 4 % battery left. Charge it now.");
    EXPECT_EQ(notifier.shown[1].urgency, NoticeUrgency::Critical);
    EXPECT_EQ(notifier.shown[0].tag, notifier.shown[1].tag) << "the critical notice replaces the low one";
}

TEST_F(DesktopNoticesTest, ConnectionNoticesOnlyWhileTheWindowIsOutOfSight) {
    // Level 0 means no reading, so a disconnected keyboard raises no battery warning.
    const KeyboardIndicator offline{model, -1, false, 0, false};
    notices.OnIndicator(offline, false); // the starting point tells nothing
    // Changes seen while the window is in sight are still remembered. The keyboard ends up offline
    // here, which is why the next online reading counts as a new connection.
    notices.OnIndicator(Online(80), true);
    notices.OnIndicator(offline, true);
    EXPECT_TRUE(notifier.shown.empty()) << "the window shows it already";

    notices.OnIndicator(Online(80), false);
    notices.OnIndicator(Online(79), false); // still connected: nothing new
    notices.OnIndicator(offline, false);
    ASSERT_EQ(notifier.shown.size(), 2u);
    EXPECT_EQ(notifier.shown[0].summary, "Keyboard connected");
    EXPECT_EQ(notifier.shown[0].body, name + " - 2.4 GHz receiver");
    EXPECT_EQ(notifier.shown[1].summary, "Keyboard disconnected");
    EXPECT_EQ(notifier.shown[1].body, name);
}

TEST_F(DesktopNoticesTest, SwitchedOffNothingIsShownAndNoOldWarningComesBack) {
    notices.SetEnabled(false);
    notices.OnIndicator({model, -1, false, 0, false}, false);
    // Connects and falls below 15 while switched off. Both events are used up silently, so the 11
    // after switching on is neither a new connection nor a new low.
    notices.OnIndicator(Online(14), false);
    notices.OnIndicator(Online(12), false);
    EXPECT_TRUE(notifier.shown.empty());
    notices.SetEnabled(true);
    notices.OnIndicator(Online(11), false);
    EXPECT_TRUE(notifier.shown.empty()) << "the low warning of this discharge was due while off";
    // Critical was not yet due while switched off, so it is still told.
    notices.OnIndicator(Online(4), false);
    EXPECT_EQ(notifier.shown.size(), 1u);
}

TEST_F(DesktopNoticesTest, UpdateNoticeOnlyWhileOutOfSightAndSwitchedOn) {
    notices.OnUpdateAvailable(true);
    EXPECT_TRUE(notifier.shown.empty()) << "the window asks itself";
    // The call made with the window in sight did not use the notice up.
    notices.OnUpdateAvailable(false);
    ASSERT_EQ(notifier.shown.size(), 1u);
    EXPECT_EQ(notifier.shown[0].summary, "Update available");
    notices.SetEnabled(false);
    notices.OnUpdateAvailable(false);
    EXPECT_EQ(notifier.shown.size(), 1u);
}

// Closing into the notification area is explained once, ever: the mark survives a restart.
TEST_F(DesktopNoticesTest, StillRunningNoticeOnlyTheFirstTimeTheWindowGoesToTheTray) {
    test::TempEnv env;
    // An empty settings file holds no mark from an earlier run, so the first notice is still due.
    test::WriteFile(SettingsFilePath(), "");
    notices.SetEnabled(false);
    notices.OnHiddenToTray();
    EXPECT_TRUE(notifier.shown.empty()) << "switched off: nothing, and nothing used up";
    notices.SetEnabled(true);
    notices.OnHiddenToTray();
    ASSERT_EQ(notifier.shown.size(), 1u);
    EXPECT_EQ(notifier.shown[0].summary, "KIVO HUB is still running");
    EXPECT_NE(notifier.shown[0].body.find("Exit"), std::string::npos) << "says how to quit";
    notices.OnHiddenToTray();
    // The new object shares no members with the first, so its silence has to come from the stored
    // mark.
    DesktopNotices afterRestart{notifier, catalogue};
    afterRestart.OnHiddenToTray();
    EXPECT_EQ(notifier.shown.size(), 1u);
}

TEST_F(DesktopNoticesTest, IndicatorTextForTrayAndTitle) {
    SetCurrentLanguage(1033);
    EXPECT_EQ(IndicatorText(Online(80), catalogue), name + " - 2.4 GHz receiver - 80 %");
    EXPECT_EQ(IndicatorText(Online(35, true), catalogue), name + " - 2.4 GHz receiver - 35 % - charging");
    // A level of 0 leaves the percentage out instead of showing 0 %.
    EXPECT_EQ(IndicatorText({model, kLinkCable, true, 0, false}, catalogue), name + " - USB cable");
    EXPECT_EQ(IndicatorText({model, -1, false, 0, false}, catalogue), name + " - not connected");
    EXPECT_EQ(IndicatorText({}, catalogue), "No keyboard - not connected");
    // The link and charging words change with the language, while the keyboard's name, the
    // separators and the percentage stay the same.
    SetCurrentLanguage(2052);
    EXPECT_EQ(IndicatorText(Online(80, true), catalogue), name + " - 2.4 GHz 接收器 - 80 % - 充电中");
}

} // namespace
} // namespace kivo
