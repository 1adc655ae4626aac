#pragma once

#include "ui/toolkit/MObject.h"
#include "ui/toolkit/Types.h"

#include <atomic>
#include <concepts>
#include <cstdint>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

class QPainter;
class QWidget;

namespace kivo {

class MDialog;
class MTabLayout;

namespace toolkit_detail {
struct Access;
class ControlWidget;
} // namespace toolkit_detail

// What a control's Paint gets besides the painter (UI thread).
struct PaintInfo {
    Rect rect;            // the control's own area, (0, 0, width, height)
    bool hover = false;   // the mouse is over the control
    bool pressed = false; // the left button went down on it and is still down
    bool enabled = true;
    bool focused = false; // has the keyboard focus: draw a focus ring
    Point mouse;          // last mouse position in control coordinates (valid while hover)
    // The parts being repainted, in control coordinates; everything outside them is kept as
    // it is on screen, so a control may skip drawing there.
    std::vector<Rect> exposed;
};

enum class MouseAction { Press, Release, Move, DoubleClick, Leave, Wheel };
enum MouseButton : int { kMouseNone = 0, kMouseLeft = 1, kMouseRight = 2 };

// Keys a focused control may act on (see MControl::OnKey). Home/End go to the first/last item.
enum class KeyAction { Activate, Left, Right, Up, Down, Home, End };

// What a control is to a screen reader (the toolkit maps it onto Qt's accessibility roles).
enum class AccessRole {
    Pane, // a plain area or background: not interactive
    Text,
    Picture,
    Button,
    CheckBox,
    RadioButton,
    List,
    ComboBox,
    Edit,
    Slider,
    Progress,
    PageTabList,
    Table,
    ListItem, // an item of a list whose items are walked (MControl::AccessItemCount)
};

// A control as a screen reader reads it: its role, its name, its value and its state.
struct AccessInfo {
    AccessRole role = AccessRole::Pane;
    std::string name;
    std::string value;
    bool checkable = false;
    bool checked = false;
    // The part that has the keyboard cursor (a table's cell, by child index); -1: none.
    int focusChild = -1;
};

// True for a name that is only a file's name ("img_key_bkg.png", "icon\\usb.png",
// "img_btn_close"): it tells a listener nothing, so no control is ever called by it.
bool LooksLikeFileName(const std::string& name);

struct MouseInfo {
    MouseAction action = MouseAction::Move;
    Point pos;               // control coordinates
    int button = kMouseNone; // the button that changed (Press, Release, DoubleClick)
    bool inside = true;      // pos lies inside the control
    int wheel = 0; // Wheel: vertical turn in eighths of a degree (120 a notch; > 0 away from the user)
};

// One control of a dialog, made by MDialog::CreateControl from its class name with a
// numeric id. The dialog owns it; page code keeps plain pointers.
//
// Threads: every public method may be called from any thread. Setters store the new state
// under the control's own lock and schedule the repaint on the UI thread (queued, coalesced);
// they never wait for the UI thread. Getters return the stored state. Controls are created and
// destroyed on the UI thread only, by their dialog; a thread that calls a control must be
// done before the dialog is destroyed.
//
// Writing a new control class: derive from MControl (or MControlFont), keep extra state
// guarded by the control's lock and reach it through Store/Load (one field) or Change/ChangeIf/
// Read (several), which lock, set and repaint; paint from a snapshot in Paint(), react to the
// mouse in OnMouse()/OnClicked() and to keys in OnKey(), report with Notify(), and register the
// class with RegisterControlClass (ControlFactory.h). Paint and the On* hooks run on the UI
// thread.
class MControl : public MObject {
public:
    ~MControl() override;

    int GetId() const { return id_; }
    const std::string& GetClassName() const { return className_; }
    MDialog* GetDialog() const { return dialog_; }
    // The tab layout the control was created in (nullptr: the dialog itself).
    MTabLayout* GetLayout() const { return layout_; }

    void SetVisible(bool visible);
    // The control's own flag; a control inside a hidden layout is not on screen either.
    bool IsVisible() const;
    void SetEnabled(bool enabled);
    bool IsEnabled() const;
    // Place in the dialog's client coordinates (also for controls inside a layout).
    void SetRect(const Rect& rect);
    Rect GetRect() const;
    void SetTooltip(const std::string& text);
    std::string GetTooltip() const;
    // What a screen reader calls the control (controls with a title are named by it).
    void SetAccessibleName(const std::string& name);
    // Any thread. The control as a screen reader sees it (role, name, value, state).
    virtual AccessInfo Describe() const;
    // Any thread. What a screen reader is told: Describe without a name that is only a file
    // name (LooksLikeFileName).
    AccessInfo Spoken() const;
    // Any thread. A control whose items a screen reader walks one by one (tiles of a list)
    // says how many there are (-1: none of its own), what each is and where it lies, in
    // control coordinates.
    virtual int AccessItemCount() const { return -1; }
    virtual AccessInfo DescribeAccessItem(int index) const;
    virtual Rect AccessItemRect(int index) const;

