#pragma once

#include "ui/toolkit/MDialog.h"

#include <string>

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
    static constexpr int kIdVersion = 436;

    // The version shown at the bottom of the window ("Version: 1.0.0.0"); set before Create.
    void SetSoftwareVersion(const std::string& version) { version_ = version; }
    // Any thread. The text in the middle of the window (the keyboards found).
    void SetStatusText(const std::string& text);

protected:
    void InitUI(const Rect& client) override;
    void UISize(const Rect& client) override;
    void OnMessage(int id, int code, WParam wparam, LParam lparam) override;

private:
    std::string version_;
};

} // namespace kivo
