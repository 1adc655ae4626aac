/*
 * Builds the settings panel, keeps its controls in step with the stored settings, and changes the
 * background pictures of the home view and of the pages. Attach must run first: it sets host_ and
 * the click routes, and InitUI then reaches helpers that use host_ unchecked. InitUI creates the
 * controls with empty rectangles and UISize places them. Handlers that store a choice write it
 * first; a failed write leads back to ShowStoredSettings, a successful one may be passed on to the
 * host or the window. ShowSettingsPage saves the visibility of what it covers in hidden_, and
 * HideSettingsPage replays that list before the connection state picks the final view.
 */
#include "pages/settings/SettingsPage.h"

#include "core/AppContext.h"
#include "core/CommandIds.h"
#include "core/FrameIds.h"
#include "core/ProblemNotices.h"
#include "platform/Autostart.h"
#include "platform/DebugOutput.h"
#include "platform/LoopbackAddress.h"
#include "platform/OpenUrl.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "platform/WindowMessages.h"
#include "storage/LanguageText.h"
#include "ui/MainFrame.h"
#include "ui/MainWindowView.h"
#include "ui/toolkit/ControlClass.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/Desktop.h"
#include "ui/toolkit/MenuWnd.h"
#include "ui/toolkit/PictureFile.h"
#include "update/UpdatePolicy.h"

#include <filesystem>
#include <system_error>

