#pragma once

// The per-application profiles wired into the program: the focus source of this desktop, the
// service that switches, and the keyboard-session side it switches through (the main window's
// profile list, the shared context and the model's database).
//
// Threads: UI thread. Stop before the main window is destroyed.

#include "services/autoprofile/AutoProfileService.h"

#include <QObject>

#include <memory>
#include <string>

namespace kivo {

class KeyboardDlg;
class ProfilesPage;

class AutoProfiles {
public:
    explicit AutoProfiles(KeyboardDlg& window);
    ~AutoProfiles();

    // Starts watching the desktop; false (with Unavailable() saying why) where it cannot.
    bool Start();
    void Stop();

    // Why switching by the program in front cannot work on this desktop ("" when it can), as
    // the rule editor tells the user.
    const std::string& Unavailable() const { return unavailable_; }
    AutoProfileService* Service() { return service_.get(); }

private:
    class Target;
    std::unique_ptr<QObject> uiContext_; // queued selections die with it
    std::unique_ptr<Target> target_;
    std::unique_ptr<AutoProfileService> service_;
    std::string unavailable_;
};

} // namespace kivo
