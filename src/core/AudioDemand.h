#pragma once

#include <functional>
#include <mutex>

namespace kivo {

// The features that listen to the PC's sound. Each holds its use while it consumes the capture
// and lets go when it stops; the capture runs while any use is held.
enum class AudioUse : unsigned {
    MusicStream = 1u << 0,   // the music effect streaming to a keyboard that can show it
    MatrixStream = 1u << 1,  // the matrix screen streaming a music preset
    MatrixPreview = 1u << 2, // the matrix page on screen showing a music preset
};

// Who needs the audio capture now. The capture is costly at rest (a sound-server stream and a
// thread waking 60 times a second), so it follows this registry instead of running from start-up.
//
// Threads: Hold and the queries from any thread. The listener is called with the new answer
// whenever it changes, in order, under the registry's lock: it must only store and notify
// (KeyboardAudio::SetWanted) and never call back into the registry.
class AudioDemand {
public:
    // Holds (`held` true) or lets go of `use`; holding twice or letting go of what is not held
    // changes nothing.
    void Hold(AudioUse use, bool held);
    [[nodiscard]] bool Holds(AudioUse use) const;
    // True while any use is held.
    [[nodiscard]] bool Wanted() const;
    // Set once at start-up; called at once with the current answer.
    void SetListener(std::function<void(bool wanted)> listener);

private:
    mutable std::mutex lock_;
    unsigned uses_ = 0;
    std::function<void(bool)> listener_;
};

} // namespace kivo
