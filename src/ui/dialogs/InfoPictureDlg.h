#pragma once

// The information picture dialog opened by the main window's information button.

#include "ui/toolkit/MDialog.h"

namespace kivo {

class InfoPictureDlg : public MDialog {
public:
    static constexpr int kIdPicture = 30;
    static constexpr int kIdClose = 31;
    static constexpr int kWidth = 1400;
    static constexpr int kHeight = 788;
    static constexpr int kPictureWidth = 1316;

    // UI thread. Creates the window "VIP Benefits" (text 8; 1400 x 788) centred over `parent`.
    [[nodiscard]] bool Open(WindowHandle parent);
    // UI thread. Runs it modally; the close button ends it with kIdCancel.
    int Run();

protected:
    void InitUI(const Rect& client) override;
    void UISize(const Rect& client) override;
    void OnInitDialog() override;
    void OnMessage(int id, int code, WParam wparam, LParam lparam) override;
};

// UI thread. Shows the main window's cover (ui/MainFrameIds.h), runs the information
// picture dialog over it and hides the cover again. Returns the run's result.
int ShowInfoPicture(MDialog& mainWindow);

} // namespace kivo
