#pragma once

// The screen upload's dialog: a title, "Loading: N%" and a progress bar, 395 × 150, over the
// main window until the worker ends it (it is the window's wait dialog while it is open).

#include "ui/toolkit/MDialog.h"

#include <mutex>
#include <string>

namespace kivo {

class LEDWaitDlg2 : public MDialog {
public:
    static constexpr int kIdTitle = 30;
    static constexpr int kIdStatus = 31;
    static constexpr int kIdProgress = 32;
    static constexpr int kWidth = 395;
    static constexpr int kHeight = 150;

    // `title` and `loadingText` ("Loading:") in the current language.
    LEDWaitDlg2(std::string title, std::string loadingText);

    // UI thread. Creates the window (titled with the title, else the product name) centred on `parent`. False
    // when it exists.
    [[nodiscard]] bool Open(WindowHandle parent);
    // Any thread. Shows `percent` (0-100) in the status line and the bar.
    void SetProgress(int percent);
    int Progress() const;
    // "Loading: N%"
    std::string StatusText(int percent) const;

protected:
    void InitUI(const Rect& client) override;

private:
    std::string title_;
    std::string loadingText_;
    mutable std::mutex lock_;
    int percent_ = 1; // the dialog opens at 1 %
};

} // namespace kivo
