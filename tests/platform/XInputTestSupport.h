#pragma once

// Helpers for the tests that watch the desktop's input on the test X server (Xvfb), typed
// with xdotool. Tests skip when no X server is set.

#include "platform/InputHook.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct _XDisplay; // Xlib's Display

namespace kivo::test {

// True when DISPLAY names a server this process can reach. The first call also opens a
// connection that stays for the whole process: Xvfb resets itself whenever its last client
// goes, and a connection opened during that reset is refused.
bool HaveXServer();

// Runs xdotool with `arguments`; true when it succeeded.
inline bool XDo(const std::string& arguments) {
    return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// Collects what an InputHook posts, from its capture thread.
class PostedEvents {
public:
    InputHook::Post Post() {
        return [this](std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
            std::lock_guard lock(mutex_);
            const auto kind = message == kMouseMessage ? InputHook::Kind::Mouse : InputHook::Kind::Keyboard;
            events_.push_back(InputHook::Unpack(kind, wparam, lparam));
            changed_.notify_all();
        };
    }
    // Waits (up to 10 s) until `count` events came; returns what came.
    std::vector<InputEvent> WaitFor(size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return events_.size() >= count; });
        return events_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }
    static constexpr std::uint32_t kKeyMessage = 1692;
    static constexpr std::uint32_t kMouseMessage = 1693;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<InputEvent> events_;
};

// A window of another X client, mapped and focused, counting the KeyPress events it gets.
class OtherClient {
public:
    OtherClient();
    ~OtherClient();
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;
    bool Open() const { return display_ != nullptr; }
    // KeyPress events that came since the last call, once the server has sent everything.
    int KeyPresses();
    // Key presses until `expected` have come (the server delivers them in its own time), then
    // a short while longer, so that a surplus shows too; gives up after about five seconds.
    int WaitForKeyPresses(int expected);
    // Whether this client can take the keyboard now (and gives it back at once).
    bool CanGrabKeyboard();
    // Takes the keyboard and keeps it; the X status (0 = GrabSuccess).
    int GrabKeyboard();

private:
    ::_XDisplay* display_;
    unsigned long window_ = 0;
};

// Nobody holds the keyboard: another client can take it.
inline bool KeyboardIsFree() {
    OtherClient client;
    return client.Open() && client.CanGrabKeyboard();
}

} // namespace kivo::test
