#pragma once

#include "services/cli/KeyboardControl.h"

#include <atomic>
#include <functional>

namespace kivo {

class KeyboardDlg;

// The command line's and the D-Bus interface's view of the program, over the main window's
// pages and state as they are today: each operation does what the window's own control does
// (the profile list, the light page, the system page), without any dialog.
//
// Threads: construct before the window is created (it hooks the first look for keyboards and
// the profile changes); every other call on the UI thread.
class WindowControl : public cli::KeyboardControl {
public:
    explicit WindowControl(KeyboardDlg& window);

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
    bool HasProfile(int id) const;

    KeyboardDlg& window_;
    std::atomic<bool> ready_{false};
    std::function<void()> listener_;
    std::function<void()> quitter_;
};

} // namespace kivo