    // Skin picture (a file name under the skin folder, see Manager::FindSkin) holding
    // `stateCount` equal frames side by side: normal, hover, pressed, disabled; controls with
    // a checked state have twice as many, the checked frames second. A missing picture is
    // drawn in the built-in style.
    void SetImage(const std::string& skinFile, int stateCount = 1);
    std::string GetImage() const;
    int GetImageStates() const;

    // Background colour of the built-in style (0: the class's own default).
    void SetBkColor(Color color);
    Color GetBkColor() const;

    // True for controls made with CreateArea: they never notify.
    bool IsPassive() const { return passive_; }

    // Repaints the control.
    void Invalidate();

    // Takes part in the dialog's main timer: OnTimer runs on each tick while the control is
    // shown (see MDialog::SetMTimer; without a main timer, only while it is on screen).
    void AddTimer();
    void RemoveTimer();
    bool HasTimer() const;
    // The tick interval a timer control gets unless it asks for another (TickIntervalMs).
    static constexpr int kDefaultTickMs = 16;

protected:
    MControl() = default;

    // The lock of this control's stored state (also for subclass state). Never hold it while
    // calling into another control or the dialog.
    std::unique_lock<std::mutex> Lock() const { return std::unique_lock<std::mutex>(mutex_); }
    // After changing stored state: schedules applying it and a repaint on the UI thread.
    // Any thread; applies at once when called on the UI thread.
    void StateChanged();

    // The stored-state pattern of setters and getters (the thread contract above), any thread.
    // Store: `field` takes `value` under the lock and the control repaints; a value the field
    // already holds changes nothing and repaints nothing.
    template <class T, class V> void Store(T& field, V&& value) {
        {
            auto lock = Lock();
            if constexpr (std::equality_comparable_with<const T&, const V&>)
                if (field == value)
                    return;
            field = std::forward<V>(value);
        }
        StateChanged();
    }
    // Load: a copy of `field`, read under the lock.
    template <class T> T Load(const T& field) const {
        auto lock = Lock();
        return field;
    }
    // Change: `change` edits the stored state under the lock, then the control repaints; what
    // `change` returns comes back.
    template <class F> auto Change(F&& change) {
        if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
            {
                auto lock = Lock();
                change();
            }
            StateChanged();
        } else {
            auto result = [&] {
                auto lock = Lock();
                return change();
            }();
            StateChanged();
            return result;
        }
    }
    // ChangeIf: as Change for an edit that may be refused: `change` returns whether it changed
    // anything, and only then does the control repaint.
    template <class F> bool ChangeIf(F&& change) {
        bool changed;
        {
            auto lock = Lock();
            changed = change();
        }
        if (changed)
            StateChanged();
        return changed;
    }
    // Read: `read` runs under the lock and its result comes back (more than one field, or a
    // figure made from them).
    template <class F> auto Read(F&& read) const {
        auto lock = Lock();
        return read();
    }
    // As StateChanged, when only `areas` (control coordinates) look different: only they are
    // repainted. Any thread.
    void StateChangedIn(const std::vector<Rect>& areas);
    // UI thread. Sends a notification to the dialog's OnMessage (not for passive controls).
    void Notify(int code, WParam wparam = 0, LParam lparam = 0);

