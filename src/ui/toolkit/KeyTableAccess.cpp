// The keyboard picture to a screen reader: a table whose cells are the keys, each named by its
// label, with its assignment or colour as its value and its selection as its state.
#include "ui/toolkit/ControlAccessible.h"

#include <algorithm>

namespace kivo::toolkit_detail {

namespace {

// Presents a keyboard control as Qt's accessible table: child number i is the key at position i of
// the control's key list, and rows and columns are a second view of the same numbers, taken from
// KeyRows. The table makes its cells in child, and cellAt, childAt, focusChild and selectedCells
// go through it, so its range check covers them too. A cell holds just its index and the table,
// and asks the control again for state, place and rectangle on each call. Key data is not kept
// between calls, so a changed keyboard needs no refresh here.
class KeyCellAccessible : public ControlPartAccessible, public QAccessibleTableCellInterface {
public:
    KeyCellAccessible(const KeyTableAccessible* table, int index)
        : ControlPartAccessible(table, index), table_(table) {}

    QAccessible::Role role() const override { return QAccessible::Cell; }
    // The result travels as void*, so the cast must first select the table-cell base; with two
    // base classes the plain object address could belong to the other one.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        return nullptr;
    }

    // QAccessibleTableCellInterface
    bool isSelected() const override { return Info().checked; }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return table_->PlaceOf(Index()).second; }
    int rowIndex() const override { return table_->PlaceOf(Index()).first; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return const_cast<KeyTableAccessible*>(table_); }

private:
    // The count is read afresh, so a cell whose key has been removed stops existing without being
    // told. A lower bound is not tested because child refuses negative indexes.
    bool Exists() const override {
        const KeyboardCtrl* keyboard = table_->Keyboard();
        return keyboard && Index() < keyboard->GetKeyCount();
    }
    AccessInfo Info() const override {
        const KeyboardCtrl* keyboard = table_->Keyboard();
        return keyboard ? keyboard->DescribeKeyItem(Index()) : AccessInfo{};
    }
    std::optional<Rect> DesignRect() const override {
        const KeyboardCtrl* keyboard = table_->Keyboard();
        if (!keyboard)
            return std::nullopt;
        const std::vector<KeyItem> keys = keyboard->GetKeyItems();
        // GetKeyItems is a separate read from Exists, so the index is checked again against this
        // very copy.
        if (size_t(Index()) >= keys.size())
            return std::nullopt;
        return keyboard->KeyRect(keys[size_t(Index())].code);
    }

    const KeyTableAccessible* table_;
};

} // namespace

KeyTableAccessible::KeyTableAccessible(ControlWidget* widget) : ControlAccessible(widget) {}

// Null when the control is gone or is not a keyboard, which is why each caller tests the result
// first.
const KeyboardCtrl* KeyTableAccessible::Keyboard() const {
    return dynamic_cast<const KeyboardCtrl*>(Control());
}

QAccessibleInterface* KeyTableAccessible::child(int index) const {
    const KeyboardCtrl* keyboard = Keyboard();
    if (!keyboard || index < 0 || index >= keyboard->GetKeyCount())
        return nullptr;
    // The cell is built by a callback that cells_ runs, and indexOfChild asks the same cells_ for
    // the way back from cell to index.
    return cells_.Get(index, [&] { return new KeyCellAccessible(this, index); });
}

int KeyTableAccessible::childCount() const {
    const KeyboardCtrl* keyboard = Keyboard();
    return keyboard ? keyboard->GetKeyCount() : 0;
}

int KeyTableAccessible::indexOfChild(const QAccessibleInterface* child) const {
    return cells_.IndexOf(child);
}

QAccessibleInterface* KeyTableAccessible::childAt(int x, int y) const {
    const KeyboardCtrl* keyboard = Keyboard();
    if (!keyboard)
        return nullptr;
    const QPointF at = widget()->mapFromGlobal(QPointF(x, y));
    const auto* control = dynamic_cast<const ControlWidget*>(widget());
    // Screen position becomes widget position and then design units, the units ItemAt works in. A
    // point on no key gives -1, which child turns into null.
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
    // Rows may differ in length, so the column is checked against its own row. With rows of 14 and
    // 12 keys, columnCount is 14 but cell (1, 13) is null.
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
    // The reverse of cellAt: with rows {0, 1, 2} and {3, 4}, index 4 is found at row 1, column 1.
    // A key that no row lists gets -1 for both.
    const std::vector<std::vector<int>> rows = keyboard->KeyRows();
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            if (rows[r][c] == index)
                return {int(r), int(c)};
    return {-1, -1};
}

} // namespace kivo::toolkit_detail