namespace kivo {

namespace {

namespace fs = std::filesystem;

constexpr Color kRowColor = 0xfff6f6f6;
constexpr Color kLabelColor = 0xff0a0a0a;
constexpr Color kLinkColor = 0xff2d3347;
// Radio buttons with the same group string belong together. ShowStoredSettings checks one button
// and clears none, so it relies on the group to release the others.
constexpr const char* kLanguageGroup = "IDC_SET_STC_LANGUAGE";
constexpr const char* kExitModeGroup = "IDC_SET_STC_EXITMODE";
constexpr Color kWarningColor = 0xffb05a00;
constexpr int kTextBack = 1641; // the return button's tooltip and name
constexpr const char* kSdkServerSetting = "sdk_server";

// The warning under the SDK switch when the server listens beyond this computer (the protocol
// has no password); "" when it listens on the loopback address.
std::string SdkWarningText() {
    const std::string address = ReadSettingText("sdk_address");
    // An empty address counts as local, so no warning appears while none is stored.
    if (address.empty() || IsLoopbackAddress(address))
        return {};
    std::string text = Text(1501);
    // The placeholder is replaced by hand, so a translation without "%s" is shown unchanged
    // instead of failing; 2 is the length of "%s".
    if (const size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, address);
    return text;
}

} // namespace

// --- building ---

void SettingsPage::Attach(PageHost& host) {
    host_ = &host;
    // Wraps a handler so that it runs for click notifications and ignores the control's other
    // codes. The id is passed on so several controls can share one handler; for switches, a
    // non-zero wparam means the new state is on.
    const auto click = [](auto handler) {
        return [handler](int id, int code, WParam wparam, LParam) {
            if (code == kNotifyClick)
                handler(id, wparam);
        };
    };
    host.RouteControl(kIdSettingButton, click([this](int, WParam) { ShowSettingsPage(); }));
    host.RouteControl(kIdReturn, click([this](int, WParam) { HideSettingsPage(); }));
    for (int id : {kIdSimplifiedChinese, kIdEnglish, kIdTraditionalChinese})
        host.RouteControl(id, click([this](int which, WParam) { OnLanguageButton(which); }));
    host.RouteControl(kIdAutorun, click([this](int, WParam on) { OnAutorunSwitch(on != 0); }));
    host.RouteControl(kIdMinimizedStart, click([this](int, WParam on) { OnMinimizedStartSwitch(on != 0); }));
    // Desktop notices are on unless switched off here.
    host.RouteControl(kIdDesktopNotices, click([this](int, WParam on) {
                          // The setting is stored inverted: switching on writes "0" and switching
                          // off writes "1". ShowStoredSettings has to read it with the same
                          // inversion.
                          if (!WriteSettingText("desktop_notices_off", on != 0 ? "0" : "1"))
                              ShowStoredSettings();
                      }));
    host.RouteControl(kIdStartupCheck, click([this](int, WParam on) {
                          if (!WriteSettingText(update::kStartupCheckSetting, on != 0 ? "1" : "0"))
                              ShowStoredSettings();
                      }));
    for (int id : {kIdCloseHides, kIdCloseExits})
        host.RouteControl(id, click([this](int which, WParam) { OnCloseBehaviour(which); }));
    host.RouteControl(kIdSdkServer, click([this](int, WParam on) { OnSdkServerSwitch(on != 0); }));
    for (int id : {kIdWebsiteLink, kIdFeedbackLink, kIdFaqLink, kIdWebsiteButton})
        host.RouteControl(id, click([this](int which, WParam) { OnLink(which); }));
    host.RouteControl(kIdSkinsButton, click([this](int, WParam) { OnSkinsButton(); }));
    // The click just queues the command; the update check itself does not run inside this handler.
    host.RouteControl(kIdCheckUpdate,
                      click([this](int, WParam) { host_->Context().queue.Enqueue(cmd::kUpdateCheck); }));
    host.RouteMessage(msg::kBackgroundMenu, [this](WParam command, LParam) {
        OnBackgroundMenu(static_cast<int>(command));
        return true;
    });
    // Attach installs the real dialog and browser unconditionally, so a replacement given through
    // SetFileChooser or SetUrlOpener has to be set after Attach or it is overwritten.
    chooseFile_ = [this](const std::string& filter) {
        return ShowOpenFileDialog(&host_->Window(), Text(7), filter);
    };
    openUrl_ = [](const std::string& url) {
        return OpenUrl(url);
    };
}

void SettingsPage::InitUI(PageHost& host) {
    // Without the layout nothing is created and both startup label pointers stay null, which is
    // why later code tests every control before using it.
    auto* page = host.FindControlAs<MTabLayout>(frame::kLayoutSettings);
    if (!page)
        return;
    // Returns the label, or null when it could not be created, so that callers can restyle it
    // afterwards. The empty rectangle is filled in by UISize.
    auto text = [&](int id, const std::string& title, int size = 16, bool bold = false) {
        auto* label = page->Create<MText>(id, {}, title);
        if (label) {
            label->SetTextColor(kLabelColor);
            label->SetFont(bold ? "Roboto-Bold" : "Roboto-Medium", size, bold);
        }
        return label;
    };
    auto row = [&](int id) {
        if (auto* area = page->CreatePassive<CRoundArea>(id, {}))
            area->SetColor(kRowColor);
    };
    auto radio = [&](int id, const std::string& title, const char* group) {
        auto* button = page->Create<CRadioButton>(id, {}, title);
        if (button) {
            button->SetImage("btn_radiobox.png", 8);
            button->SetGroup(group);
            button->SetTextColor(kLabelColor);
            button->SetFont("Roboto-Medium", 14);
        }
        return button;
    };
    // One string names both pictures of the switch, on first and off second, separated by a bar.
    auto toggle = [&](int id) {
        return page->Create<CSwitchButton>(id, {}, "img_switch_on.png|img_switch_off.png");
    };

    if (auto* background = page->Create<MPicture>(kIdBackground, {}, "img_area2.png"))
        background->SetShowMode(3, 36);
    page->Create<CImageButton>(kIdReturn, {}, "img_return.png");

    row(kIdLanguageRow);
    text(kIdLanguageLabel, Text(500));
    // The language names are written in their own language, whatever the UI shows.
    radio(kIdSimplifiedChinese, "简体中文", kLanguageGroup);
    radio(kIdEnglish, "English", kLanguageGroup);
    radio(kIdTraditionalChinese, "繁體中文", kLanguageGroup);

    row(kIdStartupRow);
    if (auto* title = text(kIdStartupTitle, Text(505)))
        title->SetVisible(false);
    // Both labels carry the same id, so a lookup by id cannot tell them apart. Their pointers are
    // kept for placing, retitling and hiding; this class does not delete them.
    autorunLabel_ = text(kIdStartupLabels, Text(506), 16, true);
    minimizedLabel_ = text(kIdStartupLabels, Text(507));
    toggle(kIdAutorun);
    toggle(kIdMinimizedStart);

    row(kIdCloseRow);
    text(kIdCloseLabel, Text(509));
    radio(kIdCloseHides, Text(510), kExitModeGroup);
    radio(kIdCloseExits, Text(511), kExitModeGroup);
    text(kIdNoticesLabel, Text(1100));
    toggle(kIdDesktopNotices);

    row(kIdSdkRow);
    text(kIdSdkLabel, Text(1500), 14);
    toggle(kIdSdkServer);
    // The text may be empty at this point. ShowStoredSettings, called further down, decides
    // whether the label is visible and how tall its row is.
    if (auto* warning = text(kIdSdkWarning, SdkWarningText(), 12))
        warning->SetTextColor(kWarningColor);

    row(kIdVersionRow);
    text(kIdVersionLabel, Text(515));
    // Created without a version number; RefreshTexts appends it when the catalogue has one.
    text(kIdInstalledVersion, Text(517));
    if (auto* update = page->Create<MButton>(kIdCheckUpdate, {}, Text(516))) {
        update->SetImage("img_button2.png", 4);
        update->SetTextColor(kLabelColor);
        update->SetFont("Roboto-Medium", 14);
    }
    text(kIdStartupCheckLabel, Text(kTextStartupCheck));
    toggle(kIdStartupCheck);

    if (auto* caption = text(kIdCaption, LanguageText("CAPTION", 2), 14)) {
        caption->SetTextColor(kLinkColor);
        caption->SetAlignment(kAlignCenter | kAlignVCenter);
    }
    for (auto [id, textId] :
         {std::pair{kIdWebsiteLink, 15}, std::pair{kIdFeedbackLink, 16}, std::pair{kIdFaqLink, 17}})
        if (auto* link = page->Create<CTextButton>(id, {}, Text(textId))) {
            link->SetAlignment(kAlignCenter | kAlignVCenter);
            link->SetColors(kLinkColor, 0xff4977e5, 0xff3a4e60, 0xff808080);
            link->SetFont("Roboto-Medium", 14);
        }

    // These calls need the controls created above: the first sets checks and visibility from the
    // stored values, the second completes the texts, the third hides links without a URL. The page
    // then stays hidden until ShowSettingsPage.
    ShowStoredSettings();
    RefreshTexts(host);
    ShowLinks();
    page->SetVisible(false);
}

void SettingsPage::UISize(PageHost& host, const Rect& client) {
    // Horizontal positions are mostly offsets from the centre cx, and rows keep fixed heights from
    // the top; the background's lower edge, the caption and the links follow the window height.
    // With a client area of 1280 by 800, cx is 640, the rows span 330 to 950, the background ends
    // at 650 and the links lie between 690 and 720.
    const int cx = client.Width() / 2, h = client.Height();
    auto place = [&](int id, const Rect& rect) {
        if (MControl* control = host.FindControl(id))
            control->SetRect(rect);
    };
    place(kIdBackground, {cx - 400, 100, cx + 400, h - 150});
    place(kIdReturn, {280, 130, 320, 170});
    place(kIdLanguageRow, {cx - 310, 380, cx + 310, 460});
    place(kIdLanguageLabel, {cx - 290, 402, cx - 170, 438});
    // Three languages side by side in the row's right part.
    place(kIdSimplifiedChinese, {cx - 130, 402, cx - 10, 438});
    place(kIdTraditionalChinese, {cx + 20, 402, cx + 140, 438});
    place(kIdEnglish, {cx + 170, 402, cx + 290, 438});
    place(kIdStartupRow, {cx - 310, 180, cx + 310, 280});
    // The shared id rules out place() here, so the startup labels are positioned through their
    // stored pointers.
    if (autorunLabel_)
        autorunLabel_->SetRect({cx - 290, 210, cx - 130, 230});
    if (minimizedLabel_)
        minimizedLabel_->SetRect({cx - 290, 240, cx + 10, 260});
    place(kIdAutorun, {cx + 210, 210, cx + 250, 230});
    place(kIdMinimizedStart, {cx + 210, 240, cx + 250, 260});
    place(kIdCloseRow, {cx - 310, 290, cx + 310, 370});
    // The two choices share the row's right part evenly, so either wording fits.
    place(kIdCloseLabel, {cx - 290, 296, cx - 150, 326});
    place(kIdCloseHides, {cx - 130, 296, cx + 110, 326});
    place(kIdCloseExits, {cx + 130, 296, cx + 300, 326});
    place(kIdNoticesLabel, {cx - 290, 336, cx + 10, 362});
    place(kIdDesktopNotices, {cx + 210, 339, cx + 250, 359});
    place(kIdVersionRow, {cx - 310, 470, cx + 310, 570});
    place(kIdVersionLabel, {cx - 290, 485, cx - 130, 521});
    place(kIdInstalledVersion, {cx - 290, 521, cx - 90, 557});
    place(kIdCheckUpdate, {cx + 110, 482, cx + 290, 512});
    place(kIdStartupCheckLabel, {cx - 60, 527, cx + 200, 553});
    place(kIdStartupCheck, {cx + 210, 530, cx + 250, 550});
    // Must be stored before PlaceSdkRow, which reads it. Keeping it lets ShowStoredSettings resize
    // the row later without a client rectangle at hand.
    sdkRowCentre_ = cx;
    PlaceSdkRow();
    place(kIdCaption, {cx - 260, h - 150, cx + 240, h - 120});
    // Each link is 120 wide and the next starts 160 further right, leaving gaps of 40: the three
    // begin at cx - 260, cx - 100 and cx + 60.
    const Rect website{cx - 260, h - 110, cx - 140, h - 80};
    place(kIdWebsiteLink, website);
    place(kIdFeedbackLink, website.Offset(160, 0));
    place(kIdFaqLink, website.Offset(320, 0));
}

// Replaces wording alone; visibility and row height stay with ShowStoredSettings. The language
// radio buttons are left out because their names do not change with the UI language.
void SettingsPage::RefreshTexts(PageHost& host) {
    auto set = [&](int id, const std::string& text) {
        if (auto* control = host.FindControlAs<MControlFont>(id))
            control->SetTitle(text);
    };
    set(kIdLanguageLabel, Text(500));
    if (MControl* back = host.FindControl(kIdReturn))
        back->SetTooltip(Text(kTextBack));
    set(kIdStartupTitle, Text(505));
    if (autorunLabel_)
        autorunLabel_->SetTitle(Text(506));
    if (minimizedLabel_)
        minimizedLabel_->SetTitle(Text(507));
    set(kIdCloseLabel, Text(509));
    set(kIdCloseHides, Text(510));
    set(kIdCloseExits, Text(511));
    set(kIdNoticesLabel, Text(1100));
    set(kIdSdkLabel, Text(1500));
    set(kIdSdkWarning, SdkWarningText());
    set(kIdVersionLabel, Text(515));
    // With an empty version the label stands alone; with "1.2.0", for example, the label is
    // followed by ": 1.2.0".
    const std::string& version = host.GetCatalogue().software.version;
    set(kIdInstalledVersion, version.empty() ? Text(517) : Text(517) + ": " + version);
    set(kIdCheckUpdate, Text(516));
    set(kIdStartupCheckLabel, Text(kTextStartupCheck));
    set(kIdCaption, LanguageText("CAPTION", 2));
    set(kIdWebsiteLink, Text(15));
    set(kIdFeedbackLink, Text(16));
    set(kIdFaqLink, Text(17));
}

void SettingsPage::ShowLinks() {
    const SoftwareInfo& software = host_->GetCatalogue().software;
    // The pairs hold pointers into the catalogue's strings, so no URL is copied. The website
    // address governs two controls, the link on this page and the button in the header.
    for (auto [id, url] :
         {std::pair{kIdWebsiteLink, &software.website}, std::pair{kIdFeedbackLink, &software.feedback},
          std::pair{kIdFaqLink, &software.faqs}, std::pair{kIdWebsiteButton, &software.website}})
        if (MControl* link = host_->FindControl(id))
            link->SetVisible(!url->empty());
}

// The controls show what is stored, never a choice that could not be kept: after a failed
// write they go back here (the settings store tells the window of the failure itself).
void SettingsPage::ShowStoredSettings() {
    // English is the fallback: any language id other than the two Chinese ones selects its button.
    const int language = CurrentLanguage();
    const int languageButton = language == kLanguageSimplifiedChinese    ? kIdSimplifiedChinese
                               : language == kLanguageTraditionalChinese ? kIdTraditionalChinese
                                                                         : kIdEnglish;
    if (auto* button = host_->FindControlAs<CRadioButton>(languageButton))
        button->SetCheck(true);
    // Starting minimised depends on autostart. With autorun off, its switch is unchecked and
    // hidden together with its label, even if "autorun_minimize" still holds 1.
    const bool autorun = IsAutorun();
    if (auto* on = host_->FindControlAs<CSwitchButton>(kIdAutorun))
        on->SetCheck(autorun);
    if (auto* minimized = host_->FindControlAs<CSwitchButton>(kIdMinimizedStart)) {
        minimized->SetCheck(autorun && ReadSettingInt("autorun_minimize") == 1);
        minimized->SetVisible(autorun);
    }
    if (minimizedLabel_)
        minimizedLabel_->SetVisible(autorun);
    // Any value except 1 shows notices as on, while the SDK switch below needs exactly 1 to show
    // as on.
    if (auto* notices = host_->FindControlAs<CSwitchButton>(kIdDesktopNotices))
        notices->SetCheck(ReadSettingInt("desktop_notices_off") != 1);
    // The state comes from the update policy rather than straight from the setting, because the
    // answer takes into account whether this copy is packaged.
    if (auto* check = host_->FindControlAs<CSwitchButton>(kIdStartupCheck))
        check->SetCheck(update::StartupCheckWanted(update::ThisCopyIsPackaged()));
    if (auto* sdk = host_->FindControlAs<CSwitchButton>(kIdSdkServer))
        sdk->SetCheck(ReadSettingInt(kSdkServerSetting) == 1);
    if (auto* warning = host_->FindControlAs<MControlFont>(kIdSdkWarning)) {
        warning->SetTitle(SdkWarningText());
        warning->SetVisible(!SdkWarningText().empty());
    }
    // The row's height depends on whether there is a warning, so it is placed again whenever the
    // stored values are shown.
    PlaceSdkRow();
    // A stored 1 means that closing hides the window; every other value selects the exit button.
    const int exitButton = ReadSettingInt("exit_mode") == 1 ? kIdCloseHides : kIdCloseExits;
    if (auto* button = host_->FindControlAs<CRadioButton>(exitButton))
        button->SetCheck(true);
}

// --- showing and hiding ---

bool SettingsPage::OnHomeView() const {
    // While the settings page is open the views beneath it are hidden, so their visibility says
    // nothing. The answer taken at opening is used instead.
    if (shown_)
        return fromHome_;
    MControl* home = host_->FindControl(frame::kLayoutHome);
    MControl* tabs = host_->FindControl(frame::kIdTabs);
    // Missing or hidden tabs also count as the home view, even when the home layout itself is not
    // visible.
    return (home && home->IsVisible()) || !tabs || !tabs->IsVisible();
}

void SettingsPage::HideControl(int id) {
    if (MControl* control = host_->FindControl(id)) {
        // The visibility has to be read before the control is hidden, otherwise the list would
        // restore everything as invisible.
        hidden_.emplace_back(control, control->IsVisible());
        control->SetVisible(false);
    }
}

void SettingsPage::ShowSettingsPage() {
    // A second opening would record the already hidden controls as invisible, and closing could no
    // longer bring them back.
    if (shown_ || !host_)
        return;
    // Has to come before the first HideControl and before shown_ is set, since OnHomeView looks at
    // the visibility of the home layout and the tabs.
    fromHome_ = OnHomeView();
    hidden_.clear();
    for (int id : {frame::kIdTabs, frame::kIdCloseButton, frame::kIdMinButton, frame::kIdSettingButton,
                   frame::kIdWebsiteButton, frame::kIdSkinsButton, frame::kIdBattery, frame::kIdUsbMode,
                   frame::kIdDeviceListTitle, frame::kIdDeviceList})
        HideControl(id);
    // The keyboard picture and its companions of the current page.
    for (int id : {frame::kIdKeyLayer, frame::kIdKeyTest, frame::kIdKeyboard, frame::kIdNimbusEffect,
                   frame::kIdRestoreKeyButton, frame::kIdRestoreLayerButton})
        HideControl(id);
    // The page under it would show beside the settings panel.
    for (int id : frame::kPageLayouts)
        if (id != frame::kLayoutSettings)
            HideControl(id);
    if (fromHome_) {
        HideControl(frame::kIdHomeBackground);
        if (MControl* still = host_->FindControl(frame::kIdMainBackground)) {
            // This control is shown rather than hidden, but it goes into the same list so that
            // closing returns it to its earlier state. It stands in for the home background hidden
            // just above.
            hidden_.emplace_back(still, still->IsVisible());
            still->SetVisible(true);
        }
    }
    if (MControl* page = host_->FindControl(frame::kLayoutSettings))
        page->SetVisible(true);
    shown_ = true;
}

void SettingsPage::HideSettingsPage() {
    if (!shown_ || !host_)
        return;
    if (MControl* page = host_->FindControl(frame::kLayoutSettings))
        page->SetVisible(false);
    // Restoring comes first and the view calls below may override it. The list holds plain
    // pointers, so the controls must stay alive for as long as the page is open.
    for (auto [control, visible] : hidden_)
        control->SetVisible(visible);
    hidden_.clear();
    shown_ = false;
    ShowLinks(); // the website button follows the catalogue, whatever it was before
    // The keyboard may have come or gone while the page was open: the connection decides
    // which of the two views is left.
    MainWindowView& view = host_->View();
    if (view.IsConnectedView()) {
        view.ShowConnectedView();
        return;
    }
    view.ShowDisconnectedView();
    // The page was opened over a keyboard page, but there is no connected view to return to. The
    // replayed list may have brought the keyboard controls back, so they are hidden again, and the
    // home background, which was not in the list in this case, is shown explicitly. When the page
    // was opened from home, the replay has already restored these controls.
    if (!fromHome_) {
        for (int id : {frame::kIdKeyLayer, frame::kIdKeyTest, frame::kIdKeyboard, frame::kIdNimbusEffect,
                       frame::kIdRestoreKeyButton, frame::kIdRestoreLayerButton, frame::kIdMainBackground})
            if (MControl* control = host_->FindControl(id))
                control->SetVisible(false);
        if (MControl* animated = host_->FindControl(frame::kIdHomeBackground))
            animated->SetVisible(true);
        host_->View().SelectTab(frame::kTabHome);
    }
}

// --- settings ---

void SettingsPage::OnLanguageButton(int id) {
    // Any id other than the two Chinese buttons is taken as English.
    const int language = id == kIdSimplifiedChinese    ? kLanguageSimplifiedChinese
                         : id == kIdTraditionalChinese ? kLanguageTraditionalChinese
                                                       : kLanguageEnglish;
    // A language that cannot be stored would come back changed at the next start: keep the
    // one in use.
    if (!WriteLanguageId(language)) {
        // The current language has not been changed yet, so this moves the radio check back to the
        // language in use.
        ShowStoredSettings();
        return;
    }
    SetCurrentLanguage(language);
    // Goes through the host rather than this page's own RefreshTexts, because the new language
    // concerns more than the settings page.
    host_->RefreshTexts();
}

void SettingsPage::OnAutorunSwitch(bool on) {
    // Off also stores "autorun_minimize" 0; the settings store tells of its own failures.
    if (!SetAutorun(on)) {
        DebugTrace("The autostart entry cannot be %s\n", on ? "written" : "removed");
        (void)host_->PostToUI(msg::kProblemNotice, static_cast<WParam>(Problem::Autostart), 0);
    }
    // Runs after success as well as failure: autorun decides whether the minimised-start switch
    // and its label are visible, and after a failure the switch must return to the actual state.
    ShowStoredSettings();
}

void SettingsPage::OnMinimizedStartSwitch(bool on) {
    // After a successful write the switch already shows the clicked state, so a refresh is needed
    // on failure alone.
    if (!WriteSettingText("autorun_minimize", on ? "1" : "0"))
        ShowStoredSettings();
}

void SettingsPage::OnCloseBehaviour(int id) {
    if (!WriteSettingText("exit_mode", id == kIdCloseHides ? "1" : "0")) {
        ShowStoredSettings();
        return;
    }
    // The close button's tooltip says what closing does now.
    RefreshMainFrameTexts(host_->Window());
}

// The lighting-app row grows by a line while it shows its warning.
void SettingsPage::PlaceSdkRow() {
    // The centre is 0 until the first UISize, so a call made through InitUI before then gives
    // provisional rectangles that UISize replaces.
    const int cx = sdkRowCentre_;
    const bool warned = !SdkWarningText().empty();
    // The row starts at 580, making it 40 high normally and 60 with a warning. The warning line
    // spans 612 to 634 and so needs the taller row.
    const int bottom = warned ? 640 : 620;
    auto place = [&](int id, const Rect& rect) {
        if (MControl* control = host_->FindControl(id))
            control->SetRect(rect);
    };
    place(kIdSdkRow, {cx - 310, 580, cx + 310, bottom});
    place(kIdSdkLabel, {cx - 290, 588, cx + 190, 612});
    place(kIdSdkServer, {cx + 210, 590, cx + 250, 610});
    place(kIdSdkWarning, {cx - 290, 612, cx + 290, 634});
}

void SettingsPage::OnSdkServerSwitch(bool on) {
    // A failed write returns before the message is posted, so the window is not asked to start or
    // stop the server for a choice that was not stored.
    if (!WriteSettingText(kSdkServerSetting, on ? "1" : "0")) {
        ShowStoredSettings();
        return;
    }
    (void)host_->PostToUI(msg::kSdkSettingChanged, on ? 1 : 0, 0);
}

std::string SettingsPage::LinkUrl(int id) const {
    const SoftwareInfo& software = host_->GetCatalogue().software;
    switch (id) {
    case kIdWebsiteLink:
    case kIdWebsiteButton:
        return software.website;
    case kIdFeedbackLink:
        return software.feedback;
    case kIdFaqLink:
        return software.faqs;
    default:
        return {};
    }
}

void SettingsPage::OnLink(int id) {
    const std::string url = LinkUrl(id);
    // The order of the tests matters: an empty URL is skipped silently, and an empty opener is
    // caught before the call, since calling an empty std::function throws.
    if (!url.empty() && openUrl_ && !openUrl_(url))
        DebugTrace("The link %s cannot be opened\n", url.c_str());
}

// --- background ---

std::string SettingsPage::PictureFilter(bool home) {
    // GIF is offered for the home view alone. The filter merely guides the dialog; ApplyBackground
    // checks the kind of the chosen file again.
    return home ? "Image Files (*.jpg;*.jpeg;*.png;*.gif)" : "Image Files (*.jpg;*.jpeg;*.png)";
}

void SettingsPage::OnSkinsButton() {
    MControl* button = host_->FindControl(kIdSkinsButton);
    if (!button)
        return;
    // The menu opens with its corner at the button's lower left. The button's rectangle is in
    // client coordinates, so the point is converted to screen coordinates first.
    const Rect rect = button->GetRect();
    MenuWnd menu(&host_->Window(), host_->Window().ClientToScreen({rect.left, rect.bottom}),
                 msg::kBackgroundMenu, "img_menu.png", 4, 150, 1);
    menu.AddItem("", Text(7), kMenuChoosePicture, -1, 0);
    menu.AddItem("", Text(9), kMenuBuiltInBackground, -1, 0);
    (void)menu.Show();
}

void SettingsPage::OnBackgroundMenu(int command) {
    if (command == kMenuBuiltInBackground) {
        UseBuiltInBackground();
        return;
    }
    if (command != kMenuChoosePicture || !chooseFile_)
        return;
    // Taken once, before the dialog opens, so that the filter and the view receiving the picture
    // agree even if the view changes while the user is choosing.
    const bool home = OnHomeView();
    const std::string path = chooseFile_(PictureFilter(home));
    if (!path.empty() && !ApplyBackground(path, home))
        DebugTrace("Not a usable background picture: %s\n", path.c_str());
}

bool SettingsPage::ApplyBackground(const std::string& path, bool home) {
    const PictureKind kind = ReadPictureKind(path);
    // A GIF is refused for the pages and accepted for the home view; a file of no recognised kind
    // is refused for both. Both checks precede the write, so a rejected file leaves the stored
    // path alone.
    if (kind == PictureKind::None || (kind == PictureKind::Gif && !home))
        return false;
    // A picture that cannot be stored would be gone at the next start: it is not shown.
    if (!WriteSettingText(home ? "theme_bkg_gif" : "theme_bkg", path))
        return false;
    // The home view passes every accepted kind to SetGif and stores it under "theme_bkg_gif", so
    // that setting may hold the path of a PNG or JPEG too.
    if (home) {
        if (auto* animated = host_->FindControlAs<CGifPicture>(frame::kIdHomeBackground))
            animated->SetGif(path);
    } else {
        if (auto* still = host_->FindControlAs<MPicture>(frame::kIdMainBackground))
            still->SetImage(path);
    }
    host_->Window().InvalidateRect();
    return true;
}

void SettingsPage::UseBuiltInBackground() {
    // Each picture changes only when its setting could be emptied.
    if (WriteSettingText("theme_bkg", ""))
        if (auto* still = host_->FindControlAs<MPicture>(frame::kIdMainBackground))
            still->SetImage((ProgramFolder() / kBuiltInBackground).string());
    // Independent of the write above: if one setting cannot be emptied, the other picture can
    // still go back to the built-in one.
    if (WriteSettingText("theme_bkg_gif", ""))
        if (auto* animated = host_->FindControlAs<CGifPicture>(frame::kIdHomeBackground))
            animated->SetGif((ProgramFolder() / kBuiltInHomeBackground).string());
    host_->Window().InvalidateRect();
}

} // namespace kivo
