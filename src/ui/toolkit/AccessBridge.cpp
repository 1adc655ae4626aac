// Hands Qt's accessibility layer (and through it AT-SPI and screen readers) an interface for
// every control widget, made from what the control describes of itself, and tells it when
// that description changes.
#include "ui/toolkit/ControlAccessible.h"
#include "ui/toolkit/Controls.h"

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
    case AccessRole::ListItem:
        return QAccessible::ListItem;
    }
    return QAccessible::Pane;
}

bool Presses(AccessRole role) {
    return role == AccessRole::Button || role == AccessRole::CheckBox || role == AccessRole::RadioButton ||
           role == AccessRole::ComboBox;
}

AnnounceSink g_sink = nullptr; // UI thread

void Announce(QAccessibleEvent& event) {
    if (g_sink)
        g_sink(&event);
    else
        QAccessible::updateAccessibility(&event);
}

QAccessibleInterface* MakeInterface(const QString&, QObject* object) {
    auto* widget = dynamic_cast<ControlWidget*>(object);
    if (!widget || !widget->control)
        return nullptr;
    // Changes are told against what the control described when first asked.
    widget->spoken = widget->control->Spoken();
    if (dynamic_cast<KeyboardCtrl*>(widget->control))
        return new KeyTableAccessible(widget);
    if (widget->control->AccessItemCount() >= 0)
        return new ItemListAccessible(widget);
    return new ControlAccessible(widget);
}

} // namespace

ControlAccessible::ControlAccessible(ControlWidget* widget) : QAccessibleWidget(widget) {}

QAccessible::Role ControlAccessible::role() const {
    return RoleOf(Info().role);
}

QString ControlAccessible::text(QAccessible::Text t) const {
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

QAccessible::State ControlAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    const AccessInfo info = Info();
    if (info.checkable) {
        s.checkable = true;
        s.checked = info.checked;
    }
    return s;
}

QStringList ControlAccessible::actionNames() const {
    QStringList names = QAccessibleWidget::actionNames();
    if (Presses(Info().role) && widget()->isEnabled())
        names.prepend(pressAction());
    return names;
}

void ControlAccessible::doAction(const QString& name) {
    auto* w = static_cast<ControlWidget*>(widget());
    if (name == pressAction() && w->control && w->isEnabled() && Presses(Info().role)) {
        (void)Access::OnKey(*w->control, KeyAction::Activate);
        return;
    }
    QAccessibleWidget::doAction(name);
}

void* ControlAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::ValueInterface && Range())
        return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QVariant ControlAccessible::currentValue() const {
    return Range() ? Range()->GetPos() : 0;
}

QVariant ControlAccessible::maximumValue() const {
    return Range() ? Range()->GetRangeMax() : 0;
}

QVariant ControlAccessible::minimumValue() const {
    return Range() ? Range()->GetRangeMin() : 0;
}

void InstallAccessBridge() {
    static bool installed = false; // UI thread only
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(&MakeInterface);
}

AnnounceSink SetAnnounceSink(AnnounceSink sink) {
    return std::exchange(g_sink, sink);
}

// Qt makes an interface for every widget it shows, so whether anyone listens is Qt's to say.
bool Listened() {
    return g_sink || QAccessible::isActive();
}

void AnnounceChanges(ControlWidget& widget) {
    if (!widget.control || !Listened())
        return;
    const AccessInfo now = widget.control->Spoken();
    const AccessInfo before = std::exchange(widget.spoken, now);
    if (now.name != before.name) {
        QAccessibleEvent event(&widget, QAccessible::NameChanged);
        Announce(event);
    }
    if (now.value != before.value) {
        // A range's value is its number; the others' (a list's entry, the key under the
        // cursor) is their text.
        const auto* range = dynamic_cast<const MRangeControl*>(widget.control);
        QAccessibleValueChangeEvent event(&widget,
                                          range ? QVariant(range->GetPos()) : QVariant(ToQ(now.value)));
        Announce(event);
    }
    if (now.checked != before.checked && now.checkable) {
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent event(&widget, changed);
        Announce(event);
    }
    if (now.focusChild != before.focusChild && now.focusChild >= 0 && widget.hasFocus()) {
        QAccessibleEvent event(&widget, QAccessible::Focus);
        event.setChild(now.focusChild);
        Announce(event);
    }
}

void AnnounceFocusedPart(ControlWidget& widget) {
    if (!widget.control || !Listened())
        return;
    // Only the focused part is taken as told: other changes still go out with the next apply.
    const int part = widget.control->Describe().focusChild;
    widget.spoken.focusChild = part;
    if (part < 0)
        return;
    QAccessibleEvent event(&widget, QAccessible::Focus);
    event.setChild(part);
    Announce(event);
}

} // namespace kivo::toolkit_detail
