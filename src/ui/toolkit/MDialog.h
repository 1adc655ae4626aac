#pragma once

#include "ui/toolkit/MControl.h"
#include "ui/toolkit/MWindow.h"
#include "ui/toolkit/Manager.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QTimer;

namespace kivo {

template <class T> struct ControlClassName; // ui/toolkit/ControlClass.h

class MTabLayout;

// A window that owns controls. Page code derives from it:
//
//     class AboutDlg : public kivo::MDialog {
//     protected:
//         void InitUI(const kivo::Rect& rc) override {
//             LoadBKImage("bk_msgbox.png");          // built-in background when missing
//             SetBackMode(1, 16);                     // rounded corners, radius 16
//             auto* ok = CreateControlAs<kivo::MButton>("MButton", kIdOk, {}, "OK");
//             ok->SetImage("img_button.png", 4);
//             UISize(rc);
//         }
//         void UISize(const kivo::Rect& rc) override {
//             if (auto* ok = GetControl(kIdOk))
//                 ok->SetRect({rc.right - 120, rc.bottom - 50, rc.right - 20, rc.bottom - 14});
//         }
//         void OnMessage(int id, int code, kivo::WParam, kivo::LParam) override {
//             if (id == kIdOk && code == kivo::kNotifyClick)
//                 DoOK();
//         }
//     private:
//         static constexpr int kIdOk = 33;
//     };
//
//     AboutDlg dlg;
//     dlg.Create(parent->GetSafeHwnd(), "AboutDlg", 0x96020000, 0x80, {0, 0, 360, 200});
//     dlg.CenterWindow();
//     int result = dlg.ShowModal(kivo::kShowDefault); // 1 after DoOK
//
// Create builds the window, then calls InitUI(client rect), UISize(client rect) and
// OnInitDialog() in that order (all on the UI thread). UISize runs again on every resize.
//
// Threads: CreateControl/CreateArea and destruction belong to the UI thread; GetControl,
// DoOK, DoCancel, SetMTimer, KillMTimer and the background setters work from any thread.
class MDialog : public MWindow {
public:
    MDialog();
    ~MDialog() override;

    // UI thread. Creates a control of the registered class `className` (see
    // ControlFactory.h) with the numeric `id` at `rect` (client coordinates). `text` is the
    // title of text controls and the skin picture of picture-only controls (MPicture,
    // CGifPicture, CImageButton). Returns nullptr for an unknown class or before Create.
    // Several controls may share an id; GetControl finds the first one created.
    MControl* CreateControl(const std::string& className, int id, const Rect& rect,
                            const std::string& text = {});
    // UI thread. Like CreateControl, but the control is passive: it never notifies.
    MControl* CreateArea(const std::string& className, int id, const Rect& rect,
                         const std::string& text = {});
    // UI thread. CreateControl with a checked cast (nullptr when the class differs).
    template <class T>
    T* CreateControlAs(const std::string& className, int id, const Rect& rect, const std::string& text = {}) {
        return dynamic_cast<T*>(CreateControl(className, id, rect, text));
    }
    // UI thread. CreateControl / CreateArea of the class T is registered under
    // (ui/toolkit/ControlClass.h names them): the control, or nullptr.
    using MWindow::Create; // the window's own Create stays beside the controls' one
    template <class T> T* Create(int id, const Rect& rect = {}, const std::string& text = {}) {
        return dynamic_cast<T*>(CreateControl(ControlClassName<T>::value, id, rect, text));
    }
    template <class T> T* CreatePassive(int id, const Rect& rect = {}, const std::string& text = {}) {
        return dynamic_cast<T*>(CreateArea(ControlClassName<T>::value, id, rect, text));
    }
    // Any thread. The first control created with `id`, or nullptr.
    MControl* GetControl(int id) const;
    // Any thread. GetControl with a checked cast (nullptr when the class differs).
    template <class T> T* GetControlAs(int id) const { return dynamic_cast<T*>(GetControl(id)); }
    // Any thread. Every control, in creation order (a copy of the list).
    std::vector<MControl*> GetControls() const;

