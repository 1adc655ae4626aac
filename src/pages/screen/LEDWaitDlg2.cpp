#include "pages/screen/LEDWaitDlg2.h"

#include "ui/toolkit/ControlClass.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/Manager.h"

#include <algorithm>

namespace kivo {

LEDWaitDlg2::LEDWaitDlg2(std::string title, std::string loadingText)
    : title_(std::move(title)), loadingText_(std::move(loadingText)) {}

bool LEDWaitDlg2::Open(WindowHandle parent) {
    if (!Create(parent, title_.empty() ? Manager::GetDeviceName() : title_, 0x96020000u,
                kExStyleTopmost | kExStyleToolWindow, {0, 0, kWidth, kHeight}))
        return false;
    CenterWindow();
    return true;
}

std::string LEDWaitDlg2::StatusText(int percent) const {
    return loadingText_ + " " + std::to_string(percent) + "%";
}

void LEDWaitDlg2::InitUI(const Rect& client) {
    LoadBKImage("img_loading_bkg.png");
    SetBackMode(1, 12);
    EnableWndDrag(true);
    if (auto* title = Create<MText>(kIdTitle, {17, 15, kWidth - 17, 40}, title_)) {
        title->SetFont("Roboto-Medium", 16);
        title->SetTextColor(0xFFEE6E01);
    }
    if (auto* status = Create<MText>(kIdStatus, {30, 56, kWidth - 30, 78}, StatusText(Progress()))) {
        status->SetFont("Roboto-Regular", 14);
        status->SetTextColor(0xFF969696);
    }
    if (auto* bar = Create<MProgress>(kIdProgress, {30, 86, client.Width() - 30, 96})) {
        bar->SetRange(100);
        bar->SetPos(Progress());
    }
}

void LEDWaitDlg2::SetProgress(int percent) {
    percent = std::clamp(percent, 0, 100);
    {
        std::lock_guard guard(lock_);
        percent_ = percent;
    }
    if (auto* status = GetControlAs<MText>(kIdStatus))
        status->SetTitle(StatusText(percent));
    if (auto* bar = GetControlAs<MProgress>(kIdProgress))
        bar->SetPos(percent);
}

int LEDWaitDlg2::Progress() const {
    std::lock_guard guard(lock_);
    return percent_;
}

} // namespace kivo
