/*
 * Runs top-level windows on Qt widgets behind a handle-based interface in design units. Each
 * MWindow keeps its state in a WindowImpl and, between Create and DestroyWindow, points to one
 * WindowWidget, which turns Qt events into calls on its owner. State shared with other threads
 * sits behind the impl's mutex or in atomics, and widget work reaches the UI thread through Run or
 * a posted event. ShowModal runs a nested event loop, which EndModal ends by storing a result and
 * posting an event. Once LimitToWorkArea has cut a window to its screen, painting and placing go
 * through a scroll offset held in Qt pixels.
 */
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
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QWheelEvent>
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
    // Other commands show the window without raising or activating it. showNormal is kept for a
    // minimised window, because on a maximised one it would also undo the maximising.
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
    // The old width stands as long as it still scales to the pixels Qt reports. At a scale of 1.5
    // a width of 101 is 151.5 pixels, and no whole pixel count converts back to exactly 101, so
    // converting on each move could change the size.
    if (ToQtCoord(width) != geometry.width())
        width = FromQtCoord(geometry.width());
    if (ToQtCoord(height) != geometry.height())
        height = FromQtCoord(geometry.height());
    return Rect::FromSize(topLeft.x, topLeft.y, width, height);
}

// The window's place with its whole content's size: what the design units describe even
// while the window is cut to its screen.
QRect ContentGeometry(const QWidget& w, const WindowImpl& impl) {
    // content stays invalid until LimitToWorkArea sets it, so an uncut window simply reports its
    // own geometry.
    return impl.content.isValid() ? QRect(w.geometry().topLeft(), impl.content) : w.geometry();
}

constexpr int kScrollBarWidth = 10;

// Thin bars over the content's edges, in the built-in style.
QScrollBar* MakeScrollBar(Qt::Orientation orientation, WindowWidget* window) {
    auto* bar = new QScrollBar(orientation, window);
    bar->setStyleSheet(
        QStringLiteral("QScrollBar { background: transparent; border: none; }"
                       "QScrollBar:vertical { width: %1px; } QScrollBar:horizontal { height: %1px; }"
                       "QScrollBar::handle { background: %2; border-radius: 3px; margin: 2px; "
                       "min-width: 40px; min-height: 40px; }"
                       "QScrollBar::handle:hover { background: %3; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
                       "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
            .arg(kScrollBarWidth)
            .arg(theme::TextDim().name(), theme::Text().name()));
    // SetScroll blocks the bars' signals while it writes their values, so this does not loop.
    // Starting from the current scroll leaves the other axis alone.
    QObject::connect(bar, &QScrollBar::valueChanged, window, [window, orientation](int value) {
        QPoint scroll = window->Scroll();
        (orientation == Qt::Horizontal ? scroll.rx() : scroll.ry()) = value;
        window->SetScroll(scroll);
    });
    return bar;
}

// Ranges and places of the bars for the window's size; the scroll kept inside the content.
void LayOutScrollBars(WindowWidget& w, WindowImpl& impl) {
    // The bars exist only once content is valid, so this test also guards the pointers below.
    if (!impl.content.isValid())
        return;
    const QSize room = w.size();
    // Content of 800 x 900 in a window of 800 x 600 gives spareX 0 and spareY 300: the horizontal
    // bar is hidden and the vertical one runs from 0 to 300.
    const int spareX = std::max(0, impl.content.width() - room.width());
    const int spareY = std::max(0, impl.content.height() - room.height());
    QScrollBar* horizontal = impl.bars[0];
    QScrollBar* vertical = impl.bars[1];
    horizontal->setRange(0, spareX);
    horizontal->setPageStep(room.width());
    horizontal->setSingleStep(40);
    // Stops short of the vertical bar when that one is visible, so the two do not overlap in the
    // corner.
    horizontal->setGeometry(0, room.height() - kScrollBarWidth, room.width() - (spareY ? kScrollBarWidth : 0),
                            kScrollBarWidth);
    horizontal->setVisible(spareX > 0);
    vertical->setRange(0, spareY);
    vertical->setPageStep(room.height());
    vertical->setSingleStep(40);
    vertical->setGeometry(room.width() - kScrollBarWidth, 0, kScrollBarWidth, room.height());
    vertical->setVisible(spareY > 0);
    // Siblings created after the bars stack above them, so each layout brings the bars to the top
    // again.
    horizontal->raise();
    vertical->raise();
    // Passing the current scroll back in clamps it to the new size and writes it to both bars.
    w.SetScroll(w.Scroll());
}

QRect QtWindowGeometry(const Rect& rect) {
    // The size is scaled on its own, not from scaled right and bottom edges, so it does not depend
    // on the position. DesignWindowRect compares against the same scaled width and height.
    return QRect(ToQtPoint({rect.left, rect.top}), QSize(ToQtCoord(rect.Width()), ToQtCoord(rect.Height())));
}

} // namespace

