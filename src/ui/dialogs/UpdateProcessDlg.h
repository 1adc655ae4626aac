#pragma once

// The download progress dialog of the software update: the bar, "Downloading: N%" and, once
// the whole archive is in, that it is being checked; its Cancel button (and Esc, and the close
// button) ends the run with kIdCancel, and the caller stops the download.

#include "ui/toolkit/MDialog.h"

#include <mutex>

namespace kivo {

class MProgress;
class MText;

class UpdateProcessDlg : public MDialog {
public:
    static constexpr int kIdStatus = 31;
    static constexpr int kIdProgress = 32;
    static constexpr int kIdCancel = 33;
    static constexpr int kWidth = 360;
    static constexpr int kHeight = 140;
    // "Downloading", "Download complete. Checking the update ..." (at 100 %), "Cancel".
    static constexpr int kTextDownloading = 539;
    static constexpr int kTextChecking = 545;
    static constexpr int kTextCancel = 21;

    ~UpdateProcessDlg() override;

    // UI thread. Creates the window (360 x 100, titled with the product name) centred on `parent`.
    // False when it already exists.
    [[nodiscard]] bool Open(WindowHandle parent);
    // UI thread. Runs it modally until DoOK/DoCancel (any thread); returns the result. Once the
    // run is over the dialog takes no more progress.
    int Run();

    // Any thread (the handler of the download-progress message). Sets the bar to `percent` and
    // the status text to "<text 539>: <percent>%", or at 100 to text 545 (the archive is in and
    // being checked). Does nothing once the dialog has closed.
    void SetPercent(int percent);

    // UI thread. Forgets the controls first, so a late progress message changes nothing.
    void DestroyWindow() override;

protected:
    void InitUI(const Rect& client) override;
    void UISize(const Rect& client) override;
    void OnInitDialog() override;
    void OnMessage(int id, int code, WParam, LParam) override;

private:
    void ForgetControls();
    std::mutex mutex_; // guards the two pointers; held while SetPercent uses them
    MText* status_ = nullptr;
    MProgress* progress_ = nullptr;
};

// UI thread. Opens `dialog` over `parent` and runs it; returns the run's result (kIdCancel
// when the window could not be made).
int ShowUpdateProgress(UpdateProcessDlg& dialog, WindowHandle parent);

} // namespace kivo
