#pragma once

// The busy indicator shown while the device worker applies a profile or resets the keyboard.

#include "ui/toolkit/MDialog.h"

#include <memory>
#include <mutex>

namespace kivo {

class WaitDlg : public MDialog {
public:
    static constexpr int kIdAnimation = 30;
    static constexpr int kSize = 102;

    // UI thread. Creates the window (102 x 102, titled with the product name) centred on `parent` (on the
    // screen without one). False when it already exists.
    [[nodiscard]] bool Open(WindowHandle parent);

protected:
    void InitUI(const Rect& client) override;
};

// Where the wait dialog is shown: (parent width - 102) / 2 + parent left, and likewise.
Rect WaitDialogRect(const Rect& parentWindow);

// Owns the one wait dialog of a window (the small busy indicator, or another dialog that waits
// for the worker, such as the screen upload's progress). The UI thread opens and runs it;
// whoever finishes the work ends it from any thread with End(). An End() that comes before the
// run starts (a fast worker) makes the run return at once. Whatever ends the wait dialog (a
// device change closing the popups, say) ends such a dialog too.
class WaitDialogHost {
public:
    WaitDialogHost() = default;
    WaitDialogHost(const WaitDialogHost&) = delete;
    WaitDialogHost& operator=(const WaitDialogHost&) = delete;
    // UI thread. Destroys a wait dialog that is still open.
    ~WaitDialogHost();

    // UI thread. Creates a new wait dialog, replacing the previous one (which ends with
    // kIdCancel). Queue the work that ends it only after this. False when no window could be
    // made.
    [[nodiscard]] bool Open(WindowHandle parent);
    // Who may end a dialog: any command that ends "the wait dialog" when done, or only its own
    // work (a long upload must outlast the other commands that run between its parts).
    enum class EndedBy { AnyCommand, ItsOwnWork };
    // UI thread. The same with a dialog the caller has created (its window exists).
    [[nodiscard]] bool Open(std::shared_ptr<MDialog> dialog, EndedBy endedBy = EndedBy::AnyCommand);
    // UI thread. Runs the dialog made by Open modally and destroys it afterwards. Returns
    // kIdOk when End() ended it, kIdCancel when it was replaced or closed, or when none was open.
    int Run();
    // Any thread. Ends the open dialog with kIdOk when any command may end it; does nothing
    // when none is open.
    void End();
    // Any thread. Ends the open dialog with kIdOk whoever it waits for: its own work is done,
    // or the work was dropped (a device change emptied the queue).
    void EndAll();
    // Any thread. True between Open and the end of Run.
    bool IsOpen() const;

private:
    mutable std::mutex mutex_; // guards current_; End() holds it while it ends the dialog
    std::shared_ptr<MDialog> current_;
    EndedBy endedBy_ = EndedBy::AnyCommand;
};

// UI thread. Opens and runs a wait dialog of `host` over `parent`. Returns as Run does.
int ShowWaitDialog(WaitDialogHost& host, WindowHandle parent);

} // namespace kivo
