#pragma once

// The keyboard picture's caps as drawn, kept between paints: the outlines flattened to
// polygons and the texts fitted and laid out. The picture repaints at the music stream's frame
// rate, and building a hundred rounded outlines and shaping their labels each time cost more
// than filling them. UI thread only.
#include <QFont>
#include <QPolygonF>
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

// A cap's two faces: the darker skirt and the lighter top.
struct CapOutline {
    QPolygonF skirt;
    QPolygonF top;
};

class KeyCapCache {
public:
    // The outline of cap `slot`: rounded rectangles `cap` and `top` with corner radii `radius`
    // and `topRadius`; flattened again only when one of them changed.
    const CapOutline& Outline(size_t slot, const QRectF& cap, qreal radius, const QRectF& top,
                              qreal topRadius);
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
    struct OutlineEntry {
        QRectF cap, top;
        qreal radius = 0, topRadius = 0;
        CapOutline outline;
    };
    std::vector<Entry> entries_;
    std::vector<OutlineEntry> outlines_;
};

} // namespace kivo
