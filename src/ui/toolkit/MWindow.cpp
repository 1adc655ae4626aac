#include "ui/toolkit/MWindow.h"

#include "ui/toolkit/ToolkitQt.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <optional>
#include <set>

namespace kivo {

using namespace toolkit_detail;

namespace {

// Live window widgets, so a handle can be checked before use. UI thread only.
std::set<WindowWidget*>& LiveWindows() {
    static std::set<WindowWidget*> windows;
    return windows;
}

void ApplyShowCommand(WindowWidget& w, int command) {
    switch (command) {
    case kShowHide:
        w.hide();
        break;
    case kShowMinimized:
        w.showMinimized();
        break;
    case kShowNormal:
        w.showNormal();
        w.raise();
        w.activateWindow();
        break;
    default:
        if (w.isMinimized())
            w.showNormal();
        else
            w.show();
        break;
    }
}

// The window's place in design units (see UiScale). Its size stays the one asked for while
// the window system keeps the scaled size, so moving never changes the client size by a
// rounding.
Rect DesignWindowRect(const QRect& geometry, const Rect& previous) {
    const Point topLeft = FromQtPoint(geometry.topLeft());
    int width = previous.Width(), height = previous.Height();
    if (ToQtCoord(width) != geometry.width())
        width = FromQtCoord(geometry.width());
    if (ToQtCoord(height) != geometry.height())
        height = FromQtCoord(geometry.height());
    return Rect::FromSize(topLeft.x, topLeft.y, width, height);
}

QRect QtWindowGeometry(const Rect& rect) {
    return QRect(ToQtPoint({rect.left, rect.top}), QSize(ToQtCoord(rect.Width()), ToQtCoord(rect.Height())));
}

} // namespace

// ---- WindowImpl ---------------------------------------------------------------------------------

void WindowImpl::Run(std::function<void(WindowWidget&)> fn) {
    if (OnUiThread()) {
        if (widget)
            fn(*widget);
        return;
    }
    std::lock_guard lock(mutex);
    if (!widget)
        return;
    // Queued with the widget as context: if the window goes away first, the call is dropped.
    WindowWidget* target = widget;
    QMetaObject::invokeMethod(
        target, [target, fn = std::move(fn)] { fn(*target); }, Qt::QueuedConnection);
}

// ---- WindowWidget -------------------------------------------------------------------------------

WindowWidget::WindowWidget(MWindow* owner, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), owner(owner) {
    LiveWindows().insert(this);
    setMouseTracking(false);
}

WindowWidget::~WindowWidget() {
    LiveWindows().erase(this);
}

bool WindowWidget::event(QEvent* e) {
    DispatchScope scope;
    return QWidget::event(e);
}

void WindowWidget::customEvent(QEvent* e) {
    if (!owner)
        return;
    if (e->type() == QEvent::Type(kWindowMessageEvent)) {
        auto* message = static_cast<WindowMessageEvent*>(e);
        Access::OnWindowMessage(*owner, message->message, message->wparam, message->lparam);
    } else if (e->type() == QEvent::Type(kEndModalEvent)) {
        WindowImpl& impl = Access::Impl(*owner);
        bool end;
        {
            std::lock_guard lock(impl.mutex);
            end = impl.endRequested; // a stale request already taken by ShowModal is ignored
        }
        if (end && impl.loop)
            impl.loop->exit(0);
    }
}

void WindowWidget::paintEvent(QPaintEvent*) {
    if (!owner)
        return;
    QPainter painter(this);
    if (const double s = UiScale(); s != 1.0)
        painter.scale(s, s);
    Access::PaintWindow(*owner, painter);
}

void WindowWidget::closeEvent(QCloseEvent* e) {
    // The owner decides (hide, quit, or end the modal run); Qt must not close on its own.
    e->ignore();
    if (owner)
        Access::OnUserCloseWindow(*owner);
}

void WindowWidget::resizeEvent(QResizeEvent*) {
    if (!owner)
        return;
    WindowImpl& impl = Access::Impl(*owner);
    Rect client;
    {
        std::lock_guard lock(impl.mutex);
        impl.windowRect = DesignWindowRect(geometry(), impl.windowRect);
        client = Rect{0, 0, impl.windowRect.Width(), impl.windowRect.Height()};
    }
    if (impl.lastClientSize == size())
        return;
    impl.lastClientSize = size();
    Access::OnSize(*owner, client);
}

void WindowWidget::moveEvent(QMoveEvent*) {
    if (!owner)
        return;
    WindowImpl& impl = Access::Impl(*owner);
    std::lock_guard lock(impl.mutex);
    impl.windowRect = DesignWindowRect(geometry(), impl.windowRect);
}

void WindowWidget::showEvent(QShowEvent*) {
    if (!owner)
        return;
    Access::Impl(*owner).visible = true;
    Access::OnScreenStateChanged(*owner);
}

void WindowWidget::hideEvent(QHideEvent*) {
    if (!owner)
        return;
    Access::Impl(*owner).visible = false;
    Access::OnScreenStateChanged(*owner);
}

void WindowWidget::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (!owner || e->type() != QEvent::WindowStateChange)
        return;
    const bool minimized = isMinimized();
    const bool was = Access::Impl(*owner).minimized.exchange(minimized);
    if (minimized && !was)
        Access::OnMinimize(*owner);
    if (minimized != was)
        Access::OnScreenStateChanged(*owner);
}

