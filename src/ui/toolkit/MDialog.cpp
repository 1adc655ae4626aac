/*
 * Runs a dialog window: it makes and owns the controls, ticks them and paints the backdrop.
 * CreateIn gives each control its widget and appends it to controls_, whose creation order also
 * settles stacking, lookup and, reversed, destruction. The control list, default button and
 * background settings are guarded by mutex_, which is released before any control hook is called.
 * One clock, kept in the window's timers under kMainTimerId, serves the main timer and animating
 * controls: UpdateTickClock sets its pace, and TickMainTimer delivers the ticks and asks for a new
 * pace when demand changes.
 */
#include "ui/toolkit/MDialog.h"

#include "ui/toolkit/ControlFactory.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/ToolkitQt.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>

namespace kivo {

using namespace toolkit_detail;

MDialog::MDialog() : paintManager_(*this) {}

// Derived parts are already gone here, so this class's own teardown is named. It runs while
// controls_ and mutex_ still exist.
MDialog::~MDialog() {
    MDialog::DestroyWindow();
}

MControl* MDialog::CreateControl(const std::string& className, int id, const Rect& rect,
                                 const std::string& text) {
    return CreateIn(nullptr, className, id, rect, text, false);
}

MControl* MDialog::CreateArea(const std::string& className, int id, const Rect& rect,
                              const std::string& text) {
    return CreateIn(nullptr, className, id, rect, text, true);
}

// Every refusal (wrong thread, no window, a layout of another dialog, a class name that yields no
// control) returns nullptr before anything is stored. Ids are not checked for duplicates;
// GetControl then finds the oldest.
MControl* MDialog::CreateIn(MTabLayout* layout, const std::string& className, int id, const Rect& rect,
                            const std::string& text, bool passive) {
    if (!OnUiThread())
        return nullptr;
    WindowWidget* window = Access::Impl(*this).widget;
    if (!window || (layout && layout->GetDialog() != this))
        return nullptr;
    std::unique_ptr<MControl> made = MakeControl(className);
    if (!made)
        return nullptr;

    // The plain pointer stays valid when `made` is moved into controls_. The identity fields are
    // set before the widget and the hooks can read them.
    MControl* control = made.get();
    control->id_ = id;
    control->className_ = className;
    control->dialog_ = this;
    control->layout_ = layout;
    control->passive_ = passive;
    {
        // Held for this one assignment only: std::mutex is not recursive, and the hooks below may
        // lock the same control.
        auto lock = control->Lock();
        control->rect_ = rect;
    }
    InstallAccessBridge();
    // Later controls lie above earlier ones (Qt stacks new children on top).
    auto* widget = new ControlWidget(control, window);
    if (Access::IsMouseTransparent(*control))
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (Access::TakesFocus(*control))
        widget->setFocusPolicy(Qt::TabFocus); // a click does not move the ring there
    control->widget_ = widget;
    {
        std::lock_guard lock(mutex_);
        controls_.push_back(std::move(made));
    }
    if (layout) {
        auto lock = layout->Lock();
        layout->children_.push_back(control);
    }
    // OnCreated comes first so that any Qt children exist before the text arrives; RunApply then
    // shows the stored state.
    control->OnCreated(widget);
    control->SetCreateText(text);
    control->RunApply();
    return control;
}

MControl* MDialog::GetControl(int id) const {
    std::lock_guard lock(mutex_);
    for (const auto& control : controls_) {
        if (control->GetId() == id)
            return control.get();
    }
    return nullptr;
}

// A snapshot in creation order. Callers loop over it without holding mutex_, so a hook may create
// or look up controls without blocking or upsetting the loop.
std::vector<MControl*> MDialog::GetControls() const {
    std::lock_guard lock(mutex_);
    std::vector<MControl*> list;
    list.reserve(controls_.size());
    for (const auto& control : controls_)
        list.push_back(control.get());
    return list;
}

void MDialog::SetDefaultButton(int id) {
    std::lock_guard lock(mutex_);
    defaultButton_ = id;
}

int MDialog::GetDefaultButton() const {
    std::lock_guard lock(mutex_);
    return defaultButton_;
}

// Id 0 means no default button. With none, or a disabled or hidden one, Enter returns false here
// and is not offered to MWindow; other keys are.
bool MDialog::OnWindowKey(WindowKey key) {
    if (key == WindowKey::Enter) {
        const int id = GetDefaultButton();
        MControl* button = id ? GetControl(id) : nullptr;
        if (!button || !button->IsEnabled() || !Access::IsShownOnScreen(*button))
            return false;
        return Access::OnKey(*button, KeyAction::Activate);
    }
    return MWindow::OnWindowKey(key);
}

void MDialog::LoadBKImage(const std::string& skinFile) {
    {
        std::lock_guard lock(mutex_);
        bkImage_ = skinFile;
    }
    InvalidateRect(nullptr);
}

// PaintWindow gives these their meaning: in mode 1 `param` is the corner radius of the gradient on
// a layered window. With a picture, `param` is handed on to DrawPicture.
void MDialog::SetBackMode(int mode, int param) {
    {
        std::lock_guard lock(mutex_);
        backMode_ = mode;
        backParam_ = param;
    }
    InvalidateRect(nullptr);
}

void MDialog::SetLayeredWindow(bool layered) {
    {
        std::lock_guard lock(mutex_);
        layered_ = layered;
    }
    Access::Impl(*this).Run([layered](WindowWidget& w) {
        // Takes full effect for a window not yet shown (dialogs call it from InitUI).
        w.setAttribute(Qt::WA_TranslucentBackground, layered);
        w.update();
    });
}

void MDialog::EnableWndDrag(bool enable) {
    {
        std::lock_guard lock(mutex_);
        drag_ = enable;
    }
    Access::Impl(*this).Run([enable](WindowWidget& w) { w.dragEnabled = enable; });
}

// An interval of 0 or less stops the timer. Setting a running id again reuses its QTimer: id 5 at
// 100 ms, then at 250, leaves one timer that starts over at 250.
void MDialog::SetMTimer(int id, int ms) {
    MDialog* self = this;
    Access::Impl(*this).Run([self, id, ms](WindowWidget& w) {
        // `self` is only compared, not dereferenced, until the widget confirms that it still
        // belongs to this dialog.
        if (w.owner != self)
            return;
        if (id == kMainTimerId) {
            self->mainTimerMs_ = std::max(ms, 0);
            self->UpdateTickClock();
            return;
        }
        auto& timers = Access::Impl(*self).timers;
        auto it = timers.find(id);
        if (ms <= 0) {
            if (it != timers.end()) {
                // Possibly inside this timer's own tick: let Qt delete it afterwards.
                it->second->stop();
                it->second->deleteLater();
                timers.erase(it);
            }
            return;
        }
        QTimer* timer = it != timers.end() ? it->second : nullptr;
        if (!timer) {
            timer = new QTimer(&w);
            timers[id] = timer;
            // Captures the widget, not the dialog, and looks up the owner at each tick, so a tick
            // without an owning dialog does nothing. The widget as context ends the connection
            // when it is destroyed.
            QObject::connect(timer, &QTimer::timeout, &w, [&w, id] {
                if (auto* dialog = dynamic_cast<MDialog*>(w.owner))
                    Access::OnTimer(*dialog, id);
            });
        }
        timer->start(ms);
    });
}

namespace {

// The shorter of two tick intervals, 0 standing for none yet.
int ShorterTick(int shortest, int interval) {
    // Raised to at least 1 so that a result of 0 keeps meaning none: (0, 16) gives 16, then (16,
    // 40) stays 16, and an interval of 0 counts as 1.
    interval = std::max(interval, 1);
    return shortest == 0 ? interval : std::min(shortest, interval);
}

} // namespace

bool MDialog::TicksNow(MControl& control) const {
    if (!control.HasTimer() || !Access::NeedsTicks(control) || !Access::IsShownOnScreen(control))
        return false;
    // A dialog that runs its main timer ticks its shown controls whatever its window does.
    return mainTimerMs_ > 0 || IsOnScreen();
}

// A main timer fixes the pace; otherwise the shortest wish wins. Controls asking for 16 and 40 ms
// give a 16 ms clock, and both are ticked every 16 ms; with a main timer of 100 the clock runs at
// 100.
void MDialog::UpdateTickClock() {
    WindowImpl& impl = Access::Impl(*this);
    if (!impl.widget)
        return;
    QTimer* timer = TickClock();
    int shortest = 0; // of the controls that tick now; 0: none
    for (MControl* control : GetControls())
        if (TicksNow(*control))
            shortest = ShorterTick(shortest, Access::TickIntervalMs(*control));
    if (mainTimerMs_ <= 0 && shortest == 0) {
        if (timer)
            timer->stop(); // may be inside its own tick; it is reused when needed again
        return;
    }
    if (!timer) {
        timer = new QTimer(impl.widget);
        impl.timers[kMainTimerId] = timer;
        QObject::connect(timer, &QTimer::timeout, impl.widget, [w = impl.widget] {
            if (auto* dialog = dynamic_cast<MDialog*>(w->owner))
                Access::TickMainTimer(*dialog);
        });
    }
    const int ms = mainTimerMs_ > 0 ? mainTimerMs_ : shortest;
    // Restarting a running timer begins its interval anew, so repeated calls at an unchanged pace
    // would keep putting off the tick.
    if (!timer->isActive() || timer->interval() != ms)
        timer->start(ms);
}

QTimer* MDialog::TickClock() const {
    const WindowImpl& impl = Access::Impl(*this);
    const auto found = impl.timers.find(kMainTimerId);
    return found == impl.timers.end() ? nullptr : found->second;
}

bool MDialog::TickClockRunning() const {
    const QTimer* clock = TickClock();
    return clock && clock->isActive();
}

void MDialog::TickMainTimer() {
    int shortest = 0;
    for (MControl* control : GetControls()) {
        // Tested right before each tick, because an earlier control's OnTimer may have hidden this
        // one or removed its timer.
        if (TicksNow(*control)) {
            Access::OnTimer(*control);
            shortest = ShorterTick(shortest, Access::TickIntervalMs(*control));
        }
    }
    if (mainTimerMs_ > 0) {
        Access::OnTimer(*this, kMainTimerId);
        return;
    }
    // Nothing on screen needs the clock any more, or what does wants another pace.
    const QTimer* clock = TickClock();
    // If the 16 ms control is hidden and a 40 ms one remains, shortest is 40 against an interval
    // of 16, and the clock is set again.
    if (shortest == 0 || !clock || clock->interval() != shortest)
        UpdateTickClock();
}

void MDialog::OnScreenStateChanged() {
    for (MControl* control : GetControls()) {
        if (Access::AnimatesOnScreen(*control))
            Access::RunApply(*control);
    }
    // After the applies, since TicksNow depends on whether the window is on screen when there is
    // no main timer.
    UpdateTickClock();
}

void MDialog::DestroyControls() {
    std::vector<std::unique_ptr<MControl>> controls;
    {
        std::lock_guard lock(mutex_);
        // Emptied in one step, so lookups made from OnDestroy find no control and mutex_ is free
        // while hooks run.
        controls.swap(controls_);
    }
    const bool later = DispatchScope::Active();
    // Newest first: a layout outlives the controls created in it.
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        MControl* control = it->get();
        // Runs while widget_ is still set, so the hook can reach its widget.
        control->OnDestroy();
        ControlWidget* widget = control->widget_;
        control->widget_ = nullptr;
        if (!widget)
            continue;
        widget->control = nullptr; // queued applies and late events now do nothing
        // Within a dispatch the widget's own event handler may be on the call stack, and deleting
        // it at once would return into a destroyed object.
        if (later) {
            widget->hide();
            widget->deleteLater();
        } else {
            delete widget;
        }
    }
    // Popped one by one because a vector's destructor does not promise newest first.
    while (!controls.empty())
        controls.pop_back();
}

