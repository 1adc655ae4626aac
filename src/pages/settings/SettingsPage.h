#pragma once

#include "core/FrameIds.h"
#include "ui/PageHost.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kivo {

class MControl;
class MControlFont;

// The program's own settings (page layout 79, over the whole window): UI language, start with
// the session, close behaviour, installed version with the update check and the maker's web
// links; also the header's background menu (button 45) and the opening and closing of the
// page (buttons 42 and 418). Everything here is a program setting, not a profile setting.
//
// Threads: UI thread.
class SettingsPage : public KeyboardPage {
public:
    static constexpr int kIdBackground = 417;
    static constexpr int kIdReturn = 418;
    static constexpr int kIdLanguageRow = 419;
    static constexpr int kIdLanguageLabel = 420;
    static constexpr int kIdSimplifiedChinese = 421;
    static constexpr int kIdEnglish = 422;
    static constexpr int kIdTraditionalChinese = 423;
    static constexpr int kIdStartupRow = 424;
    static constexpr int kIdStartupTitle = 425;
    static constexpr int kIdStartupLabels = 427; // two labels share it: autorun and minimised start
    static constexpr int kIdAutorun = 428;
    static constexpr int kIdMinimizedStart = 429;
    static constexpr int kIdCloseRow = 430;
    static constexpr int kIdCloseLabel = 431;
    static constexpr int kIdCloseHides = 432;
    static constexpr int kIdCloseExits = 433;
    static constexpr int kIdVersionRow = 434;
    static constexpr int kIdVersionLabel = 435;
    static constexpr int kIdInstalledVersion = 436;
    static constexpr int kIdCheckUpdate = 437;
    static constexpr int kIdCaption = 438;
    static constexpr int kIdWebsiteLink = 439;
    static constexpr int kIdFeedbackLink = 440;
    static constexpr int kIdFaqLink = 441;
    static constexpr int kIdNoticesLabel = 442;
    static constexpr int kIdDesktopNotices = 443; // CSwitchButton: desktop notifications on/off
    static constexpr int kIdStartupCheckLabel = 448;
    static constexpr int kIdStartupCheck = 449; // CSwitchButton: look for updates at start-up
    static constexpr int kTextStartupCheck = 1406;
    static constexpr int kIdSdkRow = 444;
    static constexpr int kIdSdkLabel = 445;
    static constexpr int kIdSdkServer = 446;  // CSwitchButton: lighting apps may drive the keyboard
    static constexpr int kIdSdkWarning = 447; // MText: the server is open beyond this computer

    // Header buttons this page answers.
    static constexpr int kIdSettingButton = frame::kIdSettingButton;
    static constexpr int kIdWebsiteButton = frame::kIdWebsiteButton;
    static constexpr int kIdSkinsButton = frame::kIdSkinsButton;

    // The background menu's choice arrives as msg::kBackgroundMenu (wparam: the command).
    static constexpr int kMenuChoosePicture = 100;
    static constexpr int kMenuBuiltInBackground = 101;

    static constexpr int kLanguageEnglish = 1033;
    static constexpr int kLanguageSimplifiedChinese = 2052;
    static constexpr int kLanguageTraditionalChinese = 1028;

    // Built-in pictures, relative to the program folder.
    static constexpr const char* kBuiltInBackground = "skins/theme1/main_bkg.png";
    static constexpr const char* kBuiltInHomeBackground = "skins/theme1/home_bg.gif";

    using FileChooser = std::function<std::string(const std::string& filter)>;
    using UrlOpener = std::function<bool(const std::string& url)>;

    void Attach(PageHost& host) override;
    void InitUI(PageHost& host) override;
    void UISize(PageHost& host, const Rect& client) override;
    void RefreshTexts(PageHost& host) override;

    // Shows the page over the current view (header button 42).
    void ShowSettingsPage();
    // Back to the view the page was opened from, or to the home view when the keyboard went
    // away meanwhile (button 418).
    void HideSettingsPage();
    bool IsShown() const { return shown_; }

    // Handlers, by the control that notifies.
    void OnLanguageButton(int id);
    void OnAutorunSwitch(bool on);
    void OnMinimizedStartSwitch(bool on);
    void OnCloseBehaviour(int id);
    // Stores whether lighting apps may drive the keyboards ("sdk_server") and tells the window
    // (msg::kSdkSettingChanged), which starts or stops the server.
    void OnSdkServerSwitch(bool on);
    void OnLink(int id);
    void OnSkinsButton();
    void OnBackgroundMenu(int command);

    // Makes `path` the background of the home view (`home`; a GIF may animate there) or of the
    // pages, stores it and shows it. Returns false, changing nothing, when the file does not
    // exist, is not a picture of an accepted kind (PNG or JPEG; also GIF for the home view), or
    // cannot be stored.
    bool ApplyBackground(const std::string& path, bool home);
    // Back to the built-in pictures; both settings emptied (a picture whose setting cannot be
    // emptied stays).
    void UseBuiltInBackground();

    // The file dialog and the browser, replaceable for tests.
    void SetFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    void SetUrlOpener(UrlOpener opener) { openUrl_ = std::move(opener); }

    // The file filters of the picture dialog.
    static std::string PictureFilter(bool home);
    // The URL behind a link control or the header's website button ("" when none is given).
    std::string LinkUrl(int id) const;

private:
    bool OnHomeView() const;
    void HideControl(int id);
    void ShowLinks();
    void ShowStoredSettings();
    void PlaceSdkRow();

    PageHost* host_ = nullptr;
    bool shown_ = false;
    int sdkRowCentre_ = 0; // the page's centre line, as the last layout placed it
    bool fromHome_ = false;
    // Controls hidden while the page is shown, with the visibility they had.
    std::vector<std::pair<MControl*, bool>> hidden_;
    MControlFont* autorunLabel_ = nullptr;
    MControlFont* minimizedLabel_ = nullptr;
    FileChooser chooseFile_;
    UrlOpener openUrl_;
};

} // namespace kivo