    // Background picture of the dialog (a skin file); drawn instead of the back colours. Any thread.
    void LoadBKImage(const std::string& skinFile);
    // How the background is drawn: mode 0 a plain rectangle; mode 1 rounded corners of
    // radius `param` (the picture, if any, is stretched keeping `param` pixels of each corner).
    // Any thread.
    void SetBackMode(int mode, int param = 0);
    // A layered window has a transparent outside, so rounded corners show. Any thread.
    void SetLayeredWindow(bool layered);
    // Dragging the dialog's background (and passive controls) moves the window. Any thread.
    void EnableWndDrag(bool enable);

    // Timers. Any thread; the callbacks run on the UI thread.
    // The main timer: every `ms` milliseconds OnTimer(kMainTimerId) runs and every control
    // that called AddTimer and is shown gets its OnTimer. `ms` <= 0 stops it. Without it the
    // dialog ticks its timer controls itself, at the shortest interval they ask for
    // (MControl::TickIntervalMs), and only while one of them is on screen (shown, in a window
    // that is shown and not minimised): an idle or hidden window has no timer running.
    static constexpr int kMainTimerId = 0;
    void SetMTimer(int ms) { SetMTimer(kMainTimerId, ms); }
    // An extra timer with its own id: OnTimer(id) every `ms` milliseconds; `ms` <= 0 stops it.
    void SetMTimer(int id, int ms);
    void KillMTimer(int id) { SetMTimer(id, 0); }

    // Any thread. Ends the modal run with kIdOk / kIdCancel (see MWindow::ShowModal).
    void DoOK() { EndModal(kIdOk); }
    void DoCancel() { EndModal(kIdCancel); }

    // Any thread. Enter (when the focused control does not use it) clicks control `id`
    // (0: no default button).
    void SetDefaultButton(int id);
    int GetDefaultButton() const;

    PaintManager& GetPaintManager() { return paintManager_; }

    // UI thread. Destroys the controls, then the window. Overrides may forget their own
    // control pointers first and must call MDialog::DestroyWindow.
    void DestroyWindow() override;

protected:
    // UI thread. The window was shown, hidden, minimised or restored.
    void OnScreenStateChanged() override;
    // UI thread. Called by Create after InitUI and UISize.
    virtual void OnInitDialog() {}
    // UI thread. Builds the controls.
    virtual void InitUI(const Rect& client);
    // UI thread. Places the controls for a client area of this size.
    virtual void UISize(const Rect& client);
    // UI thread. A control notification (NotifyCode in Types.h).
    virtual void OnMessage(int id, int code, WParam wparam, LParam lparam);
    // UI thread. A timer set with SetMTimer ticked.
    virtual void OnTimer(int timerId);

    void OnCreate() override;
    void OnSize(const Rect& client) override;
    void PaintWindow(QPainter& painter) override;
    // Enter clicks the default button; Escape as MWindow.
    bool OnWindowKey(WindowKey key) override;

private:
    friend struct toolkit_detail::Access;
    friend class MTabLayout;
    MControl* CreateIn(MTabLayout* layout, const std::string& className, int id, const Rect& rect,
                       const std::string& text, bool passive);
    void DestroyControls();
    void TickMainTimer();
    // UI thread. Starts or stops the main timer for what needs its ticks now.
    void UpdateTickClock();
    // UI thread. The clock of the timer controls (or the main timer), nullptr before it is
    // first needed; and whether it is running.
    QTimer* TickClock() const;
    bool TickClockRunning() const;
    // UI thread. A timer control that should tick now.
    bool TicksNow(MControl& control) const;

    PaintManager paintManager_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<MControl>> controls_; // guarded by mutex_
    std::string bkImage_;                             // guarded by mutex_
    int backMode_ = 0;                                // guarded by mutex_
    int backParam_ = 0;                               // guarded by mutex_
    bool layered_ = false;                            // guarded by mutex_
    int defaultButton_ = 0;                           // guarded by mutex_
    bool drag_ = false;                               // guarded by mutex_
    // Serialises radio/colour-button group changes so a group never ends with two checked.
    std::mutex groupMutex_;
    bool initDone_ = false;
    int mainTimerMs_ = 0; // UI thread: the period asked for with SetMTimer, 0 none
};

} // namespace kivo
