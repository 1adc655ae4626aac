/*
 * Builds a composite colour picker out of toolkit controls and keeps its parts in step.
 * Notifications routed in Attach reach the On... handlers; the wheel, bar, edits and swatches end
 * in Picked, which stores the colour, updates the other parts and calls the page's callback, while
 * the tick calls it directly. Show takes the opposite way, from the page to the controls, without
 * a callback. The two share `colour_`, which keeps the real colour even while the edits show red
 * for a colourful mode. Attach has to come before the user can act, because the handlers use
 * `host_` without a check.
 */
#include "ui/ColourPicker.h"

#include "storage/LanguageText.h"
#include "ui/PageHost.h"
#include "ui/toolkit/CirclePalette.h"
#include "ui/toolkit/ControlClass.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/LcdControls.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace kivo {

const std::vector<Color>& ColourPicker::StandardSwatches() {
    static const std::vector<Color> swatches = {0x0000FF, 0x0080FF, 0x00FFFF, 0x00FF00, 0xFF0000,
                                                0xFFFF00, 0xFF00FF, 0xFFFFFF, 0xFF00FF};
    return swatches;
}

// Ids are handed out in one consecutive run, so the page must keep the whole run free. With
// `currentId` 100 the wheel is 104, the captions 105-107, the edits 108-110 and the nine swatches
// 111-119. `bar` stays 0, and the picker starts black instead of with the struct's red.
ColourPicker::Parts ColourPicker::StandardWheel(int currentId, std::string currentGroup,
                                                std::string swatchGroup) {
    Parts parts;
    parts.current = currentId;
    parts.colourful = currentId + 1;
    parts.label = currentId + 2;
    parts.backdrop = currentId + 3;
    parts.wheel = currentId + 4;
    parts.rgbLabelFirst = currentId + 5;
    parts.rgbEditFirst = currentId + 8;
    parts.swatchFirst = currentId + 11;
    parts.swatchColours = StandardSwatches();
    parts.currentGroup = std::move(currentGroup);
    parts.swatchGroup = std::move(swatchGroup);
    parts.initial = 0;
    return parts;
}

namespace {

constexpr int kColourfulText = 189;
constexpr const char* kRgbCaptions[] = {"R", "G", "B"};
// Names a screen reader says for the parts that show no words.
constexpr const char* kRgbNames[] = {"Red", "Green", "Blue"};

// Red sits in the lowest byte, so going from the low byte up gives the usual red-green-blue order:
// 0x0080FF becomes "#FF8000".
std::string HexOf(Color colour) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex = "#";
    for (int i = 0; i < 3; ++i) {
        const int byte = static_cast<int>((colour >> (8 * i)) & 0xFF);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}

// The spoken number counts from 1: index 1 with 0x0080FF reads "Colour 2 #FF8000".
std::string SwatchName(int index, Color colour) {
    return "Colour " + std::to_string(index + 1) + " " + HexOf(colour);
}

} // namespace

// `index` is 0 for red, 1 for green, 2 for blue: 0x0080FF gives "255", "128" and "0".
std::string ColourByteText(Color colour, int index) {
    return std::to_string((colour >> (8 * index)) & 0xFF);
}

int ColourEditValue(const std::string& text, bool& rewrite) {
    const int value = std::clamp(std::atoi(text.c_str()), 0, 255);
    // An empty edit counts as 0 but is not rewritten, so the user can clear it and type a new
    // number without a "0" appearing. "12a" reads as 12 and is rewritten.
    rewrite = !text.empty() && std::to_string(value) != text;
    return value;
}

// `colour_` is read from `parts_`, not from the moved-from argument; this relies on `parts_` being
// declared before `colour_`. The mask drops a top byte, so the stored colour is always 0x00BBGGRR.
ColourPicker::ColourPicker(Parts parts, OnChoice onChoice)
    : parts_(std::move(parts)), onChoice_(std::move(onChoice)), colour_(parts_.initial & 0xFFFFFFu) {}

