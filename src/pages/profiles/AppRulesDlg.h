#pragma once

// The rule editor of the per-application profiles, opened from the profile manager: the rules
// of this keyboard model ("when this program is in front, use that profile"), a choice of the
// programs open now (with their icons where the desktop gives them) or a typed name, and what
// every other program gets. It says plainly when this desktop cannot tell which program is in
// front. OK stores the rules all at once; close and Cancel store nothing.
//
// Threads: UI thread.

#include "pages/profiles/AppRulesDraft.h"
#include "platform/FocusSource.h"
#include "ui/toolkit/MDialog.h"

#include <functional>
#include <string>
#include <vector>

namespace kivo {

// What the desktop offers the editor (filled in by the program's start-up).
struct AppRulesDesktop {
    // What the editor says about this desktop, in the current language: that rules work here,
    // or why they cannot. May be empty.
    std::function<std::string()> notice;
    // The programs with a window open now; empty where the desktop does not tell.
    std::function<std::vector<OpenProgram>()> openPrograms;
};

class AppRulesDlg : public MDialog {
public:
    static constexpr int kIdHeader = 31;
    static constexpr int kIdTitle = 32;
    static constexpr int kIdClose = 33;
    static constexpr int kIdCancel = 36;
    static constexpr int kIdOkButton = 37;
    static constexpr int kIdNotice = 40;
    static constexpr int kIdRules = 41;
    static constexpr int kIdProgramLabel = 42;
    static constexpr int kIdOpenPrograms = 43;
    static constexpr int kIdProgramName = 44;
    static constexpr int kIdProfileLabel = 45;
    static constexpr int kIdProfile = 46;
    static constexpr int kIdAddRule = 47;
    static constexpr int kIdOtherwiseLabel = 48;
    static constexpr int kIdOtherwise = 49;
    static constexpr int kIdHint = 50;
    static constexpr int kWidth = 760;
    static constexpr int kHeight = 600;

    // Texts (language file, section KB.DIALOG).
    static constexpr int kTextTitle = 1460;
    static constexpr int kTextWhenInFront = 1461;
    static constexpr int kTextUseProfile = 1462;
    static constexpr int kTextOtherwise = 1463;
    static constexpr int kTextLeaveAsItIs = 1464;
    static constexpr int kTextAddRule = 1465;
    static constexpr int kTextOpenPrograms = 1466;
    static constexpr int kTextTypeName = 1467;
    static constexpr int kTextNoProgram = 1474;

    explicit AppRulesDlg(AppRulesDesktop desktop);
    ~AppRulesDlg() override;

    // Creates the window centred over `parent`. False when it cannot be made.
    [[nodiscard]] bool Open(WindowHandle parent, const Rect& parentWindow);

    // The handlers, public for tests.
    void OnOpenProgramChosen(int index);
    void OnAddRule();
    void OnRemoveRule(int index);
    void OnOtherwiseChosen(int index);
    // Stores the draft (all or nothing) and ends the editor with OK; a refused store keeps it
    // open. False then.
    bool OnOkButton();
    const AppRulesDraft& Draft() const { return draft_; }

protected:
    void InitUI(const Rect& client) override;
    void UISize(const Rect& client) override;
    void OnInitDialog() override;
    void OnMessage(int id, int code, WParam wparam, LParam lparam) override;

private:
    void LoadProfiles();
    void LoadOpenPrograms();
    void ShowRules();
    std::string ProfileName(int profile) const;

    AppRulesDesktop desktop_;
    AppRulesDraft draft_;
    std::vector<std::pair<int, std::string>> profiles_; // id, shown name
    std::vector<OpenProgram> open_;
};

} // namespace kivo
