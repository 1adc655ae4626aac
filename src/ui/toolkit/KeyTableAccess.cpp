// The keyboard picture to a screen reader: a table whose cells are the keys, each named by its
// label, with its assignment or colour as its value and its selection as its state.
#include "ui/toolkit/ControlAccessible.h"

#include <algorithm>

namespace kivo::toolkit_detail {

namespace {

class KeyCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    KeyCellAccessible(const KeyTableAccessible* table, int index) : table_(table), index_(index) {}

    bool isValid() const override {
        const KeyboardCtrl* keyboard = table_->Keyboard();
        return keyboard && index_ < keyboard->GetKeyCount();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return table_->window(); }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return const_cast<KeyTableAccessible*>(table_); }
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
        const KeyboardCtrl* keyboard = table_->Keyboard();
        if (!keyboard)
            return {};
        const std::vector<KeyItem> keys = keyboard->GetKeyItems();
        if (size_t(index_) >= keys.size())
            return {};
        const QWidget* picture = table_->PictureWidget();
        const Rect key = keyboard->KeyRect(keys[size_t(index_)].code);
        // The key's place as drawn: the picture may be scaled to fit a small screen.
        const auto* control = dynamic_cast<const ControlWidget*>(picture);
        const QRect local = control ? control->FromDesignArea(key) : ToQRect(key);
        return QRect(picture->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const QWidget* picture = table_->PictureWidget();
        s.focusable = true;
        s.selectable = true;
        s.selected = Info().checked;
        s.focused = picture->hasFocus() && table_->Keyboard()->Describe().focusChild == index_;
        s.invisible = !picture->isVisible();
        s.disabled = !picture->isEnabled();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        return nullptr;
    }

    // QAccessibleTableCellInterface
    bool isSelected() const override { return Info().checked; }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return table_->PlaceOf(index_).second; }
    int rowIndex() const override { return table_->PlaceOf(index_).first; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return const_cast<KeyTableAccessible*>(table_); }

private:
    AccessInfo Info() const {
        const KeyboardCtrl* keyboard = table_->Keyboard();
        return keyboard ? keyboard->DescribeKeyItem(index_) : AccessInfo{};
    }

    const KeyTableAccessible* table_;
    int index_;
};

} // namespace

KeyTableAccessible::KeyTableAccessible(ControlWidget* widget) : ControlAccessible(widget) {}

KeyTableAccessible::~KeyTableAccessible() {
    for (const auto& [index, id] : cells_)
        QAccessible::deleteAccessibleInterface(id);
}

const KeyboardCtrl* KeyTableAccessible::Keyboard() const {
    return dynamic_cast<const KeyboardCtrl*>(Control());
}

QAccessibleInterface* KeyTableAccessible::child(int index) const {
    const KeyboardCtrl* keyboard = Keyboard();
    if (!keyboard || index < 0 || index >= keyboard->GetKeyCount())
        return nullptr;
    // A cell the accessibility layer already let go (at its cleanup) is made again.
    if (auto found = cells_.find(index); found != cells_.end())
        if (QAccessibleInterface* cell = QAccessible::accessibleInterface(found->second))
            return cell;
    auto* cell = new KeyCellAccessible(this, index);
    cells_[index] = QAccessible::registerAccessibleInterface(cell);
    return cell;
}

int KeyTableAccessible::childCount() const {
    const KeyboardCtrl* keyboard = Keyboard();
    return keyboard ? keyboard->GetKeyCount() : 0;
}

int KeyTableAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (!child)
        return -1;
    const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
    for (const auto& [index, cell] : cells_)
        if (cell == id)
            return index;
    return -1;
}

QAccessibleInterface* KeyTableAccessible::childAt(int x, int y) const {
    const KeyboardCtrl* keyboard = Keyboard();
    if (!keyboard)
        return nullptr;
    const QPointF at = widget()->mapFromGlobal(QPointF(x, y));
    const auto* control = dynamic_cast<const ControlWidget*>(widget());
    const QPoint local = control ? control->ToDesign(at) : at.toPoint();
    return child(keyboard->ItemAt({local.x(), local.y()}));
}

QAccessibleInterface* KeyTableAccessible::focusChild() const {
    const KeyboardCtrl* keyboard = Keyboard();
    if (!keyboard || !widget()->hasFocus())
        return nullptr;
    return child(keyboard->Describe().focusChild);
}

void* KeyTableAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface*>(this);
    return ControlAccessible::interface_cast(type);
}

QAccessibleInterface* KeyTableAccessible::cellAt(int row, int column) const {
    const KeyboardCtrl* keyboard = Keyboard();
    if (!keyboard || row < 0 || column < 0)
        return nullptr;
    const std::vector<std::vector<int>> rows = keyboard->KeyRows();
    if (size_t(row) >= rows.size() || size_t(column) >= rows[size_t(row)].size())
        return nullptr;
    return child(rows[size_t(row)][size_t(column)]);
}

int KeyTableAccessible::selectedCellCount() const {
    return int(selectedCells().size());
}

QList<QAccessibleInterface*> KeyTableAccessible::selectedCells() const {
    QList<QAccessibleInterface*> selected;
    const KeyboardCtrl* keyboard = Keyboard();
    if (!keyboard)
        return selected;
    const std::vector<KeyItem> keys = keyboard->GetKeyItems();
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i].checked)
            selected.push_back(child(int(i)));
    return selected;
}

int KeyTableAccessible::columnCount() const {
    const KeyboardCtrl* keyboard = Keyboard();
    size_t widest = 0;
    if (keyboard)
        for (const std::vector<int>& row : keyboard->KeyRows())
            widest = std::max(widest, row.size());
    return int(widest);
}

int KeyTableAccessible::rowCount() const {
    const KeyboardCtrl* keyboard = Keyboard();
    return keyboard ? int(keyboard->KeyRows().size()) : 0;
}

std::pair<int, int> KeyTableAccessible::PlaceOf(int index) const {
    const KeyboardCtrl* keyboard = Keyboard();
    if (!keyboard)
        return {-1, -1};
    const std::vector<std::vector<int>> rows = keyboard->KeyRows();
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            if (rows[r][c] == index)
                return {int(r), int(c)};
    return {-1, -1};
}

} // namespace kivo::toolkit_detail
