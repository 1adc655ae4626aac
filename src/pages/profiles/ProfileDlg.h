#pragma once

#include "core/Profiles.h"
#include "pages/profiles/AppRulesDlg.h"
#include "ui/toolkit/MDialog.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kivo {

class ProfileListAdapter;

// The profile manager: the model's profiles with add, delete (the row's bin, after a question
// naming the profile) and rename. A click makes a profile active at once; OK (37) returns with
// the chosen profile, the close button (33) and Cancel (36) with cancel. Whatever the dialog
// did is kept or undone by Finish: deletions wait for OK, and a cancel removes the profiles
// it added, puts back the names it changed and the active profile it started with.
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
    // The question before a delete (title, text); kIdOk deletes. Tests answer it themselves.
    std::function<int(const std::string& title, const std::string& text)> askDelete;
    // After the modal run: kIdOk stores the deletions and makes the chosen profile active;
    // anything else undoes what the dialog changed. Returns whether the stored profiles now
    // differ from before the dialog (the window's list must be read again).
    bool Finish(int result);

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
    int startActive_ = 0;
    std::vector<int> added_;                                 // profiles stored by this dialog
    std::vector<int> deleted_;                               // removed from the list, stored until OK
    std::vector<std::pair<int, std::string>> originalNames_; // before the first rename of each
};

} // namespace kivo
