// The key test strip: chips of the keys being held.

#include "ui/toolkit/KeyTestCtrl.h"

#include "ui/toolkit/ToolkitQt.h"

#include <QPainter>

#include <algorithm>

namespace kivo {

using namespace toolkit_detail;

// Keeps the held keys in press order and draws them as a row of chips. The key code is the
// identity: AddKey refuses a code already present by returning false to ChangeIf, and RemoveKey
// erases by code whatever the caption. Paint takes its own copy through GetKeys, so the list may
// change on another thread while it draws.
void CKeyTestCtrl::AddKey(const std::string& caption, int code) {
    (void)ChangeIf([&] {
        if (std::any_of(keys_.begin(), keys_.end(), [code](const HeldKey& key) { return key.code == code; }))
            return false; // held already
        keys_.push_back({caption, code});
        return true;
    });
}

void CKeyTestCtrl::RemoveKey(int code) {
    Change([&] { std::erase_if(keys_, [code](const HeldKey& key) { return key.code == code; }); });
}

void CKeyTestCtrl::ClearList() {
    Change([&] { keys_.clear(); });
}

std::vector<CKeyTestCtrl::HeldKey> CKeyTestCtrl::GetKeys() const {
    return Load(keys_);
}

void CKeyTestCtrl::Paint(QPainter& painter, const PaintInfo& info) {
    const std::vector<HeldKey> keys = GetKeys();
    const TextStyle style = GetTextStyle();
    const QRectF r = ToQRectF(info.rect);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    DrawPanel(painter, r, theme::Surface(), 6, theme::Border());
    painter.setFont(MakeFont(style.face.empty() ? "Roboto-Medium" : style.face, 14, false));
    if (keys.empty() && !style.title.empty()) {
        // Nothing held: the hint, dimmed, in place of the chips.
        painter.setPen(theme::TextDim());
        const QRectF inner = r.adjusted(10, 0, -10, 0);
        painter.drawText(
            inner, Qt::AlignCenter,
            painter.fontMetrics().elidedText(ToQ(style.title), Qt::ElideRight, int(inner.width())));
    }
    // Four pixels stay free above and below each chip.
    const qreal height = r.height() - 8;
    qreal x = r.left() + 6;
    for (const HeldKey& key : keys) {
        const QString caption = QString::fromStdString(key.caption);
        // Ten pixels of padding on each side, but never narrower than tall: at height 32, a
        // 6-pixel caption gives 32 and a 40-pixel one gives 60.
        const qreal width = std::max<qreal>(height, painter.fontMetrics().horizontalAdvance(caption) + 20);
        if (x + width > r.right() - 4)
            break; // more keys than room: the first ones pressed stay
        const QRectF chip(x, r.top() + 4, width, height);
        DrawPanel(painter, chip, theme::Accent(), 4);
        painter.setPen(theme::Text());
        painter.drawText(chip, Qt::AlignCenter, caption);
        x += width + 6;
    }
    painter.restore();
}

} // namespace kivo
