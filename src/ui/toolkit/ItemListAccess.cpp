// A list of tiles to a screen reader: a list whose children are its items, each named as the
// control describes it, with its place on screen and its selection as its state.
#include "ui/toolkit/ControlAccessible.h"

#include <algorithm>

namespace kivo::toolkit_detail {

namespace {

class ListItemAccessible : public ControlPartAccessible {
public:
    ListItemAccessible(const ItemListAccessible* list, int index)
        : ControlPartAccessible(list, index), list_(list) {}

    QAccessible::Role role() const override { return QAccessible::ListItem; }

private:
    bool Exists() const override {
        const MControl* control = list_->List();
        return control && Index() < control->AccessItemCount();
    }
    AccessInfo Info() const override {
        const MControl* control = list_->List();
        AccessInfo info = control ? control->DescribeAccessItem(Index()) : AccessInfo{};
        if (LooksLikeFileName(info.name))
            info.name.clear();
        return info;
    }
    std::optional<Rect> DesignRect() const override {
        const MControl* control = list_->List();
        if (!control)
            return std::nullopt;
        return control->AccessItemRect(Index());
    }

    const ItemListAccessible* list_;
};

} // namespace

ItemListAccessible::ItemListAccessible(ControlWidget* widget) : ControlAccessible(widget) {}

QAccessibleInterface* ItemListAccessible::child(int index) const {
    const MControl* control = List();
    if (!control || index < 0 || index >= control->AccessItemCount())
        return nullptr;
    return items_.Get(index, [&] { return new ListItemAccessible(this, index); });
}

int ItemListAccessible::childCount() const {
    const MControl* control = List();
    return control ? std::max(0, control->AccessItemCount()) : 0;
}

int ItemListAccessible::indexOfChild(const QAccessibleInterface* child) const {
    const int index = items_.IndexOf(child);
    return index < childCount() ? index : -1;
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
