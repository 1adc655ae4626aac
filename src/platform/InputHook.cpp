/*
 * Turns captured key and button events into a message number and two packed integers for its
 * subscribers. Installing obtains a capture from the factory and starts it; each event then passes
 * a filter for repeats before the matching subscribers are called, and Unpack restores it on the
 * receiving side.
 */
#include "platform/InputHook.h"

#include <atomic>

namespace kivo {

namespace {

// The installed hook; installing another uninstalls it first.
std::atomic<InputHook*> activeHook{nullptr};

// The bit just above the 16-bit code.
constexpr std::uintptr_t kReleased = 0x10000;

} // namespace

InputHook::InputHook(Factory factory) : factory_(std::move(factory)) {}

InputHook::~InputHook() {
    Uninstall();
}

void InputHook::Subscribe(const void* window, Kind kind, std::uint32_t message, Post post) {
    std::lock_guard lock(mutex_);
    // A duplicate is ignored and the first `post` stays.
    for (const Subscription& entry : subscriptions_)
        if (entry.window == window && entry.kind == kind && entry.message == message)
            return;
    subscriptions_.push_back({window, kind, message, std::move(post)});
}

InputHook::Result InputHook::Install(Keys keys) {
    // `keys` has no effect here; switching modes takes an Uninstall() first.
    if (capture_)
        return Result::Installed;
    if (InputHook* other = activeHook.load(); other && other != this)
        other->Uninstall();
    std::unique_ptr<InputCapture> capture = factory_ ? factory_() : nullptr;
    if (!capture)
        return Result::NoCapture;
    ownWindowOnly_ = capture->SeesOnlyOwnWindow();
    // Cleared before Start(), since events may arrive on another thread at once.
    held_.clear();
    if (!capture->Start([this](const InputEvent& event) { Forward(event); }))
        return Result::NoCapture;
    if (keys == Keys::Swallow && capture->GrabKeyboard() != InputCapture::GrabResult::Grabbed) {
        capture->Stop();
        return Result::GrabRefused;
    }
    capture_ = std::move(capture);
    activeHook.store(this);
    return Result::Installed;
}

void InputHook::Uninstall() {
    if (!capture_)
        return;
    // No event arrives once Stop() returns, so the capture can be destroyed.
    capture_->Stop();
    capture_.reset();
    // Clears the slot only if it still names this hook.
    InputHook* self = this;
    (void)activeHook.compare_exchange_strong(self, nullptr);
}

void InputHook::Forward(const InputEvent& event) {
    const std::pair<int, int> key{static_cast<int>(event.kind), event.code};
    // Of down, down, up, up, only the first of each pair passes.
    if (event.down ? !held_.insert(key).second : held_.erase(key) == 0)
        return; // a repeat, or a release already reported
    const Kind kind = event.kind == InputEvent::Kind::Key ? Kind::Keyboard : Kind::Mouse;
    std::lock_guard lock(mutex_);
    for (const Subscription& entry : subscriptions_)
        if (entry.kind == kind && entry.post)
            entry.post(entry.message, PackWParam(event), PackLParam(event));
}

std::uintptr_t InputHook::PackWParam(const InputEvent& event) {
    // Cutting to 16 bits first keeps a negative coordinate from spilling into the higher bits.
    const auto coordinate = [](int v) {
        return static_cast<std::uintptr_t>(static_cast<std::uint16_t>(v));
    };
    // Releasing code 2 at (10, -1) gives 0xFFFF000A00010002.
    return (static_cast<std::uintptr_t>(event.code) & 0xFFFF) | (event.down ? 0 : kReleased) |
           (coordinate(event.x) << 32) | (coordinate(event.y) << 48);
}

std::intptr_t InputHook::PackLParam(const InputEvent& event) {
    return static_cast<std::intptr_t>(event.time);
}

InputEvent InputHook::Unpack(Kind kind, std::uintptr_t wparam, std::intptr_t lparam) {
    InputEvent event;
    event.kind = kind == Kind::Keyboard ? InputEvent::Kind::Key : InputEvent::Kind::Button;
    event.code = static_cast<int>(wparam & 0xFFFF);
    event.down = (wparam & kReleased) == 0;
    // The signed cast brings negative coordinates back: 0xFFFF becomes -1.
    event.x = static_cast<std::int16_t>((wparam >> 32) & 0xFFFF);
    event.y = static_cast<std::int16_t>((wparam >> 48) & 0xFFFF);
    event.time = static_cast<std::uint32_t>(lparam);
    return event;
}

} // namespace kivo
