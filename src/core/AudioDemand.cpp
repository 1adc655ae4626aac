/*
 * Keeps one bit per audio use and tells the listener when the set of held uses becomes empty or
 * stops being empty.
 */
#include "core/AudioDemand.h"

namespace kivo {

void AudioDemand::Hold(AudioUse use, bool held) {
    std::lock_guard guard(lock_);
    const bool before = uses_ != 0;
    const auto bit = static_cast<unsigned>(use);
    uses_ = held ? (uses_ | bit) : (uses_ & ~bit);
    const bool after = uses_ != 0;
    // Going from uses 0 to 1 reports true, and from 1 to 3 reports nothing, since the capture is
    // wanted either way.
    if (before != after && listener_)
        listener_(after);
}

bool AudioDemand::Holds(AudioUse use) const {
    std::lock_guard guard(lock_);
    return (uses_ & static_cast<unsigned>(use)) != 0;
}

bool AudioDemand::Wanted() const {
    std::lock_guard guard(lock_);
    return uses_ != 0;
}

void AudioDemand::SetListener(std::function<void(bool)> listener) {
    std::lock_guard guard(lock_);
    listener_ = std::move(listener);
    if (listener_)
        listener_(uses_ != 0);
}

} // namespace kivo
