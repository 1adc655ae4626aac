#pragma once

#include "core/Profiles.h"
#include "pages/profiles/AppRulesDlg.h"
#include "ui/toolkit/MDialog.h"

#include <functional>
#include <memory>

namespace kivo {

class ProfileListAdapter;

// The profile manager: the model's profiles with add, delete (the row's icon) and rename. A
// click makes a profile active at once; OK (37) returns with the chosen profile, the close
// button (33) and Cancel (36) with cancel.
//
// Threads: UI thread.
class ProfileDlg : public MDialog {
public:
    static constexpr int kIdHeader = 31;
    static constexpr int kIdTitle = 32;
    static constexpr int kIdClose = 33;
    static constexpr int kIdAdd = 34;
    static constexpr int kIdList = 35;
    static constexpr int kIdCancel = 36;
    static constexpr int kIdOkButton = 37;
    static constexpr int kIdAppRules = 38; // opens the per-application rules
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;

    ProfileDlg();
    ~ProfileDlg() override;

    // Creates the window centred over `parent`. False when it cannot be made.
    [[nodiscard]] bool Open(WindowHandle parent, const Rect& parentWindow);
    // The profile chosen (the active one at first).
    int Chosen() const;
    // The limit message (title, text); tests answer it themselves.
    std::function<void(const std::string& title, const std::string& text)> showLimit;
    // What the rule editor is told about this desktop. Set before the dialog opens.
    AppRulesDesktop appRules;
    // The rule editor's modal run; tests run it themselves.
    std::function<int(AppRulesDlg&)> runAppRules;

    // The handlers, public for tests.
    void OnAdd();
    void OnDelete(int index);
    void OnSelect();
    void OnRenamed(int index);
    void OnAppRules();
    ProfileBook& Book() { return *book_; }

protected:
    void InitUI(const Rect& client) override;
    void UISize(const Rect& client) override;
    void OnInitDialog() override;
    void OnMessage(int id, int code, WParam wparam, LParam lparam) override;

private:
    std::unique_ptr<ProfileListAdapter> list_;
    std::unique_ptr<ProfileBook> book_;
};

} // namespace kivo
