#include "pages/screen/LCDDelayEditDlg.h"

#include "pages/screen/ScreenLibrary.h"
#include "storage/ConfigStore.h"
#include "storage/LanguageText.h"
#include "ui/toolkit/ControlClass.h"
#include "ui/toolkit/Controls.h"

namespace kivo {

LCDDelayEditDlg::LCDDelayEditDlg(int frameDelay) : frameDelay_(frameDelay) {}

bool LCDDelayEditDlg::Open(WindowHandle parent) {
    if (!Create(parent, Text(837), 0x96020000u, 0, {0, 0, kWidth, kHeight}))
        return false;
    CenterWindow();
    return true;
}

void LCDDelayEditDlg::InitUI(const Rect&) {
    if (auto* close = Create<CImageButton>(kIdClose, {}, "main_sysbtn_close.png")) {
        close->SetImage("main_sysbtn_close.png", 4);
        close->SetAccessibleName(Text(1));
        close->SetTooltip(Text(1632)); // "Close (Esc)": Esc closes the dialog too
    }
    if (auto* title = Create<MText>(kIdTitle, {}, Text(837)))
        title->SetFont("Roboto-Medium", 16);
    const auto option = [this](int radioId, int editId, int textId, int value, bool checked) {
        if (auto* radio = Create<CRadioButton>(radioId, {}, Text(textId))) {
            radio->SetGroup("DELAYTIME_TYPE");
            radio->SetCheck(checked);
        }
        if (auto* edit = Create<MEdit>(editId, {}, std::to_string(value))) {
            edit->SetNumberOnly(true);
            edit->SetMaxChars(4);
            edit->SetAlignment(kAlignCenter | kAlignVCenter);
            edit->SetImage("img_edit.png");
        }
    };
    option(kIdThisFrame, kIdThisEdit, 825, frameDelay_, true);
    option(kIdAllFrames, kIdAllEdit, 826, kAllFramesDefault, false);
    if (auto* ok = Create<MButton>(kIdOk, {}, Text(22)))
        ok->SetImage("img_button.png", 4);
}

void LCDDelayEditDlg::UISize(const Rect& client) {
    const int w = client.Width();
    const auto place = [this](int id, const Rect& rect) {
        if (MControl* control = GetControl(id))
            control->SetRect(rect);
    };
    place(kIdTitle, {20, 12, w - 50, 42});
    place(kIdClose, {w - 40, 12, w - 12, 40});
    place(kIdThisFrame, {24, 56, 170, 86});
    place(kIdThisEdit, {180, 54, w - 50, 88});
    place(kIdAllFrames, {24, 100, 170, 130});
    place(kIdAllEdit, {180, 98, w - 50, 132});
    place(kIdOk, {w / 2 - 60, 148, w / 2 + 60, 184});
}

// The checked radio decides which edit is read; the other edit's number is ignored. If that edit
// is missing, frameDelay_ stands in. Either value is clamped: 10 becomes 30 and 600 becomes 500.
void LCDDelayEditDlg::TakeChoice() {
    auto* all = GetControlAs<CRadioButton>(kIdAllFrames);
    allFrames_ = all && all->GetCheck();
    auto* edit = GetControlAs<MEdit>(allFrames_ ? kIdAllEdit : kIdThisEdit);
    delay_ = screen::ClampFrameDelay(edit ? ConfigValueToInt(edit->GetTitle()) : frameDelay_);
}

void LCDDelayEditDlg::OnMessage(int id, int code, WParam, LParam) {
    if (code != kNotifyClick)
        return;
    if (id == kIdOk) {
        // The choice is read from the live controls, so this comes before DoOK ends the dialog.
        TakeChoice();
        DoOK();
    } else if (id == kIdClose) {
        DoCancel();
    }
}

} // namespace kivo
