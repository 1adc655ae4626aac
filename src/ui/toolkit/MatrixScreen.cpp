#include "ui/toolkit/MatrixScreen.h"

#include "ui/toolkit/ToolkitQt.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

namespace kivo {

namespace {

// Where the LEDs sit in a control of this size: a square grid, centred.
struct Grid {
    double left, top, pitch;
};
Grid GridOf(const Rect& rect) {
    // The shorter side sets the grid, and the floor of 1 keeps the pitch above zero for ItemAt's
    // division. A 210 x 150 control gives side 150, pitch about 21.4, left 30 and top 0.
    const double side = std::max(1, std::min(rect.Width(), rect.Height()));
    const double pitch = side / MatrixScreen::kSide;
    return {(rect.Width() - side) / 2.0, (rect.Height() - side) / 2.0, pitch};
}

QColor ToQColor(Color colour) {
    // Red sits in the low byte: 0x0000FF becomes (255, 0, 0).
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

} // namespace

void MatrixScreen::Initialize() {
    Change([&] {
        items_.fill(0);
        frame_.fill(0);
        shown_ = 0;
    });
}

void MatrixScreen::SetItemColor(int index, Color colour) {
    if (index < 0 || index >= kItems)
        return;
    Change([&] { items_[static_cast<size_t>(index)] = colour & 0xFFFFFFu; });
}

Color MatrixScreen::GetItemColor(int index) const {
    if (index < 0 || index >= kItems)
        return 0;
    auto lock = Lock();
    return items_[static_cast<size_t>(index)];
}

void MatrixScreen::SetItems(const Items& colours) {
    Change([&] {
        for (size_t i = 0; i < items_.size(); ++i)
            items_[i] = colours[i] & 0xFFFFFFu;
    });
}

MatrixScreen::Items MatrixScreen::GetItems() const {
    return Load(items_);
}

void MatrixScreen::SetEditable(bool editable) {
    Store(editable_, editable);
}

bool MatrixScreen::IsEditable() const {
    return Load(editable_);
}

void MatrixScreen::SetPaintColor(Color colour) {
    Store(paint_, colour & 0xFFFFFFu);
}

Color MatrixScreen::PaintColor() const {
    return Load(paint_);
}

void MatrixScreen::SetFrameReader(FrameReader reader) {
    Store(reader_, std::move(reader));
}

void MatrixScreen::RefreshFrame() {
    FrameReader reader;
    uint64_t shown = 0;
    {
        auto lock = Lock();
        if (editable_)
            return;
        reader = reader_;
        shown = shown_;
    }
    if (!reader)
        return;
    Items colours{};
    const uint64_t number = reader(colours);
    if (number == 0 || number == shown)
        return;
    Change([&] {
        frame_ = colours;
        shown_ = number;
    });
}

MatrixScreen::Items MatrixScreen::ShownColours() const {
    return Read([&] { return editable_ ? items_ : frame_; });
}

int MatrixScreen::ItemAt(Point pos) const {
    const Rect rect = GetRect();
    // The grid is built from a zero origin because pos is in control coordinates, not the
    // parent's.
    const Grid grid = GridOf({0, 0, rect.Width(), rect.Height()});
    const double x = (pos.x - grid.left) / grid.pitch, y = (pos.y - grid.top) / grid.pitch;
    // Tested before the casts, which round towards zero: -0.5 would otherwise count as column 0.
    if (x < 0 || y < 0 || x >= kSide || y >= kSide)
        return -1;
    // In a 210 x 150 control, point (100, 50) gives x 3.27 and y 2.33, so row 2, column 3, item
    // 17.
    return static_cast<int>(y) * kSide + static_cast<int>(x);
}

void MatrixScreen::PaintAt(Point pos) {
    const int index = ItemAt(pos);
    if (index < 0)
        return;
    {
        auto lock = Lock();
        // Checked under the same lock as the write, so a stroke cannot alter the items once
        // editing has been switched off.
        if (!editable_)
            return;
        items_[static_cast<size_t>(index)] = paint_;
    }
    lastPainted_ = index;
    StateChanged();
}

void MatrixScreen::OnMouse(const MouseInfo& mouse) {
    switch (mouse.action) {
    case MouseAction::Press:
        if (mouse.button != kMouseLeft)
            return;
        // A stroke starts even when the press misses the grid; dragging onto an LED then paints
        // it. If nothing gets painted, lastPainted_ stays -1 and no notice is sent.
        stroke_ = true;
        lastPainted_ = -1;
        PaintAt(mouse.pos);
        break;
    case MouseAction::Move:
        if (stroke_)
            PaintAt(mouse.pos);
        break;
    case MouseAction::Release:
    case MouseAction::Leave:
        // One notice per stroke: the page writes the whole picture once, not per LED.
        if (stroke_ && lastPainted_ >= 0)
            Notify(kNotifyClick, static_cast<WParam>(lastPainted_));
        // Leaving the control also ends the stroke, so coming back with the button still down
        // paints nothing until a new press.
        stroke_ = false;
        lastPainted_ = -1;
        break;
    default:
        break;
    }
}

void MatrixScreen::Paint(QPainter& painter, const PaintInfo& info) {
    const Items colours = ShownColours();
    const bool editable = IsEditable();
    const Grid grid = GridOf(info.rect);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The screen's dark face.
    const double side = grid.pitch * kSide;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(18, 20, 26));
    painter.drawRoundedRect(QRectF(grid.left, grid.top, side, side), grid.pitch * 0.35, grid.pitch * 0.35);
    const int hovered = info.hover && editable ? ItemAt(info.mouse) : -1;
    for (int i = 0; i < kItems; ++i) {
        const double cx = grid.left + (i % kSide + 0.5) * grid.pitch;
        const double cy = grid.top + (i / kSide + 0.5) * grid.pitch;
        const double radius = grid.pitch * 0.36;
        const QColor colour = ToQColor(colours[static_cast<size_t>(i)]);
        // The three channels are summed: (7, 8, 8) gives 23 and is drawn as an unlit LED, (8, 8,
        // 8) gives 24 and is lit.
        const bool dark = colour.red() + colour.green() + colour.blue() < 24;
        if (!dark) {
            // A soft glow around a lit LED.
            QRadialGradient glow(QPointF(cx, cy), grid.pitch * 0.62);
            QColor halo = colour;
            halo.setAlpha(90);
            glow.setColorAt(0.45, halo);
            glow.setColorAt(1.0, QColor(0, 0, 0, 0));
            painter.setBrush(glow);
            // The glow reaches 0.62 of the pitch and a disc 0.36, together 0.98, so it stops just
            // short of the neighbouring LEDs already drawn.
            painter.drawEllipse(QPointF(cx, cy), grid.pitch * 0.62, grid.pitch * 0.62);
        }
        painter.setBrush(dark ? QColor(42, 45, 54) : colour);
        painter.setPen(i == hovered ? QPen(QColor(255, 255, 255), 2) : QPen(Qt::NoPen));
        painter.drawEllipse(QPointF(cx, cy), radius, radius);
        // Clears the hover ring's pen, which would otherwise outline the next LED's glow.
        painter.setPen(Qt::NoPen);
    }
    painter.restore();
}

} // namespace kivo
