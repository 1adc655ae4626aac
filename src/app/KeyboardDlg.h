#pragma once

#include "ui/toolkit/MDialog.h"

namespace kivo {

// The main window. For now it is the frame: the header with the product name and the
// window buttons, and a body that says no keyboard is connected yet.
class KeyboardDlg : public MDialog {
public:
    // Control ids of the frame.
    static constexpr int kIdClose = 39;
    static constexpr int kIdMinimize = 40;
    static constexpr int kIdTitle = 37;
    static constexpr int kIdStatus = 60;

protected:
    void InitUI(const Rect& client) override;
    void UISize(const Rect& client) override;
    void OnMessage(int id, int code, WParam wparam, LParam lparam) override;
};

} // namespace kivo
