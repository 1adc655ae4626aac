/*
 * Holds the PageHost helpers that need no window state of their own: a yes/no question, a hit test
 * for captured clicks, and an input hook that forwards events as window messages.
 */
#include "ui/PageHost.h"

#include "platform/InputHook.h"
#include "platform/WindowMessages.h"
#include "ui/dialogs/MessageBox.h"
#include "ui/toolkit/Desktop.h"
#include "ui/toolkit/InputCaptureChoice.h"

namespace kivo {

bool PageHost::Confirm(int textId, int titleId) {
    return AskUser(textId, titleId, kMessageBoxYesNo) == kIdOk;
}

bool PageHost::IsOverControl(int id, int deviceX, int deviceY) {
    MControl* control = FindControl(id);
    if (!control || !control->IsVisible())
        return false;
    const Rect rect = control->GetRect();
    // Moves the client rectangle to the screen: a corner at (10, 20) that maps to (110, 220)
    // shifts it by (100, 200).
    const Point topLeft = Window().ClientToScreen({rect.left, rect.top});
    const Point at = ScreenFromDevicePixels({deviceX, deviceY});
    return rect.Offset(topLeft.x - rect.left, topLeft.y - rect.top).Contains(at);
}

std::unique_ptr<InputHook> NewWindowInputHook(PageHost& host, const void* owner) {
    auto hook = std::make_unique<InputHook>(CreateInputCapture);
    // The callback keeps this pointer, so the host must outlive the hook's subscriptions.
    PageHost* target = &host;
    const auto post = [target](std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
        (void)target->PostToUI(message, wparam, lparam);
    };
    hook->Subscribe(owner, InputHook::Kind::Keyboard, msg::kKeyHook, post);
    hook->Subscribe(owner, InputHook::Kind::Mouse, msg::kMouseHook, post);
    return hook;
}

} // namespace kivo