void WindowWidget::mousePressEvent(QMouseEvent* e) {
    toolkit_detail::ReleaseFocusForClickOn(this);
    if (!dragEnabled || e->button() != Qt::LeftButton)
        return;
    // The window system moves the window where it can (Wayland needs this); elsewhere we do.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    dragging_ = true;
    dragOffset_ = e->globalPosition().toPoint() - frameGeometry().topLeft();
}

void WindowWidget::mouseMoveEvent(QMouseEvent* e) {
    if (dragging_ && (e->buttons() & Qt::LeftButton))
        move(e->globalPosition().toPoint() - dragOffset_);
}

void WindowWidget::mouseReleaseEvent(QMouseEvent*) {
    dragging_ = false;
}

namespace {

std::optional<WindowKey> WindowKeyOf(const QKeyEvent& e) {
    const Qt::KeyboardModifiers mods = e.modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier) {
        switch (e.key()) {
        case Qt::Key_Escape:
            return WindowKey::Escape;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return WindowKey::Enter;
        default:
            return std::nullopt;
        }
    }
    if (mods == Qt::ControlModifier) {
        switch (e.key()) {
        case Qt::Key_Tab:
        case Qt::Key_PageDown:
            return WindowKey::NextPage;
        case Qt::Key_Backtab: // Ctrl+Shift+Tab arrives as Backtab with Shift kept
        case Qt::Key_PageUp:
            return WindowKey::PreviousPage;
        default:
            return std::nullopt;
        }
    }
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier) &&
        (e.key() == Qt::Key_Backtab || e.key() == Qt::Key_Tab))
        return WindowKey::PreviousPage;
    return std::nullopt;
}

} // namespace

// Keys the focused control left alone come up here (Qt passes them to the parent).
void WindowWidget::keyPressEvent(QKeyEvent* e) {
    const std::optional<WindowKey> key = WindowKeyOf(*e);
    if (owner && key && isEnabled() && Access::OnWindowKey(*owner, *key)) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

QWidget* toolkit_detail::WidgetOf(const MWindow* window) {
    return window ? Access::Impl(*window).widget : nullptr;
}

// ---- MWindow --------------------------------------------------------------------------------------

MWindow::MWindow() : impl_(std::make_unique<WindowImpl>()) {}

MWindow::~MWindow() {
    MWindow::DestroyWindow();
}

bool MWindow::Create(WindowHandle parent, const std::string& windowName, std::uint32_t style,
                     std::uint32_t exStyle, const Rect& rect) {
    if (impl_->widget || !qobject_cast<QApplication*>(QCoreApplication::instance()) || !OnUiThread())
        return false;
    auto* parentWidget = reinterpret_cast<WindowWidget*>(parent);
    if (parentWidget && !LiveWindows().count(parentWidget))
        parentWidget = nullptr;

    Qt::WindowFlags flags = parentWidget ? Qt::Dialog : Qt::Window;
    if ((exStyle & kExStyleToolWindow) && parentWidget)
        flags = Qt::Tool;
    if (style & kStylePopup)
        flags |= Qt::FramelessWindowHint;
    if (style & kStyleMinimizeBox)
        flags |= Qt::WindowMinimizeButtonHint;
    if (exStyle & kExStyleTopmost)
        flags |= Qt::WindowStaysOnTopHint;

    auto* w = new WindowWidget(this, parentWidget, flags);
    // What shows before the first paint (and around a layered window's corners) is dark too.
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, theme::WindowBottom());
    w->setPalette(palette);
    w->setWindowTitle(ToQ(windowName));
    w->setGeometry(QtWindowGeometry(rect));
    {
        std::lock_guard lock(impl_->mutex);
        impl_->widget = w;
        impl_->title = windowName;
        impl_->windowRect = rect;
        impl_->endRequested = false;
    }
    impl_->parent = parentWidget;
    impl_->lastClientSize = w->size();
    impl_->enabled = true;
    OnCreate();
    return true;
}

