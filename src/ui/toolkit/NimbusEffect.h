#pragma once

// The music page's picture of the keyboard: the keys and the light bars, each painted in the
// colour of its LED in the newest frame of the music effect. The effect is computed elsewhere
// (the engine the stream sends from); this control only shows what it produced.

#include "ui/toolkit/KeyboardCtrl.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace kivo {

class NimbusEffect : public KeyboardCtrl {
public:
    // Fills `colorsByLed` (0x00BBGGRR by LED index) with the newest frame and returns its
    // number (0: none yet). Called on the UI thread on every timer tick while shown.
    using FrameReader = std::function<uint64_t(std::vector<Color>& colorsByLed)>;

    NimbusEffect();

    // Any thread.
    void SetFrameReader(FrameReader reader);
    // Pulls the newest frame and repaints when it is new and the last repaint is at least
    // kMinRepaintMs old. Any thread.
    void RefreshFrame();
    // The picture follows the stream at about 30 frames a second: smooth to the eye, and half
    // the drawing and the wake-ups of following every 16 ms frame (they are most of what the
    // shown page costs). The floor keeps that pace when a faster control drives the clock.
    static constexpr int kRepaintMs = 33;
    static constexpr int kMinRepaintMs = 25;

protected:
    void OnTimer() override;
    int TickIntervalMs() const override { return kRepaintMs; }

private:
    FrameReader reader_;                                // guarded by the lock
    uint64_t shown_ = 0;                                // guarded by the lock
    std::chrono::steady_clock::time_point repainted_{}; // guarded by the lock
};

} // namespace kivo
