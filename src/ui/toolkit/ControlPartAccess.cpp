// What the keyboard picture's keys and a list's items share as screen-reader parts: their
// words, their place as drawn, their state, and the registry that keeps them alive.
#include "ui/toolkit/ControlAccessible.h"

namespace kivo::toolkit_detail {

QString ControlPartAccessible::text(QAccessible::Text t) const {
    const AccessInfo info = Info();
    switch (t) {
    case QAccessible::Name:
        return ToQ(info.name);
    case QAccessible::Value:
    case QAccessible::Description:
        return ToQ(info.value);
    default:
        return {};
    }
}

QRect ControlPartAccessible::rect() const {
    const std::optional<Rect> part = DesignRect();
    if (!part)
        return {};
    const QWidget* widget = owner_->widget();
    // The part's place as drawn: the control may be scaled to fit a small screen.
    const auto* control = dynamic_cast<const ControlWidget*>(widget);
    const QRect local = control ? control->FromDesignArea(*part) : ToQRect(*part);
    return QRect(widget->mapToGlobal(local.topLeft()), local.size());
}

QAccessible::State ControlPartAccessible::state() const {
    QAccessible::State s;
    if (!isValid()) {
        s.invalid = true;
        return s;
    }
    const QWidget* widget = owner_->widget();
    const MControl* control = owner_->Control();
    s.focusable = true;
    s.selectable = true;
    s.selected = Info().checked;
    s.focused = widget->hasFocus() && control && control->Describe().focusChild == index_;
    s.invisible = !widget->isVisible();
    s.disabled = !widget->isEnabled();
    return s;
}

AccessibleParts::~AccessibleParts() {
    for (const auto& [index, id] : ids_)
        QAccessible::deleteAccessibleInterface(id);
}

QAccessibleInterface* AccessibleParts::Get(int index,
                                           const std::function<QAccessibleInterface*()>& make) const {
    // A part the accessibility layer already let go (at its cleanup) is made again.
    if (auto found = ids_.find(index); found != ids_.end())
        if (QAccessibleInterface* part = QAccessible::accessibleInterface(found->second))
            return part;
    QAccessibleInterface* part = make();
    ids_[index] = QAccessible::registerAccessibleInterface(part);
    return part;
}

int AccessibleParts::IndexOf(const QAccessibleInterface* part) const {
    if (!part)
        return -1;
    const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(part));
    for (const auto& [index, known] : ids_)
        if (known == id)
            return index;
    return -1;
}

} // namespace kivo::toolkit_detail
