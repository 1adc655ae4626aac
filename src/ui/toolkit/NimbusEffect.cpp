/*
 * Pulls numbered frames from a reader on timer ticks and passes their LED colours to the base
 * keyboard picture, dropping pulls that come too early or bring no new frame.
 */
#include "ui/toolkit/NimbusEffect.h"

namespace kivo {

NimbusEffect::NimbusEffect() {
    SetMode(kKeyboardModePerKey);
}

void NimbusEffect::SetFrameReader(FrameReader reader) {
    Store(reader_, std::move(reader));
}

void NimbusEffect::RefreshFrame() {
    FrameReader reader;
    uint64_t shown = 0;
    const auto now = std::chrono::steady_clock::now();
    {
        auto lock = Lock();
        if (now - repainted_ < std::chrono::milliseconds(kMinRepaintMs))
            return;
        // Copied out so that the reader runs without the lock held.
        reader = reader_;
        shown = shown_;
    }
    if (!reader)
        return;
    std::vector<Color> colours;
    const uint64_t number = reader(colours);
    if (number == 0 || number == shown)
        return;
    {
        auto lock = Lock();
        shown_ = number;
        // Set for a new frame only, so an unsuccessful pull does not delay the next one.
        repainted_ = now;
    }
    SetLedColors(colours);
}

void NimbusEffect::OnTimer() {
    RefreshFrame();
}

} // namespace kivo