void ColourPicker::Attach(PageHost& host) {
    host_ = &host;
    // Skips parts the page does not have and passes on just the one notification code wanted. The
    // stored callback copies `wanted` and `handler`, but the handlers hold `this`, so the picker
    // must stay alive and in place as long as the host may call them.
    const auto route = [&host](int id, int wanted, auto handler) {
        if (id == 0)
            return;
        host.RouteControl(id, [wanted, handler](int, int code, WParam wparam, LParam) {
            if (code == wanted)
                handler(wparam);
        });
    };
    route(parts_.wheel, kNotifyColorChanged, [this](WParam colour) { OnWheel(static_cast<Color>(colour)); });
    route(parts_.bar, kNotifyColorChanged, [this](WParam colour) { OnWheel(static_cast<Color>(colour)); });
    route(parts_.colourful, kNotifyClick, [this](WParam checked) { OnColourful(checked != 0); });
    // The first id is tested before the loop because 0 + i would give ids 1 and 2, which may
    // belong to other controls.
    if (parts_.rgbEditFirst != 0)
        for (int i = 0; i < 3; ++i)
            route(parts_.rgbEditFirst + i, kNotifyEditChanged, [this](WParam) { OnEdits(); });
    if (parts_.swatchFirst != 0)
        for (int i = 0; i < SwatchCount(); ++i)
            route(parts_.swatchFirst + i, kNotifyClick, [this, i](WParam) { OnSwatch(i); });
}

void ColourPicker::Create(MTabLayout& layout) {
    // Read once, so all parts start with the same colour even if Show stores another one from a
    // different thread meanwhile.
    const Color colour = colour_;
    if (parts_.label != 0)
        if (auto* label = layout.CreatePassive<MText>(parts_.label, {}, Text(parts_.labelText)))
            label->SetFont("Roboto-Medium", 15);
    if (parts_.current != 0)
        if (auto* current = layout.Create<CColorButton>(parts_.current, {})) {
            current->SetGroup(parts_.currentGroup);
            current->SetColor(colour);
            current->SetAccessibleName("Current colour");
        }
    if (parts_.colourful != 0)
        if (auto* tick = layout.Create<CCheckButton>(parts_.colourful, {}, Text(kColourfulText))) {
            tick->SetImage("btn_checkbox.png");
            tick->SetAccessibleName(Text(kColourfulText));
        }
    if (parts_.backdrop != 0)
        layout.CreatePassive<MPicture>(parts_.backdrop, {});
    if (parts_.wheelKind == Wheel::Round) {
        if (auto* wheel = layout.Create<CirclePalette>(parts_.wheel, {})) {
            wheel->SetColor(colour);
            wheel->SetAccessibleName("Colour wheel");
        }
    } else {
        if (auto* square = layout.Create<LCDPalette3>(parts_.wheel, {})) {
            square->SetImage("icon/icon_palette_bar2.png");
            square->SetColor(colour);
            square->SetAccessibleName("Colour field");
        }
        if (parts_.bar != 0)
            if (auto* bar = layout.Create<LCDPalette2>(parts_.bar, {})) {
                bar->SetImage("icon/icon_palette_bar1.png");
                bar->SetAccessibleName("Colour bar");
            }
    }
    // The R, G and B captions depend on the edits: a page without edits gets no captions, even if
    // it gave ids for them.
    for (int i = 0; i < 3 && parts_.rgbEditFirst != 0; ++i) {
        if (parts_.rgbLabelFirst != 0)
            layout.CreatePassive<MText>(parts_.rgbLabelFirst + i, {}, kRgbCaptions[i]);
        if (auto* edit = layout.Create<MEdit>(parts_.rgbEditFirst + i, {}, ColourByteText(colour, i))) {
            edit->SetNumberOnly(true);
            edit->SetMaxChars(3);
            edit->SetAlignment(kAlignCenter | kAlignVCenter);
            edit->SetImage("img_edit.png");
            edit->SetAccessibleName(kRgbNames[i]);
        }
    }
    for (int i = 0; i < SwatchCount() && parts_.swatchFirst != 0; ++i)
        if (auto* swatch = layout.Create<CColorButton>(parts_.swatchFirst + i, {})) {
            const Color own = parts_.swatchColours[static_cast<size_t>(i)];
            swatch->SetColor(own);
            swatch->SetGroup(parts_.swatchGroup);
            swatch->SetAccessibleName(SwatchName(i, own));
        }
}

