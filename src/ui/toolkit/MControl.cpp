#include "ui/toolkit/MControl.h"

#include "ui/toolkit/Controls.h"
#include "ui/toolkit/MDialog.h"
#include "ui/toolkit/ToolkitQt.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kivo {

using namespace toolkit_detail;

// ---- ControlWidget ---------------------------------------------------------------------------

ControlWidget::ControlWidget(MControl* control, QWidget* parent) : QWidget(parent), control(control) {
    // Without tracking, Qt reports moves only while a button is held, and hover and the mouse
    // position depend on them.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, false);
}

ControlWidget::~ControlWidget() {
    // Cleared first, so handlers that run during the teardown find no control to call.
    control = nullptr;
    // Children (an edit's line edit) report focus changes while they die: let them do it
    // while this is still a ControlWidget, not from QWidget's destructor.
    const QObjectList children = this->children();
    // Walks a copy of the list, since deleting a child removes it from the parent's own list.
    for (QObject* child : children)
        delete child;
}

bool ControlWidget::event(QEvent* e) {
    // Marks that an event is being delivered. MDialog::DestroyControls asks
    // DispatchScope::Active() and then puts off deleting widgets, so a handler that closes its
    // dialog does not free the widget it is running in.
    DispatchScope scope;
    return QWidget::event(e);
}

void ControlWidget::paintEvent(QPaintEvent* event) {
    if (!control)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    ApplyDesignTransform(painter);
    PaintInfo info;
    info.rect = DesignClient();
    info.hover = hover;
    info.pressed = pressed;
    info.enabled = isEnabled();
    info.focused = hasFocus() && keyboardFocus;
    info.mouse = Point{mouse.x(), mouse.y()};
    for (const QRect& area : event->region())
        info.exposed.push_back(ToDesignArea(area));
    Access::Paint(*control, painter, info);
    if (info.focused && !Access::DrawsFocusRing(*control))
        DrawFocusRing(painter, ToQRectF(info.rect).adjusted(1, 1, -1, -1), 4);
}

namespace {

int ButtonOf(Qt::MouseButton b) {
    switch (b) {
    case Qt::LeftButton:
        return kMouseLeft;
    case Qt::RightButton:
        return kMouseRight;
    default:
        return kMouseNone;
    }
}

// `pos` in the control's design units (ControlWidget::mouse).
MouseInfo Info(MouseAction action, const QPoint& pos, int button, const ControlWidget& w) {
    MouseInfo m;
    m.action = action;
    m.pos = Point{pos.x(), pos.y()};
    m.button = button;
    m.inside = w.DesignClient().Contains(m.pos);
    return m;
}

} // namespace

void ControlWidget::ButtonDown(QMouseEvent* e, MouseAction action) {
    if (!control)
        return;
    mouse = ToDesign(e->position());
    if (e->button() == Qt::LeftButton) {
        pressed = true;
        update();
    }
    Access::OnMouse(*control, Info(action, mouse, ButtonOf(e->button()), *this));
}

// A press on something that takes no focus (a panel, a picture, a caption) still ends the
// editing elsewhere, as a click beside a field does on any desktop: the field's value applies.
void toolkit_detail::ReleaseFocusForClickOn(QWidget* clicked) {
    QWidget* focused = QApplication::focusWidget();
    if (focused && focused != clicked && clicked->window() == focused->window() &&
        clicked->focusPolicy() == Qt::NoFocus)
        focused->clearFocus();
}

void ControlWidget::mousePressEvent(QMouseEvent* e) {
    toolkit_detail::ReleaseFocusForClickOn(this);
    ButtonDown(e, MouseAction::Press);
}

// Qt sends press, release, double-click, release: the second click counts like the first.
void ControlWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    ButtonDown(e, MouseAction::DoubleClick);
}

void ControlWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (!control)
        return;
    mouse = ToDesign(e->position());
    const bool wasPressed = pressed && e->button() == Qt::LeftButton;
    if (e->button() == Qt::LeftButton) {
        pressed = false;
        update();
    }
    const MouseInfo info = Info(MouseAction::Release, mouse, ButtonOf(e->button()), *this);
    Access::OnMouse(*control, info);
    // The handler may have destroyed the control (and its dialog): look again.
    if (control && wasPressed && info.inside && isEnabled())
        Access::OnClicked(*control, info.pos);
}

