#pragma once

// The program's one subscription to desktop-wide input: subscribers (a window each) get every
// key and mouse button as a posted window message carrying copied values, so nothing points
// into the capture thread's memory. At most one InputHook is installed in the process; a
// newly installed one takes over from the last.
//
// Threads: Subscribe, Install and Uninstall on the UI thread; the posts come from the capture
// backend's thread.

#include "platform/InputCapture.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace kivo {

class InputHook {
public:
    using Factory = std::function<std::unique_ptr<InputCapture>()>;
    // Posts `message` to a window; must not wait for the UI thread.
    using Post = std::function<void(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam)>;

    enum class Kind { Keyboard = 1, Mouse = 2 };
    // Whether other applications still get the keys while the hook is installed.
    enum class Keys { PassOn, Swallow };
    enum class Result { Installed, NoCapture, GrabRefused };

    explicit InputHook(Factory factory);
    ~InputHook(); // uninstalls
    InputHook(const InputHook&) = delete;
    InputHook& operator=(const InputHook&) = delete;

    // Adds a subscription unless the same window already has one of this kind and message.
    void Subscribe(const void* window, Kind kind, std::uint32_t message, Post post);
    // Opens the capture and starts forwarding. Keys::Swallow grabs the keyboard; when the grab
    // is refused (or the backend cannot grab) nothing stays installed: GrabRefused. NoCapture:
    // no input can be observed here. Installing an installed hook changes nothing.
    Result Install(Keys keys);
    // Stops forwarding and lets go of the keyboard; nothing is posted once this returns.
    void Uninstall();
    bool Installed() const { return capture_ != nullptr; }
    // True when the last installed backend sees only keys typed into the program's own window.
    bool SeesOnlyOwnWindow() const { return ownWindowOnly_; }

    // The message encoding: code, release flag and pointer position in wparam, the source's
    // time stamp in lparam.
    static std::uintptr_t PackWParam(const InputEvent& event);
    static std::intptr_t PackLParam(const InputEvent& event);
    static InputEvent Unpack(Kind kind, std::uintptr_t wparam, std::intptr_t lparam);

private:
    struct Subscription {
        const void* window;
        Kind kind;
        std::uint32_t message;
        Post post;
    };
    void Forward(const InputEvent& event); // capture thread

    Factory factory_;
    std::unique_ptr<InputCapture> capture_;
    bool ownWindowOnly_ = false;
    std::mutex mutex_; // guards subscriptions_ (the capture thread reads them)
    std::vector<Subscription> subscriptions_;
    // Keys and buttons held now: a press of a held key is the keyboard's repeat, a release of
    // a key that is not held a duplicate (X sends those for modifiers). Capture thread only.
    std::set<std::pair<int, int>> held_;
};

} // namespace kivo