void ColourPicker::RefreshTexts() {
    if (!host_)
        return;
    // The id test matters as well as the lookup: id 0 means the page has no such part, so a
    // control found under 0 must not be touched.
    if (auto* label = host_->FindControlAs<MControlFont>(parts_.label); label && parts_.label != 0)
        label->SetTitle(Text(parts_.labelText));
    if (auto* tick = host_->FindControlAs<MControlFont>(parts_.colourful); tick && parts_.colourful != 0) {
        tick->SetTitle(Text(kColourfulText));
        tick->SetAccessibleName(Text(kColourfulText));
    }
}

bool ColourPicker::IsColourful() const {
    if (!host_ || parts_.colourful == 0)
        return false;
    auto* tick = host_->FindControlAs<CCheckButton>(parts_.colourful);
    return tick && tick->GetCheck();
}

void ColourPicker::Show(Color colour, bool colourful) {
    colour &= 0xFFFFFFu;
    // Stored before the host check, so a colour shown before Attach is kept and Create builds the
    // parts with it.
    colour_ = colour;
    if (!host_)
        return;
    if (auto* current = host_->FindControlAs<CColorButton>(parts_.current); current && parts_.current != 0)
        current->SetColor(colour);
    if (auto* tick = host_->FindControlAs<CCheckButton>(parts_.colourful); tick && parts_.colourful != 0)
        tick->SetCheck(colourful);
    if (parts_.wheelKind == Wheel::Square) {
        if (auto* square = host_->FindControlAs<LCDPalette3>(parts_.wheel))
            square->SetColor(colour);
    } else if (auto* wheel = host_->FindControlAs<CirclePalette>(parts_.wheel)) {
        wheel->SetColor(colour);
    }
    ShowInEdits(colourful ? Color{0x0000FF} : colour);
    if (parts_.swatchKind == Swatches::Fixed)
        ClearSwatchRing();
}

void ColourPicker::SetEnabled(bool enabled) {
    if (!host_)
        return;
    const auto enable = [this, enabled](int id) {
        if (id == 0)
            return;
        if (MControl* control = host_->FindControl(id))
            control->SetEnabled(enabled);
    };
    // The current-colour button and the colourful tick are left out, so the tick's state does not
    // change here and it can still be used while picking is off.
    for (int id : {parts_.label, parts_.backdrop, parts_.wheel, parts_.bar})
        enable(id);
    for (int i = 0; i < 3; ++i) {
        enable(parts_.rgbLabelFirst == 0 ? 0 : parts_.rgbLabelFirst + i);
        enable(parts_.rgbEditFirst == 0 ? 0 : parts_.rgbEditFirst + i);
    }
    for (int i = 0; i < SwatchCount(); ++i)
        enable(parts_.swatchFirst == 0 ? 0 : parts_.swatchFirst + i);
}

void ColourPicker::SetSwatchColour(int index, Color colour) {
    if (!host_ || parts_.swatchFirst == 0 || index < 0 || index >= SwatchCount())
        return;
    colour &= 0xFFFFFFu;
    // Kept in `parts_` as well as in the control, so a colour set after Attach but before Create
    // is there when the swatches are built.
    parts_.swatchColours[static_cast<size_t>(index)] = colour;
    if (auto* swatch = host_->FindControlAs<CColorButton>(parts_.swatchFirst + index)) {
        swatch->SetColor(colour);
        swatch->SetAccessibleName(SwatchName(index, colour));
    }
}

void ColourPicker::ShowInEdits(Color colour) {
    if (parts_.rgbEditFirst == 0)
        return;
    for (int i = 0; i < 3; ++i)
        if (auto* edit = host_->FindControlAs<MEdit>(parts_.rgbEditFirst + i))
            edit->SetTitle(ColourByteText(colour, i));
}

void ColourPicker::ClearSwatchRing() {
    if (parts_.swatchFirst == 0)
        return;
    for (int i = 0; i < SwatchCount(); ++i)
        if (auto* swatch = host_->FindControlAs<CColorButton>(parts_.swatchFirst + i))
            swatch->SetCheck(false);
}

