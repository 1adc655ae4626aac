/*
 * Turns points on a disc into colours and colours back into points, and paints the disc with a
 * marker. Mouse presses, drags and keys all end in PickAt, which stores the colour and the marker
 * together and then notifies. Keys take the longer way: OnKey splits the stored colour into hue
 * and saturation, steps one of them and picks the point where the result lies.
 */
#include "ui/toolkit/CirclePalette.h"

#include "ui/toolkit/ToolkitQt.h"

#include <QConicalGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace kivo {

using namespace toolkit_detail;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Centre and radius of the wheel in a control of this size.
struct Wheel {
    double cx, cy, radius;
};
Wheel WheelOf(const Rect& rect) {
    const double w = rect.Width(), h = rect.Height();
    // The margin of 2 keeps the rim off the control's edge, and the floor of 1 keeps the radius
    // positive in a tiny control. A 200 x 100 control gives centre (100, 50) and radius 48.
    return {w / 2.0, h / 2.0, std::max(1.0, std::min(w, h) / 2.0 - 2)};
}

} // namespace

Color WheelColorAt(double dx, double dy, double radius) {
    // Hue 0 (red) to the right, growing counter-clockwise as drawn (screen y points down).
    double hue = std::atan2(-dy, dx) * 180.0 / kPi;
    // atan2 gives -180 to 180 degrees: a point straight below the centre comes out as -90 and
    // becomes 270.
    if (hue < 0)
        hue += 360.0;
    const double saturation = radius > 0 ? std::min(1.0, std::hypot(dx, dy) / radius) : 0.0;
    const QColor colour =
        QColor::fromHsvF(static_cast<float>(hue / 360.0), static_cast<float>(saturation), 1.0f);
    return static_cast<Color>(colour.red()) | (static_cast<Color>(colour.green()) << 8) |
           (static_cast<Color>(colour.blue()) << 16);
}

void CirclePalette::SetColor(Color color) {
    Store(color_, color);
}

Color CirclePalette::GetColor() const {
    return Load(color_);
}

Color CirclePalette::ColorAt(Point pos) const {
    const Wheel wheel =
        WheelOf(GetRect().Width() > 0 ? Rect{0, 0, GetRect().Width(), GetRect().Height()} : Rect{});
    return WheelColorAt(pos.x - wheel.cx, pos.y - wheel.cy, wheel.radius);
}

void CirclePalette::PickAt(Point pos) {
    const Color colour = ColorAt(pos);
    // Colour and marker change in one step so that they stay a pair.
    Change([&] {
        color_ = colour;
        marker_ = pos;
    });
    // Sent after the change, so a handler that calls GetColor gets the new colour.
    Notify(kNotifyColorChanged, colour);
}

bool CirclePalette::OnKey(KeyAction key) {
    constexpr double kHueStep = 10.0, kSaturationStep = 0.1;
    const ColorParts parts = SplitColor(GetColor());
    const QColor now(parts.r, parts.g, parts.b);
    // Qt reports hue -1 for greys and white, which is taken as 0 (red) here.
    double hue = std::max(0.0, static_cast<double>(now.hsvHueF())) * 360.0;
    double saturation = now.hsvSaturationF();
    switch (key) {
    case KeyAction::Left:
        hue += kHueStep; // counter-clockwise, as the hues are drawn
        break;
    case KeyAction::Right:
        hue -= kHueStep;
        break;
    case KeyAction::Up:
        saturation += kSaturationStep;
        break;
    case KeyAction::Down:
        saturation -= kSaturationStep;
        break;
    // Picks the current colour again, which puts the marker on its point and notifies.
    case KeyAction::Activate:
        break;
    case KeyAction::Home:
    case KeyAction::End:
        return false;
    }
    saturation = std::clamp(saturation, 0.0, 1.0);
    const Rect rect = GetRect();
    const Wheel wheel = WheelOf(Rect{0, 0, rect.Width(), rect.Height()});
    // The hue needs no wrapping, as sine and cosine repeat. With centre (100, 50) and radius 48,
    // Left on pure red gives 10 degrees and the point (147, 42).
    const double angle = hue * kPi / 180.0, distance = saturation * wheel.radius;
    PickAt({static_cast<int>(std::lround(wheel.cx + std::cos(angle) * distance)),
            static_cast<int>(std::lround(wheel.cy - std::sin(angle) * distance))});
    return true;
}

void CirclePalette::OnMouse(const MouseInfo& mouse) {
    switch (mouse.action) {
    case MouseAction::Press:
        if (mouse.button != kMouseLeft)
            return;
        dragging_ = true;
        PickAt(mouse.pos);
        break;
    case MouseAction::Move:
        if (dragging_)
            PickAt(mouse.pos);
        break;
    case MouseAction::Release:
    // Leaving ends the drag too, so later moves pick nothing until a new press.
    case MouseAction::Leave:
        dragging_ = false;
        break;
    default:
        break;
    }
}

void CirclePalette::Paint(QPainter& painter, const PaintInfo& info) {
    const Wheel wheel = WheelOf(info.rect);
    Point marker;
    Read([&] { marker = marker_; });
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPointF centre(wheel.cx, wheel.cy);
    QConicalGradient hues(centre, 0);
    // Seven stops close the circle: step 6 wraps to hue 0, so the last sixth runs from magenta
    // back to red.
    for (int step = 0; step <= 6; ++step)
        hues.setColorAt(step / 6.0, QColor::fromHsvF(static_cast<float>(step % 6) / 6.0f, 1.0f, 1.0f));
    painter.setPen(Qt::NoPen);
    painter.setBrush(hues);
    painter.drawEllipse(centre, wheel.radius, wheel.radius);
    // White fading towards the rim shows the saturation: halfway out, red is mixed half with
    // white, as WheelColorAt computes it.
    QRadialGradient white(centre, wheel.radius);
    white.setColorAt(0, QColor(255, 255, 255, 255));
    white.setColorAt(1, QColor(255, 255, 255, 0));
    painter.setBrush(white);
    painter.drawEllipse(centre, wheel.radius, wheel.radius);
    if (marker.x >= 0) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(40, 40, 40), 2));
        painter.drawEllipse(QPointF(marker.x, marker.y), 6, 6);
        painter.setPen(QPen(QColor(255, 255, 255), 1.5));
        painter.drawEllipse(QPointF(marker.x, marker.y), 4.5, 4.5);
    }
    painter.restore();
    if (info.focused)
        DrawFocusRing(painter, ToQRectF(info.rect), wheel.radius);
}

} // namespace kivo