void MWindow::CenterWindow() {
    WindowWidget* w = impl_->widget;
    if (!w)
        return;
    QRect area;
    if (impl_->parent && LiveWindows().count(static_cast<WindowWidget*>(impl_->parent)))
        area = impl_->parent->frameGeometry();
    else if (QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isEmpty())
        return;
    QRect frame = w->frameGeometry();
    frame.moveCenter(area.center());
    // Larger than the area: its top-left corner (title, close button) stays reachable.
    frame.moveLeft(std::max(frame.left(), area.left()));
    frame.moveTop(std::max(frame.top(), area.top()));
    w->move(frame.topLeft());
    std::lock_guard lock(impl_->mutex);
    impl_->windowRect = DesignWindowRect(w->geometry(), impl_->windowRect);
}

bool MWindow::PlaceAt(Point topLeft) {
    WindowWidget* w = impl_->widget;
    if (!w)
        return false;
    // `topLeft` is where the client area starts (GetWindowRect); the frame lies around it.
    QRect frame = w->frameGeometry();
    frame.moveTopLeft(ToQtPoint(topLeft) - (w->geometry().topLeft() - frame.topLeft()));
    // A window larger than the screen is kept where it shows as much as it can, give or take
    // the width of a panel.
    constexpr int kSlack = 48;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->availableGeometry();
        const QRect shown = area.intersected(frame);
        if (!area.contains(frame.topLeft()) ||
            shown.width() < std::min(frame.width(), area.width()) - kSlack ||
            shown.height() < std::min(frame.height(), area.height()) - kSlack)
            continue;
        // One that fits comes wholly inside, as near as it can to where it was left.
        if (frame.width() <= area.width())
            frame.moveLeft(std::clamp(frame.left(), area.left(), area.right() + 1 - frame.width()));
        if (frame.height() <= area.height())
            frame.moveTop(std::clamp(frame.top(), area.top(), area.bottom() + 1 - frame.height()));
        w->move(frame.topLeft());
        std::lock_guard lock(impl_->mutex);
        impl_->windowRect = DesignWindowRect(w->geometry(), impl_->windowRect);
        return true;
    }
    return false;
}

int MWindow::ShowModal(int showCommand) {
    WindowWidget* w = impl_->widget;
    if (!w || impl_->loop)
        return kIdCancel;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->endRequested) {
            impl_->endRequested = false;
            return impl_->result;
        }
    }
    // Modality only takes effect when the window is shown again. A dialog blocks the
    // application; the main window (no owner) runs modally without blocking other top-level
    // windows, such as the virtual devices window.
    if (w->isVisible())
        w->hide();
    w->setWindowModality(impl_->parent ? Qt::ApplicationModal : Qt::NonModal);
    ApplyShowCommand(*w, showCommand);

    QEventLoop loop;
    impl_->loop = &loop;
    impl_->modal = true;
    loop.exec(QEventLoop::DialogExec);
    impl_->loop = nullptr;
    impl_->modal = false;

    int result = kIdCancel;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->endRequested)
            result = impl_->result;
        impl_->endRequested = false;
    }
    if (WindowWidget* still = impl_->widget) {
        still->hide();
        still->setWindowModality(Qt::NonModal);
    }
    return result;
}

void MWindow::EndAllModal(int result) {
    for (WindowWidget* widget : LiveWindows())
        if (widget->owner && widget->owner->IsModal())
            widget->owner->EndModal(result);
}

void MWindow::EndModal(int result) {
    std::lock_guard lock(impl_->mutex);
    impl_->result = result;
    impl_->endRequested = true;
    if (impl_->widget)
        QCoreApplication::postEvent(impl_->widget, new QEvent(QEvent::Type(kEndModalEvent)));
}

bool MWindow::IsModal() const {
    return impl_->modal.load();
}

WindowHandle MWindow::GetSafeHwnd() const {
    std::lock_guard lock(impl_->mutex);
    return reinterpret_cast<WindowHandle>(impl_->widget);
}

MWindow* MWindow::FromHandle(WindowHandle handle) {
    auto* w = reinterpret_cast<WindowWidget*>(handle);
    return w && LiveWindows().count(w) ? w->owner : nullptr;
}

