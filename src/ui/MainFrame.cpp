// The frame of the main window: the controls outside the pages, their texts and places.

#include "ui/MainFrame.h"

#include "core/FrameIds.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "storage/LanguageText.h"
#include "ui/AccessNotice.h"
#include "ui/AppControlNotice.h"
#include "ui/toolkit/ComplexControls.h"
#include "ui/toolkit/ControlClass.h"
#include "ui/toolkit/ControlFactory.h"
#include "ui/toolkit/Controls.h"

#include <filesystem>
#include <system_error>

namespace kivo {

using namespace frame;

namespace {

constexpr Color kTitleColor = 0xff3a4e60;
constexpr Color kSeparatorColor = 0xe6e6e6;
// Both paths are relative to the program folder, which BackgroundFile puts in front of them.
constexpr const char* kBuiltInBackground = "skins/theme1/main_bkg.png";
constexpr const char* kBuiltInHomeBackground = "skins/theme1/home_bg.gif";

// Ties a tab to its caption text, icon and page layout. BuildMainFrame and RefreshMainFrameTexts
// both run through the table, so a new row is covered by both; a new page layout must also be in
// kPageLayouts to be created and in LayoutMainFrame to be placed.
struct TabSpec {
    int id;
    int textId;
    const char* icon;
    int layout;
};

// In insertion order.
constexpr TabSpec kTabs[] = {
    {kTabHome, 50, "icon\\tab_home.png", kLayoutHome},
    {kTabLight, 51, "icon\\tab_light.png", kLayoutLight},
    {kTabMusic, 58, "icon\\tab_light.png", kLayoutMusic},
    {kTabMatrix, 52, "icon\\tab_nimbus.png", kLayoutCustomLight},
    {kTabCustomKey, 53, "icon\\tab_customkey.png", kLayoutCustomKey},
    {kTabMacro, 54, "icon\\tab_macro.png", kLayoutMacro},
    {kTabScreen, 55, "icon\\tab_screen.png", kLayoutScreen},
    {kTabSystem, 57, "icon\\tab_perf.png", kLayoutSystem},
    {kTabDevice, 56, "icon\\tab_config.png", kLayoutDevice},
};

// The user's background picture when it still exists, else the built-in one. The setting
// itself is left as it is.
std::string BackgroundFile(const char* setting, const char* builtIn) {
    const std::string chosen = ReadSettingText(setting);
    std::error_code ec;
    // The error-code overload makes a path that cannot be examined count as missing instead of
    // throwing.
    if (!chosen.empty() && std::filesystem::is_regular_file(chosen, ec))
        return chosen;
    // This path is returned without checking that the file exists.
    return (ProgramFolder() / builtIn).string();
}

// Says what a click does: hide to the tray (exit_mode 1) or end the program.
std::string CloseTooltip() {
    // Any value other than 1 gets the text for ending the program.
    return Text(ReadSettingInt("exit_mode") == 1 ? 510 : 511);
}

// Texts of the keyboard's ways around the window, shown as tooltips of what they act on.
constexpr int kTextPageKeys = 1630;     // Ctrl+Tab and Ctrl+PgUp/PgDn on the page tabs
constexpr int kTextPictureKeys = 1631;  // the arrows and Enter on the keyboard picture
constexpr int kTextKeyboardName = 1633; // the picture's name for a screen reader
constexpr int kTextPagesName = 12;      // the page tabs' name: the title over them
// Names for a screen reader of the controls that show only a picture.
constexpr int kTextImportProfile = 444; // the profile import button
constexpr int kTextInfoName = 8;        // the information button, named as its caption
constexpr int kTextMusicPreviewName = 1639;
constexpr int kTextKeyTestName = 1640;

// The OEM text takes precedence; the device name is used only when that text is empty.
std::string ProductTitle() {
    std::string title = LanguageText("OEM", 1);
    return title.empty() ? Manager::GetDeviceName() : title;
}

// `text` is a caption for text controls and an image file for pictures. The rectangle stays empty
// at creation because LayoutMainFrame assigns the places. Callers check the result for null before
// styling it.
template <class T> T* Make(MDialog& dialog, const char* className, int id, const std::string& text = {}) {
    return dialog.CreateControlAs<T>(className, id, {}, text);
}

// Areas never notify and let the mouse through.
template <class T> T* MakeArea(MDialog& dialog, const char* className, int id) {
    return dynamic_cast<T*>(dialog.CreateArea(className, id, {}));
}

CImageButton* MakeImageButton(MDialog& dialog, int id, const char* image, int states,
                              const std::string& tooltip) {
    auto* button = Make<CImageButton>(dialog, "CImageButton", id, image);
    if (button) {
        button->SetImage(image, states);
        button->SetTooltip(tooltip);
    }
    return button;
}

// The caption button that shares its id with the picture button under it.
CTextButton* InfoCaption(MDialog& dialog) {
    // Looking up the id alone could yield the picture button, so the control's type decides. Gives
    // null when the caption was not created.
    for (MControl* control : dialog.GetControls())
        if (control->GetId() == kIdInfoButton)
            if (auto* caption = dynamic_cast<CTextButton*>(control))
                return caption;
    return nullptr;
}

// A missing control is skipped, so optional ones such as the version label or the key test need no
// check in the caller.
void Place(MDialog& dialog, int id, const Rect& rect) {
    if (MControl* control = dialog.GetControl(id))
        control->SetRect(rect);
}

} // namespace

void BuildMainFrame(MDialog& dialog, const MainFrameOptions& options) {
    RegisterComplexControls();

    if (auto* bkg = Make<MPicture>(dialog, "MPicture", kIdMainBackground,
                                   BackgroundFile("theme_bkg", kBuiltInBackground))) {
        bkg->SetShowMode(3, 6);
        bkg->SetVisible(false);
    }
    if (auto* gif = Make<CGifPicture>(dialog, "CGifPicture", kIdHomeBackground,
                                      BackgroundFile("theme_bkg_gif", kBuiltInHomeBackground))) {
        gif->AddTimer();
        gif->Play();
    }
    Make<MPicture>(dialog, "MPicture", kIdLeftPanel, "img_leftarea.png");
    Make<MPicture>(dialog, "MPicture", kIdLogo, "logo\\logo.png");
    if (auto* title = Make<MText>(dialog, "MText", kIdProductTitle, ProductTitle())) {
        title->SetTextColor(kTitleColor);
        title->SetFont("Roboto-Bold", 32, true);
    }
    if (auto* model = Make<MText>(dialog, "MText", kIdModelName, kNoModelName)) {
        model->SetAlignment(kAlignCenter | kAlignVCenter | kAlignShrink);
        model->SetTextColor(kTitleColor);
        model->SetFont("Roboto-Bold", 28, true);
    }
    MakeImageButton(dialog, kIdCloseButton, "main_sysbtn_close.png", 4, CloseTooltip());
    MakeImageButton(dialog, kIdMinButton, "main_sysbtn_min.png", 4, Text(3));
    MakeImageButton(dialog, kIdSettingButton, "main_sysbtn_setting.png", 4, Text(10));
    if (auto* website = MakeImageButton(dialog, kIdWebsiteButton, "main_sysbtn_website.png", 4, Text(5)))
        website->SetVisible(options.websiteLink);
    MakeImageButton(dialog, kIdSkinsButton, "main_sysbtn_skins.png", 4, Text(7));
    if (auto* line = MakeArea<CArea>(dialog, "CArea", kIdHeaderLine))
        line->SetColor(kSeparatorColor);
    if (auto* line = MakeArea<CArea>(dialog, "CArea", kIdVerticalLine))
        line->SetColor(kSeparatorColor);

    // Connection state: shown once a model is connected.
    if (auto* battery = Make<BatteryCtrl>(dialog, "BatteryCtrl", kIdBattery)) {
        battery->SetImage("icon\\icon_devicestatus.png", 6);
        battery->SetVisible(false);
    }
    if (auto* usb = Make<MPicture>(dialog, "MPicture", kIdUsbMode, "icon\\usb_mode.png")) {
        usb->SetShowMode(2);
        usb->SetVisible(false);
    }

    // Profiles.
    if (auto* area = Make<MPicture>(dialog, "MPicture", kIdProfileAreaBackground, "img_area1.png"))
        area->SetShowMode(3, 12);
    if (auto* title = Make<MText>(dialog, "MText", kIdProfileAreaTitle, Text(65)))
        title->SetFont("Roboto-Medium", 14);
    MakeImageButton(dialog, kIdAddProfileButton, "img_btn_addprofile.png", 4, Text(66));
    MakeImageButton(dialog, kIdImportProfileButton, "img_btn_inportprofile.png", 4, Text(kTextImportProfile));
    if (auto* list = Make<ProfileList>(dialog, "ProfileList", kIdProfileList)) {
        list->SetItemButtonImage("img_profile_more.png", 2);
        list->SetItemBkImage("img_tab_item.png");
    }
    if (auto* frame = MakeArea<CRoundArea>(dialog, "CRoundArea", kIdProfileManagerFrame)) {
        frame->SetColor(0xffc5d8fd);
        frame->SetRadius(12);
    }
    if (auto* icon = Make<MPicture>(dialog, "MPicture", kIdProfileManagerIcon, "icon\\icon_file.png"))
        icon->SetShowMode(2);
    if (auto* manager = Make<CTextButton>(dialog, "CTextButton", kIdProfileManagerButton, Text(67))) {
        // Smaller than the artwork's 16 so the caption fits the button without its picture.
        manager->SetFont("Roboto-Bold", Manager::FindSkin("icon\\icon_file.png").empty() ? 11 : 16, true);
        manager->SetColors(0xc84977e5, 0xff4977e5, 0xc84977e5, 0xff808080);
    }

    // Key-page controls of the frame: the window shows them with the pages that use them.
    if (auto* layers = Make<KeyLayerCtrl>(dialog, "KeyLayerCtrl", kIdKeyLayer, "Fn")) {
        for (int layer = 0; layer < 4; ++layer)
            layers->AddLayer(std::to_string(layer + 1), layer);
        layers->SetVisible(false);
    }
    for (auto [id, textId] : {std::pair{kIdRestoreKeyButton, 201}, std::pair{kIdRestoreLayerButton, 202}}) {
        if (auto* button = Make<MButton>(dialog, "MButton", id, Text(textId))) {
            button->SetImage("img_button.png", 4);
            button->SetVisible(false);
        }
    }
    if (auto* keyboard = Make<KeyboardCtrl>(dialog, "KeyboardCtrl", kIdKeyboard)) {
        keyboard->SetImage("img_key_bkg.png");
        keyboard->SetMode(kKeyboardModeKeys);
        keyboard->SetVisible(false);
        keyboard->SetAccessibleName(Text(kTextKeyboardName));
        keyboard->SetTooltip(Text(kTextPictureKeys));
    }
    // The music preview and the key test belong to their pages' code; they join the frame
    // once their classes are registered.
    if (IsControlClassRegistered("NimbusEffect"))
        if (MControl* effect = dialog.Create<NimbusEffect>(kIdNimbusEffect, {})) {
            effect->SetImage("img_key_bkg.png");
            effect->SetAccessibleName(Text(kTextMusicPreviewName));
            effect->AddTimer();
            effect->SetVisible(false);
        }
    if (auto* info = Make<CImageButton>(dialog, "CImageButton", kIdInfoButton, "img_joinvip.png")) {
        info->SetImage("img_joinvip.png", 4);
        info->SetAccessibleName(Text(kTextInfoName));
    }
    if (auto* caption = Make<CTextButton>(dialog, "CTextButton", kIdInfoButton, Text(kTextInfoName))) {
        caption->SetColors(0xffffffff, 0xffffffff, 0xffe0e0e0, 0xff808080);
        caption->SetFont("Roboto-Bold", 14, true);
        caption->SetAlignment((Manager::FindSkin("img_joinvip.png").empty() ? kAlignLeft : kAlignCenter) |
                              kAlignVCenter);
    }

    for (int id : kPageLayouts)
        if (MControl* layout = dialog.Create<MTabLayout>(id, {}))
            layout->SetVisible(id == kLayoutHome);

    if (IsControlClassRegistered("CKeyTestCtrl"))
        if (MControl* keyTest = dialog.Create<CKeyTestCtrl>(kIdKeyTest, {})) {
            keyTest->SetImage("img_key_bkg.png");
            keyTest->SetAccessibleName(Text(kTextKeyTestName));
            keyTest->SetBkColor(0xff2d3347);
            keyTest->AddTimer();
            keyTest->SetVisible(false);
        }

    if (auto* area = Make<MPicture>(dialog, "MPicture", kIdTabAreaBackground, "img_area1.png"))
        area->SetShowMode(3, 12);
    Make<MText>(dialog, "MText", kIdTabAreaTitle, Text(12));
    if (auto* tabs = Make<MTabCtrl>(dialog, "MTabCtrl", kIdTabs)) {
        tabs->SetImage("img_tab_item.png", 3);
        tabs->SetFont("Roboto-Medium", 16);
        tabs->SetTextColor(0xff2d3347);
        tabs->SetItemSize(239, 50);
        tabs->SetMargins(0, 50, 0, 400);
        tabs->SetAccessibleName(Text(kTextPagesName));
        tabs->SetTooltip(Text(kTextPageKeys));
        for (const TabSpec& tab : kTabs)
            tabs->InsertTab(tab.id, Text(tab.textId), tab.icon, tab.layout, 4, 0);
        tabs->SetTabVisible(kTabMatrix, false);
        tabs->SetTabVisible(kTabScreen, false); // only models with an LCD show it
        (void)tabs->SelectTab(kTabHome);
        tabs->SetVisible(false);
    }

    // The device list belongs to the home view: inside its layout it hides with the other pages.
    auto* home = dialog.GetControlAs<MTabLayout>(kLayoutHome);
    auto* list = home ? home->Create<CDeviceList>(kIdDeviceList, {})
                      : Make<CDeviceList>(dialog, "CDeviceList", kIdDeviceList);
    if (list)
        list->SetImage("icon\\icon_devicestatus.png", 6);
    if (auto* title = Make<MText>(dialog, "MText", kIdDeviceListTitle, Text(63))) {
        title->SetTextColor(0xff191919);
        title->SetAlignment(kAlignCenter | kAlignVCenter);
        title->SetVisible(false);
    }
    BuildAccessNotice(dialog);
    BuildAppControlNotice(dialog);
    if (!options.versionText.empty())
        if (auto* version = Make<MText>(dialog, "MText", kIdVersionLabel, options.versionText)) {
            version->SetFont("Roboto-Medium", 12);
            version->SetAlignment(kAlignCenter | kAlignVCenter);
        }
    // Created last so it lies over everything else.
    if (auto* cover = MakeArea<CRoundArea>(dialog, "CRoundArea", kIdCover)) {
        cover->SetColor(0x7d050505);
        cover->SetRadius(0);
        cover->SetVisible(false);
    }
}

void LayoutMainFrame(MDialog& dialog, const Rect& client) {
    if (!dialog.GetControl(kIdCloseButton))
        return;
    const int w = client.Width(), h = client.Height();
    const Rect whole{0, 0, w, h};
    Place(dialog, kIdMainBackground, whole);
    Place(dialog, kIdHomeBackground, whole);
    Place(dialog, kIdCover, whole);

    // Logo and title. Without logo artwork the built-in mark takes a fixed square and the
    // title a smaller font, so the name still fits before the profile-manager button.
    Rect logo{10, 10, 10, 10};
    auto* logoPicture = dialog.GetControlAs<MPicture>(kIdLogo);
    const Size logoSize = logoPicture ? logoPicture->GetImageSize() : Size{};
    const bool builtInLogo = logoSize.cx <= 0 || logoSize.cy <= 0;
    logo = builtInLogo ? Rect{12, 19, 44, 51} : Rect::FromSize(10, 10, logoSize.cx, logoSize.cy);
    if (logoPicture)
        logoPicture->SetRect(logo);
    if (auto* title = dialog.GetControlAs<MText>(kIdProductTitle)) {
        if (builtInLogo) {
            title->SetRect({logo.right + 6, 10, 148, 60});
            title->SetFont("Roboto-Bold", 17, true);
        } else {
            title->SetRect({logo.right, 10, logo.right + 100, logo.bottom});
            title->SetFont("Roboto-Bold", 32, true);
        }
    }

    const Rect close{w - 60, 10, w - 32, 38};
    Place(dialog, kIdCloseButton, close);
    int shift = 0;
    for (int id : {kIdMinButton, kIdSettingButton, kIdWebsiteButton, kIdSkinsButton}) {
        shift += 40;
        Place(dialog, id, close.Offset(-shift, 0));
    }
    Place(dialog, kIdHeaderLine, {1, 70, w - 1, 71});
    Place(dialog, kIdVerticalLine, {281, 71, 282, h - 1});
    Place(dialog, kIdLeftPanel, {1, 71, 281, h - 1});
    Place(dialog, kIdBattery, {90, 80, 190, 116});
    Place(dialog, kIdUsbMode, {196, 86, 220, 110});
    Place(dialog, kIdModelName, {10, 130, 270, 166});
    // The chip is wide enough for the caption with a margin on both sides in every language.
    Place(dialog, kIdProfileManagerFrame, {150, 20, 316, 56});
    Place(dialog, kIdProfileManagerIcon, {160, 26, 184, 50});
    Place(dialog, kIdProfileManagerButton, {190, 20, 308, 56});

    // Profile area: a strip in the header between the profile-manager button and the window
    // buttons, the profiles side by side.
    const int profileRight = close.left - 4 * 40 - 12;
    Place(dialog, kIdProfileAreaBackground, {326, 14, profileRight, 62});
    Place(dialog, kIdProfileAreaTitle, {336, 14, 406, 62});
    Place(dialog, kIdProfileList, {408, 18, profileRight - 76, 58});
    Place(dialog, kIdAddProfileButton, {profileRight - 70, 24, profileRight - 42, 52});
    Place(dialog, kIdImportProfileButton, {profileRight - 38, 24, profileRight - 10, 52});

    Place(dialog, kIdKeyLayer, {w - 160, 120, w - 100, 270});
    // Between the keyboard picture (which ends at h - 356) and the custom-key page's tabs.
    Place(dialog, kIdKeyTest, {400, h - 352, 1220, h - 320});
    Place(dialog, kIdRestoreKeyButton, {w - 180, 320, w - 20, 356});
    Place(dialog, kIdRestoreLayerButton, {w - 180, 370, w - 20, 406});
    // Without its artwork the information button shows the built-in icon beside the caption
    // rather than under it.
    const Rect info{30, h - 120, 249, h - 35};
    const bool infoArtwork = !Manager::FindSkin("img_joinvip.png").empty();
    for (MControl* control : dialog.GetControls()) {
        if (control->GetId() != kIdInfoButton)
            continue;
        if (infoArtwork)
            control->SetRect(info);
        else if (dynamic_cast<CTextButton*>(control))
            control->SetRect({info.left + 72, info.top, info.right - 16, info.bottom});
        else
            control->SetRect({info.left + 24, info.top + 22, info.left + 64, info.top + 62});
    }

    Place(dialog, kIdTabAreaBackground, {12, 172, 269, 589});
    Place(dialog, kIdTabs, {20, 180, 261, 581});
    Place(dialog, kIdDeviceListTitle, {300, 90, w - 60, 140});
    Place(dialog, kIdDeviceList, {300, 150, w - 60, h - 50});
    LayoutAccessNotice(dialog, client);
    LayoutAppControlNotice(dialog, client);
    Place(dialog, kIdVersionLabel, {20, h - 30, 261, h - 8});

    // Pages under the keyboard picture take the lower part; the others the whole page area.
    for (int id : {kLayoutCustomKey, kLayoutLight, kLayoutCustomLight})
        Place(dialog, id, {285, h - 350, w - 1, h - 1});
    for (int id : {kLayoutMacro, kLayoutScreen, kLayoutMusic, kLayoutSystem, kLayoutDevice})
        Place(dialog, id, {285, 80, w - 1, h - 1});
    Place(dialog, kLayoutHome, {1, 80, w - 1, h - 1});
    Place(dialog, kLayoutSettings, whole);
}

void RefreshMainFrameTexts(MDialog& dialog) {
    auto setTitle = [&](int id, const std::string& text) {
        if (auto* control = dialog.GetControlAs<MControlFont>(id))
            control->SetTitle(text);
    };
    auto setTooltip = [&](int id, const std::string& text) {
        if (MControl* control = dialog.GetControl(id))
            control->SetTooltip(text);
    };
    setTitle(kIdProductTitle, ProductTitle());
    setTooltip(kIdCloseButton, CloseTooltip());
    setTooltip(kIdMinButton, Text(3));
    setTooltip(kIdSettingButton, Text(10));
    setTooltip(kIdWebsiteButton, Text(5));
    setTooltip(kIdSkinsButton, Text(7));
    setTitle(kIdProfileAreaTitle, Text(65));
    setTooltip(kIdAddProfileButton, Text(66));
    setTooltip(kIdImportProfileButton, Text(kTextImportProfile));
    setTitle(kIdProfileManagerButton, Text(67));
    setTitle(kIdRestoreKeyButton, Text(201));
    setTitle(kIdRestoreLayerButton, Text(202));
    if (CTextButton* caption = InfoCaption(dialog))
        caption->SetTitle(Text(kTextInfoName));
    for (auto [id, textId] :
         {std::pair{kIdInfoButton, kTextInfoName}, std::pair{kIdNimbusEffect, kTextMusicPreviewName},
          std::pair{kIdKeyTest, kTextKeyTestName}})
        if (MControl* control = dialog.GetControl(id))
            control->SetAccessibleName(Text(textId));
    setTitle(kIdTabAreaTitle, Text(12));
    setTitle(kIdDeviceListTitle, Text(63));
    if (auto* tabs = dialog.GetControlAs<MTabCtrl>(kIdTabs)) {
        for (const TabSpec& tab : kTabs)
            tabs->SetTabText(tab.id, Text(tab.textId));
        tabs->SetAccessibleName(Text(kTextPagesName));
        tabs->SetTooltip(Text(kTextPageKeys));
    }
    if (auto* keyboard = dialog.GetControl(kIdKeyboard)) {
        keyboard->SetAccessibleName(Text(kTextKeyboardName));
        keyboard->SetTooltip(Text(kTextPictureKeys));
    }
}

// Evaluates both settings again, so a newly chosen picture appears and one deleted in the meantime
// gives way to the built-in file. Neither control's visibility is touched, so this can run on any
// page.
void ReloadBackgrounds(MDialog& dialog) {
    if (auto* still = dialog.GetControlAs<MPicture>(kIdMainBackground))
        still->SetImage(BackgroundFile("theme_bkg", kBuiltInBackground));
    if (auto* animated = dialog.GetControlAs<CGifPicture>(kIdHomeBackground))
        animated->SetGif(BackgroundFile("theme_bkg_gif", kBuiltInHomeBackground));
    dialog.InvalidateRect();
}

} // namespace kivo
