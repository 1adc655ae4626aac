// The mapping between the toolkit's design units and Qt's pixels when the program is drawn
// smaller (or larger) than designed.
#include "ui/toolkit/Manager.h"
#include "ui/toolkit/ToolkitQt.h"

#include <QPainter>

#include <cmath>

namespace kivo::toolkit_detail {

double UiScale() {
    return Manager::GetUiScale();
}

int ToQtCoord(int v) {
    const double s = UiScale();
    return s == 1.0 ? v : int(std::lround(v * s));
}

int FromQtCoord(int v) {
    const double s = UiScale();
    return s == 1.0 ? v : int(std::lround(v / s));
}

QPoint ToQtPoint(Point p) {
    return QPoint(ToQtCoord(p.x), ToQtCoord(p.y));
}

Point FromQtPoint(const QPoint& p) {
    return Point{FromQtCoord(p.x()), FromQtCoord(p.y())};
}

QRect ToQtGeometry(const Rect& r) {
    const int left = ToQtCoord(r.left), top = ToQtCoord(r.top);
    return QRect(left, top, ToQtCoord(r.right) - left, ToQtCoord(r.bottom) - top);
}

QFont ScaledFont(const std::string& face, int pixelSize, bool bold) {
    return MakeFont(face, std::max(1, int(std::lround(pixelSize * UiScale()))), bold);
}

} // namespace kivo::toolkit_detail

namespace kivo {

using namespace toolkit_detail;

void ControlWidget::SetDesignRect(const Rect& rect) {
    design = rect;
    QRect geometry = ToQtGeometry(rect);
    if (const auto* window = dynamic_cast<const WindowWidget*>(parentWidget()))
        geometry.translate(-window->Scroll());
    if (this->geometry() != geometry)
        setGeometry(geometry);
}

Rect ControlWidget::DesignClient() const {
    if (UiScale() == 1.0)
        return Rect{0, 0, width(), height()};
    return Rect{0, 0, design.Width(), design.Height()};
}

// Within a control the mapping is a plain scale from its top-left corner, which stays on a
// whole pixel, so pictures rasterised at the scaled size land sharp.
QPoint ControlWidget::ToDesign(const QPointF& local) const {
    const double s = UiScale();
    return s == 1.0 ? local.toPoint() : (local / s).toPoint();
}

Rect ControlWidget::ToDesignArea(const QRect& local) const {
    const double s = UiScale();
    if (s == 1.0)
        return FromQRect(local);
    // Outward: every design pixel that the Qt area touches.
    return Rect{int(std::floor(local.left() / s)), int(std::floor(local.top() / s)),
                int(std::ceil((local.left() + local.width()) / s)),
                int(std::ceil((local.top() + local.height()) / s))};
}

QRect ControlWidget::FromDesignArea(const Rect& area) const {
    const double s = UiScale();
    if (s == 1.0)
        return ToQRect(area);
    const int left = int(std::floor(area.left * s)), top = int(std::floor(area.top * s));
    return QRect(left, top, int(std::ceil(area.right * s)) - left, int(std::ceil(area.bottom * s)) - top);
}

void ControlWidget::ApplyDesignTransform(QPainter& painter) const {
    if (const double s = UiScale(); s != 1.0)
        painter.scale(s, s);
}

} // namespace kivo
