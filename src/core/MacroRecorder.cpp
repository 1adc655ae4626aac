#include "core/MacroRecorder.h"

#include "core/MacroRules.h"
#include "device/protocol/MacroImageCodec.h"

#include <algorithm>

namespace kivo {

namespace {

constexpr int kAnyKeyVk = 0x41; // the room test's key press: every key step takes the same room

MacroStepRecord Step(int type, int value, const std::string& caption) {
    MacroStepRecord step;
    step.type = type;
    step.value = value;
    step.delay_time = kDefaultStepDelayMs;
    step.desc = caption;
    return step;
}

} // namespace

MacroStepRecord KeyStep(bool down, int vk) {
    return Step(down ? protocol::kStepKeyDown : protocol::kStepKeyUp, vk, KeyStepCaption(down, vk));
}

MacroStepRecord MouseStep(bool down, int button) {
    return Step(down ? protocol::kStepMouseDown : protocol::kStepMouseUp, button,
                MouseStepCaption(down, button));
}

bool MacroRecorder::Start(std::vector<MacroStepRecord> steps, Delays delays, int fixedDelay, Budget budget) {
    draft_ = std::move(steps);
    budget_ = std::move(budget);
    held_.clear();
    if (!Fits({KeyStep(true, kAnyKeyVk), KeyStep(false, kAnyKeyVk)})) {
        budget_ = {};
        return false;
    }
    delays_ = delays;
    fixedDelay_ = fixedDelay;
    haveLastTime_ = false;
    recording_ = true;
    return true;
}

std::vector<MacroStepRecord> MacroRecorder::Releases() const {
    std::vector<MacroStepRecord> releases;
    for (const auto& [type, code] : held_)
        releases.push_back(type == protocol::kStepKeyDown ? KeyStep(false, code) : MouseStep(false, code));
    return releases;
}

bool MacroRecorder::Fits(const std::vector<MacroStepRecord>& extra) const {
    if (!budget_)
        return true;
    std::vector<MacroStepRecord> candidate = draft_;
    candidate.insert(candidate.end(), extra.begin(), extra.end());
    const std::vector<MacroStepRecord> releases = Releases();
    candidate.insert(candidate.end(), releases.begin(), releases.end());
    return budget_(candidate);
}

MacroRecorder::Result MacroRecorder::Add(const Input& input) {
    if (!recording_ || input.code == 0)
        return Result::Ignored;
    const std::pair<int, int> pressed{input.key ? protocol::kStepKeyDown : protocol::kStepMouseDown,
                                      input.code};
    // A release of something pressed before the recording started has no press to end.
    if (!input.down && held_.count(pressed) == 0)
        return Result::Ignored;
    const MacroStepRecord step =
        input.key ? KeyStep(input.down, input.code) : MouseStep(input.down, input.code);
    if (input.down) {
        // The press and, kept in reserve, its release.
        const MacroStepRecord release = input.key ? KeyStep(false, input.code) : MouseStep(false, input.code);
        if (!Fits({step, release}))
            return Result::Full;
        held_.insert(pressed);
    } else {
        held_.erase(pressed); // its room was kept when it was pressed
    }
    int delay = 0;
    if (delays_ == Delays::Measured) {
        // Measured where the keys were pressed (the source's clock), not when they got here.
        delay = haveLastTime_ ? static_cast<int>(std::min(input.time - lastTime_, kMaxMeasuredDelayMs)) : 0;
        haveLastTime_ = true;
        lastTime_ = input.time;
    } else if (delays_ == Delays::Fixed) {
        delay = fixedDelay_;
    }
    // The delay is the time until this step: it belongs to the step before.
    if (delay != 0 && !draft_.empty())
        draft_.back().delay_time = delay;
    draft_.push_back(step);
    return Result::Added;
}

std::vector<MacroStepRecord> MacroRecorder::Stop() {
    if (!recording_)
        return draft_;
    recording_ = false;
    const std::vector<MacroStepRecord> releases = Releases();
    draft_.insert(draft_.end(), releases.begin(), releases.end());
    held_.clear();
    budget_ = {};
    return draft_;
}

} // namespace kivo