// ---- WindowImpl ---------------------------------------------------------------------------------

void WindowImpl::Run(std::function<void(WindowWidget&)> fn) {
    // On the UI thread fn runs at once and without the mutex, so a callback such as MoveWindow's
    // may lock it. Without a window the call is dropped on either path.
    if (OnUiThread()) {
        if (widget)
            fn(*widget);
        return;
    }
    // Held until the call is queued: DestroyWindow needs the same mutex to clear widget, so the
    // target cannot be deleted between the check and the post.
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
    // Marks that a handler of this window is on the stack. DestroyWindow asks
    // DispatchScope::Active() and then defers the deletion instead of deleting the widget under
    // its own event.
    DispatchScope scope;
    return QWidget::event(e);
}

void WindowWidget::customEvent(QEvent* e) {
    // DestroyWindow clears owner, and a widget waiting for deleteLater can still receive events.
    // The other handlers test owner for the same reason.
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
        // With no loop running the request stays set, and the next ShowModal returns its result at
        // once.
        if (end && impl.loop)
            impl.loop->exit(0);
    }
}

void WindowWidget::paintEvent(QPaintEvent*) {
    if (!owner)
        return;
    QPainter painter(this);
    // The scroll is in Qt pixels, so it has to be applied before the scale; after it, the offset
    // would be scaled too.
    painter.translate(-Scroll());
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
        // The lock ends before OnSize is called, since an override may well call GetClientRect,
        // which takes the same mutex.
        std::lock_guard lock(impl.mutex);
        impl.windowRect = DesignWindowRect(ContentGeometry(*this, impl), impl.windowRect);
        client = Rect{0, 0, impl.windowRect.Width(), impl.windowRect.Height()};
    }
    LayOutScrollBars(*this, impl);
    // Compared by whole content size, so resizing a window that is cut to its screen moves only
    // the bars and the scroll and does not lay the controls out again.
    const QSize whole = ContentGeometry(*this, impl).size();
    if (impl.lastClientSize == whole)
        return;
    impl.lastClientSize = whole;
    Access::OnSize(*owner, client);
}

void WindowWidget::moveEvent(QMoveEvent*) {
    if (!owner)
        return;
    WindowImpl& impl = Access::Impl(*owner);
    std::lock_guard lock(impl.mutex);
    // Keeps the stored rect in step with moves made by the user or the window system, because
    // GetWindowRect reads it and not the widget.
    impl.windowRect = DesignWindowRect(ContentGeometry(*this, impl), impl.windowRect);
}

QPoint WindowWidget::Scroll() const {
    return owner ? Access::Impl(*owner).scroll : QPoint();
}

void WindowWidget::SetScroll(QPoint scroll) {
    if (!owner)
        return;
    WindowImpl& impl = Access::Impl(*owner);
    if (!impl.content.isValid())
        return;
    // The upper limit is the part of the content that does not fit, or 0 when it all fits.
    scroll.setX(std::clamp(scroll.x(), 0, std::max(0, impl.content.width() - width())));
    scroll.setY(std::clamp(scroll.y(), 0, std::max(0, impl.content.height() - height())));
    for (int i = 0; i < 2; ++i) {
        // Without the blocker, setValue would call back into SetScroll through valueChanged. The
        // bars are written even when the scroll turns out unchanged, so a value that was clamped
        // shows correctly on them.
        const QSignalBlocker quiet(impl.bars[i]);
        impl.bars[i]->setValue(i == 0 ? scroll.x() : scroll.y());
    }
    if (scroll == impl.scroll)
        return;
    {
        // Locked for ClientToScreen, which may read the scroll on another thread; Scroll() reads
        // it on the UI thread without the lock.
        std::lock_guard lock(impl.mutex);
        impl.scroll = scroll;
    }
    // Each control gets its own unchanged design rect again so that it is placed for the new
    // scroll. The bars are children too, but the cast skips them.
    for (QObject* child : children())
        if (auto* control = dynamic_cast<ControlWidget*>(child); control && control->control)
            control->SetDesignRect(control->design);
    update();
}

