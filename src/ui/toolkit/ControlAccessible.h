#pragma once

// Internal to the toolkit: the accessibility interface of a control widget, made from what the
// control describes of itself (MControl::Describe), and the keyboard picture's table of keys.

#include "ui/toolkit/KeyboardCtrl.h"
#include "ui/toolkit/ToolkitQt.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace kivo::toolkit_detail {

class ControlAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ControlAccessible(ControlWidget* widget);

    QAccessible::Role role() const override;
    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& name) override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleValueInterface (sliders and progress bars).
    QVariant currentValue() const override;
    void setCurrentValue(const QVariant&) override {} // set through the keys, which notify the page
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override { return 1; }

protected:
    friend class ControlPartAccessible;
    MControl* Control() const { return static_cast<ControlWidget*>(widget())->control; }
    AccessInfo Info() const {
        const MControl* c = Control();
        return c ? c->Spoken() : AccessInfo{};
    }
    const MRangeControl* Range() const { return dynamic_cast<const MRangeControl*>(Control()); }
};

// One part of a control (a key of the keyboard picture, an item of a list) to a screen reader:
// named and valued as the control describes it, placed where it is drawn, selected when picked
// and focused while it has the control's keyboard cursor.
class ControlPartAccessible : public QAccessibleInterface {
public:
    ControlPartAccessible(const ControlAccessible* owner, int index) : owner_(owner), index_(index) {}

    bool isValid() const override { return Exists(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return owner_->window(); }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return const_cast<ControlAccessible*>(owner_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::State state() const override;

protected:
    // Whether the control still has this part.
    virtual bool Exists() const = 0;
    virtual AccessInfo Info() const = 0;
    // Where the part is drawn, in the control's design units; nullopt when it is gone.
    virtual std::optional<Rect> DesignRect() const = 0;
    int Index() const { return index_; }

private:
    const ControlAccessible* owner_;
    int index_;
};

// The parts a control has shown a screen reader, made when first asked for and kept, under
// the ids the accessibility layer gave them, as long as the control's own interface.
class AccessibleParts {
public:
    AccessibleParts() = default;
    ~AccessibleParts();
    AccessibleParts(const AccessibleParts&) = delete;
    AccessibleParts& operator=(const AccessibleParts&) = delete;

    // Part `index`, made by `make` unless it is still registered.
    QAccessibleInterface* Get(int index, const std::function<QAccessibleInterface*()>& make) const;
    // The index `part` was made for, or -1.
    int IndexOf(const QAccessibleInterface* part) const;

private:
    mutable std::map<int, QAccessible::Id> ids_;
};

// The keyboard picture as a table whose cells are its keys, in rows as they lie on the
// keyboard. Child i is key item i; the cells are made when first asked for and live as long
// as the table.
class KeyTableAccessible : public ControlAccessible, public QAccessibleTableInterface {
public:
    explicit KeyTableAccessible(ControlWidget* widget);

    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTableInterface
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int) const override { return {}; }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

    // For the cells.
    const KeyboardCtrl* Keyboard() const;
    QWidget* PictureWidget() const { return widget(); }
    // Row and column of key item `index` ({-1, -1} when it is not there).
    std::pair<int, int> PlaceOf(int index) const;

private:
    AccessibleParts cells_;
};

// A list whose items a screen reader walks one by one (MControl::AccessItemCount): child i
// is item i, made when first asked for; the selected item has the keyboard cursor.
class ItemListAccessible : public ControlAccessible {
public:
    explicit ItemListAccessible(ControlWidget* widget);

    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    // For the items.
    const MControl* List() const { return Control(); }
    QWidget* ListWidget() const { return widget(); }

private:
    AccessibleParts items_;
};

} // namespace kivo::toolkit_detail
