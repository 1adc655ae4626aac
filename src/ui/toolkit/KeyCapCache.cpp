/*
 * Fits a label into its box once per slot and hands back the stored result while the inputs stay
 * the same. Fit shrinks, cuts and lays out the text; DrawCentred then paints that result.
 */
#include "ui/toolkit/KeyCapCache.h"

#include "ui/toolkit/ToolkitQt.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kivo {

const FittedText& KeyCapCache::Fit(size_t slot, const std::string& text, const QRectF& box, const QFont& font,
                                   int minPixels) {
    // Growing the vector can move its entries, so a reference from an earlier call must not be
    // held across a call for a new slot.
    if (slot >= entries_.size())
        entries_.resize(slot + 1);
    Entry& entry = entries_[slot];
    // Rounding to quarter pixels absorbs tiny size differences: widths 20.0 and 20.1 both give 80.
    const int width = static_cast<int>(std::lround(box.width() * 4));
    const int height = static_cast<int>(std::lround(box.height() * 4));
    if (entry.text == text && entry.width == width && entry.height == height && entry.font == font &&
        entry.minPixels == minPixels)
        return entry.fitted;

    entry.text = text;
    entry.width = width;
    entry.height = height;
    entry.font = font;
    entry.minPixels = minPixels;
    // Long names on small caps get a smaller font before they are cut.
    const QString label = QString::fromStdString(text);
    const QFont fitted = toolkit_detail::ShrinkToFit(font, label, box.width(), minPixels);
    entry.fitted.font = fitted;
    entry.fitted.text.setTextFormat(Qt::PlainText);
    entry.fitted.text.setText(
        QFontMetrics(fitted).elidedText(label, Qt::ElideRight, static_cast<int>(box.width())));
    entry.fitted.text.prepare(QTransform(), fitted);
    return entry.fitted;
}

void KeyCapCache::DrawCentred(QPainter& painter, const QRectF& box, const FittedText& fitted) {
    // QStaticText lays itself out again if the painter's font differs from the prepared one.
    painter.setFont(fitted.font);
    const QSizeF size = fitted.text.size();
    painter.drawStaticText(QPointF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2),
                           fitted.text);
}

} // namespace kivo