// child is in window pixels as currently scrolled. Example from scroll 0 in a window 600 high: a
// child from 50 to 699 first asks for 100 + 10 = 110, the 10 clearing the bar; that would put its
// top at -60, so the scroll goes back to 50 and the top lands on 0. SetScroll clamps the result.
void WindowWidget::ScrollIntoView(const QRect& child) {
    QPoint scroll = Scroll();
    const QRect view = rect();
    // The far edge first, so a control larger than the window shows its start.
    if (child.right() > view.right())
        scroll.rx() += child.right() - view.right() + kScrollBarWidth;
    if (child.bottom() > view.bottom())
        scroll.ry() += child.bottom() - view.bottom() + kScrollBarWidth;
    const QPoint moved = scroll - Scroll();
    if (child.left() - moved.x() < 0)
        scroll.rx() += child.left() - moved.x();
    if (child.top() - moved.y() < 0)
        scroll.ry() += child.top() - moved.y();
    SetScroll(scroll);
}

// The wheel no control used scrolls a window cut to its screen (Shift turns it sideways).
void WindowWidget::wheelEvent(QWheelEvent* e) {
    if (!owner || !Access::Impl(*owner).content.isValid()) {
        QWidget::wheelEvent(e);
        return;
    }
    QPoint turn = e->angleDelta();
    // A turn that already has a sideways part is kept as it is.
    if ((e->modifiers() & Qt::ShiftModifier) && turn.x() == 0)
        turn = QPoint(turn.y(), 0);
    SetScroll(Scroll() - turn / 2); // a notch of 120 moves 60 pixels
    e->accept();
}

void WindowWidget::showEvent(QShowEvent*) {
    if (!owner)
        return;
    // Stored before the notification, so an override of OnScreenStateChanged that asks IsVisible
    // or IsOnScreen gets the new state. hideEvent does the same.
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
    // WindowStateChange also arrives for changes such as maximising, so the old value decides
    // whether anything is reported. OnMinimize runs only on the way into the minimised state,
    // before OnScreenStateChanged.
    const bool was = Access::Impl(*owner).minimized.exchange(minimized);
    if (minimized && !was)
        Access::OnMinimize(*owner);
    if (minimized != was)
        Access::OnScreenStateChanged(*owner);
}

void WindowWidget::mousePressEvent(QMouseEvent* e) {
    // Comes before the drag test, so a click on the background releases the focus even when
    // dragging is off.
    toolkit_detail::ReleaseFocusForClickOn(this);
    if (!dragEnabled || e->button() != Qt::LeftButton)
        return;
    // The window system moves the window where it can (Wayland needs this); elsewhere we do.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    dragging_ = true;
    // The offset is taken from the frame's corner because move() places the frame too. Pressing at
    // (500, 300) with the frame at (400, 250) stores (100, 50); a pointer at (520, 310) then moves
    // the frame to (420, 260).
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

// Maps a key press to a window command, or nullopt for keys the window does not handle. The keypad
// flag is dropped so the keypad's Enter counts; the other modifiers must match exactly, so
// Shift+Enter gives nothing.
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
    // The key is accepted only when the owner reports that it used it; otherwise QWidget's default
    // handling follows.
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
    // By now the derived parts are gone and overrides can no longer run, so a derived class with
    // its own teardown has to do it in its own destructor.
    MWindow::DestroyWindow();
}

bool MWindow::Create(WindowHandle parent, const std::string& windowName, std::uint32_t style,
                     std::uint32_t exStyle, const Rect& rect) {
    // Fails for a window that already exists, off the UI thread, and without a QApplication; a
    // plain QCoreApplication cannot carry widgets.
    if (impl_->widget || !qobject_cast<QApplication*>(QCoreApplication::instance()) || !OnUiThread())
        return false;
    // The handle is only compared with the live windows before it is used. One that is no longer
    // live counts as no parent.
    auto* parentWidget = reinterpret_cast<WindowWidget*>(parent);
    if (parentWidget && !LiveWindows().count(parentWidget))
        parentWidget = nullptr;

    Qt::WindowFlags flags = parentWidget ? Qt::Dialog : Qt::Window;
    // A tool window without a parent stays an ordinary window.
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
        // From here other threads can reach the widget, so it is published together with its title
        // and rect. Clearing endRequested keeps a request left from an earlier window from ending
        // this one's first modal run.
        std::lock_guard lock(impl_->mutex);
        impl_->widget = w;
        impl_->title = windowName;
        impl_->windowRect = rect;
        impl_->endRequested = false;
    }
    impl_->parent = parentWidget;
    // A first resize event with this same size is then not reported through OnSize.
    impl_->lastClientSize = w->size();
    impl_->enabled = true;
    // Comes last and outside the lock, so an override finds a complete window and may call the
    // methods that lock.
    OnCreate();
    return true;
}

