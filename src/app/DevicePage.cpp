/*
 * Builds, places and labels the page with the firmware row and the reset row. InitUI creates the
 * controls without a position and with default captions, then calls RefreshTexts for the real
 * ones; UISize gives them their rectangles. The firmware wording comes from two version numbers,
 * compared in MakeFirmwareTexts and written to the controls by ShowFirmwareRow. Controls are found
 * by id, and a missing one is skipped.
 */
#include "app/DevicePage.h"

#include "storage/LanguageText.h"
#include "ui/MainFrameIds.h"
#include "ui/toolkit/Controls.h"

namespace kivo {

namespace {

constexpr Color kRowColor = 0xfff6f6f6;
constexpr Color kLabelColor = 0xff0a0a0a;
constexpr Color kButtonTextColor = 0xff3a4e60;

// Looked up at each call, so RefreshTexts picks up a changed language.
std::string Text(int id) {
    return LanguageText("KB.DIALOG", id);
}

} // namespace

// The last two digits go behind the point: 123 gives v1.23 and 1005 gives v10.05. Zero or a
// negative number gives v1.00.
std::string FirmwareVersionText(int version) {
    if (version <= 0)
        return "v1.00";
    // Shorter numbers are padded, so 22 reads as v0.22 rather than repeating a digit.
    std::string digits = std::to_string(version);
    // Three digits leave at least one in front of the point: 5 becomes 005 and reads v0.05.
    // Without the padding, a single digit would make the size() - 2 below wrap around.
    if (digits.size() < 3)
        digits.insert(0, 3 - digits.size(), '0');
    return "v" + digits.substr(0, digits.size() - 2) + "." + digits.substr(digits.size() - 2);
}

FirmwareTexts MakeFirmwareTexts(int version, int latest) {
    FirmwareTexts texts;
    texts.version = Text(530) + ": " + FirmwareVersionText(version);
    // Both numbers must be known. 102 against 110 needs an update; 0 against 110 does not,
    // although the version text then reads v1.00.
    texts.updateNeeded = version > 0 && latest > 0 && version < latest;
    if (texts.updateNeeded) {
        texts.notice = Text(520) + ": " + FirmwareVersionText(latest);
        texts.button = Text(533);
    } else {
        texts.notice = Text(531);
        texts.button = Text(532);
    }
    return texts;
}

void ShowFirmwareRow(MDialog& dialog, int version, int latest) {
    const FirmwareTexts texts = MakeFirmwareTexts(version, latest);
    // The pairs point into texts, which outlives the loop, so the strings are not copied into the
    // list.
    for (auto [id, text] : {std::pair{DevicePage::kIdFirmwareVersion, &texts.version},
                            std::pair{DevicePage::kIdFirmwareNotice, &texts.notice},
                            std::pair{DevicePage::kIdFirmwareButton, &texts.button}})
        if (auto* control = dialog.GetControlAs<MControlFont>(id))
            control->SetTitle(*text);
}

void DevicePage::Attach(KeyboardDlg&) {
    // Buttons 326 and 333 are the main window's own (firmware tool, reset all settings).
}

void DevicePage::InitUI(KeyboardDlg& window) {
    auto* page = window.GetControlAs<MTabLayout>(frame::kLayoutDevice);
    if (!page)
        return;
    // These helpers pass an empty rectangle; the position comes from UISize, which looks the
    // controls up by the same ids.
    auto row = [&](int id) {
        if (auto* area = dynamic_cast<CRoundArea*>(page->CreateArea("CRoundArea", id, {})))
            area->SetColor(kRowColor);
    };
    auto text = [&](int id, const std::string& title) {
        if (auto* label = page->CreateControlAs<MText>("MText", id, {}, title)) {
            label->SetTextColor(kLabelColor);
            label->SetFont("Roboto-Medium", 16);
        }
    };
    auto button = [&](int id, const std::string& title, const char* image) {
        if (auto* made = page->CreateControlAs<MButton>("MButton", id, {}, title)) {
            made->SetImage(image, 4);
            made->SetTextColor(kButtonTextColor);
            made->SetFont("Roboto-Medium", 14);
        }
    };
    if (auto* background = page->CreateControlAs<MPicture>("MPicture", kIdBackground, {}, "img_area.png"))
        background->SetShowMode(3, 12);
    row(kIdFirmwareRow);
    text(kIdFirmwareVersion, Text(530));
    text(kIdFirmwareNotice, Text(531));
    button(kIdFirmwareButton, Text(532), "img_button2.png");
    // The spare controls are created but stay hidden, and UISize gives them no place.
    if (auto* spare = page->CreateControlAs<MPicture>("MPicture", kIdSpareBackground, {}, "img_area.png"))
        spare->SetVisible(false);
    for (int id : {kIdSpareText1, kIdSpareText2})
        if (MControl* spare = page->CreateControl("MText", id, {}))
            spare->SetVisible(false);
    if (auto* spare = page->CreateControlAs<MButton>("MButton", kIdSpareButton, {})) {
        spare->SetImage("img_button.png", 4);
        spare->SetVisible(false);
    }
    row(kIdResetRow);
    text(kIdResetLabel, Text(550));
    button(kIdResetButton, Text(551), "img_button2.png");
    // Replaces the default firmware captions at once if the version numbers are already in the
    // context.
    RefreshTexts(window);
}

void DevicePage::UISize(KeyboardDlg& window, const Rect& client) {
    // Everything is measured from the bottom edge: at a client height of 700 the firmware row
    // spans 520 to 620. Only the background's right edge follows the width; the other horizontal
    // positions are fixed.
    const int w = client.Width(), b = client.Height();
    auto place = [&](int id, const Rect& rect) {
        if (MControl* control = window.GetControl(id))
            control->SetRect(rect);
    };
    place(kIdBackground, {280, b - 260, w - 50, b - 2});
    place(kIdFirmwareRow, {330, b - 180, 790, b - 80});
    place(kIdFirmwareVersion, {350, b - 160, 570, b - 130});
    place(kIdFirmwareNotice, {350, b - 130, 570, b - 100});
    // Wide enough for the longer "update" caption.
    place(kIdFirmwareButton, {600, b - 140, 770, b - 110});
    place(kIdResetRow, {830, b - 180, 1290, b - 80});
    // Ends at 1120, where the reset button starts, so moving one edge means moving the other.
    place(kIdResetLabel, {850, b - 145, 1120, b - 115});
    place(kIdResetButton, {1120, b - 145, 1240, b - 115});
}

// Also called by the main window when the language changes, so every visible caption of the page
// has to be set again here.
void DevicePage::RefreshTexts(KeyboardDlg& window) {
    const AppContext& context = window.Context();
    ShowFirmwareRow(window, context.firmwareVersion.load(), context.firmwareMinimum.load());
    if (auto* label = window.GetControlAs<MControlFont>(kIdResetLabel))
        label->SetTitle(Text(550));
    if (auto* reset = window.GetControlAs<MControlFont>(kIdResetButton))
        reset->SetTitle(Text(551));
}

} // namespace kivo
