/*
 * Builds, places and toggles a notice on the home view made of a box, a text over it and a button.
 * The controls are created hidden. The text control's own visibility and title record whether a
 * notice is shown, so a relayout asks that control instead of a separate flag. Showing, hiding and
 * relayout each end up moving the device list, whose top gives way to the box.
 */
#include "ui/AccessNotice.h"

#include "core/FrameIds.h"
#include "storage/LanguageText.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/MDialog.h"

namespace kivo {

using namespace frame;

namespace {

// Creates the control inside the home layout when there is one, so it hides with that page, else
// directly in the dialog. Callers cast the result and skip the styling when the cast gives null.
MControl* Make(MDialog& dialog, MTabLayout* home, const std::string& className, int id, bool area,
               const std::string& text = {}) {
    if (home)
        return area ? home->CreateArea(className, id, {}, text)
                    : home->CreateControl(className, id, {}, text);
    return area ? dialog.CreateArea(className, id, {}, text) : dialog.CreateControl(className, id, {}, text);
}

} // namespace

// The box comes first because later controls lie over earlier ones.
void BuildAccessNotice(MDialog& dialog) {
    auto* home = dialog.GetControlAs<MTabLayout>(kLayoutHome);
    if (auto* box = dynamic_cast<CRoundArea*>(Make(dialog, home, "CRoundArea", kIdAccessNoticeBox, true))) {
        box->SetColor(0xfffff3dc);
        box->SetBorderColor(0xffe0a030);
        box->SetRadius(8);
        box->SetVisible(false);
    }
    if (auto* text = dynamic_cast<MText*>(Make(dialog, home, "MText", kIdAccessNoticeText, true))) {
        text->SetTextColor(0xff3a2a00);
        text->SetFontSize(12);
        text->SetAlignment(kAlignLeft | kAlignTop | kAlignWrap);
        text->SetVisible(false);
    }
    if (auto* fix = Make(dialog, home, "MButton", kIdAccessFixButton, false, LanguageText("KB.DIALOG", 1117)))
        fix->SetVisible(false);
}

namespace {

constexpr int kListTop = 150; // the device list's top without a notice
constexpr int kBoxTop = 90;
constexpr int kBoxHeight = 170;

// While the notice is shown it takes the top of the home view and the device list moves down.
void PlaceDeviceList(MDialog& dialog, bool noticeShown) {
    // Moves only the top edge, so the list shrinks instead of sliding down: the top is 90 + 170 +
    // 16 = 276 with a notice and 150 without.
    MControl* list = dialog.GetControl(kIdDeviceList);
    if (!list)
        return;
    Rect rect = list->GetRect();
    rect.top = noticeShown ? kBoxTop + kBoxHeight + 16 : kListTop;
    list->SetRect(rect);
}

} // namespace

// Only the client's width matters here. At 1200 wide the box is {300, 90, 1140, 260}, the text
// {316, 102, 1124, 212} and the button {964, 218, 1124, 250}, so the text ends above the button.
void LayoutAccessNotice(MDialog& dialog, const Rect& client) {
    const int w = client.right - client.left;
    const Rect box{300, kBoxTop, w - 60, kBoxTop + kBoxHeight};
    if (MControl* control = dialog.GetControl(kIdAccessNoticeBox))
        control->SetRect(box);
    if (MControl* control = dialog.GetControl(kIdAccessNoticeText))
        control->SetRect({box.left + 16, box.top + 12, box.right - 16, box.bottom - 48});
    if (MControl* control = dialog.GetControl(kIdAccessFixButton))
        control->SetRect({box.right - 176, box.bottom - 42, box.right - 16, box.bottom - 10});
    // Reads the device list's current rectangle, so the caller must have placed the list first.
    PlaceDeviceList(dialog, !AccessNoticeShown(dialog).empty());
}

void ShowAccessNotice(MDialog& dialog, const std::string& text, bool canFix) {
    const bool shown = !text.empty();
    if (auto* control = dialog.GetControlAs<MControlFont>(kIdAccessNoticeText)) {
        control->SetTitle(text);
        control->SetVisible(shown);
    }
    if (MControl* control = dialog.GetControl(kIdAccessNoticeBox))
        control->SetVisible(shown);
    PlaceDeviceList(dialog, shown);
    if (auto* control = dialog.GetControlAs<MControlFont>(kIdAccessFixButton)) {
        // The caption is read again on each call because RefreshMainFrameTexts does not cover this
        // button.
        control->SetTitle(LanguageText("KB.DIALOG", 1117));
        // Without a text the button stays hidden even if `canFix` is true.
        control->SetVisible(shown && canFix);
    }
}

std::string AccessNoticeShown(MDialog& dialog) {
    auto* control = dialog.GetControlAs<MControlFont>(kIdAccessNoticeText);
    return control && control->IsVisible() ? control->GetTitle() : std::string();
}

} // namespace kivo
