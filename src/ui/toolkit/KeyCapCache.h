#pragma once

// The keyboard picture's key labels as drawn, kept between paints: fitted to their caps and
// laid out. The picture repaints at the music stream's frame rate, and shaping a hundred labels
// each time cost more than drawing them. UI thread only.
#include <QFont>
#include <QRectF>
#include <QStaticText>

#include <string>
#include <vector>

namespace kivo {

// One text fitted into its box: the font (shrunk down to `minPixels` before the text is cut)
// and the elided, laid-out text.
struct FittedText {
    QFont font;
    QStaticText text;
};

class KeyCapCache {
public:
    // The fitted `text` of cap slot `slot` for a box of `box`'s size in `font`; laid out again
    // only when the text, the box size or the font changed since the last call for the slot.
    const FittedText& Fit(size_t slot, const std::string& text, const QRectF& box, const QFont& font,
                          int minPixels);
    // Draws `fitted` centred in `box` with the painter's pen.
    static void DrawCentred(class QPainter& painter, const QRectF& box, const FittedText& fitted);

private:
    struct Entry {
        std::string text;
        int width = -1, height = -1; // the box, in quarter pixels
        QFont font;
        int minPixels = 0;
        FittedText fitted;
    };
    std::vector<Entry> entries_;
};

} // namespace kivo