void MWindow::CenterWindow() {
    WindowWidget* w = impl_->widget;
    if (!w)
        return;
    QRect area;
    // A parent destroyed in the meantime is no longer among the live windows; the window is then
    // centred on its screen.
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
    // Qt holds back the move event of a hidden window until it is shown, so the new place is
    // stored here and GetWindowRect is right at once.
    std::lock_guard lock(impl_->mutex);
    impl_->windowRect = DesignWindowRect(ContentGeometry(*w, *impl_), impl_->windowRect);
}

// Returns true when the window had to be cut to its screen. A false return leaves the window as it
// was.
bool MWindow::LimitToWorkArea() {
    WindowWidget* w = impl_->widget;
    if (!w)
        return false;
    const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    const QSize whole = ContentGeometry(*w, *impl_).size();
    // The frame's own borders and title are taken off first. With 1920 x 1040 available and a
    // frame adding 2 x 30, the room is 1918 x 1010; content of 800 x 1200 then gives a window of
    // 800 x 1010 with 190 left to scroll.
    const QSize room = screen->availableGeometry().size() - (w->frameGeometry().size() - w->size());
    if (whole.width() <= room.width() && whole.height() <= room.height())
        return false;
    // content and the bars must be set before the resize: resizeEvent needs content to keep
    // windowRect at the full size, and it lays out the bars, which have to exist by then.
    impl_->content = whole;
    if (!impl_->bars[0]) {
        impl_->bars[0] = MakeScrollBar(Qt::Horizontal, w);
        impl_->bars[1] = MakeScrollBar(Qt::Vertical, w);
    }
    w->resize(whole.boundedTo(room));
    // A hidden window gets its resize event only when shown, so the bars are laid out here as
    // well.
    LayOutScrollBars(*w, *impl_);
    return true;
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
        // The corner must lie on the screen and all but 48 pixels of each side must show. On a
        // screen 1920 wide, a frame 800 wide at 1150 shows 770, more than the 752 needed, and is
        // then moved left to 1120. If no screen qualifies, the window stays put and the result is
        // false.
        if (!area.contains(frame.topLeft()) ||
            shown.width() < std::min(frame.width(), area.width()) - kSlack ||
            shown.height() < std::min(frame.height(), area.height()) - kSlack)
            continue;
        // One that fits comes wholly inside, as near as it can to where it was left.
        if (frame.width() <= area.width())
            frame.moveLeft(std::clamp(frame.left(), area.left(), area.right() + 1 - frame.width()));
        // The size test also keeps std::clamp's lower bound from passing its upper one. The + 1 is
        // there because QRect's bottom is the last row inside.
        if (frame.height() <= area.height())
            frame.moveTop(std::clamp(frame.top(), area.top(), area.bottom() + 1 - frame.height()));
        w->move(frame.topLeft());
        std::lock_guard lock(impl_->mutex);
        impl_->windowRect = DesignWindowRect(ContentGeometry(*w, *impl_), impl_->windowRect);
        return true;
    }
    return false;
}

int MWindow::ShowModal(int showCommand) {
    WindowWidget* w = impl_->widget;
    // A second call while the loop runs does not nest; it returns kIdCancel.
    if (!w || impl_->loop)
        return kIdCancel;
    {
        std::lock_guard lock(impl_->mutex);
        // An EndModal made before this call is taken here, and the window is not shown at all.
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
    // Lets the end event and DestroyWindow stop the loop. The MWindow itself must outlive the run,
    // because impl_ is used again after it.
    impl_->loop = &loop;
    impl_->modal = true;
    loop.exec(QEventLoop::DialogExec);
    impl_->loop = nullptr;
    impl_->modal = false;

    // Stays kIdCancel when the loop ended without a request, for instance through DestroyWindow.
    int result = kIdCancel;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->endRequested)
            result = impl_->result;
        impl_->endRequested = false;
    }
    // Read again instead of using w, since the window may have been destroyed during the loop.
    if (WindowWidget* still = impl_->widget) {
        still->hide();
        still->setWindowModality(Qt::NonModal);
    }
    return result;
}