    // UI thread hooks.
    // How CreateControl's text argument is used (default: nothing; text controls: the title).
    virtual void SetCreateText(const std::string& text);
    // The widget exists; add Qt children here.
    virtual void OnCreated(QWidget* widget);
    // Pushes subclass state into Qt children (called after every StateChanged).
    virtual void ApplyState(QWidget* widget);
    // Draws the control. The default draws its skin picture or nothing.
    virtual void Paint(QPainter& painter, const PaintInfo& info);
    virtual void OnMouse(const MouseInfo& mouse);
    // A left click released inside the control.
    virtual void OnClicked(Point pos);
    // Controls that answer the keyboard take the focus with Tab (a mouse click leaves it
    // where it is, so the focus ring shows only for keyboard use). OnKey: true when the key was
    // used; the default makes Space and Enter a click in the middle.
    virtual bool TakesFocus() const { return false; }
    virtual bool OnKey(KeyAction key);
    // Controls that take the focus get the built-in ring around their whole area unless they
    // draw a ring of their own (around the part that has the focus).
    virtual bool DrawsFocusRing() const { return false; }
    // The name a screen reader uses: the given accessible name, else the tooltip, else the
    // label beside the control (LabelBeside).
    virtual std::string AccessName() const;
    // The given accessible name, else the tooltip.
    std::string GivenAccessName() const;
    // Any thread. For a control the user acts on: the text of the label that names it on
    // screen, the nearest text (or titled radio or check box) of its layout to its left on its
    // row, else just above it ("Sleep time" left of a list, "Speed" over a slider, "Fixed
    // delay" left of its field); empty when there is none.
    std::string LabelBeside() const;
    // A tick of the dialog's main timer (see AddTimer).
    virtual void OnTimer() {}
    // False for controls that keep their own time (a GIF's movie): AddTimer then starts no
    // clock for them.
    virtual bool NeedsTicks() const { return true; }
    // How often the control wants its ticks; the dialog's own clock runs at the shortest
    // interval any shown timer control asks for.
    virtual int TickIntervalMs() const { return kDefaultTickMs; }
    // True for controls that animate while on screen: they are applied again when their
    // window is shown, hidden, minimised or restored, and stop animating while it is not on
    // screen (see IsWindowOnScreen).
    virtual bool AnimatesOnScreen() const { return false; }
    // Any thread. The dialog's window is shown and not minimised.
    bool IsWindowOnScreen() const;
    // Passive controls let the mouse through to what lies below (and to window dragging).
    virtual bool IsMouseTransparent() const { return false; }
    // Controls that scroll get MouseAction::Wheel; the others pass the wheel on.
    virtual bool WantsWheel() const { return false; }
    // The control is shown only while this is true (layouts add their own parents' state).
    virtual bool IsShownOnScreen() const;
    // Called on the UI thread just before the control is destroyed.
    virtual void OnDestroy() {}

    // UI thread. The control's widget (nullptr before creation and after destruction).
    QWidget* Widget() const;

private:
    friend struct toolkit_detail::Access;
    friend class MDialog;
    // Always: someone outside asks for the stored state on screen, so it repaints at least
    // everything. Queued: the apply a state change scheduled, which repaints what changed.
    enum class Apply { Always, Queued };
    void RunApply(Apply apply = Apply::Always);
    void QueueApply();

    mutable std::mutex mutex_;
    // Guarded by mutex_.
    Rect rect_;
    bool visible_ = true;
    bool enabled_ = true;
    std::string tooltip_;
    std::string accessibleName_;
    std::string image_;
    int imageStates_ = 1;
    Color bkColor_ = 0;
    // What the next apply repaints: everything, or only these areas.
    bool dirtyAll_ = false;
    std::vector<Rect> dirtyAreas_;

    // Set once by the dialog before the control is handed out; read-only afterwards.
    int id_ = 0;
    std::string className_;
    MDialog* dialog_ = nullptr;
    MTabLayout* layout_ = nullptr;
    bool passive_ = false;
    toolkit_detail::ControlWidget* widget_ = nullptr; // UI thread writes it at creation/destruction
    std::atomic<bool> applyQueued_{false};
    // Asked by the dialog's clock for every control on every tick, so it takes no lock.
    std::atomic<bool> timer_{false};
};

// A control with text: a title, a font and an alignment.
// Height in pixels that `text` takes in the toolkit's font of `pixelSize` pixels (`face` as
// SetFont takes it, "" for the default) when wrapped to `width` as wrapped text is drawn:
// at word boundaries, and anywhere inside a word longer than the line (a file path). UI thread.
int WrappedTextHeight(const std::string& text, const std::string& face, int pixelSize, int width);

class MControlFont : public MControl {
public:
    void SetTitle(const std::string& text);
    std::string GetTitle() const;
    // Font face ("Roboto-Bold": the part after '-' names the weight), pixel size, bold.
    void SetFont(const std::string& face, int size, bool bold = false);
    void SetFontSize(int size);
    int GetFontSize() const;
    // Alignment flags (Types.h).
    void SetAlignment(int flags);
    // Text colour (0: Manager::m_text_color).
    void SetTextColor(Color color);

protected:
    MControlFont() = default;
    void SetCreateText(const std::string& text) override { SetTitle(text); }
    // The given accessible name, else the title, else the tooltip.
    std::string AccessName() const override;

    struct TextStyle {
        std::string title;
        std::string face;
        int size = 14;
        bool bold = false;
        int alignment = kAlignLeft | kAlignVCenter;
        Color color = 0;
    };
    // A consistent copy of the text settings (for painting).
    TextStyle GetTextStyle() const;
    // Sets the stored title to `now` only while it is still `expected` (no repaint): for a
    // widget that changed the text it shows itself. Returns whether it replaced it.
    bool ReplaceTitle(const std::string& expected, const std::string& now);
    // UI thread. Draws the title in `area` with the control's font and alignment.
    void DrawTitle(QPainter& painter, const Rect& area, Color fallbackColor = 0) const;

private:
    TextStyle text_; // guarded by the control's lock
};

} // namespace kivo
