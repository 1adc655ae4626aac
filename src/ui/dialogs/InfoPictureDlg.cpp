/*
 * Runs a modal picture window while the main window's cover is visible. InitUI creates the picture
 * and the close button with empty rectangles, and UISize then places them. A click on the close
 * button ends the modal run through DoCancel.
 */
#include "ui/dialogs/InfoPictureDlg.h"

#include "core/FrameIds.h"
#include "storage/LanguageText.h"
#include "ui/toolkit/ControlClass.h"
#include "ui/toolkit/Controls.h"

namespace kivo {

namespace {
constexpr Color kBackColor = 16382457; // 0x00BBGGRR
} // namespace

bool InfoPictureDlg::Open(WindowHandle parent) {
    if (!Create(parent, LanguageText("KB.DIALOG", 8), 0x96020000u, 0, {0, 0, kWidth, kHeight}))
        return false;
    CenterWindow();
    return true;
}

int InfoPictureDlg::Run() {
    return ShowModal(kShowDefault);
}

void InfoPictureDlg::InitUI(const Rect& client) {
    if (auto* picture = Create<MPicture>(kIdPicture, {}, "img_vip2.png"))
        picture->SetShowMode(2, 4);
    if (auto* close = Create<CImageButton>(kIdClose, {}, "main_sysbtn_close.png")) {
        close->SetImage("main_sysbtn_close.png", 4);
        close->SetTooltip(LanguageText("KB.DIALOG", 1));
    }
    UISize(client);
}

void InfoPictureDlg::UISize(const Rect& client) {
    // Centred across the client area: for a width of 1400 starting at 0, left is (1400 - 1316) / 2
    // = 42 and the right edge is 1358.
    const int left = client.left + (client.Width() - kPictureWidth) / 2;
    if (MControl* picture = GetControl(kIdPicture))
        picture->SetRect({left, client.top, left + kPictureWidth, client.bottom});
    if (MControl* close = GetControl(kIdClose))
        close->SetRect({client.right - 60, 30, client.right - 32, 58});
}

void InfoPictureDlg::OnInitDialog() {
    SetTopmost(true);
    GetPaintManager().SetBackColor(kBackColor, kBackColor);
}

void InfoPictureDlg::OnMessage(int id, int code, WParam, LParam) {
    if (id == kIdClose && code == kNotifyClick)
        DoCancel();
}

int ShowInfoPicture(MDialog& mainWindow) {
    MControl* cover = mainWindow.GetControl(frame::kIdCover);
    if (cover)
        cover->SetVisible(true);
    InfoPictureDlg dialog;
    // Stays kIdCancel when the window can't be created, so the caller sees the same result as
    // after the close button. The cover is hidden again on that path too.
    int result = kIdCancel;
    if (dialog.Open(mainWindow.GetSafeHwnd()))
        result = dialog.Run();
    dialog.DestroyWindow();
    if (cover)
        cover->SetVisible(false);
    return result;
}

} // namespace kivo
