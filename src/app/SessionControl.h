#pragma once

#include "core/SessionListeners.h"
#include "services/cli/KeyboardControl.h"

#include <atomic>
#include <functional>

namespace kivo {

class KeyboardDlg;

// The command line's and the D-Bus interface's view of the program: the keyboard session's
// state and operations, with the checks a caller from outside needs (a keyboard online, the
// zone's maxima), and the window for showing it and quitting.
//
// Threads: construct before the window is created (it hooks the first look for keyboards);
// every other call on the UI thread. The session's change callbacks only post to it.
class SessionControl : public cli::KeyboardControl {
public:
    explicit SessionControl(KeyboardDlg& window);
    ~SessionControl() override;

    bool Ready() const override { return ready_.load(); }
    std::vector<cli::KeyboardEntry> Keyboards() const override;
    int CurrentModel() const override;
    std::vector<cli::ProfileEntry> Profiles() const override;
    std::vector<cli::OptionEntry> Options() const override;
    std::optional<int> ActiveLightMode(int zone) const override;

    cli::ControlResult SelectKeyboard(int model) override;
    cli::ControlResult SelectProfile(int id) override;
    cli::ControlResult AddProfile(const std::string& name) override;
    cli::ControlResult RenameProfile(int id, const std::string& name) override;
    cli::ControlResult DeleteProfile(int id) override;
    cli::ControlResult ImportProfile(const std::string& path) override;
    cli::ControlResult ExportProfile(int id, const std::string& path) override;
    cli::ControlResult SetLight(const cli::LightChange& change) override;
    cli::ControlResult SetOption(const SystemOption& option, int stored) override;
    void ShowWindow() override;
    void Quit() override;
    void SetChangeListener(std::function<void()> listener) override { listener_ = std::move(listener); }

    // What Quit does (the program's own way to end its run); set by start-up.
    void SetQuitter(std::function<void()> quitter) { quitter_ = std::move(quitter); }

private:
    bool KeyboardOnline() const;
    // The place of profile `id` in the session's list, or -1.
    int IndexOf(int id) const;
    // The light page shows what a caller changed.
    void RefreshLightPage();

    KeyboardDlg& window_;
    std::atomic<bool> ready_{false};
    SessionListeners::Id subscription_ = 0;
    std::function<void()> listener_;
    std::function<void()> quitter_;
};

} // namespace kivo
