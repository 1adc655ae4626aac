// The macro recorder driven with input events, as the capture delivers them: pairs, delays,
// the budget of the keyboard's macro area, and what stopping adds.
#include "core/MacroRecorder.h"
#include "device/protocol/MacroImageCodec.h"
#include "storage/LanguageText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo {
namespace {

constexpr int kA = 0x41, kB = 0x42, kMouseLeft = 1;

MacroRecorder::Input Key(bool down, int vk, std::uint32_t time) {
    return {true, down, vk, time};
}
MacroRecorder::Input Mouse(bool down, int button, std::uint32_t time) {
    return {false, down, button, time};
}

// "type value delay" per step.
std::vector<std::string> Shape(const std::vector<MacroStepRecord>& steps) {
    std::vector<std::string> shape;
    for (const MacroStepRecord& step : steps)
        shape.push_back(std::to_string(step.type) + " " + std::to_string(step.value) + " " +
                        std::to_string(step.delay_time));
    return shape;
}

const MacroRecorder::Budget kRoomy = [](const std::vector<MacroStepRecord>&) {
    return true;
};

TEST(MacroRecorder, PressesAndReleasesWithMeasuredDelays) {
    MacroRecorder recorder;
    ASSERT_TRUE(recorder.Start({}, MacroRecorder::Delays::Measured, 0, kRoomy));
    using R = MacroRecorder::Result;
    EXPECT_EQ(recorder.Add(Key(false, kB, 50)), R::Ignored) << "held before the recording began";
    EXPECT_EQ(recorder.Add(Key(true, 0, 60)), R::Ignored) << "no key";
    EXPECT_EQ(recorder.Add(Key(true, kA, 100)), R::Added);
    EXPECT_EQ(recorder.Add(Mouse(true, kMouseLeft, 400)), R::Added);
    EXPECT_EQ(recorder.Add(Mouse(false, kMouseLeft, 450)), R::Added);
    EXPECT_EQ(recorder.Add(Key(false, kA, 100000)), R::Added);
    // Each delay is the time until the next step, on the step before it; a pause longer than
    // the limit is cut; the last step keeps the default.
    EXPECT_EQ(Shape(recorder.Draft()),
              (std::vector<std::string>{"2 65 300", "4 1 50", "5 1 31000", "3 65 10"}));
    EXPECT_EQ(recorder.Draft()[0].desc, "↓  A");
    EXPECT_EQ(recorder.Draft()[1].desc, "↓  MouseL");
    EXPECT_EQ(recorder.Stop().size(), 4u);
    EXPECT_EQ(recorder.Add(Key(true, kB, 1)), R::Ignored) << "stopped";
}

TEST(MacroRecorder, DelayRules) {
    struct Case {
        const char* name;
        MacroRecorder::Delays delays;
        int fixed;
        std::vector<std::string> shape;
    };
    const Case cases[] = {
        {"none: every step keeps the default",
         MacroRecorder::Delays::None,
         0,
         {"1 7 10", "2 65 10", "3 65 10"}},
        // The existing step's delay is the time until the first recorded one.
        {"fixed", MacroRecorder::Delays::Fixed, 250, {"1 7 250", "2 65 250", "3 65 10"}},
        {"measured: nothing before the first",
         MacroRecorder::Delays::Measured,
         0,
         {"1 7 10", "2 65 40", "3 65 10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MacroStepRecord existing;
        existing.type = 1; // a pause already in the macro
        existing.value = 7;
        existing.delay_time = 10;
        MacroRecorder recorder;
        ASSERT_TRUE(recorder.Start({existing}, c.delays, c.fixed, kRoomy));
        (void)recorder.Add(Key(true, kA, 1000));
        (void)recorder.Add(Key(false, kA, 1040));
        EXPECT_EQ(Shape(recorder.Stop()), c.shape);
    }
}

TEST(MacroRecorder, HeldKeysGetTheirReleasesAtStop) {
    MacroRecorder recorder;
    ASSERT_TRUE(recorder.Start({}, MacroRecorder::Delays::None, 0, kRoomy));
    (void)recorder.Add(Key(true, kB, 1));
    (void)recorder.Add(Mouse(true, kMouseLeft, 2));
    (void)recorder.Add(Key(true, kB, 3)); // pressed again while held (the capture drops auto-repeat)
    const std::vector<MacroStepRecord> steps = recorder.Stop();
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(Shape({steps[3], steps[4]}), (std::vector<std::string>{"3 66 10", "5 1 10"}));
    EXPECT_FALSE(recorder.Recording());
}

// The budget counts every step so far, the new press, its release and the releases still
// owed; the recording stops before a press whose release would not fit.
TEST(MacroRecorder, AreaBudgetKeepsRoomForEveryRelease) {
    const auto budgetOf = [](size_t steps) {
        return [steps](const std::vector<MacroStepRecord>& candidate) {
            return candidate.size() <= steps;
        };
    };
    MacroRecorder tooSmall;
    EXPECT_FALSE(tooSmall.Start({}, MacroRecorder::Delays::None, 0, budgetOf(1))) << "not even one pair";
    EXPECT_FALSE(tooSmall.Recording());

    MacroRecorder recorder;
    ASSERT_TRUE(recorder.Start({}, MacroRecorder::Delays::None, 0, budgetOf(4)));
    using R = MacroRecorder::Result;
    EXPECT_EQ(recorder.Add(Key(true, kA, 1)), R::Added);
    EXPECT_EQ(recorder.Add(Key(true, kB, 2)), R::Added); // A, B and both releases: 4
    EXPECT_EQ(recorder.Add(Mouse(true, kMouseLeft, 3)), R::Full);
    EXPECT_EQ(recorder.Add(Key(false, kA, 4)), R::Added) << "a release always fits";
    const std::vector<MacroStepRecord> steps = recorder.Stop();
    EXPECT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps.back().type, protocol::kStepKeyUp);
    EXPECT_EQ(steps.back().value, kB);
}

} // namespace
} // namespace kivo
