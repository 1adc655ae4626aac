#pragma once

// The delay dialog of the screen page: a new delay for the chosen frame or for every frame.
// Values are kept between 30 and 500 ms.

#include "ui/toolkit/MDialog.h"

namespace kivo {

class LCDDelayEditDlg : public MDialog {
public:
    static constexpr int kIdTitle = 31;
    static constexpr int kIdThisFrame = 32; // CRadioButton, group "DELAYTIME_TYPE"
    static constexpr int kIdThisEdit = 33;
    static constexpr int kIdAllFrames = 34;
    static constexpr int kIdAllEdit = 35;
    static constexpr int kIdOk = 36;
    static constexpr int kIdClose = 37;
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 200;
    static constexpr int kAllFramesDefault = 50;

    explicit LCDDelayEditDlg(int frameDelay);

    // UI thread. Creates the window centred over `parent`.
    [[nodiscard]] bool Open(WindowHandle parent);
    int Run() { return ShowModal(kShowDefault); }

    // What OK chose: the delay (limited to 30 ... 500) and whether it is for every frame.
    int Delay() const { return delay_; }
    bool AllFrames() const { return allFrames_; }
    // Reads the chosen option and its edit, as OK does.
    void TakeChoice();

protected:
    void InitUI(const Rect& client) override;
    void UISize(const Rect& client) override;
    void OnMessage(int id, int code, WParam wparam, LParam lparam) override;

private:
    int frameDelay_;
    int delay_ = 0;
    bool allFrames_ = false;
};

} // namespace kivo
