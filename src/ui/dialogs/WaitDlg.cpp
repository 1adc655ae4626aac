#include "ui/dialogs/WaitDlg.h"

#include "ui/toolkit/ControlClass.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/Manager.h"

#include <utility>

namespace kivo {

Rect WaitDialogRect(const Rect& parentWindow) {
    const int left = (parentWindow.Width() - WaitDlg::kSize) / 2 + parentWindow.left;
    const int top = (parentWindow.Height() - WaitDlg::kSize) / 2 + parentWindow.top;
    return Rect::FromSize(left, top, WaitDlg::kSize, WaitDlg::kSize);
}

bool WaitDlg::Open(WindowHandle parent) {
    MWindow* owner = parent ? MWindow::FromHandle(parent) : nullptr;
    const Rect rect = owner ? WaitDialogRect(owner->GetWindowRect()) : Rect{0, 0, kSize, kSize};
    if (!Create(parent, Manager::GetDeviceName(), 0x96020000u, kExStyleToolWindow, rect))
        return false;
    if (!owner)
        CenterWindow();
    return true;
}

void WaitDlg::InitUI(const Rect&) {
    SetLayeredWindow(true);
    LoadBKImage("loading.png");
    SetBackMode(1, 12);
    if (auto* gif = Create<CGifPicture>(kIdAnimation, {1, 1, 101, 101}, "loading.gif")) {
        gif->AddTimer();
        gif->Play();
    }
}

WaitDialogHost::~WaitDialogHost() {
    std::shared_ptr<MDialog> last;
    {
        std::lock_guard lock(mutex_);
        last = std::move(current_);
    }
    if (last)
        last->DestroyWindow();
}

bool WaitDialogHost::Open(WindowHandle parent) {
    auto dialog = std::make_shared<WaitDlg>();
    if (!dialog->Open(parent))
        return false;
    return Open(std::shared_ptr<MDialog>(std::move(dialog)));
}

bool WaitDialogHost::Open(std::shared_ptr<MDialog> dialog, EndedBy endedBy) {
    if (!dialog)
        return false;
    std::shared_ptr<MDialog> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(current_, dialog);
        endedBy_ = endedBy;
    }
    if (previous) {
        // A run of the previous dialog further down the stack returns and destroys it; one
        // that never ran is destroyed here.
        previous->DoCancel();
        if (!previous->IsModal())
            previous->DestroyWindow();
    }
    return true;
}

int WaitDialogHost::Run() {
    std::shared_ptr<MDialog> dialog;
    {
        std::lock_guard lock(mutex_);
        dialog = current_;
    }
    if (!dialog)
        return kIdCancel;
    const int result = dialog->ShowModal(kShowDefault);
    {
        // Forget it before destroying it, so End() from a worker no longer reaches it.
        std::lock_guard lock(mutex_);
        if (current_ == dialog)
            current_.reset();
    }
    dialog->DestroyWindow();
    return result;
}

void WaitDialogHost::End() {
    // Held while ending: the UI thread destroys a dialog only after taking it out under this
    // lock, and EndModal never waits for the UI thread.
    std::lock_guard lock(mutex_);
    if (current_ && endedBy_ == EndedBy::AnyCommand)
        current_->DoOK();
}

void WaitDialogHost::EndAll() {
    std::lock_guard lock(mutex_);
    if (current_)
        current_->DoOK();
}

bool WaitDialogHost::IsOpen() const {
    std::lock_guard lock(mutex_);
    return current_ != nullptr;
}

int ShowWaitDialog(WaitDialogHost& host, WindowHandle parent) {
    if (!host.Open(parent))
        return kIdCancel;
    return host.Run();
}

} // namespace kivo
