// Hands Qt's accessibility layer (and through it AT-SPI and screen readers) an interface for
// every control widget, made from what the control describes of itself.
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/ToolkitQt.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace kivo::toolkit_detail {

namespace {

QAccessible::Role RoleOf(AccessRole role) {
    switch (role) {
    case AccessRole::Pane:
        return QAccessible::Pane;
    case AccessRole::Text:
        return QAccessible::StaticText;
    case AccessRole::Picture:
        return QAccessible::Graphic;
    case AccessRole::Button:
        return QAccessible::Button;
    case AccessRole::CheckBox:
        return QAccessible::CheckBox;
    case AccessRole::RadioButton:
        return QAccessible::RadioButton;
    case AccessRole::List:
        return QAccessible::List;
    case AccessRole::ComboBox:
        return QAccessible::ComboBox;
    case AccessRole::Edit:
        return QAccessible::EditableText;
    case AccessRole::Slider:
        return QAccessible::Slider;
    case AccessRole::Progress:
        return QAccessible::ProgressBar;
    case AccessRole::PageTabList:
        return QAccessible::PageTabList;
    case AccessRole::Table:
        return QAccessible::Table;
    }
    return QAccessible::Pane;
}

bool Presses(AccessRole role) {
    return role == AccessRole::Button || role == AccessRole::CheckBox || role == AccessRole::RadioButton ||
           role == AccessRole::ComboBox;
}

class ControlAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ControlAccessible(ControlWidget* widget) : QAccessibleWidget(widget) {}

    QAccessible::Role role() const override { return RoleOf(Info().role); }

    QString text(QAccessible::Text t) const override {
        const MControl* c = Control();
        if (!c)
            return {};
        switch (t) {
        case QAccessible::Name:
            return ToQ(Info().name);
        case QAccessible::Value:
            return ToQ(Info().value);
        case QAccessible::Description: {
            const std::string tip = c->GetTooltip();
            return tip == Info().name ? QString() : ToQ(tip);
        }
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        const AccessInfo info = Info();
        if (info.checkable) {
            s.checkable = true;
            s.checked = info.checked;
        }
        return s;
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (Presses(Info().role) && widget()->isEnabled())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& name) override {
        auto* w = static_cast<ControlWidget*>(widget());
        if (name == pressAction() && w->control && w->isEnabled() && Presses(Info().role)) {
            (void)Access::OnKey(*w->control, KeyAction::Activate);
            return;
        }
        QAccessibleWidget::doAction(name);
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface && Range())
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // QAccessibleValueInterface (sliders and progress bars).
    QVariant currentValue() const override { return Range() ? Range()->GetPos() : 0; }
    void setCurrentValue(const QVariant&) override {} // set through the keys, which notify the page
    QVariant maximumValue() const override { return Range() ? Range()->GetRangeMax() : 0; }
    QVariant minimumValue() const override { return Range() ? Range()->GetRangeMin() : 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    MControl* Control() const { return static_cast<ControlWidget*>(widget())->control; }
    AccessInfo Info() const {
        const MControl* c = Control();
        return c ? c->Describe() : AccessInfo{};
    }
    const MRangeControl* Range() const { return dynamic_cast<const MRangeControl*>(Control()); }
};

QAccessibleInterface* MakeInterface(const QString&, QObject* object) {
    if (auto* widget = dynamic_cast<ControlWidget*>(object))
        return new ControlAccessible(widget);
    return nullptr;
}

} // namespace

void InstallAccessBridge() {
    static bool installed = false; // UI thread only
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(&MakeInterface);
}

} // namespace kivo::toolkit_detail
