#include "pages/screen/LEDWaitDlg2.h"

#include "storage/LanguageText.h"
#include "ui/toolkit/ControlClass.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/Manager.h"

#include <algorithm>

namespace kivo {

LEDWaitDlg2::LEDWaitDlg2(Texts texts, std::function<void()> onCancel, int doneCloseMs)
    : texts_(std::move(texts)), onCancel_(std::move(onCancel)), doneCloseMs_(doneCloseMs) {}

namespace {

constexpr int kTextClose = 1;
constexpr int kTextCancel = 21;
constexpr int kTextUploadTitle = 848;
constexpr int kTextUploading = 1558;
constexpr int kTextUploadDone = 1559;
constexpr int kTextCancelling = 1560;

} // namespace

LEDWaitDlg2::Texts LEDWaitDlg2::CurrentTexts() {
    const auto text = [](int id) {
        return LanguageText("KB.DIALOG", id);
    };
    return {text(kTextUploadTitle), text(kTextUploading), text(kTextUploadDone),
            text(kTextCancelling),  text(kTextCancel),    text(kTextClose)};
}

bool LEDWaitDlg2::Open(WindowHandle parent) {
    if (!Create(parent, texts_.title.empty() ? Manager::GetDeviceName() : texts_.title, 0x96020000u,
                kExStyleTopmost | kExStyleToolWindow, {0, 0, kWidth, kHeight}))
        return false;
    CenterWindow();
    return true;
}

std::string LEDWaitDlg2::StatusLocked() const {
    switch (phase_) {
    case Phase::Cancelling:
        return texts_.cancelling;
    case Phase::Done:
        return texts_.done;
    case Phase::Running:
        break;
    }
    return texts_.uploading + " " + std::to_string(percent_) + "%";
}

std::string LEDWaitDlg2::Status() const {
    std::lock_guard guard(lock_);
    return StatusLocked();
}

void LEDWaitDlg2::InitUI(const Rect& client) {
    LoadBKImage("img_loading_bkg.png");
    SetBackMode(1, 12);
    EnableWndDrag(true);
    if (auto* title = Create<MText>(kIdTitle, {17, 15, kWidth - 17, 40}, texts_.title)) {
        title->SetFont("Roboto-Medium", 16);
        title->SetTextColor(0xFFEE6E01);
    }
    if (auto* status = Create<MText>(kIdStatus, {30, 50, kWidth - 30, 72}, Status())) {
        status->SetFont("Roboto-Regular", 14);
        status->SetTextColor(0xFF969696);
    }
    if (auto* bar = Create<MProgress>(kIdProgress, {30, 78, client.Width() - 30, 88})) {
        bar->SetRange(100);
        bar->SetPos(Progress());
    }
    const int right = client.Width() - 30;
    if (auto* button = Create<MButton>(kIdButton, {right - 110, 104, right, 136}, texts_.cancel)) {
        button->SetImage("img_button.png", 4);
        button->SetFont("Roboto-Medium", 14);
    }
    // No default button: an Enter meant for another window must not stop a long upload.
}

void LEDWaitDlg2::ShowState() {
    int percent = 0;
    Phase phase = Phase::Running;
    std::string status;
    {
        std::lock_guard guard(lock_);
        percent = percent_;
        phase = phase_;
        status = StatusLocked();
    }
    if (auto* line = GetControlAs<MText>(kIdStatus))
        line->SetTitle(status);
    if (auto* bar = GetControlAs<MProgress>(kIdProgress))
        bar->SetPos(percent);
    if (auto* button = GetControlAs<MButton>(kIdButton)) {
        button->SetTitle(phase == Phase::Done ? texts_.close : texts_.cancel);
        button->SetEnabled(phase != Phase::Cancelling);
    }
}

void LEDWaitDlg2::SetProgress(int percent) {
    {
        std::lock_guard guard(lock_);
        if (phase_ != Phase::Running)
            return;
        // Whatever the worker says, the bar never falls back (to 0 before the first slice
        // counts) and 100 waits for ShowDone.
        percent_ = std::max(percent_, std::clamp(percent, 1, 99));
    }
    ShowState();
}

void LEDWaitDlg2::ShowDone() {
    {
        std::lock_guard guard(lock_);
        if (phase_ == Phase::Done)
            return;
        phase_ = Phase::Done;
        percent_ = 100;
    }
    ShowState();
    if (doneCloseMs_ <= 0)
        Close();
    else
        SetMTimer(kCloseTimer, doneCloseMs_);
}

void LEDWaitDlg2::Cancel() {
    Phase was = Phase::Running;
    {
        std::lock_guard guard(lock_);
        was = phase_;
        if (phase_ == Phase::Running)
            phase_ = Phase::Cancelling;
    }
    if (was == Phase::Done) {
        Close();
        return;
    }
    if (was != Phase::Running)
        return; // already asked: the worker ends the dialog
    // The worker first: every slice sent meanwhile is one too many.
    if (onCancel_)
        onCancel_();
    ShowState();
}

int LEDWaitDlg2::Progress() const {
    std::lock_guard guard(lock_);
    return percent_;
}

LEDWaitDlg2::Phase LEDWaitDlg2::CurrentPhase() const {
    std::lock_guard guard(lock_);
    return phase_;
}

void LEDWaitDlg2::OnMessage(int id, int code, WParam, LParam) {
    if (id == kIdButton && code == kNotifyClick)
        Cancel();
}

void LEDWaitDlg2::OnTimer(int timerId) {
    if (timerId != kCloseTimer)
        return;
    KillMTimer(kCloseTimer);
    Close();
}

void LEDWaitDlg2::Close() {
    if (onClose_)
        onClose_();
    else
        DoOK();
}

void LEDWaitDlg2::OnUserCloseWindow() {
    Cancel();
}

} // namespace kivo