// `choice.colourful` stays false, as a pick always ends the colourful mode; `colourfulChanged` is
// set just when the tick was on before. `showInEdits` is false when the colour was typed, so the
// edit in use keeps its text, such as an empty one that counts as 0.
void ColourPicker::Picked(Color colour, bool showInEdits, int rewrittenSwatch) {
    colour &= 0xFFFFFFu;
    colour_ = colour;
    ColourChoice choice;
    choice.colour = colour;
    choice.colourPicked = true;
    choice.rewrittenSwatch = rewrittenSwatch;
    if (showInEdits)
        ShowInEdits(colour);
    // The wheel's keys turn from the colour shown, wherever it came from.
    if (parts_.wheelKind == Wheel::Round)
        if (auto* wheel = host_->FindControlAs<CirclePalette>(parts_.wheel))
            wheel->SetColor(colour);
    if (auto* current = host_->FindControlAs<CColorButton>(parts_.current); current && parts_.current != 0)
        current->SetColor(colour);
    if (auto* tick = host_->FindControlAs<CCheckButton>(parts_.colourful);
        tick && parts_.colourful != 0 && tick->GetCheck()) {
        tick->SetCheck(false);
        choice.colourfulChanged = true;
    }
    // Last, so a page that asks for GetColour or IsColourful in its callback gets the new state.
    if (onChoice_)
        onChoice_(choice);
}

// Returns what the page gets as `rewrittenSwatch`: -1 for fixed swatches, else the swatch chosen
// last, or index 0 if none was clicked yet.
int ColourPicker::Rewrite(Color colour) {
    if (parts_.swatchKind == Swatches::Fixed) {
        ClearSwatchRing();
        return -1;
    }
    SetSwatchColour(selectedSwatch_, colour);
    return selectedSwatch_;
}

void ColourPicker::OnWheel(Color colour) {
    colour &= 0xFFFFFFu;
    if (parts_.wheelKind == Wheel::Square)
        if (auto* square = host_->FindControlAs<LCDPalette3>(parts_.wheel))
            square->SetColor(colour); // the bar's colour moves the field's marker too
    // Rewrite runs while the arguments are worked out, before Picked's body, so the swatch already
    // has its new colour when the page is told.
    Picked(colour, true, Rewrite(colour));
}

void ColourPicker::OnSwatch(int index) {
    if (index < 0 || index >= SwatchCount())
        return;
    auto* swatch = host_->FindControlAs<CColorButton>(parts_.swatchFirst + index);
    if (!swatch)
        return;
    // Taken from the button itself, so it is the colour the user sees on it.
    const Color colour = swatch->GetColor() & 0xFFFFFFu;
    if (parts_.swatchKind == Swatches::Editable) {
        // Choosing which swatch to edit: the colour is shown and drawn with, nothing rewritten.
        selectedSwatch_ = index;
        if (auto* square = host_->FindControlAs<LCDPalette3>(parts_.wheel))
            square->SetColor(colour);
    }
    Picked(colour, true, -1);
}

// One changed edit makes all three be read again, since the colour needs every byte: "255", "128"
// and an empty edit give 0x0080FF. If one of the edits is not found, nothing is picked and the
// page hears nothing.
void ColourPicker::OnEdits() {
    Color colour = 0;
    for (int i = 0; i < 3; ++i) {
        auto* edit = host_->FindControlAs<MEdit>(parts_.rgbEditFirst + i);
        if (!edit)
            return;
        const std::string text = edit->GetTitle();
        bool rewrite = false;
        const int value = ColourEditValue(text, rewrite);
        if (rewrite)
            edit->SetTitle(std::to_string(value));
        colour |= static_cast<Color>(value) << (8 * i);
    }
    Picked(colour, false, Rewrite(colour));
}

// `colourPicked` stays false, so the page can tell a tick from a pick; the colour sent is the
// stored one. Ticking leaves the edits as they are; it is Show with `colourful` set that puts red
// in them.
void ColourPicker::OnColourful(bool checked) {
    ColourChoice choice;
    const Color colour = colour_;
    choice.colour = colour;
    choice.colourful = checked;
    choice.colourfulChanged = true;
    // Back from colourful: the edits show the colour again instead of red.
    if (!checked)
        ShowInEdits(colour);
    if (onChoice_)
        onChoice_(choice);
}

} // namespace kivo
