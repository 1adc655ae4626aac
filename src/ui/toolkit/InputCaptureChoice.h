#pragma once

// Which input capture the program uses: the X11 one on an X11 session (global, no rights
// needed), otherwise the program's own window only. A Wayland session gives no application
// the whole desktop's input, and nothing privileged is installed for it. UI thread.

#include "platform/InputCapture.h"

#include <memory>

namespace kivo {

enum class CaptureBackend { Auto, X11, OwnWindow };

// Auto: X11 when Qt runs on xcb and the X server has XInput2, otherwise the own window.
std::unique_ptr<InputCapture> CreateInputCapture();
// Tests choose the backend (the offscreen platform would otherwise give the own window).
void SetInputCaptureBackend(CaptureBackend backend);

// The keys and mouse buttons the program's own windows receive, as an application event
// filter. Its grab swallows the keys before any control sees them.
std::unique_ptr<InputCapture> CreateOwnWindowCapture();

} // namespace kivo