Rect MWindow::GetClientRect() const {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->widget)
        return {};
    return Rect{0, 0, impl_->windowRect.Width(), impl_->windowRect.Height()};
}

Rect MWindow::GetWindowRect() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->widget ? impl_->windowRect : Rect{};
}

Point MWindow::ClientToScreen(Point client) const {
    const Rect r = GetWindowRect();
    return Point{r.left + client.x, r.top + client.y};
}

void MWindow::InvalidateRect(const Rect* rect) {
    std::optional<QRect> area;
    if (rect) // outward, so no scaled pixel of the area is left out
        area = QtWindowGeometry(*rect).adjusted(-1, -1, 1, 1);
    impl_->Run([area](WindowWidget& w) {
        if (area)
            w.update(*area);
        else
            w.update();
    });
}

void MWindow::EnableWindow(bool enable) {
    impl_->enabled = enable;
    impl_->Run([enable](WindowWidget& w) { w.setEnabled(enable); });
}

bool MWindow::IsWindowEnabled() const {
    return impl_->enabled.load();
}

bool MWindow::PostMessageW(std::uint32_t message, WParam wparam, LParam lparam) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->widget)
        return false;
    QCoreApplication::postEvent(impl_->widget, new WindowMessageEvent(message, wparam, lparam));
    return true;
}

void MWindow::DestroyWindow() {
    WindowWidget* w = impl_->widget;
    if (!w)
        return;
    for (auto& [id, timer] : impl_->timers)
        delete timer;
    impl_->timers.clear();
    if (impl_->loop)
        impl_->loop->exit(0);
    {
        std::lock_guard lock(impl_->mutex);
        impl_->widget = nullptr;
    }
    w->owner = nullptr;
    LiveWindows().erase(w);
    impl_->visible = false;
    impl_->minimized = false;
    impl_->parent = nullptr;
    impl_->lastClientSize = QSize(-1, -1);
    // Deleting a widget inside its own event handler crashes Qt; later is safe then.
    if (DispatchScope::Active()) {
        w->hide();
        w->deleteLater();
    } else {
        delete w;
    }
}

void MWindow::ShowWindow(int showCommand) {
    impl_->Run([showCommand](WindowWidget& w) { ApplyShowCommand(w, showCommand); });
}

void MWindow::BringToFront() {
    impl_->Run([](WindowWidget& w) {
        w.setWindowState((w.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        w.show();
        w.raise();
        w.activateWindow();
    });
}

bool MWindow::IsVisible() const {
    return impl_->visible.load();
}
bool MWindow::IsOnScreen() const {
    return impl_->visible.load() && !impl_->minimized.load();
}

bool MWindow::IsMinimized() const {
    return impl_->minimized.load();
}

void MWindow::MoveWindow(const Rect& screenRect) {
    impl_->Run([this, screenRect](WindowWidget& w) {
        {
            std::lock_guard lock(impl_->mutex);
            impl_->windowRect = screenRect; // the size asked for, kept through the rounding
        }
        w.setGeometry(QtWindowGeometry(screenRect));
    });
}

void MWindow::SetTopmost(bool topmost) {
    impl_->Run([topmost](WindowWidget& w) {
        const bool shown = w.isVisible();
        w.setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
        if (shown)
            w.show(); // changing flags hides a shown window
    });
}

void MWindow::SetWindowIcon(const std::string& skinFile) {
    impl_->Run([skinFile](WindowWidget& w) {
        const QPixmap picture = LoadSkin(skinFile);
        w.setWindowIcon(picture.isNull() ? BuiltInAppIcon() : QIcon(picture));
    });
}

void MWindow::SetWindowText(const std::string& text) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->title = text;
    }
    impl_->Run([text](WindowWidget& w) { w.setWindowTitle(ToQ(text)); });
}

std::string MWindow::GetWindowText() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->title;
}

bool MWindow::OnWindowMessage(std::uint32_t, WParam, LParam) {
    return false;
}

void MWindow::OnUserCloseWindow() {
    EndModal(kIdCancel);
}

bool MWindow::OnWindowKey(WindowKey key) {
    if (key != WindowKey::Escape || !impl_->modal)
        return false;
    OnUserCloseWindow();
    return true;
}

void MWindow::OnSize(const Rect&) {}

void MWindow::PaintWindow(QPainter& painter) {
    if (impl_->widget)
        painter.fillRect(ToQRect(GetClientRect()), theme::WindowBottom());
}

} // namespace kivo
