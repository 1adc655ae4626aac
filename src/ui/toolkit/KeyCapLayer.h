#pragma once

// The keyboard picture's caps rendered once for a size and then only recoloured. The music page
// repaints the picture some thirty times a second with new colours on every key; filling two
// antialiased outlines and drawing a label per key each time was most of what the shown page
// cost. Here each cap's skirt, top face and label are rasterised once into coverage, and a frame
// is plain fills of the solid parts and a four-way blend at the edges and the glyphs.
// UI thread only.

#include "ui/toolkit/KeyCapCache.h"

#include <QImage>
#include <QRgb>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

class KeyCapLayer {
public:
    // One cap as drawn: the skirt `cap` and the `top` face, rounded by their radii, and its
    // name centred in `textBox` (no name when the text is empty).
    struct Cap {
        QRectF cap, top;
        qreal radius = 0, topRadius = 0;
        QRectF textBox;
        FittedText name;
        bool operator==(const Cap& other) const;
    };
    // A cap's colours for one frame: face, skirt and label, opaque.
    struct Ink {
        QRgb face = 0, skirt = 0, text = 0;
        bool operator==(const Ink&) const = default;
    };

    // True when the layer was built for exactly this size, backdrop and caps.
    bool Holds(const QSize& logicalSize, qreal ratio, const std::string& backdrop,
               const std::vector<Cap>& caps) const;
    // Renders the backdrop (what lies under the caps, drawn by `drawBackdrop` in logical
    // coordinates) and every cap's coverage at `logicalSize` times `ratio` device pixels.
    void Build(const QSize& logicalSize, qreal ratio, const std::string& backdrop, std::vector<Cap> caps,
               const std::function<void(QPainter&)>& drawBackdrop);
    // Paints cap i in inks[i] (caps beyond `inks` keep their last colours) and returns the
    // picture: the backdrop with every cap on it, later caps over earlier ones. Only caps
    // whose colours changed are drawn again.
    const QImage& Compose(const std::vector<Ink>& inks);
    // The caps the layer was built for.
    const std::vector<Cap>& Caps() const { return caps_; }

private:
    // A row of pixels wholly inside one face.
    struct Run {
        uint32_t at = 0;
        uint32_t length = 0;
        bool face = false; // else the skirt
    };
    // A pixel partly covered: weights (of 255) of the label, the face, the skirt; the rest
    // is what lies under it.
    struct Blend {
        uint32_t at = 0;
        uint32_t under = 0; // the backdrop's pixel
        uint8_t text = 0, face = 0, skirt = 0;
    };
    struct Coverage {
        std::vector<Run> runs;
        std::vector<Blend> blends;
        bool stacked = false; // shares pixels with another cap
    };
    Coverage Rasterise(const Cap& cap) const;
    void MarkStacked();
    static void DrawCap(uint32_t* pixels, const Coverage& coverage, const Ink& ink);

    QSize size_;
    qreal ratio_ = 0;
    std::string backdrop_;
    std::vector<Cap> caps_;
    std::vector<Coverage> coverage_;
    std::vector<std::optional<Ink>> shown_; // each cap's colours in frame_ (none: not drawn yet)
    QImage frame_;                          // the backdrop with every cap as last drawn
};

} // namespace kivo
