#pragma once

#include "core/FrameIds.h"
#include "ui/PageHost.h"

#include <string>

namespace kivo {

class MDialog;

// The texts of the firmware row for the keyboard's firmware `version` and the `latest`
// known one. Both are the version's hexadecimal digits read as a decimal number (0x115 is
// 115; 0: unknown); the last two digits are the minor part ("v1.15").
struct FirmwareTexts {
    std::string version; // label 324
    std::string notice;  // label 325
    std::string button;  // button 326
    bool updateNeeded = false;
};
FirmwareTexts MakeFirmwareTexts(int version, int latest);
// "v1.15" for 115; "v0.22" for 22; "v1.00" for 0.
std::string FirmwareVersionText(int version);

// Shows the firmware row's texts on the device page. Any thread (the device-data read calls
// it); does nothing before the page exists.
void ShowFirmwareRow(MDialog& dialog, int version, int latest);

// The device page (layout 73, tab 8): the firmware row with the keyboard's version, the
// update notice and the firmware button (326) that starts the firmware tool, and the reset row
// with its button (333) that resets every setting.
class DevicePage : public KeyboardPage {
public:
    // The tool that flashes the keyboard's firmware, relative to the program folder.
    static constexpr const char* kFirmwareTool = "firmwares/kivo_r21_0116";

    static constexpr int kIdBackground = 322;
    static constexpr int kIdFirmwareRow = 323;
    static constexpr int kIdFirmwareVersion = 324;
    static constexpr int kIdFirmwareNotice = 325;
    static constexpr int kIdFirmwareButton = 326;
    static constexpr int kIdSpareBackground = 327; // 327 to 330 are created but never placed
    static constexpr int kIdSpareText1 = 328;
    static constexpr int kIdSpareText2 = 329;
    static constexpr int kIdSpareButton = 330;
    static constexpr int kIdResetRow = 331;
    static constexpr int kIdResetLabel = 332;
    static constexpr int kIdResetButton = 333;

    void Attach(PageHost& host) override;
    void InitUI(PageHost& host) override;
    void UISize(PageHost& host, const Rect& client) override;
    void RefreshTexts(PageHost& host) override;
    int Tab() const override { return frame::kTabDevice; }

    // Starts the firmware tool when the keyboard's firmware is older than the shipped one.
    // Returns whether the tool was started (the window is then hidden until it ends).
    bool LaunchFirmwareTool();
    // Reset of all settings after the user agreed (the steps after the confirmation).
    void ResetAllSettings();

private:
    void OnFirmwareButton();
    void OnResetButton();

    PageHost* host_ = nullptr;
};

} // namespace kivo
