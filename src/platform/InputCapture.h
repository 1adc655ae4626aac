#pragma once

// Keys and mouse buttons pressed anywhere on the desktop, for the key test strip, the
// combination capture and macro recording. Keys come as the program's virtual-key codes
// (platform/VirtualKeys.h) named by the physical key, whatever the keyboard layout; buttons as
// the mouse button mask bits (1 left, 2 right, 4 middle, 8 back, 16 forward). The wheel and
// pointer movement are never reported.

#include <cstdint>
#include <functional>
#include <memory>

namespace kivo {

struct InputEvent {
    enum class Kind { Key, Button };
    Kind kind = Kind::Key;
    bool down = true;
    int code = 0;           // virtual key, or button mask bit
    std::uint32_t time = 0; // ms of the source's clock (the X server's); differences only
    int x = 0, y = 0;       // buttons: the pointer on the screen when the event was read, in device pixels
};

class InputCapture {
public:
    using Sink = std::function<void(const InputEvent&)>;

    enum class GrabResult { Grabbed, Refused, Unsupported };

    virtual ~InputCapture() = default;

    // Starts delivering events to `sink`, on a thread of the backend's choice (the X11 one
    // calls it on its own thread). False when no input can be observed (no X server, no
    // XInput2); nothing is delivered then. Call once.
    [[nodiscard]] virtual bool Start(Sink sink) = 0;
    // Stops delivering; the sink is not called once this returns. Releases a keyboard grab.
    // Safe to call twice and from the destructor.
    virtual void Stop() = 0;
    // Keeps typed keys from every other application (or, for an own-window backend, from the
    // window's controls) while they are still observed here; the focused window stays focused
    // (and active). Refused when another client holds a grab or the server says no;
    // Unsupported where the backend cannot keep keys at all.
    [[nodiscard]] virtual GrabResult GrabKeyboard() = 0;
    virtual void UngrabKeyboard() = 0;
    // True when only keys typed into the program's own window are seen.
    virtual bool SeesOnlyOwnWindow() const = 0;
};

// The X11 backend: its own Display and thread, XInput2 raw events on the root window for all
// master devices (no root rights, no /dev/input). nullptr when `display` (nullptr: $DISPLAY)
// cannot be opened or lacks XInput2 2.0.
std::unique_ptr<InputCapture> OpenX11InputCapture(const char* display = nullptr);

} // namespace kivo
