#include "ui/KeyCapture.h"

#include "platform/WindowMessages.h"
#include "ui/PageHost.h"

namespace kivo {

KeyCapture::KeyCapture(int fieldId, const void* owner) : fieldId_(fieldId), owner_(owner) {}

KeyCapture::~KeyCapture() = default;

void KeyCapture::Attach(PageHost& host, Handlers handlers) {
    host_ = &host;
    handlers_ = std::move(handlers);
    host.RouteControl(fieldId_, [this](int, int code, WParam, LParam) { OnField(code); });
    // Other owners capture too: only the running one answers.
    host.RouteMessage(msg::kKeyHook, [this](WParam wparam, LParam lparam) {
        return OnHook(InputHook::Kind::Keyboard, wparam, lparam);
    });
    host.RouteMessage(msg::kMouseHook, [this](WParam wparam, LParam lparam) {
        return OnHook(InputHook::Kind::Mouse, wparam, lparam);
    });
}

void KeyCapture::OnField(int code) {
    if (code == kNotifyEditActivate)
        (void)Start();
    else if (code == kNotifyEditFocusOut)
        Stop();
}

InputHook::Result KeyCapture::Start() {
    if (hook_)
        return InputHook::Result::Installed;
    if (!host_ || (handlers_.mayStart && !handlers_.mayStart()))
        return InputHook::Result::NoCapture;
    if (handlers_.beforeStart)
        handlers_.beforeStart();
    held_.clear();
    hook_ = NewWindowInputHook(*host_, owner_);
    const InputHook::Result result = hook_->Install(InputHook::Keys::Swallow);
    if (result != InputHook::Result::Installed)
        hook_.reset();
    if (handlers_.started)
        handlers_.started(result);
    if (!hook_ && handlers_.ended)
        handlers_.ended();
    return result;
}

void KeyCapture::Stop() {
    if (!hook_)
        return;
    hook_.reset(); // lets go of the keyboard
    if (handlers_.ended)
        handlers_.ended();
}

bool KeyCapture::OnHook(InputHook::Kind kind, WParam wparam, LParam lparam) {
    if (!hook_)
        return false;
    const InputEvent event = InputHook::Unpack(kind, wparam, lparam);
    if (event.kind == InputEvent::Kind::Button) {
        // A click on the field itself keeps waiting; anywhere else the user turned away.
        if (event.down && !host_->IsOverControl(fieldId_, event.x, event.y))
            Stop();
        return true;
    }
    if (!event.down) {
        // Once every key pressed here is up again the key is chosen: the keyboard goes back
        // at once (a key held from before, such as the Space that started it, counts not).
        if (held_.erase(event.code) > 0 && held_.empty())
            Stop();
        return true;
    }
    held_.insert(event.code);
    const CapturedKey key = CapturedKeyName(event.code, CaptureVariant::Hook);
    if (key.vk > 0 && !key.caption.empty() && handlers_.key)
        handlers_.key(key);
    return true;
}

} // namespace kivo
