#include "ui/dialogs/UpdateProcessDlg.h"

#include "storage/LanguageText.h"
#include "ui/toolkit/ControlClass.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/Manager.h"

#include <algorithm>

namespace kivo {

UpdateProcessDlg::~UpdateProcessDlg() {
    // The class is named explicitly because a virtual call in a destructor does not reach a
    // derived override. The pointers are cleared while mutex_ still exists.
    UpdateProcessDlg::DestroyWindow();
}

bool UpdateProcessDlg::Open(WindowHandle parent) {
    if (!Create(parent, Manager::GetDeviceName(), 0x96020000u, kExStyleToolWindow, {0, 0, kWidth, kHeight}))
        return false;
    CenterWindow();
    return true;
}

int UpdateProcessDlg::Run() {
    const int result = ShowModal(kShowDefault);
    ForgetControls();
    return result;
}

void UpdateProcessDlg::InitUI(const Rect& client) {
    SetLayeredWindow(true);
    SetBackMode(1, 16);
    LoadBKImage("bk_msgbox.png");
    auto* status = Create<MText>(kIdStatus, {});
    if (status)
        status->SetTextColor(0xff191919);
    auto* progress = Create<MProgress>(kIdProgress, {});
    if (progress)
        progress->SetRange(100);
    if (auto* cancel = Create<MButton>(kIdCancel, {}, LanguageText("KB.DIALOG", kTextCancel)))
        cancel->SetImage("img_button.png", 4);
    {
        std::lock_guard lock(mutex_);
        status_ = status;
        progress_ = progress;
    }
    UISize(client);
}

void UpdateProcessDlg::UISize(const Rect& client) {
    const int w = client.Width();
    if (MControl* status = GetControl(kIdStatus))
        status->SetRect({10, 30, w - 20, 50});
    if (MControl* progress = GetControl(kIdProgress))
        progress->SetRect({10, 60, w - 20, 80});
    if (MControl* cancel = GetControl(kIdCancel))
        cancel->SetRect({w / 2 - 50, 94, w / 2 + 50, 126});
}

void UpdateProcessDlg::OnMessage(int id, int code, WParam, LParam) {
    if (id == kIdCancel && code == kNotifyClick)
        DoCancel();
}

void UpdateProcessDlg::OnInitDialog() {
    Show();
}

void UpdateProcessDlg::SetPercent(int percent) {
    percent = std::clamp(percent, 0, 100);
    std::lock_guard lock(mutex_);
    if (progress_)
        progress_->SetPos(percent);
    if (status_)
        status_->SetTitle(percent == 100 ? LanguageText("KB.DIALOG", kTextChecking)
                                         : LanguageText("KB.DIALOG", kTextDownloading) + ": " +
                                               std::to_string(percent) + "%");
}

void UpdateProcessDlg::ForgetControls() {
    std::lock_guard lock(mutex_);
    status_ = nullptr;
    progress_ = nullptr;
}

void UpdateProcessDlg::DestroyWindow() {
    ForgetControls();
    MDialog::DestroyWindow();
}

int ShowUpdateProgress(UpdateProcessDlg& dialog, WindowHandle parent) {
    if (!dialog.Open(parent))
        return kIdCancel;
    return dialog.Run();
}

} // namespace kivo
