#pragma once

#include "ui/toolkit/Types.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace kivo {

class MTabLayout;
class PageHost;

// What the user did with a colour picker. The picker has already shown it (edits, current
// colour, tick, swatch ring) when its page hears of it.
struct ColourChoice {
    Color colour = 0;              // the chosen colour, 0x00BBGGRR
    bool colourful = false;        // the colourful tick after the change
    bool colourPicked = false;     // the wheel, a swatch or the edits gave a new colour
    bool colourfulChanged = false; // the tick changed (clicked, or switched off by a pick)
    int rewrittenSwatch = -1;      // editable swatches: the index that took the colour
};

// The colour picker of the light, music, matrix and screen pages, one composite of toolkit
// controls with the page's own ids: a wheel (the round palette, or the screen's square one
// with its bar of fixed colours), the "R", "G", "B" edits, the swatches, and where the page has
// them a caption, a current-colour button and the "colourful" tick. The colour rules live here:
// - a pick from the wheel, the bar or a swatch shows its bytes in the edits;
// - an edit outside 0-255 is clamped and rewritten, a non-number reads as 0;
// - every pick switches the colourful tick off (a colourful mode ignores the colour);
// - fixed swatches lose their ring once the colour comes from elsewhere; editable swatches
//   (the screen's) keep the one clicked last, and every later pick rewrites it.
// The page hears of each change once, through the callback, and decides what to store and send.
//
// Threads: UI thread, except Show and SetEnabled (any thread: they only store the colour and
// call toolkit setters).
class ColourPicker {
public:
    enum class Wheel { Round, Square };
    enum class Swatches { Fixed, Editable };
    // The fixed swatches the light and matrix pages offer (colours 0x00BBGGRR).
    static const std::vector<Color>& StandardSwatches();

    // The ids of the parts; 0: the page has no such part. The swatches take `swatchColours.size()`
    // ids from `swatchFirst` (editable swatches start black, or as the page shows them).
    struct Parts {
        int label = 0;     // caption over the picker (text `labelText`)
        int current = 0;   // button that shows the chosen colour
        int colourful = 0; // the tick (text 189)
        int backdrop = 0;  // a picture under the wheel
        int wheel = 0;
        int bar = 0; // Square only: the bar of fixed colours
        int rgbLabelFirst = 0;
        int rgbEditFirst = 0;
        int swatchFirst = 0;
        int labelText = 190;
        Wheel wheelKind = Wheel::Round;
        Swatches swatchKind = Swatches::Fixed;
        std::vector<Color> swatchColours;
        std::string currentGroup; // radio groups of the colour buttons
        std::string swatchGroup;
        Color initial = 0x0000FF; // what the edits show before the page shows anything
    };
    // The round picker of the light and matrix pages, whose ids run from `currentId` in this
    // order: the current colour, the tick, the caption, the backdrop, the wheel, the three R/G/B
    // captions, the three edits, then the standard swatches.
    static Parts StandardWheel(int currentId, std::string currentGroup, std::string swatchGroup);
    using OnChoice = std::function<void(const ColourChoice&)>;

    ColourPicker(Parts parts, OnChoice onChoice);

    // Routes the parts' notifications (in the page's Attach).
    void Attach(PageHost& host);
    // Builds the parts in `layout` (in the page's InitUI); placing them stays with the page.
    void Create(MTabLayout& layout);
    // The caption and the tick again, in the current language.
    void RefreshTexts();

    // Shows a stored colour without telling the page: the current colour, the tick and the
    // edits (a colourful mode shows red, 255 0 0, in them). Clears the swatch ring.
    void Show(Color colour, bool colourful);
    // Colour picking on or off: the wheel, bar, edits, their labels, the caption and the swatches.
    void SetEnabled(bool enabled);
    // Editable swatches: their colours (stored by the page).
    void SetSwatchColour(int index, Color colour);

    Color GetColour() const { return colour_.load(); }
    bool IsColourful() const;
    const Parts& GetParts() const { return parts_; }

private:
    int SwatchCount() const { return static_cast<int>(parts_.swatchColours.size()); }
    void OnWheel(Color colour);
    void OnSwatch(int index);
    void OnEdits();
    void OnColourful(bool checked);
    // A colour from the wheel or the edits: fixed swatches lose their ring, the chosen
    // editable swatch takes it (its index, else -1).
    int Rewrite(Color colour);
    // A new colour from anywhere: shows it, switches the tick off, tells the page.
    void Picked(Color colour, bool showInEdits, int rewrittenSwatch);
    void ShowInEdits(Color colour);
    void ClearSwatchRing();

    Parts parts_;
    OnChoice onChoice_;
    PageHost* host_ = nullptr;
    std::atomic<Color> colour_{0}; // Show may run on the worker (a model loader fills a page)
    int selectedSwatch_ = 0;       // editable swatches: the one a pick rewrites
};

// The red, green and blue bytes of `colour` as the edits show them.
std::string ColourByteText(Color colour, int index);
// One edit's number: digits read as a number clamped to 0-255, anything else 0. `rewrite`
// says whether the edit must be rewritten to show the number ("300" -> "255", "007" -> "7").
int ColourEditValue(const std::string& text, bool& rewrite);

} // namespace kivo
