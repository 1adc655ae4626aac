#pragma once

#include "core/FirmwareRow.h"
#include "core/FrameIds.h"
#include "ui/PageHost.h"

#include <string>

namespace kivo {

class MDialog;

// Shows the firmware row's texts on the device page. Any thread (the device-data read calls
// it); does nothing before the page exists.
void ShowFirmwareRow(MDialog& dialog, const FirmwareRow& row);

// The device page (layout 73, tab 8): the firmware row with the keyboard's version, the
// update notice and the firmware button (326) that starts the firmware tool, and the reset row
// with its button (333) that resets every setting.
class DevicePage : public KeyboardPage {
public:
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

    // Texts of the firmware answers (language files).
    static constexpr int kTextNoFirmwareTool = 1403;     // "... not available on this system ... %s"
    static constexpr int kTextFirmwareToolFailed = 1404; // the tool is there but did not start

    enum class FirmwareLaunch {
        NotNeeded,  // nothing known about an update, or the keyboard is up to date
        NoTool,     // an update is due but this system has no tool for it
        NotStarted, // the tool is there but could not be started
        Started,    // the window is hidden until the tool ends
    };
    // Starts the current keyboard's firmware tool (the catalogue names it) when its firmware is
    // older than the one the tool brings.
    FirmwareLaunch LaunchFirmwareTool();
    // Reset of all settings after the user agreed (the steps after the confirmation).
    void ResetAllSettings();
    // The firmware prompt's message: the keyboard's version, the one the tool brings and the
    // question.
    std::string FirmwarePromptText() const;

private:
    FirmwareRow CurrentFirmwareRow() const;
    void OnFirmwareButton();
    // Tells the user why a wanted update did not start (nothing when it did).
    void ExplainLaunch(FirmwareLaunch result);
    // The start-up prompt comes once per firmware version the tool brings, not at every start.
    bool FirmwarePromptDue() const;
    void OnResetButton();

    PageHost* host_ = nullptr;
};

} // namespace kivo
