#pragma once

// Internal to the toolkit (and its tests): the Qt side of windows and controls. Page code
// never includes this header.

#include "ui/toolkit/Controls.h"
#include "ui/toolkit/MDialog.h"
#include "ui/toolkit/MWindow.h"

#include <QColor>
#include <QEvent>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QWidget>

class QPainter;

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>

class QAccessibleEvent;
class QEventLoop;
class QScrollBar;
class QTimer;

namespace kivo::toolkit_detail {

// ---- threads ---------------------------------------------------------------------------

// True on the thread that runs QApplication (the UI thread).
bool OnUiThread();

// Counts nested event handling in toolkit widgets on the UI thread, so windows destroyed
// from inside one of their own handlers are deleted later instead of at once.
struct DispatchScope {
    DispatchScope();
    ~DispatchScope();
    static bool Active();
};

// ---- text and geometry -------------------------------------------------------------------

inline QString ToQ(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
inline std::string FromQ(const QString& s) {
    return s.toUtf8().toStdString();
}
// The text of a menu or list entry as shown: Qt would take a single '&' for a shortcut mark
// ("Animations & Music" showing as "Animations _Music"), so every '&' is doubled.
inline QString ToMenuText(const std::string& s) {
    return ToQ(s).replace(QLatin1Char('&'), QLatin1String("&&"));
}

inline QRect ToQRect(const Rect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}
inline QRectF ToQRectF(const Rect& r) {
    return QRectF(r.left, r.top, r.Width(), r.Height());
}
inline Rect FromQRect(const QRect& r) {
    return Rect::FromSize(r.x(), r.y(), r.width(), r.height());
}

// ---- the window scale (Manager::SetUiScale) -----------------------------------------------

// Toolkit coordinates (control rectangles, client and screen points) are design units; Qt's
// (widget geometry, screen positions, mouse events) are those times UiScale(). Each edge is
// rounded on its own, so controls that touch in design units touch on screen.
double UiScale();
int ToQtCoord(int v);
int FromQtCoord(int v);
QPoint ToQtPoint(Point p);
Point FromQtPoint(const QPoint& p);
// A window's or a control's place, edge by edge.
QRect ToQtGeometry(const Rect& r);
// A font of `pixelSize` design pixels for a Qt widget of its own (a line edit, a popup).
QFont ScaledFont(const std::string& face, int pixelSize, bool bold);

// ---- colours and the built-in style ---------------------------------------------------------

// A toolkit colour (Types.h) as it is, without adaptation.
QColor ToQColor(Color c);
// Colours given by page code for fills and for text, adapted to the dark style (see
// Manager::SetColorAdaptation); `fallback` when `c` is 0.
QColor FillColor(Color c, const QColor& fallback);
QColor InkColor(Color c, const QColor& fallback);
// A window's background colour: as FillColor, but under the dark adaptation always dark (its
// hue kept, muted), since the text drawn over it is adapted to light.
QColor BackdropColor(Color c, const QColor& fallback);

namespace theme {
QColor WindowTop();
QColor WindowBottom();
QColor Surface();     // areas, panels
QColor Raised();      // buttons, boxes
QColor RaisedHover(); // buttons under the mouse
QColor Border();
QColor Text();    // Manager::m_text_color
QColor TextDim(); // secondary text, disabled
QColor Accent();  // Manager::m_down_color
QColor AccentHover();
} // namespace theme

// Qt alignment for the toolkit's Alignment flags.
int QtAlignment(int flags);

// "Roboto-Bold" 16 -> family "Roboto", bold weight, 16 pixels.
QFont MakeFont(const std::string& face, int pixelSize, bool bold);
// `font` made a pixel smaller at a time until `text` fits in `width`, but not below
// `minPixels`: the largest size that fits, or `minPixels` when none does (the caller elides).
QFont ShrinkToFit(const QFont& font, const QString& text, qreal width, int minPixels);

// ---- skins --------------------------------------------------------------------------------

// The picture of a skin file (Manager::FindSkin), cached; null when missing. UI thread.
QPixmap LoadSkin(const std::string& file);
// Frame `index` of a strip of `states` equal frames side by side (the whole picture when
// states <= 1 or the index is out of range).
QPixmap SkinFrame(const QPixmap& strip, int states, int index);
// Frame index of a button picture: normal, hover, pressed, disabled.
int ButtonFrame(int states, bool enabled, bool hover, bool pressed);
// Frame index of a two-state control: 2 frames off/on; 8 frames off (n, h, p, d) then on.
int ToggleFrame(int states, bool checked, bool enabled, bool hover, bool pressed);
// Draws a picture in the MPicture show modes (0 natural, 1 stretch, 2 fit, 3 nine-patch).
void DrawPicture(QPainter& p, const QRect& target, const QPixmap& pixmap, int mode, int param);

// The keyboard-focus ring of the built-in style, just inside `r`.
void DrawFocusRing(QPainter& p, const QRectF& r, qreal radius);
// A rounded, filled rectangle with an optional 1-pixel border.
void DrawPanel(QPainter& p, const QRectF& r, const QColor& fill, qreal radius,
               const QColor& border = QColor());
// A line icon chosen by keywords in a skin file name ("main_sysbtn_close.png" -> a cross),
// drawn inside `box`. Unknown names get a neutral rounded square.
void DrawIcon(QPainter& p, const QRectF& box, const std::string& skinName, const QColor& color);
// A spinner with its head at `angle` degrees.
void DrawSpinner(QPainter& p, const QRectF& box, int angle, const QColor& color);
// The program's icon when no picture is shipped: a keyboard on an accent tile.
QIcon BuiltInAppIcon();
// Style sheet for popups (menus, drop-down lists) in the built-in style.
QString PopupStyleSheet(int itemHeight, int radius);

// ---- widgets ----------------------------------------------------------------------------------

enum EventType : int {
    kWindowMessageEvent = QEvent::User + 0x4B0,
    kEndModalEvent,
};

class WindowMessageEvent : public QEvent {
public:
    WindowMessageEvent(std::uint32_t message, WParam wparam, LParam lparam)
        : QEvent(QEvent::Type(kWindowMessageEvent)), message(message), wparam(wparam), lparam(lparam) {}
    std::uint32_t message;
    WParam wparam;
    LParam lparam;
};

// The top-level Qt widget of an MWindow.
class WindowWidget : public QWidget {
public:
    WindowWidget(MWindow* owner, QWidget* parent, Qt::WindowFlags flags);
    ~WindowWidget() override;
    MWindow* owner; // nulled before the widget is deleted
    bool dragEnabled = false;

    // A window cut to its screen (MWindow::LimitToWorkArea) shows its content from `Scroll()`
    // on. Its controls and painting follow; `ScrollIntoView` brings a child's area in sight.
    QPoint Scroll() const;
    void SetScroll(QPoint scroll);
    void ScrollIntoView(const QRect& childGeometry);

protected:
    bool event(QEvent* e) override;
    void customEvent(QEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void changeEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool dragging_ = false;
    QPoint dragOffset_;
};

// The Qt widget of one control; it paints through the control and turns mouse events into
// the control's hooks. Controls paint and see the mouse in design units; the widget maps them
// to its scaled place in the window.
class ControlWidget : public QWidget {
public:
    ControlWidget(MControl* control, QWidget* parent);
    ~ControlWidget() override;
    MControl* control; // nulled before the control is destroyed
    bool hover = false;
    bool pressed = false;
    bool keyboardFocus = false; // the focus came with Tab: the ring shows
    QPoint mouse;               // design units, relative to the control
    AccessInfo spoken;          // what the control described when last announced (AnnounceChanges)
    Rect design;                // the control's rectangle in the window, design units

    // Places the widget for `rect` (design units in the window).
    void SetDesignRect(const Rect& rect);
    // (0, 0, width, height) of the control in design units.
    Rect DesignClient() const;
    // A point of the widget (Qt pixels) in the control's design units, and back for areas.
    QPoint ToDesign(const QPointF& local) const;
    Rect ToDesignArea(const QRect& local) const;
    QRect FromDesignArea(const Rect& area) const;
    // Makes `painter` (on this widget) draw in the control's design units.
    void ApplyDesignTransform(QPainter& painter) const;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void ButtonDown(QMouseEvent* e, MouseAction action);
};

// UI-thread side and shared state of an MWindow.
struct WindowImpl {
    mutable std::mutex mutex;
    WindowWidget* widget = nullptr; // written on the UI thread under `mutex`
    // Guarded by `mutex`.
    bool endRequested = false;
    int result = kIdCancel;
    Rect windowRect;
    std::string title;
    // Any thread.
    std::atomic<bool> modal{false};
    std::atomic<bool> visible{false};
    std::atomic<bool> minimized{false};
    std::atomic<bool> enabled{true};
    // UI thread.
    QEventLoop* loop = nullptr;
    QWidget* parent = nullptr;
    QSize lastClientSize{-1, -1};
    std::map<int, QTimer*> timers;
    // Cut to the work area (LimitToWorkArea): the whole content's Qt size, where it is scrolled
    // to, and the bars that scroll it. `content` is invalid for a window shown whole.
    QSize content;
    QPoint scroll;
    QScrollBar* bars[2] = {nullptr, nullptr}; // horizontal, vertical

    // Runs `fn` with the widget on the UI thread: at once there, queued from other threads.
    // Dropped when the window is gone.
    void Run(std::function<void(WindowWidget&)> fn);
};

// The one door from the Qt side into the toolkit classes' protected parts.
struct Access {
    static WindowImpl& Impl(const MWindow& w) { return *w.impl_; }
    static bool OnWindowMessage(MWindow& w, std::uint32_t m, WParam wp, LParam lp) {
        return w.OnWindowMessage(m, wp, lp);
    }
    static void OnUserCloseWindow(MWindow& w) { w.OnUserCloseWindow(); }
    static void OnMinimize(MWindow& w) { w.OnMinimize(); }
    static void OnScreenStateChanged(MWindow& w) { w.OnScreenStateChanged(); }
    static void OnSize(MWindow& w, const Rect& r) { w.OnSize(r); }
    static void PaintWindow(MWindow& w, QPainter& p) { w.PaintWindow(p); }
    static void OnTimer(MDialog& d, int id) { d.OnTimer(id); }
    static void TickMainTimer(MDialog& d) { d.TickMainTimer(); }
    static void UpdateTickClock(MDialog& d) { d.UpdateTickClock(); }
    static bool TickClockRunning(const MDialog& d) { return d.TickClockRunning(); }
    static void OnMessage(MDialog& d, int id, int code, WParam wp, LParam lp) {
        d.OnMessage(id, code, wp, lp);
    }
    static std::mutex& GroupMutex(MDialog& d) { return d.groupMutex_; }

    static void Paint(MControl& c, QPainter& p, const PaintInfo& i) { c.Paint(p, i); }
    static void OnMouse(MControl& c, const MouseInfo& m) { c.OnMouse(m); }
    static bool WantsWheel(const MControl& c) { return c.WantsWheel(); }
    static void OnClicked(MControl& c, Point pos) { c.OnClicked(pos); }
    static bool TakesFocus(const MControl& c) { return c.TakesFocus(); }
    static bool OnKey(MControl& c, KeyAction key) { return c.OnKey(key); }
    static bool DrawsFocusRing(const MControl& c) { return c.DrawsFocusRing(); }
    static bool OnWindowKey(MWindow& w, WindowKey key) { return w.OnWindowKey(key); }
    static void OnTimer(MControl& c) { c.OnTimer(); }
    static bool NeedsTicks(const MControl& c) { return c.NeedsTicks(); }
    static int TickIntervalMs(const MControl& c) { return c.TickIntervalMs(); }
    static bool IsShownOnScreen(const MControl& c) { return c.IsShownOnScreen(); }
    static bool AnimatesOnScreen(const MControl& c) { return c.AnimatesOnScreen(); }
    static bool IsMouseTransparent(const MControl& c) { return c.IsMouseTransparent(); }
    static void RunApply(MControl& c, MControl::Apply apply = MControl::Apply::Always) { c.RunApply(apply); }
    static ControlWidget* Widget(const MControl& c) { return c.widget_; }
};

// UI thread. Makes the control widgets known to Qt's accessibility layer (once per process).
void InstallAccessBridge();
// UI thread, after the control's state was applied to `widget`: tells Qt's accessibility
// layer (and through it a screen reader) what changed since the last time: the name, the
// value, the checked state, the part under the keyboard cursor. Nothing while no assistive
// technology listens.
void AnnounceChanges(ControlWidget& widget);
// Where the announcements go: Qt's accessibility layer, which passes them on only while an
// assistive technology listens. Tests put their own listener here; nullptr puts Qt's back.
// Returns the one before. UI thread.
using AnnounceSink = void (*)(QAccessibleEvent* event);
AnnounceSink SetAnnounceSink(AnnounceSink sink);
// UI thread, when `widget` took the focus: a control with a focused part (the keyboard
// picture's key) says that part has it.
void AnnounceFocusedPart(ControlWidget& widget);

// For tests: the Qt widget behind a window or a control (nullptr when there is none).
QWidget* WidgetOf(const MWindow* window);
QWidget* WidgetOf(const MControl* control);
// Called on a mouse press on `clicked`: when it takes no focus, the window's focused widget
// gives the focus up (an edit ends and applies its value). UI thread.
void ReleaseFocusForClickOn(QWidget* clicked);

} // namespace kivo::toolkit_detail
