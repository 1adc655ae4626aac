#include "ui/toolkit/KeyCapLayer.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kivo {

namespace {

void FillRounded(QPainter& painter, const QRectF& box, qreal radius) {
    QPainterPath path;
    const qreal r = std::min({radius, box.width() / 2, box.height() / 2});
    if (r > 0)
        path.addRoundedRect(box, r, r);
    else
        path.addRect(box);
    painter.fillPath(path, Qt::white);
}

// x / 255, rounded, for x up to 255 * 255 * 4.
inline uint32_t Div255(uint32_t x) {
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// The covered area of one cap in device pixels, clipped to the picture.
QRect DeviceBox(const KeyCapLayer::Cap& cap, qreal ratio, const QSize& deviceSize) {
    QRectF box = cap.cap.united(cap.top);
    if (!cap.name.text.text().isEmpty())
        box = box.united(cap.textBox);
    const QRectF device(box.left() * ratio, box.top() * ratio, box.width() * ratio, box.height() * ratio);
    // One pixel more on each side for the antialiased edges.
    return device.toAlignedRect().adjusted(-1, -1, 1, 1).intersected(QRect(QPoint(0, 0), deviceSize));
}

// Both 16-bit lanes of `x` divided by 255, rounded.
inline uint32_t Div255Lanes(uint32_t x) {
    x += 0x00800080;
    return ((x + ((x >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
}

// Fills `count` pixels with `value`, two at a time: the caps' solid runs are most of a frame.
inline void FillPixels(uint32_t* at, uint32_t count, uint32_t value) {
    const uint64_t pair = (uint64_t(value) << 32) | value;
    if ((reinterpret_cast<uintptr_t>(at) & 7) != 0 && count > 0) {
        *at++ = value;
        --count;
    }
    for (uint32_t i = 0; i + 1 < count; i += 2)
        std::memcpy(at + i, &pair, sizeof pair);
    if (count & 1)
        at[count - 1] = value;
}

} // namespace

bool KeyCapLayer::Cap::operator==(const Cap& other) const {
    return cap == other.cap && top == other.top && radius == other.radius && topRadius == other.topRadius &&
           textBox == other.textBox && name.font == other.name.font &&
           name.text.text() == other.name.text.text();
}

bool KeyCapLayer::Holds(const QSize& logicalSize, qreal ratio, const std::string& backdrop,
                        const std::vector<Cap>& caps) const {
    return !frame_.isNull() && size_ == logicalSize && ratio_ == ratio && backdrop_ == backdrop &&
           caps_ == caps;
}

void KeyCapLayer::Build(const QSize& logicalSize, qreal ratio, const std::string& backdrop,
                        std::vector<Cap> caps, const std::function<void(QPainter&)>& drawBackdrop) {
    size_ = logicalSize;
    ratio_ = ratio;
    backdrop_ = backdrop;
    caps_ = std::move(caps);
    coverage_.clear();
    const QSize deviceSize(int(std::ceil(logicalSize.width() * ratio)),
                           int(std::ceil(logicalSize.height() * ratio)));
    // The backdrop first: the caps' edges blend over it.
    frame_ = QImage(deviceSize, QImage::Format_ARGB32_Premultiplied);
    frame_.fill(Qt::transparent);
    if (!frame_.isNull()) {
        QPainter painter(&frame_);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.scale(ratio, ratio);
        drawBackdrop(painter);
    }
    frame_.setDevicePixelRatio(ratio);
    coverage_.reserve(caps_.size());
    for (const Cap& cap : caps_)
        coverage_.push_back(Rasterise(cap));
    MarkStacked();
    shown_.assign(caps_.size(), std::nullopt);
}

void KeyCapLayer::MarkStacked() {
    // Which cap last touched each pixel; a cap touching one another cap touched is stacked.
    std::vector<int> owner(size_t(frame_.width()) * size_t(frame_.height()), -1);
    auto claim = [&](uint32_t at, size_t cap) {
        const int before = owner[at];
        if (before >= 0 && size_t(before) != cap) {
            coverage_[size_t(before)].stacked = true;
            coverage_[cap].stacked = true;
        }
        owner[at] = int(cap);
    };
    for (size_t i = 0; i < coverage_.size(); ++i) {
        for (const Run& run : coverage_[i].runs)
            for (uint32_t at = run.at; at < run.at + run.length; ++at)
                claim(at, i);
        for (const Blend& blend : coverage_[i].blends)
            claim(blend.at, i);
    }
}

KeyCapLayer::Coverage KeyCapLayer::Rasterise(const Cap& cap) const {
    Coverage coverage;
    const QRect box = DeviceBox(cap, ratio_, frame_.size());
    if (box.isEmpty())
        return coverage;
    // Each part's coverage on its own, drawn exactly where the picture would draw it.
    auto render = [&](const std::function<void(QPainter&)>& draw) {
        QImage mask(box.size(), QImage::Format_Alpha8);
        mask.fill(0);
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.translate(-box.left(), -box.top());
        painter.scale(ratio_, ratio_);
        draw(painter);
        return mask;
    };
    const QImage skirt = render([&](QPainter& p) { FillRounded(p, cap.cap, cap.radius); });
    const QImage top = render([&](QPainter& p) { FillRounded(p, cap.top, cap.topRadius); });
    const QImage text = render([&](QPainter& p) {
        if (cap.name.text.text().isEmpty())
            return;
        p.setPen(Qt::white);
        KeyCapCache::DrawCentred(p, cap.textBox, cap.name);
    });

    const int stride = frame_.width();
    const auto* under = reinterpret_cast<const uint32_t*>(frame_.constBits());
    for (int y = 0; y < box.height(); ++y) {
        const uchar* s = skirt.constScanLine(y);
        const uchar* t = top.constScanLine(y);
        const uchar* g = text.constScanLine(y);
        const uint32_t rowStart = uint32_t((box.top() + y) * stride + box.left());
        Run* run = nullptr;
        for (int x = 0; x < box.width(); ++x) {
            // Painted in order: the skirt, the face over it, the label over both.
            const uint32_t wText = g[x];
            const uint32_t wFace = Div255((255 - wText) * t[x]);
            const uint32_t wSkirt =
                std::min(255 - wText - wFace, Div255(Div255((255 - wText) * (255 - t[x])) * s[x]));
            const uint32_t at = rowStart + uint32_t(x);
            const bool solidFace = wFace == 255, solidSkirt = wSkirt == 255;
            if (solidFace || solidSkirt) {
                if (run && run->face == solidFace && run->at + run->length == at)
                    ++run->length;
                else
                    run = &coverage.runs.emplace_back(Run{at, 1, solidFace});
                continue;
            }
            run = nullptr;
            if (wText + wFace + wSkirt > 0)
                coverage.blends.push_back({at, under[at], uint8_t(wText), uint8_t(wFace), uint8_t(wSkirt)});
        }
    }
    return coverage;
}

const QImage& KeyCapLayer::Compose(const std::vector<Ink>& inks) {
    if (frame_.isNull())
        return frame_;
    auto* pixels = reinterpret_cast<uint32_t*>(frame_.bits());
    const size_t count = std::min(inks.size(), coverage_.size());
    // A cap is drawn again only when its colours changed. Stacked caps share pixels, so when
    // one of them changes they are all drawn again, in order, from the backdrop up.
    bool stackChanged = false;
    for (size_t i = 0; i < count; ++i)
        stackChanged = stackChanged || (coverage_[i].stacked && shown_[i] != inks[i]);
    if (stackChanged)
        for (size_t i = 0; i < count; ++i)
            if (coverage_[i].stacked)
                for (const Blend& blend : coverage_[i].blends)
                    pixels[blend.at] = blend.under;
    for (size_t i = 0; i < count; ++i) {
        const Coverage& coverage = coverage_[i];
        if (coverage.stacked ? !stackChanged : shown_[i] == inks[i])
            continue;
        shown_[i] = inks[i];
        DrawCap(pixels, coverage, inks[i]);
    }
    return frame_;
}

void KeyCapLayer::DrawCap(uint32_t* pixels, const Coverage& coverage, const Ink& ink) {
    const uint32_t face = 0xFF000000u | ink.face, skirt = 0xFF000000u | ink.skirt,
                   text = 0xFF000000u | ink.text;
    for (const Run& run : coverage.runs)
        FillPixels(pixels + run.at, run.length, run.face ? face : skirt);
    for (const Blend& blend : coverage.blends) {
        // What lies under a stacked cap's edge is the caps drawn before it.
        const uint32_t below = coverage.stacked ? pixels[blend.at] : blend.under;
        const uint32_t wBelow = 255u - blend.text - blend.face - blend.skirt;
        // Two channels at once in 16-bit lanes; the weights sum to 255, so no lane overflows.
        const uint32_t rb = (text & 0xFF00FF) * blend.text + (face & 0xFF00FF) * blend.face +
                            (skirt & 0xFF00FF) * blend.skirt + (below & 0xFF00FF) * wBelow;
        const uint32_t ag = ((text >> 8) & 0xFF00FF) * blend.text + ((face >> 8) & 0xFF00FF) * blend.face +
                            ((skirt >> 8) & 0xFF00FF) * blend.skirt + ((below >> 8) & 0xFF00FF) * wBelow;
        pixels[blend.at] = (Div255Lanes(ag) << 8) | Div255Lanes(rb);
    }
}

} // namespace kivo
