#pragma once

// The per-application profiles wired into the program: the focus source of this desktop, the
// service that switches, and the keyboard session it switches through.
//
// Threads: UI thread. Stop before the main window is destroyed.

#include "pages/profiles/AppRulesDlg.h"
#include "services/autoprofile/AutoProfileService.h"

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

    // What the rule editor tells the user about this desktop, in the current language: that
    // the profile follows the program in front, or why it cannot here.
    std::string Notice() const;
    // The rule editor's view of this desktop (its notice and the programs open now).
    AppRulesDesktop Desktop();
    AutoProfileService* Service() { return service_.get(); }

private:
    class Target;
    std::unique_ptr<Target> target_;
    std::unique_ptr<AutoProfileService> service_;
    DesktopKind kind_ = DesktopKind::None;
    bool started_ = false;
    bool xwaylandOnly_ = false; // a Wayland desktop watched through its XWayland windows
};

} // namespace kivo
