#pragma once

// Waiting in a field for one key (a combination's key, a macro step's key). While it waits,
// every key pressed anywhere goes to the owner and reaches no other program, so it must end
// as soon as the user turns to something else.
//
// It starts only when the user clicks the field, or presses Enter or Space in it (a read-only
// field); never because the field got the focus (the window's focus coming back puts it there
// too). It ends once the keys pressed since (one key, or a chord such as Ctrl+A: the owner
// hears each, the last is the one) are all released, with a mouse button pressed anywhere
// outside the field, with the field losing the focus, with its window being deactivated, and
// when the owner calls Stop (its page left, the window hidden).
//
// Threads: UI thread.

#include "catalog/KeyCodes.h"
#include "platform/InputHook.h"
#include "ui/toolkit/Types.h"

#include <functional>
#include <memory>
#include <set>

namespace kivo {

class PageHost;

class KeyCapture {
public:
    struct Handlers {
        // Whether a capture may start now (the field has something to take a key); unset: yes.
        std::function<bool()> mayStart;
        // Just before the swallowing hook goes in: the owner lets go of a hook of its own (only
        // one is installed in the process).
        std::function<void()> beforeStart;
        // The start's outcome: Installed, or why the keys cannot be kept.
        std::function<void(InputHook::Result)> started;
        // Each key pressed while waiting (not its repeats, not releases), named as captured; the
        // capture may end right after the last one is released.
        std::function<void(const CapturedKey&)> key;
        // A capture ended, or a start failed after beforeStart ran.
        std::function<void()> ended;
    };

    // `owner` names the hook's subscriptions; `fieldId` is the owner's MEdit.
    KeyCapture(int fieldId, const void* owner);
    ~KeyCapture();
    KeyCapture(const KeyCapture&) = delete;
    KeyCapture& operator=(const KeyCapture&) = delete;

    // Routes the field's notifications and the hook's messages (in the page's Attach).
    void Attach(PageHost& host, Handlers handlers);

    // Starts as a click on the field does; what the start did. Already running: Installed.
    InputHook::Result Start();
    // Ends the wait and lets go of the keyboard; nothing once it ended.
    void Stop();
    bool Running() const { return hook_ != nullptr; }
    // The running capture sees only keys typed into the program's own window.
    bool SeesOnlyOwnWindow() const { return hook_ && hook_->SeesOnlyOwnWindow(); }

private:
    void OnField(int code);
    bool OnHook(InputHook::Kind kind, WParam wparam, LParam lparam);

    int fieldId_;
    const void* owner_;
    PageHost* host_ = nullptr;
    Handlers handlers_;
    std::unique_ptr<InputHook> hook_;
    std::set<int> held_; // keys pressed during this capture and not yet released
};

} // namespace kivo