void ControlWidget::mouseMoveEvent(QMouseEvent* e) {
    if (!control)
        return;
    mouse = ToDesign(e->position());
    const bool inside = DesignClient().Contains({mouse.x(), mouse.y()});
    if (inside != hover) {
        hover = inside;
    }
    update();
    Access::OnMouse(*control, Info(MouseAction::Move, mouse, kMouseNone, *this));
}

// A control that does not scroll lets the wheel go on to what lies below it.
void ControlWidget::wheelEvent(QWheelEvent* e) {
    if (!control || !Access::WantsWheel(*control)) {
        e->ignore();
        return;
    }
    MouseInfo info = Info(MouseAction::Wheel, ToDesign(e->position()), kMouseNone, *this);
    info.wheel = e->angleDelta().y();
    Access::OnMouse(*control, info);
    e->accept();
}

void ControlWidget::keyPressEvent(QKeyEvent* e) {
    KeyAction action;
    switch (e->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        action = KeyAction::Activate;
        break;
    case Qt::Key_Left:
        action = KeyAction::Left;
        break;
    case Qt::Key_Right:
        action = KeyAction::Right;
        break;
    case Qt::Key_Up:
        action = KeyAction::Up;
        break;
    case Qt::Key_Down:
        action = KeyAction::Down;
        break;
    case Qt::Key_Home:
        action = KeyAction::Home;
        break;
    case Qt::Key_End:
        action = KeyAction::End;
        break;
    default:
        QWidget::keyPressEvent(e);
        return;
    }
    if (control && e->modifiers() == Qt::NoModifier && isEnabled() && Access::OnKey(*control, action))
        e->accept();
    else
        QWidget::keyPressEvent(e);
}

// A window that opens gives its first control the focus too; only Tab and Shift+Tab show it.
void ControlWidget::focusInEvent(QFocusEvent* e) {
    keyboardFocus = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason;
    // In a window cut to its screen the keyboard brings its control into sight.
    if (auto* window = dynamic_cast<WindowWidget*>(parentWidget()); window && keyboardFocus)
        window->ScrollIntoView(geometry());
    QWidget::focusInEvent(e);
    AnnounceFocusedPart(*this);
}

void ControlWidget::focusOutEvent(QFocusEvent* e) {
    keyboardFocus = false;
    QWidget::focusOutEvent(e);
}

void ControlWidget::enterEvent(QEnterEvent* e) {
    hover = true;
    mouse = ToDesign(e->position());
    update();
}

// A leave event has no position, so the control gets the last one seen, and the inside flag
// computed from it may still be true.
void ControlWidget::leaveEvent(QEvent*) {
    hover = false;
    update();
    if (control)
        Access::OnMouse(*control, Info(MouseAction::Leave, mouse, kMouseNone, *this));
}

QWidget* toolkit_detail::WidgetOf(const MControl* control) {
    return control ? Access::Widget(*control) : nullptr;
}

// ---- MControl -----------------------------------------------------------------------------------

MControl::~MControl() {
    // Normally the dialog already took the widget away; this covers a control deleted alone.
    if (widget_) {
        // Detached before the delete, so events sent while the widget dies cannot reach a control
        // whose derived part is already gone.
        widget_->control = nullptr;
        delete widget_;
        widget_ = nullptr;
    }
}

// The caller must have let go of Lock() first: the mutex is not recursive, and on the UI thread
// the apply runs before this returns.
void MControl::StateChanged() {
    {
        auto lock = Lock();
        dirtyAll_ = true;
        dirtyAreas_.clear();
    }
    QueueApply();
}

void MControl::StateChangedIn(const std::vector<Rect>& areas) {
    // Past this many pieces one repaint of the whole control is cheaper than tracking them.
    constexpr size_t kMaxAreas = 48;
    {
        auto lock = Lock();
        // When everything is due for a repaint, single areas add nothing.
        if (!dirtyAll_) {
            dirtyAreas_.insert(dirtyAreas_.end(), areas.begin(), areas.end());
            // Counts pieces gathered over several calls: 30 waiting plus 20 new make 50, so the
            // list gives way to one full repaint, while exactly 48 are still kept.
            if (dirtyAreas_.size() > kMaxAreas) {
                dirtyAll_ = true;
                dirtyAreas_.clear();
            }
        }
    }
    QueueApply();
}

