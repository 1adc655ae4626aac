#pragma once

// The screen upload's dialog, 395 × 150 over the main window: a title, "Uploading: N%", a
// progress bar and a Cancel button. It opens at 1 % and never goes back; the worker's
// progress moves it. Cancel (also Esc or closing the window) asks the worker to stop and
// says "Cancelling…" until the worker has aborted the upload and its owner closes the dialog.
// When the upload is done it shows 100 % with the done text, its button turns into Close, and
// it closes by itself a moment later.
//
// It is modeless: it stays above the main window, which the user goes on using meanwhile. When
// it wants to close (after done) it asks its owner through `onClose`, which must destroy it
// later, never from within the call (without one it ends a modal run instead).

#include "ui/toolkit/MDialog.h"

#include <functional>
#include <mutex>
#include <string>

namespace kivo {

class LEDWaitDlg2 : public MDialog {
public:
    static constexpr int kIdTitle = 30;
    static constexpr int kIdStatus = 31;
    static constexpr int kIdProgress = 32;
    static constexpr int kIdButton = 33; // Cancel, then Close once done
    static constexpr int kWidth = 395;
    static constexpr int kHeight = 150;
    static constexpr int kDoneCloseMs = 2500; // how long the done text stays before it closes

    // The dialog's texts in the current language.
    struct Texts {
        std::string title;
        std::string uploading;  // "Uploading:", followed by " N%"
        std::string done;       // the upload is on the keyboard
        std::string cancelling; // the worker is stopping it
        std::string cancel;     // the button while it runs
        std::string close;      // the button once done
    };
    // The texts in the current language.
    static Texts CurrentTexts();
    enum class Phase { Running, Cancelling, Done };

    // `onCancel` runs on the UI thread when the user asks to stop the upload (once).
    // `doneCloseMs`: how long the done text stays (0: the dialog closes at once).
    LEDWaitDlg2(Texts texts, std::function<void()> onCancel, int doneCloseMs = kDoneCloseMs);
    // UI thread. Who closes the dialog when it is done and the user or its timer closes it.
    void SetCloser(std::function<void()> onClose) { onClose_ = std::move(onClose); }

    // UI thread. Creates the window (titled with the title, else the product name) centred on `parent`. False
    // when it exists.
    [[nodiscard]] bool Open(WindowHandle parent);
    // Any thread. Shows `percent` in the status line and the bar: at least 1, at most 99 until
    // done, and never less than already shown. Ignored once cancelling or done.
    void SetProgress(int percent);
    // UI thread. The upload is on the keyboard: 100 %, the done text, Close; closes by itself.
    void ShowDone();
    // UI thread. What Cancel does: asks the worker to stop (the dialog stays until the worker
    // ends it); once done it closes the dialog.
    void Cancel();
    int Progress() const;
    Phase CurrentPhase() const;
    // The status line as shown now.
    std::string Status() const;

protected:
    void InitUI(const Rect& client) override;
    void OnMessage(int id, int code, WParam wparam, LParam lparam) override;
    void OnTimer(int timerId) override;
    // Esc and the window's close button cancel, as the button does.
    void OnUserCloseWindow() override;

private:
    static constexpr int kCloseTimer = 1;
    // Caller holds lock_.
    std::string StatusLocked() const;
    void ShowState();
    void Close();

    Texts texts_;
    std::function<void()> onCancel_;
    std::function<void()> onClose_;
    int doneCloseMs_;
    mutable std::mutex lock_; // guards percent_ and phase_
    int percent_ = 1;         // the dialog opens at 1 %
    Phase phase_ = Phase::Running;
};

} // namespace kivo
