#pragma once

#include "core/Profiles.h"
#include "ui/PageHost.h"

#include <functional>
#include <memory>
#include <mutex>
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
// export 602, rename 605) and the profile manager button (50) that opens ProfileDlg.
// Profiles are loaded on the device worker by commands 4 and 5.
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

    void Attach(PageHost& host) override;
    // Default names follow the language.
    void RefreshTexts(PageHost& host) override;

    // Fills the list from the model's database and makes the active profile current; then
    // `afterLoad` (the pages' refresh). Any thread.
    void LoadProfiles();
    void AddProfileByUser();
    void DeleteSelectedProfile();
    void RenameSelectedProfile();
    void SelectProfile();
    // Opens the profile manager; after OK with another profile, that one becomes current.
    void OpenProfileManager();

    // Runs after every change of the current profile (the pages' refresh), in the order added.
    // Before the window is created.
    void AddAfterChange(std::function<void()> afterChange) { afterChange_.push_back(std::move(afterChange)); }
    // Creates the default key assignments of every profile made from now on, here and in the
    // profile manager. After Attach.
    void SetDefaultKeys(std::function<void(int profile)> defaultKeys);
    // Where an export of the selected profile goes (the key-set exchange); may stay empty.
    void SetExporter(std::function<void(int profile)> exporter) { exporter_ = std::move(exporter); }
    // What the import button (55) does; may stay empty.
    void SetImporter(std::function<void()> importer) { importer_ = std::move(importer); }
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
    bool useWaitDialog = true;

private:
    void MakeCurrent(int profile);
    void RunAfterChange();
    void ShowWaitForApply();

    PageHost* host_ = nullptr;
    std::unique_ptr<ProfileListAdapter> list_;
    std::unique_ptr<ProfileBook> book_;
    std::mutex lock_; // the book runs on the UI thread and, for loads, on the worker
    std::vector<std::function<void()>> afterChange_;
    std::function<void(int)> defaultKeys_;
    std::function<void(int)> exporter_;
    std::function<void()> importer_;
};

} // namespace kivo