void MControl::QueueApply() {
    // On the UI thread the change is on the widget when the setter returns. Without a widget the
    // state just stays stored until CreateIn applies it.
    if (OnUiThread()) {
        if (widget_)
            RunApply(Apply::Queued);
        return;
    }
    // Coalesce: one queued apply covers every change made until it runs.
    if (applyQueued_.exchange(true))
        return;
    ControlWidget* target = widget_;
    if (!target) {
        // Nothing was posted, so the flag must go back; left set, it would make later changes wait
        // for an apply that never comes.
        applyQueued_ = false;
        return;
    }
    // The widget is the context object, so Qt drops the call if the widget is deleted first. The
    // control test inside covers a widget that still waits for deleteLater after its control is
    // gone.
    QMetaObject::invokeMethod(
        target,
        [target] {
            if (target->control)
                Access::RunApply(*target->control, Apply::Queued);
        },
        Qt::QueuedConnection);
}

void MControl::RunApply(Apply apply) {
    // Cleared before reading, so a change made while we apply queues another apply.
    applyQueued_ = false;
    ControlWidget* w = widget_;
    if (!w)
        return;
    Rect rect;
    bool enabled;
    std::string tooltip;
    std::string accessibleName;
    bool repaintAll;
    std::vector<Rect> repaintAreas;
    {
        auto lock = Lock();
        rect = rect_;
        enabled = enabled_;
        tooltip = tooltip_;
        accessibleName = accessibleName_;
        // A queued apply finding nothing left to repaint was overtaken by one that did it.
        repaintAll = dirtyAll_ || apply == Apply::Always;
        repaintAreas.swap(dirtyAreas_);
        dirtyAll_ = false;
    }
    const bool shown = IsShownOnScreen();
    w->SetDesignRect(rect);
    if (w->isEnabled() != enabled)
        w->setEnabled(enabled);
    const QString tip = ToQ(tooltip);
    if (w->toolTip() != tip)
        w->setToolTip(tip);
    const QString name = ToQ(accessibleName);
    if (w->accessibleName() != name)
        w->setAccessibleName(name);
    ApplyState(w);
    const bool wasShown = w->isVisibleTo(w->parentWidget());
    if (wasShown != shown)
        w->setVisible(shown);
    if (repaintAll) {
        w->update();
    } else {
        for (const Rect& area : repaintAreas)
            w->update(w->FromDesignArea(area));
    }
    AnnounceChanges(*w);
    // Shown again (itself or its layout), or a first timer: its ticks may be due again. A
    // ticking control that stays shown keeps its clock; the clock follows pace changes itself.
    if (shown && dialog_ && HasTimer() && (!wasShown || !Access::TickClockRunning(*dialog_)))
        Access::UpdateTickClock(*dialog_);
}

// A call from another thread is dropped, not queued.
void MControl::Notify(int code, WParam wparam, LParam lparam) {
    if (passive_ || !dialog_ || !OnUiThread())
        return;
    // The handler may close the dialog, which destroys this control, so no member is touched after
    // this call.
    Access::OnMessage(*dialog_, id_, code, wparam, lparam);
}

QWidget* MControl::Widget() const {
    return widget_;
}

// Walks up through the layouts: a visible control in a hidden layout gives false. IsVisible has
// released this control's lock before the layout is asked.
bool MControl::IsShownOnScreen() const {
    if (!IsVisible())
        return false;
    return layout_ ? layout_->IsShownOnScreen() : true;
}

void MControl::SetVisible(bool visible) {
    Store(visible_, visible);
}

bool MControl::IsVisible() const {
    return Load(visible_);
}

void MControl::SetEnabled(bool enabled) {
    Store(enabled_, enabled);
}

bool MControl::IsEnabled() const {
    return Load(enabled_);
}

void MControl::SetRect(const Rect& rect) {
    Store(rect_, rect);
}

Rect MControl::GetRect() const {
    return Load(rect_);
}

void MControl::SetTooltip(const std::string& text) {
    Store(tooltip_, text);
}

std::string MControl::GetTooltip() const {
    return Load(tooltip_);
}

void MControl::SetAccessibleName(const std::string& name) {
    Store(accessibleName_, name);
}

