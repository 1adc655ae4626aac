#include "app/KeyboardDlg.h"

#include "storage/LanguageText.h"
#include "ui/toolkit/Controls.h"

namespace kivo {

void KeyboardDlg::InitUI(const Rect& client) {
    LoadBKImage("main_bkg.png");
    SetBackMode(1, 12);
    EnableWndDrag(true);
    if (auto* title = CreateControlAs<MText>("MText", kIdTitle, {}, Manager::GetDeviceName()))
        title->SetFont("DejaVu Sans", 20, true);
    if (auto* status = CreateControlAs<MText>("MText", kIdStatus, {}, "No keyboard connected")) {
        status->SetFont("DejaVu Sans", 16, false);
        status->SetAlignment(kAlignCenter | kAlignVCenter | kAlignWrap);
    }
    if (!version_.empty()) {
        const std::string label = LanguageText("KB.DIALOG", 517) + ": " + version_;
        if (auto* version = CreateControlAs<MText>("MText", kIdVersion, {}, label))
            version->SetFont("DejaVu Sans", 11, false);
    }
    if (auto* minimize = CreateControl("CImageButton", kIdMinimize, {}, "main_sysbtn_min.png"))
        minimize->SetTooltip("Minimise");
    if (auto* close = CreateControl("CImageButton", kIdClose, {}, "main_sysbtn_close.png"))
        close->SetTooltip("Close");
    UISize(client);
}

void KeyboardDlg::SetStatusText(const std::string& text) {
    if (auto* status = GetControlAs<MControlFont>(kIdStatus))
        status->SetTitle(text);
}

void KeyboardDlg::UISize(const Rect& client) {
    if (auto* title = GetControl(kIdTitle))
        title->SetRect({28, 14, 600, 54});
    if (auto* status = GetControl(kIdStatus))
        status->SetRect({0, 70, client.right, client.bottom});
    if (auto* version = GetControl(kIdVersion))
        version->SetRect({28, client.bottom - 40, 400, client.bottom - 16});
    if (auto* minimize = GetControl(kIdMinimize))
        minimize->SetRect({client.right - 96, 16, client.right - 64, 48});
    if (auto* close = GetControl(kIdClose))
        close->SetRect({client.right - 52, 16, client.right - 20, 48});
}

void KeyboardDlg::OnMessage(int id, int code, WParam, LParam) {
    if (code != kNotifyClick)
        return;
    if (id == kIdClose)
        OnUserCloseWindow();
    else if (id == kIdMinimize)
        Minimize();
}

} // namespace kivo
