#pragma once

#include "ui/toolkit/MDialog.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace kivo {

namespace sim {
class VirtualHidBackend;
}

// Simulate mode only: a small window that plugs and unplugs the virtual keyboards' links,
// puts a receiver's keyboard to sleep and sets the battery, so every connection state can be
// shown without hardware. A keyboard's matrix screen shows what it displays now; keyboards with
// an LCD screen show it below, playing its animation.
class VirtualDevicesDlg : public MDialog {
public:
    explicit VirtualDevicesDlg(std::shared_ptr<sim::VirtualHidBackend> backend);

    // Width of the window and its height for the keyboards it lists.
    static constexpr int kWidth = 720;
    int WantedHeight() const;
    // Where the window goes so that it does not cover the pages: beside `main` on the right or
    // the left (top level with it), else below or above it (right edges level), else docked in
    // the lower right corner of `screen` (the available area). Always on the screen.
    static Rect PlaceBeside(const Rect& main, int width, int height, const Rect& screen);
    // Called after the battery of a keyboard was set (the program then reads it at once
    // instead of at its next battery poll).
    void SetBatteryListener(std::function<void()> listener) { batteryListener_ = std::move(listener); }
    // Gives the window and every label the current language's texts (after a language switch).
    void RefreshTexts();

    // Control ids: the title, then one row per keyboard, then a label and a view per screen.
    static constexpr int kIdTitle = 10;
    static constexpr int kRowBase = 100; // row r: kRowBase + 10 r + column
    enum Column {
        kName = 0,
        kCable = 1,
        kReceiver = 2,
        kBluetooth = 3,
        kAsleep = 4,
        kBattery = 5,
        kLevel = 6,
        kMatrix = 7
    };
    static constexpr int kScreenBase = 900; // screen s: label kScreenBase + 2 s, view + 1

protected:
    void InitUI(const Rect& client) override;
    void OnMessage(int id, int code, WParam wparam, LParam lparam) override;
    void OnTimer(int timerId) override;

private:
    std::function<void()> batteryListener_;

    void ToggleLink(int keyboard, int link, bool plug);
    void RefreshRow(int row);
    void RefreshScreens();
    // The LCD screens and the matrix screens, while the window is on screen.
    void RefreshPreviews();

    // A keyboard's screen as the window last drew it.
    struct Screen {
        int keyboard = 0;
        int viewId = 0;
        int frame = -2; // -1: an empty slot
        std::chrono::steady_clock::time_point since{};
    };
    static constexpr int kPreviewTimer = 7;
    std::vector<Screen> screens_;
    // The matrix screen of a keyboard that has one, as it shows now.
    void ShowMatrix(int id, int keyboard, const Rect& rect);
    std::vector<int> matrices_; // their control ids

    std::shared_ptr<sim::VirtualHidBackend> backend_;
    std::vector<int> keyboards_; // keyboard id per row
};

} // namespace kivo