std::string MControl::GivenAccessName() const {
    return Read([&] { return accessibleName_.empty() ? tooltip_ : accessibleName_; });
}

std::string MControl::AccessName() const {
    std::string name = GivenAccessName();
    return name.empty() ? LabelBeside() : name;
}

std::string MControl::LabelBeside() const {
    // Only what the user acts on is named by a label; texts and pictures speak for themselves.
    if (!dialog_ || passive_ || dynamic_cast<const MText*>(this) || dynamic_cast<const MPicture*>(this))
        return {};
    const Rect own = GetRect();
    const int middle = (own.top + own.bottom) / 2;
    constexpr int kSlack = 4;     // labels may overlap their control by a few pixels
    constexpr int kAboveGap = 40; // how far above a control its caption may stand
    const std::vector<MControl*> controls = dialog_->GetControls();
    // Shown labels first; a label hidden along with its control (a row shown only in some
    // modes) still names it, and a hidden control takes the label nearest, shown or not.
    const bool shown = IsVisible();
    for (bool shownOnly : {shown, false}) {
        std::string beside, above;
        int besideGap = std::numeric_limits<int>::max(), aboveGap = kAboveGap + 1;
        for (const MControl* other : controls) {
            // A text, or the choice a field belongs to ("Fixed delay" left of its number).
            const MControlFont* text = dynamic_cast<const MText*>(other);
            if (!text &&
                (dynamic_cast<const CRadioButton*>(other) || dynamic_cast<const CCheckButton*>(other)))
                text = static_cast<const MControlFont*>(other);
            if (!text || other == this || text->GetLayout() != layout_ || (shownOnly && !text->IsVisible()))
                continue;
            const Rect r = text->GetRect();
            if (r.Width() <= 0 || r.Height() <= 0)
                continue;
            int* best = nullptr;
            std::string* name = nullptr;
            int gap = 0;
            if (r.top <= middle && middle <= r.bottom && r.right <= own.left + kSlack) {
                gap = own.left - r.right, best = &besideGap, name = &beside;
            } else if (r.bottom <= own.top + kSlack && r.left < own.right && own.left < r.right) {
                gap = own.top - r.bottom, best = &aboveGap, name = &above;
            }
            if (!best || gap >= *best)
                continue;
            if (std::string title = text->GetTitle(); !title.empty())
                *name = std::move(title), *best = gap;
        }
        if (!beside.empty() || !above.empty())
            return beside.empty() ? above : beside;
    }
    return {};
}

AccessInfo MControl::Describe() const {
    AccessInfo info;
    info.name = AccessName();
    if (TakesFocus())
        info.role = AccessRole::Button;
    else if (!GetImage().empty())
        info.role = AccessRole::Picture;
    return info;
}

void MControl::SetImage(const std::string& skinFile, int stateCount) {
    Change([&] {
        image_ = skinFile;
        imageStates_ = stateCount < 1 ? 1 : stateCount;
    });
}

std::string MControl::GetImage() const {
    return Load(image_);
}

int MControl::GetImageStates() const {
    return Load(imageStates_);
}

void MControl::SetBkColor(Color color) {
    Store(bkColor_, color);
}

Color MControl::GetBkColor() const {
    return Load(bkColor_);
}

void MControl::Invalidate() {
    StateChanged();
}

void MControl::AddTimer() {
    // The exchange lets one of several simultaneous callers through; the others find the flag
    // already set.
    if (timer_.exchange(true))
        return;
    StateChanged(); // the dialog's clock may have to start
}

void MControl::RemoveTimer() {
    // The clock notices on its next tick.
    timer_ = false;
}

bool MControl::IsWindowOnScreen() const {
    return dialog_ && dialog_->IsOnScreen();
}

bool MControl::HasTimer() const {
    return timer_;
}

void MControl::SetCreateText(const std::string&) {}
void MControl::OnCreated(QWidget*) {}
void MControl::ApplyState(QWidget*) {}
void MControl::OnMouse(const MouseInfo&) {}
void MControl::OnClicked(Point) {}

bool MControl::OnKey(KeyAction key) {
    if (key != KeyAction::Activate)
        return false;
    const Rect rect = GetRect();
    OnClicked({rect.Width() / 2, rect.Height() / 2});
    return true;
}

