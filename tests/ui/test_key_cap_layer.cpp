// The keyboard picture's recoloured caps against the same caps painted directly with QPainter:
// after any sequence of colour changes the composed picture must look like a fresh painting
// of the latest colours.

#include "ui/toolkit/KeyCapLayer.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace kivo::test {
namespace {

const QSize kSize(220, 90);

void DrawBackdrop(QPainter& painter) {
    // Translucent round corners, so the edges of the backdrop itself have partial alpha.
    QPainterPath body;
    body.addRoundedRect(QRectF(2.5, 2.5, 215, 85), 12, 12);
    painter.fillPath(body, QColor(0x30, 0x34, 0x40));
}

void FillRounded(QPainter& painter, const QRectF& box, qreal radius, const QColor& colour) {
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    painter.fillPath(path, colour);
}

KeyCapLayer::Cap MakeCap(KeyCapCache& texts, size_t slot, const QRectF& cap, const std::string& name) {
    KeyCapLayer::Cap made;
    made.cap = cap;
    made.radius = std::min(cap.width(), cap.height()) * 0.16;
    made.top =
        cap.adjusted(cap.width() * 0.08, cap.height() * 0.06, -cap.width() * 0.08, -cap.height() * 0.14);
    made.topRadius = made.radius * 0.8;
    made.textBox = made.top.adjusted(2, 1, -2, -1);
    QFont font;
    font.setPixelSize(11);
    made.name = texts.Fit(slot, name, made.textBox, font, 8);
    return made;
}

// The caps as the picture used to paint them: skirt, face, label, one cap after another.
QImage PaintDirectly(const std::vector<KeyCapLayer::Cap>& caps, const std::vector<KeyCapLayer::Ink>& inks,
                     qreal ratio) {
    QImage image(kSize * ratio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    DrawBackdrop(painter);
    for (size_t i = 0; i < caps.size(); ++i) {
        FillRounded(painter, caps[i].cap, caps[i].radius, QColor::fromRgb(inks[i].skirt));
        FillRounded(painter, caps[i].top, caps[i].topRadius, QColor::fromRgb(inks[i].face));
        if (!caps[i].name.text.text().isEmpty()) {
            painter.setPen(QColor::fromRgb(inks[i].text));
            KeyCapCache::DrawCentred(painter, caps[i].textBox, caps[i].name);
        }
    }
    return image;
}

// The largest difference of any channel of any pixel.
int LargestDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return 256;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            largest =
                std::max({largest, std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                          std::abs(qBlue(p[x]) - qBlue(q[x])), std::abs(qAlpha(p[x]) - qAlpha(q[x]))});
    }
    return largest;
}

KeyCapLayer::Ink InkOf(QRgb face, QRgb text) {
    return {face, QColor::fromRgb(face).darker(150).rgb(), text};
}

struct Row {
    const char* name;
    qreal ratio;
    bool overlapping; // the third cap lies over the second, as a knob over a key can
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

class KeyCapLayerTest : public ::testing::TestWithParam<Row> {};

TEST_P(KeyCapLayerTest, RecolouredCapsLookLikeAFreshPainting) {
    const Row row = GetParam();
    KeyCapCache texts;
    std::vector<KeyCapLayer::Cap> caps = {
        MakeCap(texts, 0, QRectF(10.5, 10.5, 48, 48), "Esc"),
        MakeCap(texts, 1, QRectF(64.25, 10.75, 70, 48), "Shift"),
        MakeCap(texts, 2, row.overlapping ? QRectF(110.5, 30.5, 50, 40) : QRectF(150.5, 20.5, 50, 50), "Fn"),
    };
    const std::vector<std::vector<KeyCapLayer::Ink>> frames = {
        {InkOf(0xFFFF0000, 0xFFFFFFFF), InkOf(0xFF00FF00, 0xFF000000), InkOf(0xFF0000FF, 0xFFFFFFFF)},
        // Only the middle cap changes: under an overlapping cap it changes what lies below.
        {InkOf(0xFFFF0000, 0xFFFFFFFF), InkOf(0xFFFFFF00, 0xFF000000), InkOf(0xFF0000FF, 0xFFFFFFFF)},
        // Only the top cap changes.
        {InkOf(0xFFFF0000, 0xFFFFFFFF), InkOf(0xFFFFFF00, 0xFF000000), InkOf(0xFF203040, 0xFFFFFFFF)},
        {InkOf(0xFF000000, 0xFFEEEEEE), InkOf(0xFF000000, 0xFFEEEEEE), InkOf(0xFF000000, 0xFFEEEEEE)},
    };

    KeyCapLayer layer;
    ASSERT_FALSE(layer.Holds(kSize, row.ratio, "backdrop", caps));
    layer.Build(kSize, row.ratio, "backdrop", caps, DrawBackdrop);
    EXPECT_TRUE(layer.Holds(kSize, row.ratio, "backdrop", caps));
    for (size_t f = 0; f < frames.size(); ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const QImage composed = layer.Compose(frames[f]);
        EXPECT_LE(LargestDifference(composed, PaintDirectly(caps, frames[f], row.ratio)), 2);
    }

    // A different label or size is a different layer.
    std::vector<KeyCapLayer::Cap> renamed = caps;
    renamed[0] = MakeCap(texts, 0, caps[0].cap, "F1");
    EXPECT_FALSE(layer.Holds(kSize, row.ratio, "backdrop", renamed));
    EXPECT_FALSE(layer.Holds(kSize + QSize(1, 0), row.ratio, "backdrop", caps));
    EXPECT_FALSE(layer.Holds(kSize, row.ratio, "another backdrop", caps));
}

INSTANTIATE_TEST_SUITE_P(Caps, KeyCapLayerTest,
                         ::testing::Values(Row{"Apart", 1.0, false}, Row{"Overlapping", 1.0, true},
                                           Row{"ApartOnAHighDensityScreen", 2.0, false},
                                           Row{"OverlappingOnAHighDensityScreen", 2.0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kivo::test
