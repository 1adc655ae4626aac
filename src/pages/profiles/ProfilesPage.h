#pragma once

#include "core/Profiles.h"
#include "pages/profiles/AppRulesDlg.h"
#include "ui/PageHost.h"

#include <functional>
#include <memory>
#include <vector>

namespace kivo {

class ProfileDlg;
class ProfileList;

// ProfileListView over a toolkit ProfileList control. Any thread (the control locks itself).
class ProfileListAdapter : public ProfileListView {
public:
    explicit ProfileListAdapter(std::function<ProfileList*()> find) : find_(std::move(find)) {}
    void Clear() override;
    void AddItem(const std::string& text, int id) override;
    void RemoveItem(int index) override;
    int Count() const override;
    std::string ItemText(int index) const override;
    int ItemData(int index) const override;
    void SetItemText(int index, const std::string& text) override;
    int CurrentIndex() const override;
    void Select(int index) override;

private:
    std::function<ProfileList*()> find_;
};

// The main window's profile list (53), its add button (54), its context menu (msg::kProfileMenu: delete 601,
// export 602, rename 605) and the profile manager button (50) that opens ProfileDlg. The rows
// are the session's (loaded on the device worker by commands 4 and 5), shown on the list.
class ProfilesPage : public KeyboardPage {
public:
    static constexpr int kMenuDelete = 601;
    static constexpr int kMenuExport = 602;
    static constexpr int kMenuRename = 605;
    // Their captions in the language files.
    static constexpr int kTextMenuDelete = 1400;
    static constexpr int kTextMenuExport = 1401;
    static constexpr int kTextMenuRename = 1402;

    ProfilesPage();
    ~ProfilesPage() override;

    void Attach(PageHost& host) override;
    // Default names follow the language.
    void RefreshTexts(PageHost& host) override;

    void AddProfileByUser();
    void DeleteSelectedProfile();
    void RenameSelectedProfile();
    void SelectProfile();
    // Opens the profile manager; after OK with another profile, that one becomes current.
    void OpenProfileManager();

    // The menu's export: the selected profile's key assignments to a file the user picks.
    void ExportSelectedProfile();
    // The import button (55): a profile file the user picks becomes a new, current profile.
    void ImportProfileFile();
    // What the profile manager's rule editor is told about this desktop.
    void SetAppRulesDesktop(AppRulesDesktop desktop) { appRules_ = std::move(desktop); }
    // Rows of the list (the ten-profile limit of an import).
    int ProfileCount();
    // A profile stored by someone else (an import) becomes the listed, current and active one,
    // and is sent to the keyboard (command 6).
    void AdoptProfile(int profile);
    // The limit message, as the add button shows it.
    void ShowProfileLimit();

    // Test hooks: the limit message (title, text), the manager's modal run, and whether a
    // selection waits in the wait dialog for the worker.
    std::function<void(const std::string& title, const std::string& text)> showLimit;
    std::function<int(ProfileDlg&)> runManager;
    // Test hooks: the file the user picks (empty: cancelled) and the messages told.
    std::function<std::string()> pickExportPath;
    std::function<std::string()> pickImportPath;
    std::function<void(const std::string& title, const std::string& text)> tell;
    bool useWaitDialog = true;

private:
    void ShowWaitForApply();
    void PostDatabaseProblem();
    void Tell(int titleId, const std::string& text);

    PageHost* host_ = nullptr;
    // The session's profile rows are mirrored on the window's list through this adapter.
    std::unique_ptr<ProfileListAdapter> list_;
    AppRulesDesktop appRules_;
};

} // namespace kivo