void MControl::Paint(QPainter& painter, const PaintInfo& info) {
    std::string image;
    int states;
    Read([&] {
        image = image_;
        states = imageStates_;
    });
    const QPixmap strip = LoadSkin(image);
    if (!strip.isNull())
        painter.drawPixmap(
            ToQRect(info.rect),
            SkinFrame(strip, states, ButtonFrame(states, info.enabled, info.hover, info.pressed)));
}

// ---- MControlFont -------------------------------------------------------------------------------

void MControlFont::SetTitle(const std::string& text) {
    Store(text_.title, text);
}

std::string MControlFont::GetTitle() const {
    return Load(text_.title);
}

std::string MControlFont::AccessName() const {
    std::string name = GivenAccessName();
    const std::string title = GetTitle();
    // A given accessible name wins over the title; the title over the tooltip.
    if (!title.empty() && (name.empty() || name == GetTooltip()))
        return title;
    return name.empty() ? LabelBeside() : name;
}

void MControlFont::SetFont(const std::string& face, int size, bool bold) {
    Change([&] {
        text_.face = face;
        text_.size = size;
        text_.bold = bold;
    });
}

void MControlFont::SetFontSize(int size) {
    Store(text_.size, size);
}

int MControlFont::GetFontSize() const {
    return Load(text_.size);
}

void MControlFont::SetAlignment(int flags) {
    Store(text_.alignment, flags);
}

void MControlFont::SetTextColor(Color color) {
    Store(text_.color, color);
}

// Compares and stores under one lock, so a title set meanwhile by another thread is not
// overwritten: if a widget turns "A" into "AB" while the page sets "C", the expected "A" no longer
// matches and "C" stays.
bool MControlFont::ReplaceTitle(const std::string& expected, const std::string& now) {
    auto lock = Lock();
    if (text_.title != expected)
        return false;
    text_.title = now;
    return true;
}

MControlFont::TextStyle MControlFont::GetTextStyle() const {
    return Load(text_);
}

// Centre wins over right and bottom over top when both are given; with neither, the result is left
// and vertically centred. Right, top and wrap together give AlignRight | AlignTop | TextWordWrap.
int toolkit_detail::QtAlignment(int flags) {
    int align = 0;
    if (flags & kAlignCenter)
        align |= Qt::AlignHCenter;
    else if (flags & kAlignRight)
        align |= Qt::AlignRight;
    else
        align |= Qt::AlignLeft;
    if (flags & kAlignBottom)
        align |= Qt::AlignBottom;
    else if (flags & kAlignTop)
        align |= Qt::AlignTop;
    else
        align |= Qt::AlignVCenter;
    if (flags & kAlignWrap)
        align |= Qt::TextWordWrap;
    return align;
}

void MControlFont::DrawTitle(QPainter& painter, const Rect& area, Color fallbackColor) const {
    const TextStyle style = GetTextStyle();
    if (style.title.empty())
        return;
    QColor color = InkColor(style.color, fallbackColor ? ToQColor(fallbackColor) : theme::Text());
    if (!IsEnabled())
        color = theme::TextDim();
    painter.save();
    const QRect r = ToQRect(area);
    const int align = QtAlignment(style.alignment);
    QString text = ToQ(style.title);
    QFont font = MakeFont(style.face, style.size, style.bold);
    // A long title keeps at least two thirds of its size; below that it is cut instead.
    if ((style.alignment & kAlignShrink) && !(style.alignment & kAlignWrap))
        font = ShrinkToFit(font, text, r.width(), std::max(1, style.size * 2 / 3));
    painter.setFont(font);
    painter.setPen(color);
    if (!(style.alignment & kAlignWrap)) {
        text = painter.fontMetrics().elidedText(text, Qt::ElideRight, r.width());
        painter.drawText(r, align, text);
    } else {
        // A path has no blanks: it is broken where the line ends rather than cut off.
        QTextOption option(Qt::Alignment(align & ~Qt::TextWordWrap));
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        painter.drawText(QRectF(r), text, option);
    }
    painter.restore();
}

int WrappedTextHeight(const std::string& text, const std::string& face, int pixelSize, int width) {
    QTextLayout layout(ToQ(text), MakeFont(face, pixelSize, false));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return static_cast<int>(std::ceil(height));
}

} // namespace kivo
