#pragma once

#include <cstdint>

// Numbers of the window messages posted to the main window, the only place they are numbered.
// The device layer posts some of them (through its notify sink), so they live at the bottom.

namespace kivo::msg {

inline constexpr std::uint32_t kCommand = 0x0111; // wParam: the tray menu's entry (kTrayExitCommand: exit)
inline constexpr std::uint32_t kPowerBroadcast = 0x0218;  // wParam 4 suspend; 7, 18 resume
inline constexpr std::uint32_t kDownloadProgress = 1684;  // lParam: percent of the update download
inline constexpr std::uint32_t kTrayIcon = 1690;          // lParam: the mouse action on the tray icon
inline constexpr std::uint32_t kQuitRequest = 1691;       // lParam kQuitRequestCode: quit
inline constexpr std::uint32_t kKeyHook = 1692;           // captured key
inline constexpr std::uint32_t kMouseHook = 1693;         // captured mouse button
inline constexpr std::uint32_t kNotice = 1694;            // wParam kNoticeUpdate or kNoticeFirmware
inline constexpr std::uint32_t kBackgroundMenu = 1695;    // wParam: the background menu's command
inline constexpr std::uint32_t kTabShown = 1696;          // wParam: the tab the window now shows
inline constexpr std::uint32_t kLcdProgress = 1705;       // wParam: percent of the screen upload sent
inline constexpr std::uint32_t kLcdUploadDone = 1706;     // a screen request ended (wParam 1: upload done)
inline constexpr std::uint32_t kLcdDialogClose = 1707;    // the screen upload dialog asks to close
inline constexpr std::uint32_t kMacroInsertMenu = 1710;   // wparam: the macro insert menu's command
inline constexpr std::uint32_t kMacroStepMenu = 1711;     // wparam: the macro step menu's command
inline constexpr std::uint32_t kReceiverNotify = 1715;    // lParam 1: the receiver's keyboard is online
inline constexpr std::uint32_t kProfileMenu = 1825;       // lParam: the profile menu's command
inline constexpr std::uint32_t kKnobEdited = 1826;        // a knob function was edited
inline constexpr std::uint32_t kScreenEditMenu = 1834;    // wParam: the screen editor menu's command
inline constexpr std::uint32_t kIndicatorChanged = 1740;  // the current keyboard's link or battery changed
inline constexpr std::uint32_t kOpenProblems = 1741;      // keyboards that cannot be opened changed
inline constexpr std::uint32_t kAccessFixDone = 1742;     // lParam: exit code of the access fix
inline constexpr std::uint32_t kProblemNotice = 1743;     // wParam: the Problem to tell the user of
inline constexpr std::uint32_t kStateChanged = 1744;      // keyboards, batteries or profiles changed
inline constexpr std::uint32_t kSdkWork = 1746;           // work the SDK server hands to the UI thread
inline constexpr std::uint32_t kSdkSettingChanged = 1747; // the SDK server was switched on or off
inline constexpr std::uint32_t kTrayMenuChanged = 1748;   // the tray menu's keyboard or profiles changed
inline constexpr std::uint32_t kLanguageChanged = 2024;   // texts follow the new language
inline constexpr std::uint32_t kKeyDrag = 2025;           // a key item of the picture is dragged
inline constexpr std::uint32_t kToolkitIgnored = 2026;    // handled and ignored

// Parameters that select what a message means.
inline constexpr int kTrayExitCommand = 100;
inline constexpr std::intptr_t kQuitRequestCode = 610;
inline constexpr int kPowerSuspend = 4;
inline constexpr int kPowerResume = 7;
inline constexpr int kPowerResumeAutomatic = 18;
inline constexpr int kNoticeUpdate = 1;
inline constexpr int kNoticeFirmware = 2;

} // namespace kivo::msg
