/*
 * Builds, places and toggles a notice made of a bordered box, a text and a button. No pointer or
 * flag is kept here: the dialog owns the state, and each function finds the controls again by
 * their frame ids. Building comes first, because the other functions skip a control they cannot
 * find. The controls start hidden with empty rectangles, so they need both a layout pass and a
 * show call to appear.
 */
#include "ui/AppControlNotice.h"

#include "core/FrameIds.h"
#include "storage/LanguageText.h"
#include "ui/toolkit/ControlClass.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/MDialog.h"

namespace kivo {

using namespace frame;

namespace {

constexpr int kTextAppControls = 1502;
constexpr int kTextTakeBack = 1503;

} // namespace

void BuildAppControlNotice(MDialog& dialog) {
    if (auto* box = dialog.CreatePassive<CRoundArea>(kIdAppControlBox, {})) {
        box->SetColor(0xffe8f0ff);
        box->SetBorderColor(0xff4977e5);
        box->SetRadius(8);
        box->SetVisible(false);
    }
    if (auto* text =
            dialog.CreatePassive<MText>(kIdAppControlText, {}, LanguageText("KB.DIALOG", kTextAppControls))) {
        text->SetTextColor(0xff1a2a50);
        text->SetFontSize(12);
        text->SetAlignment(kAlignLeft | kAlignTop | kAlignWrap);
        text->SetVisible(false);
    }
    if (MControl* button =
            dialog.Create<MButton>(kIdAppControlButton, {}, LanguageText("KB.DIALOG", kTextTakeBack)))
        button->SetVisible(false);
}

void LayoutAppControlNotice(MDialog& dialog, const Rect& client) {
    // Under the tab list, above the version label.
    const int bottom = client.Height() - 40;
    // With a client height of 600, bottom is 560 and the box spans 464 to 560; the text takes 472
    // to 514 and the button 520 to 550, leaving 6 between them.
    const Rect box{12, bottom - 96, 269, bottom};
    if (MControl* control = dialog.GetControl(kIdAppControlBox))
        control->SetRect(box);
    if (MControl* control = dialog.GetControl(kIdAppControlText))
        control->SetRect({box.left + 12, box.top + 8, box.right - 12, box.top + 50});
    if (MControl* control = dialog.GetControl(kIdAppControlButton))
        control->SetRect({box.left + 12, box.bottom - 40, box.right - 12, box.bottom - 10});
}

void ShowAppControlNotice(MDialog& dialog, bool shown) {
    if (auto* control = dialog.GetControlAs<MControlFont>(kIdAppControlText)) {
        // Titles are read again on each call, even when hiding, so a language change since the
        // build reaches the notice here.
        control->SetTitle(LanguageText("KB.DIALOG", kTextAppControls));
        control->SetVisible(shown);
    }
    if (auto* control = dialog.GetControlAs<MControlFont>(kIdAppControlButton)) {
        control->SetTitle(LanguageText("KB.DIALOG", kTextTakeBack));
        control->SetVisible(shown);
    }
    if (MControl* control = dialog.GetControl(kIdAppControlBox))
        control->SetVisible(shown);
}

bool AppControlNoticeShown(MDialog& dialog) {
    // The text's visibility stands for the whole notice, as showing sets all three controls alike;
    // before the build this gives false.
    MControl* control = dialog.GetControl(kIdAppControlText);
    return control && control->IsVisible();
}

} // namespace kivo