// Controls go before the window: their widgets are its Qt children, and deleting the parent first
// would leave widget_ dangling.
void MDialog::DestroyWindow() {
    DestroyControls();
    initDone_ = false;
    MWindow::DestroyWindow();
}

void MDialog::InitUI(const Rect&) {}
void MDialog::UISize(const Rect&) {}
void MDialog::OnMessage(int, int, WParam, LParam) {}
void MDialog::OnTimer(int) {}

void MDialog::OnCreate() {
    const Rect client = GetClientRect();
    InitUI(client);
    UISize(client);
    // Set only after the first layout, so a size change during InitUI does not reach UISize while
    // controls are still being made.
    initDone_ = true;
    OnInitDialog();
}

void MDialog::OnSize(const Rect& client) {
    if (initDone_)
        UISize(client);
}

void MDialog::PaintWindow(QPainter& painter) {
    QWidget* w = WidgetOf(this);
    if (!w)
        return;
    std::string image;
    int mode, param;
    bool layered;
    {
        std::lock_guard lock(mutex_);
        image = bkImage_;
        mode = backMode_;
        param = backParam_;
        layered = layered_;
    }
    const QRect r = ToQRect(GetClientRect()); // design units: the window widget scales the painter
    const QPixmap picture = LoadSkin(image);
    if (!picture.isNull()) {
        DrawPicture(painter, r, picture, mode == 1 ? 3 : 1, param);
        return;
    }
    Color c1, c2;
    paintManager_.GetBackColor(&c1, &c2);
    QLinearGradient gradient(r.topLeft(), r.bottomLeft());
    gradient.setColorAt(0, BackdropColor(c1, theme::WindowTop()));
    gradient.setColorAt(1, BackdropColor(c2, theme::WindowBottom()));
    // Rounded corners only show on a layered (transparent) window.
    const qreal radius =
        (layered && mode == 1) ? std::min<qreal>(param, std::min(r.width(), r.height()) / 2.0) : 0;
    if (!layered) {
        painter.fillRect(r, gradient);
        return;
    }
    // Only layered windows get here. The radius is capped at half the shorter side: 30 asked on a
    // 200 by 40 window gives 20. The half-unit inset keeps the one-unit border inside the window's
    // edge.
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    path.addRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(path, gradient);
    painter.strokePath(path, QPen(theme::Border(), 1.0));
}

} // namespace kivo
