// A list of tiles to a screen reader: a list whose children are its items, each named as the
// control describes it, with its place on screen and its selection as its state.
#include "ui/toolkit/ControlAccessible.h"

#include <algorithm>

namespace kivo::toolkit_detail {

namespace {

class ListItemAccessible : public QAccessibleInterface {
public:
    ListItemAccessible(const ItemListAccessible* list, int index) : list_(list), index_(index) {}

    bool isValid() const override {
        const MControl* control = list_->List();
        return control && index_ < control->AccessItemCount();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_->window(); }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return const_cast<ItemListAccessible*>(list_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override {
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
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        const MControl* control = list_->List();
        if (!control)
            return {};
        const QWidget* widget = list_->ListWidget();
        const Rect item = control->AccessItemRect(index_);
        // The item's place as drawn: the list may be scaled to fit a small screen.
        const auto* scaled = dynamic_cast<const ControlWidget*>(widget);
        const QRect local = scaled ? scaled->FromDesignArea(item) : ToQRect(item);
        return QRect(widget->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const QWidget* widget = list_->ListWidget();
        const AccessInfo info = Info();
        s.focusable = true;
        s.selectable = true;
        s.selected = info.checked;
        s.focused = widget->hasFocus() && list_->List()->Describe().focusChild == index_;
        s.invisible = !widget->isVisible();
        s.disabled = !widget->isEnabled();
        return s;
    }

private:
    AccessInfo Info() const {
        const MControl* control = list_->List();
        AccessInfo info = control ? control->DescribeAccessItem(index_) : AccessInfo{};
        if (LooksLikeFileName(info.name))
            info.name.clear();
        return info;
    }

    const ItemListAccessible* list_;
    int index_;
};

} // namespace

ItemListAccessible::ItemListAccessible(ControlWidget* widget) : ControlAccessible(widget) {}

ItemListAccessible::~ItemListAccessible() {
    for (const auto& [index, id] : items_)
        QAccessible::deleteAccessibleInterface(id);
}

QAccessibleInterface* ItemListAccessible::child(int index) const {
    const MControl* control = List();
    if (!control || index < 0 || index >= control->AccessItemCount())
        return nullptr;
    // An item the accessibility layer already let go (at its cleanup) is made again.
    if (auto found = items_.find(index); found != items_.end())
        if (QAccessibleInterface* item = QAccessible::accessibleInterface(found->second))
            return item;
    auto* item = new ListItemAccessible(this, index);
    items_[index] = QAccessible::registerAccessibleInterface(item);
    return item;
}

int ItemListAccessible::childCount() const {
    const MControl* control = List();
    return control ? std::max(0, control->AccessItemCount()) : 0;
}

int ItemListAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (!child)
        return -1;
    const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
    for (const auto& [index, item] : items_)
        if (item == id)
            return index < childCount() ? index : -1;
    return -1;
}

QAccessibleInterface* ItemListAccessible::childAt(int x, int y) const {
    const MControl* control = List();
    if (!control)
        return nullptr;
    const QPointF at = widget()->mapFromGlobal(QPointF(x, y));
    const auto* scaled = dynamic_cast<const ControlWidget*>(widget());
    const QPoint local = scaled ? scaled->ToDesign(at) : at.toPoint();
    for (int i = 0; i < control->AccessItemCount(); ++i)
        if (ToQRect(control->AccessItemRect(i)).contains(local))
            return child(i);
    return nullptr;
}

QAccessibleInterface* ItemListAccessible::focusChild() const {
    const MControl* control = List();
    if (!control || !widget()->hasFocus())
        return nullptr;
    return child(control->Describe().focusChild);
}

} // namespace kivo::toolkit_detail