void MWindow::EndAllModal(int result) {
    // EndModal only stores and posts, so no window is destroyed and the set does not change during
    // the walk.
    for (WindowWidget* widget : LiveWindows())
        if (widget->owner && widget->owner->IsModal())
            widget->owner->EndModal(result);
}

void MWindow::EndModal(int result) {
    // The result and the post share one lock, so the widget cannot be cleared in between. If
    // several calls come before the loop ends, the last result wins.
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
    // For a window cut to its screen this is the size of the whole content, not of the visible
    // part.
    return Rect{0, 0, impl_->windowRect.Width(), impl_->windowRect.Height()};
}

Rect MWindow::GetWindowRect() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->widget ? impl_->windowRect : Rect{};
}

Point MWindow::ClientToScreen(Point client) const {
    const Rect r = GetWindowRect();
    QPoint scroll;
    {
        std::lock_guard lock(impl_->mutex);
        scroll = impl_->scroll;
    }
    // A point at y 500 in a window at top 200, scrolled by 300 at scale 1, is at 400 on the
    // screen.
    return Point{r.left + client.x - FromQtCoord(scroll.x()), r.top + client.y - FromQtCoord(scroll.y())};
}

void MWindow::InvalidateRect(const Rect* rect) {
    std::optional<QRect> area;
    if (rect) // outward, so no scaled pixel of the area is left out
        area = QtWindowGeometry(*rect).adjusted(-1, -1, 1, 1);
    impl_->Run([area](WindowWidget& w) {
        // The scroll is applied when the call runs, not when it is made, because it may change
        // while the call is queued.
        if (area)
            w.update(area->translated(-w.Scroll()));
        else
            w.update();
    });
}

void MWindow::EnableWindow(bool enable) {
    // Stored at once, so IsWindowEnabled answers correctly before the widget follows. Create sets
    // it back to true.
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
    // Qt owns the event from here. A true result means it was queued, not that it was handled.
    QCoreApplication::postEvent(impl_->widget, new WindowMessageEvent(message, wparam, lparam));
    return true;
}

void MWindow::DestroyWindow() {
    WindowWidget* w = impl_->widget;
    if (!w)
        return;
    // The timers go first, so none can tick into a window that is half torn down.
    for (auto& [id, timer] : impl_->timers)
        delete timer;
    impl_->timers.clear();
    if (impl_->loop)
        impl_->loop->exit(0);
    {
        // Once this is null, Run, PostMessageW and EndModal from other threads no longer reach the
        // widget.
        std::lock_guard lock(impl_->mutex);
        impl_->widget = nullptr;
    }
    // Cuts the widget off from this object before it is hidden or deleted. Its hide event is then
    // ignored, which is why visible and minimized are reset by hand.
    w->owner = nullptr;
    // Erased now and not only in the widget's destructor, which may run much later; until then the
    // handle would still pass as live.
    LiveWindows().erase(w);
    impl_->visible = false;
    impl_->minimized = false;
    impl_->parent = nullptr;
    impl_->lastClientSize = QSize(-1, -1);
    impl_->content = QSize();
    impl_->bars[0] = impl_->bars[1] = nullptr; // the widget's children
    {
        std::lock_guard lock(impl_->mutex);
        impl_->scroll = QPoint();
    }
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
        // Clears only the minimised state, so a maximised window comes back maximised.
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
            // The rect is stored before setGeometry because the resulting events take their
            // previous size from it. The lock is released first, since those handlers lock the
            // same mutex.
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
        // Loaded inside the call because QPixmap belongs to the GUI thread.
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
    // Escape takes the same path as the close button, and only during a modal run; otherwise the
    // key is left unused.
    OnUserCloseWindow();
    return true;
}

void MWindow::OnSize(const Rect&) {}

void MWindow::PaintWindow(QPainter& painter) {
    if (impl_->widget)
        painter.fillRect(ToQRect(GetClientRect()), theme::WindowBottom());
}

} // namespace kivo
