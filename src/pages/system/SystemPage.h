#pragma once

#include "core/DeviceData.h"
#include "core/SystemOptions.h"
#include "ui/PageHost.h"

#include <array>
#include <atomic>
#include <memory>

namespace kivo {

// The keyboard system-settings page (layout 78, tab 7): the option switches and lists, and the
// window's side of the session's device-data read (firmware row, matrix tab, battery, notices).
class SystemPage : public KeyboardPage, public DeviceDataView {
public:
    static constexpr int kIdPicture = 334;
    static constexpr int kIdTitle = 335;

    SystemPage();

    void Attach(PageHost& host) override;
    void InitUI(PageHost& host) override;
    void UISize(PageHost& host, const Rect& client) override;
    void RefreshTexts(PageHost& host) override;

    // Sets the controls from the current profile's values. Any thread (toolkit setters only).
    void RefreshSystemView() override;
    // A switch or list of the page changed: store it, and ask the worker to write it.
    void OnOptionChanged(int id, int code, WParam wparam);

private:
    // Sets the option's control to `value` (a combo without that entry shows none).
    void ShowOption(const SystemOption& option, int value);
    // The current model has a knob (its row is shown).
    bool HasKnob() const;
    // DeviceDataView (worker thread).
    void SetMatrixTabVisible(bool visible) override;
    void SetLightZoneTabs(bool, bool) override {}
    void SetBattery(int model, int link, int level, int charging) override;
    void PostNotice(int message, int wParam) override;

    PageHost* host_ = nullptr;
    // The last value of each option (kSystemOptions order) known to be stored: what the
    // controls show while the database cannot be read. Worker and UI thread.
    std::array<std::atomic<int>, kSystemOptions.size()> shown_{};
};

} // namespace kivo
