#include "pages/profiles/ProfilesPage.h"

#include "core/AppContext.h"
#include "core/CommandIds.h"
#include "core/ConnectionState.h"
#include "core/FrameIds.h"
#include "pages/profiles/ProfileDlg.h"
#include "platform/WindowMessages.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"
#include "ui/dialogs/MessageBox.h"
#include "ui/dialogs/WaitDlg.h"
#include "ui/toolkit/Desktop.h"
#include "ui/toolkit/MenuWnd.h"
#include "ui/toolkit/ProfileList.h"

namespace kivo {

// --- ProfileListAdapter ---

void ProfileListAdapter::Clear() {
    if (ProfileList* list = find_())
        list->ResetContent();
}

void ProfileListAdapter::AddItem(const std::string& text, int id) {
    if (ProfileList* list = find_())
        (void)list->AddItem(text, id, kProfileIcon);
}

void ProfileListAdapter::RemoveItem(int index) {
    if (ProfileList* list = find_())
        (void)list->DeleteItem(index);
}

int ProfileListAdapter::Count() const {
    const ProfileList* list = find_();
    return list ? list->GetCount() : 0;
}

std::string ProfileListAdapter::ItemText(int index) const {
    const ProfileList* list = find_();
    return list ? list->GetItemText(index) : std::string();
}

int ProfileListAdapter::ItemData(int index) const {
    const ProfileList* list = find_();
    return list ? static_cast<int>(list->GetItemData(index)) : 0;
}

void ProfileListAdapter::SetItemText(int index, const std::string& text) {
    if (ProfileList* list = find_())
        (void)list->SetItemText(index, text);
}

int ProfileListAdapter::CurrentIndex() const {
    const ProfileList* list = find_();
    return list ? list->GetCurSel() : -1;
}

void ProfileListAdapter::Select(int index) {
    if (ProfileList* list = find_())
        (void)list->SetCurSel(index);
}

// --- ProfilesPage ---

ProfilesPage::ProfilesPage() = default;

void ProfilesPage::Attach(PageHost& host) {
    host_ = &host;
    list_ = std::make_unique<ProfileListAdapter>(
        [&host] { return host.FindControlAs<ProfileList>(frame::kIdProfileList); });
    book_ = std::make_unique<ProfileBook>(KeyboardDB::Instance(), *list_, ProfileBook::Options{});
    // Profiles load before the device data, which stores into the active profile.
    host.Connection().AddModelLoader([this] { LoadProfiles(); });
    host.RouteControl(frame::kIdProfileList, [this](int, int code, WParam wparam, LParam) {
        if (code == kNotifyClick) {
            SelectProfile();
        } else if (code == kNotifyItemButton) {
            list_->Select(static_cast<int>(wparam));
            MenuWnd menu(&host_->Window(), GetCursorPos(), msg::kProfileMenu, "img_menu.png", 30, 200, 1);
            menu.AddItem("", LanguageText("KB.DIALOG", kTextMenuDelete), kMenuDelete, -1, 0);
            menu.AddItem("", LanguageText("KB.DIALOG", kTextMenuExport), kMenuExport, -1, 0);
            menu.AddItem("", LanguageText("KB.DIALOG", kTextMenuRename), kMenuRename, -1, 0);
            (void)menu.Show();
        } else if (code == kNotifyEditEnd) {
            std::lock_guard guard(lock_);
            const int index = static_cast<int>(wparam);
            book_->FinishRename(index, list_->ItemText(index));
        }
    });
    host.RouteControl(frame::kIdAddProfileButton, [this](int, int code, WParam, LParam) {
        if (code == kNotifyClick)
            AddProfileByUser();
    });
    host.RouteControl(frame::kIdImportProfileButton, [this](int, int code, WParam, LParam) {
        if (code == kNotifyClick && importer_)
            importer_();
    });
    host.RouteControl(frame::kIdProfileManagerButton, [this](int, int code, WParam, LParam) {
        if (code == kNotifyClick)
            OpenProfileManager();
    });
    host.RouteMessage(msg::kProfileMenu, [this](WParam wparam, LParam) {
        switch (static_cast<int>(wparam)) {
        case kMenuDelete:
            DeleteSelectedProfile();
            return true;
        case kMenuExport:
            if (exporter_)
                exporter_(book_->Current());
            return true;
        case kMenuRename:
            RenameSelectedProfile();
            return true;
        default:
            return false;
        }
    });
}

void ProfilesPage::RefreshTexts(PageHost&) {
    std::lock_guard guard(lock_);
    KeyboardDB& db = KeyboardDB::Instance();
    for (int i = 0; i < list_->Count(); ++i) {
        std::string stored;
        if (db.GetProfileName(list_->ItemData(i), stored))
            list_->SetItemText(i, ProfileDisplayName(stored, ProfileNames::MainWindow));
    }
}

void ProfilesPage::LoadProfiles() {
    {
        std::lock_guard guard(lock_);
        host_->Context().currentProfile.store(book_->LoadProfiles());
        if (book_->ReadFailed())
            (void)host_->PostToUI(msg::kProblemNotice, static_cast<WParam>(Problem::Database), 0);
    }
    RunAfterChange();
}

void ProfilesPage::RunAfterChange() {
    for (const auto& afterChange : afterChange_)
        afterChange();
}

void ProfilesPage::SetDefaultKeys(std::function<void(int profile)> defaultKeys) {
    defaultKeys_ = std::move(defaultKeys);
    std::lock_guard guard(lock_);
    if (book_)
        book_->SetDefaultKeys(defaultKeys_);
}

void ProfilesPage::MakeCurrent(int profile) {
    host_->Context().currentProfile.store(profile);
    RunAfterChange();
}

void ProfilesPage::AddProfileByUser() {
    ProfileBook::AddResult result;
    {
        std::lock_guard guard(lock_);
        result = book_->AddProfile();
    }
    if (result == ProfileBook::AddResult::LimitReached) {
        ShowProfileLimit();
        return;
    }
    if (result == ProfileBook::AddResult::Failed) {
        // "+" must never do nothing without a word.
        (void)host_->PostToUI(msg::kProblemNotice, static_cast<WParam>(Problem::Database), 0);
        return;
    }
    MakeCurrent(book_->Current());
    host_->Context().queue.Enqueue(cmd::kApplyProfile);
}

void ProfilesPage::ShowProfileLimit() {
    const std::string title = LanguageText("KB.DIALOG", 66);
    const std::string text = LanguageText("KB.DIALOG", 69);
    if (showLimit)
        showLimit(title, text);
    else
        (void)ShowMessageBox(title, text, host_->Window().GetSafeHwnd(), kMessageBoxOk);
}

int ProfilesPage::ProfileCount() {
    std::lock_guard guard(lock_);
    return list_->Count();
}

void ProfilesPage::AdoptProfile(int profile) {
    (void)KeyboardDB::Instance().SetActiveProfile(profile);
    LoadProfiles();
    host_->Context().queue.Enqueue(cmd::kApplyProfile);
}

void ProfilesPage::DeleteSelectedProfile() {
    {
        std::lock_guard guard(lock_);
        const int before = list_->Count();
        if (!book_->DeleteSelected()) {
            if (before >= 2 && list_->CurrentIndex() >= 0)
                (void)host_->PostToUI(msg::kProblemNotice, static_cast<WParam>(Problem::Database), 0);
            return;
        }
    }
    MakeCurrent(book_->Current());
    host_->Context().queue.Enqueue(cmd::kApplyProfile);
}

void ProfilesPage::RenameSelectedProfile() {
    auto* list = host_->FindControlAs<ProfileList>(frame::kIdProfileList);
    if (list && list->GetCurSel() >= 0)
        (void)list->EditItem(list->GetCurSel());
}

void ProfilesPage::SelectProfile() {
    {
        std::lock_guard guard(lock_);
        if (!book_->SelectCurrentItem()) {
            if (list_->CurrentIndex() >= 0)
                (void)host_->PostToUI(msg::kProblemNotice, static_cast<WParam>(Problem::Database), 0);
            return;
        }
    }
    MakeCurrent(book_->Current());
    ShowWaitForApply();
}

void ProfilesPage::ShowWaitForApply() {
    AppContext& context = host_->Context();
    // Without a keyboard the worker drops command 6, and nothing would end the wait.
    const bool online = context.deviceAvailable.load() && context.keyboardOnline.load();
    WaitDialogHost& host = host_->WaitHost();
    if (!online || !useWaitDialog || !host.Open(host_->Window().GetSafeHwnd())) {
        context.queue.Enqueue(cmd::kApplyProfile);
        return;
    }
    // Queued only once the dialog exists: the worker ends it when the profile is applied.
    context.queue.Enqueue(cmd::kApplyProfile);
    (void)host.Run();
}

void ProfilesPage::OpenProfileManager() {
    ProfileDlg dialog;
    dialog.Book().SetDefaultKeys(defaultKeys_);
    if (showLimit)
        dialog.showLimit = showLimit;
    MControl* cover = host_->FindControl(frame::kIdCover);
    if (cover)
        cover->SetVisible(true);
    int result = kIdCancel;
    if (dialog.Open(host_->Window().GetSafeHwnd(), host_->Window().GetWindowRect()))
        result = runManager ? runManager(dialog) : dialog.ShowModal(kShowDefault);
    if (cover)
        cover->SetVisible(false);
    if (result != kIdOk)
        return;
    const int chosen = dialog.Chosen();
    if (chosen == host_->Context().currentProfile.load())
        return;
    {
        std::lock_guard guard(lock_);
        // The manager may have added or deleted profiles: show the list as it is now.
        (void)book_->LoadProfiles();
        book_->SetCurrent(chosen);
        for (int i = 0; i < list_->Count(); ++i)
            if (list_->ItemData(i) == chosen)
                list_->Select(i);
        (void)KeyboardDB::Instance().SetActiveProfile(chosen);
    }
    MakeCurrent(chosen);
    host_->Context().queue.Enqueue(cmd::kApplyProfile);
}

} // namespace kivo
