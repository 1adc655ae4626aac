#pragma once

// The keyboard session's change subscription: a small registry of callbacks, each told which
// part of the state changed. No Qt.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kivo {

// What changed (bits; one notification may carry several).
enum class SessionChange : std::uint32_t {
    Devices = 1u << 0,       // keyboards came or went, the current model, link or online state
    Battery = 1u << 1,       // a battery level or charging state was read
    ProfileList = 1u << 2,   // profiles added, renamed, deleted or loaded for another model
    ActiveProfile = 1u << 3, // another profile became the current one
    Light = 1u << 4,         // a zone's light settings or custom colours were stored
    SystemOptions = 1u << 5, // a system option was stored
    Keys = 1u << 6,          // a key assignment was stored
    Firmware = 1u << 7,      // the firmware row changed (read, not read, outdated)
};

constexpr SessionChange operator|(SessionChange a, SessionChange b) {
    return static_cast<SessionChange>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr bool Has(SessionChange set, SessionChange bit) {
    return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(bit)) != 0;
}

// Callbacks for session changes.
//
// Threads: Subscribe, Unsubscribe and Notify from any thread. A callback runs on the thread
// that made the change (the UI thread, the device worker or a service thread) and must only
// store state or post work to its own thread; it must not wait for another thread. Callbacks
// run in subscription order without the registry's lock, so a callback may subscribe or
// unsubscribe. Once Unsubscribe returns, the callback is not running on any other thread and
// will not be called again (Unsubscribe waits for a call in progress elsewhere, which is short
// because callbacks only store or post).
class SessionListeners {
public:
    using Callback = std::function<void(SessionChange)>;
    using Id = int;

    // Adds `callback` for every change in `interest`. Returns its id (never 0).
    Id Subscribe(SessionChange interest, Callback callback);
    void Unsubscribe(Id id);
    // Calls every callback whose interest meets `change`.
    void Notify(SessionChange change);

private:
    struct Entry {
        Id id = 0;
        SessionChange interest{};
        Callback callback;
        std::recursive_mutex calling; // held during a call; Unsubscribe waits on it
        bool removed = false;         // guarded by `calling`
    };
    std::mutex lock_; // guards entries_ and nextId_
    std::vector<std::shared_ptr<Entry>> entries_;
    Id nextId_ = 1;
};

} // namespace kivo
