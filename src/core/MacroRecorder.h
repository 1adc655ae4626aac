#pragma once

// The rules of recording a macro, without a window: captured key and button events become
// steps after the macro's own, a press keeps room for its release, a release without its
// press (something held before the recording began) is no step, the delay before each step
// is measured, fixed or none, and the recording stops when the keyboard's macro area is full.
// The page shows the draft; nothing here touches a widget or the database.
//
// Threads: the owner's (the UI thread for the macro page); the budget is asked on it.

#include "storage/Records.h"

#include <cstdint>
#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace kivo {

// A step as the macro page lists it: kind, key (virtual-key code) or button, delay after it,
// caption.
MacroStepRecord KeyStep(bool down, int vk);
MacroStepRecord MouseStep(bool down, int button);

class MacroRecorder {
public:
    enum class Delays { None, Measured, Fixed };
    // Whether the macro's steps `steps` still fit the keyboard's macro area.
    using Budget = std::function<bool(const std::vector<MacroStepRecord>& steps)>;
    // A measured pause longer than this is stored as this.
    static constexpr std::uint32_t kMaxMeasuredDelayMs = 31000;

    struct Input {
        bool key = true; // a key, else a mouse button
        bool down = true;
        int code = 0;           // virtual-key code or button bit; 0 is nothing
        std::uint32_t time = 0; // when it happened, in ms of the source's clock
    };
    enum class Result {
        Added,   // the draft has a new step (and maybe a new delay on the one before)
        Ignored, // nothing recorded (no code, a release of something not pressed here)
        Full,    // the press and its release do not fit: the recording should stop
    };

    // Begins after the macro's `steps`. False (nothing begun) when not even one key press and
    // its release fit `budget`. `fixedDelay` is the delay of Delays::Fixed.
    bool Start(std::vector<MacroStepRecord> steps, Delays delays, int fixedDelay, Budget budget);
    bool Recording() const { return recording_; }
    Result Add(const Input& input);
    // Ends the recording: everything still held gets its release (its room was kept). Returns
    // the whole draft. Nothing happens when no recording runs.
    std::vector<MacroStepRecord> Stop();
    // The macro's steps as recorded so far.
    const std::vector<MacroStepRecord>& Draft() const { return draft_; }

private:
    std::vector<MacroStepRecord> Releases() const;
    bool Fits(const std::vector<MacroStepRecord>& extra) const;

    std::vector<MacroStepRecord> draft_;
    Delays delays_ = Delays::Measured;
    int fixedDelay_ = 0;
    Budget budget_;
    bool recording_ = false;
    bool haveLastTime_ = false;
    std::uint32_t lastTime_ = 0;
    std::set<std::pair<int, int>> held_; // (press kind, code) pressed during the recording
};

} // namespace kivo
