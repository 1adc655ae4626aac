#include "pages/profiles/ProfilesPage.h"

#include "core/AppContext.h"
#include "core/CommandIds.h"
#include "core/ConnectionState.h"
#include "core/FrameIds.h"
#include "core/KeyboardSession.h"
#include "pages/profiles/ProfileDlg.h"
#include "platform/WindowMessages.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"
#include "ui/dialogs/MessageBox.h"
#include "ui/dialogs/WaitDlg.h"
#include "ui/toolkit/Desktop.h"
#include "ui/toolkit/KeyboardCtrl.h"
#include "ui/toolkit/MenuWnd.h"
#include "ui/toolkit/ProfileList.h"

namespace kivo {

namespace {

// Replaces the first `marker` ("%d" or "%s") of `text` with `value`.
std::string Filled(std::string text, std::string_view marker, const std::string& value) {
    if (const size_t at = text.find(marker); at != std::string::npos)
        text.replace(at, marker.size(), value);
    return text;
}

// "2 key(s) played a macro ...: Esc (layer 1), A (layer 3)".
std::string DroppedMacroNote(const std::vector<KeyOnLayer>& keys) {
    std::string list;
    for (const KeyOnLayer& key : keys) {
        if (!list.empty())
            list += LanguageText("KB.DIALOG", 1522);
        // The number first: a key name from the file may itself hold "%d".
        list += Filled(Filled(LanguageText("KB.DIALOG", 1521), "%d", std::to_string(key.layer + 1)), "%s",
                       key.key);
    }
    return Filled(Filled(LanguageText("KB.DIALOG", 1520), "%d", std::to_string(keys.size())), "%s", list);
}

} // namespace

// --- ProfileListAdapter ---

void ProfileListAdapter::Clear() {
    // The adapter's methods find the control anew at each call and tolerate its absence: changes
    // are dropped, and queries return an empty value.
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

// Returns -1 both for a missing control and for no selection, which is why callers test for >= 0
// before using the index.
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

// The window's session outlives its pages and is stopped first (the worker is shut down
// before the pages go), so nothing reaches the list adapter after this.
ProfilesPage::~ProfilesPage() = default;

void ProfilesPage::Attach(PageHost& host) {
    host_ = &host;
    list_ = std::make_unique<ProfileListAdapter>(
        [&host] { return host.FindControlAs<ProfileList>(frame::kIdProfileList); });
    host.Session().SetProfileListMirror(list_.get());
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
            const int index = static_cast<int>(wparam);
            (void)host_->Session().RenameProfile(index, list_->ItemText(index));
        }
    });
    host.RouteControl(frame::kIdAddProfileButton, [this](int, int code, WParam, LParam) {
        if (code == kNotifyClick)
            AddProfileByUser();
    });
    host.RouteControl(frame::kIdImportProfileButton, [this](int, int code, WParam, LParam) {
        if (code == kNotifyClick)
            ImportProfileFile();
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
            ExportSelectedProfile();
            return true;
        case kMenuRename:
            RenameSelectedProfile();
            return true;
        default:
            return false;
        }
    });
}

void ProfilesPage::RefreshTexts(PageHost& host) {
    host.Session().RefreshProfileNames();
}

void ProfilesPage::PostDatabaseProblem() {
    (void)host_->PostToUI(msg::kProblemNotice, static_cast<WParam>(Problem::Database), 0);
}

void ProfilesPage::AddProfileByUser() {
    switch (host_->Session().AddProfile()) {
    case ProfileResult::LimitReached:
        ShowProfileLimit();
        return;
    case ProfileResult::Done:
    case ProfileResult::Refused: // another model's profiles are loading
        return;
    default:
        // "+" must never do nothing without a word.
        PostDatabaseProblem();
        return;
    }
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
    return static_cast<int>(host_->Session().Profiles().size());
}

void ProfilesPage::AdoptProfile(int profile) {
    host_->Session().AdoptProfile(profile);
}

void ProfilesPage::DeleteSelectedProfile() {
    if (host_->Session().DeleteProfile(list_->CurrentIndex()) == ProfileResult::Failed)
        PostDatabaseProblem();
}

// Only opens the row's edit field. The new name arrives later as kNotifyEditEnd, where
// FinishRename takes it from the row.
void ProfilesPage::RenameSelectedProfile() {
    auto* list = host_->FindControlAs<ProfileList>(frame::kIdProfileList);
    if (list && list->GetCurSel() >= 0)
        (void)list->EditItem(list->GetCurSel());
}

void ProfilesPage::SelectProfile() {
    switch (host_->Session().SelectProfile(list_->CurrentIndex(), ProfileApply::ByCaller)) {
    case ProfileResult::Done:
        ShowWaitForApply();
        return;
    case ProfileResult::NoSuchProfile:
    case ProfileResult::Refused: // another model's profiles are loading
        return;
    default:
        PostDatabaseProblem();
        return;
    }
}

void ProfilesPage::ShowWaitForApply() {
    AppContext& context = host_->Context();
    // Without a keyboard the worker drops command 6, and nothing would end the wait.
    const bool online = context.deviceAvailable.load() && context.keyboardOnline.load();
    WaitDialogHost& host = host_->WaitHost();
    // The tests run left to right, so the dialog is opened only when a keyboard is online and
    // waiting is enabled. If it cannot open, the profile is still applied, just without a wait.
    // Either path queues the command exactly once.
    if (!online || !useWaitDialog || !host.Open(host_->Window().GetSafeHwnd())) {
        context.queue.Enqueue(cmd::kApplyProfile);
        return;
    }
    // Queued only once the dialog exists: the worker ends it when the profile is applied.
    context.queue.Enqueue(cmd::kApplyProfile);
    (void)host.Run();
}

void ProfilesPage::OpenProfileManager() {
    if (host_->Session().ModelLoading())
        return; // the manager would act on the model whose file is just being loaded
    ProfileDlg dialog;
    dialog.Book().SetZone2Mode4Colour([this] { return host_->Session().Zone2Mode4Colour(); });
    dialog.appRules = appRules_;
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
    // Cancel undoes what the manager did; OK keeps it.
    const bool changed = dialog.Finish(result);
    if (result != kIdOk)
        return;
    const int chosen = dialog.Chosen();
    if (chosen != host_->Context().currentProfile.load())
        host_->Session().AdoptProfile(chosen); // listed again, current and sent
    else if (changed)
        host_->Session().LoadProfiles(); // the header shows the profiles as they are now
}

// --- profile files ---

void ProfilesPage::Tell(int titleId, const std::string& text) {
    const std::string title = LanguageText("KB.DIALOG", titleId);
    if (tell)
        tell(title, text);
    else
        (void)ShowMessageBox(title, text, host_->Window().GetSafeHwnd(), kMessageBoxOk);
}

void ProfilesPage::ExportSelectedProfile() {
    const int index = list_->CurrentIndex();
    if (index < 0)
        return;
    const std::string path =
        pickExportPath
            ? pickExportPath()
            : ShowSaveFileDialog(&host_->Window(), LanguageText("KB.DIALOG", 442), "Macro (*.xml)");
    if (path.empty())
        return;
    // The rows and the name of the one profile the menu was opened on.
    if (host_->Session().ExportProfile(index, path) != ProfileResult::Done)
        Tell(442, LanguageText("KB.DIALOG", 443));
}

void ProfilesPage::ImportProfileFile() {
    KeyboardSession& session = host_->Session();
    if (session.Profiles().size() >= static_cast<size_t>(kMaxProfiles)) {
        ShowProfileLimit();
        return;
    }
    const std::string path =
        pickImportPath
            ? pickImportPath()
            : ShowOpenFileDialog(&host_->Window(), LanguageText("KB.DIALOG", 444), "Custom Key (*.xml)");
    if (path.empty())
        return;
    // Keys of the layout's picture, beside the keyboard's own table.
    std::set<int> codes;
    if (auto* keyboard = host_->FindControlAs<KeyboardCtrl>(frame::kIdKeyboard))
        for (const KeyItem& key : keyboard->GetKeyItems())
            codes.insert(key.code);
    const ProfileImportResult imported = session.ImportProfile(path, codes);
    switch (imported.result) {
    case ProfileResult::Done:
        break;
    case ProfileResult::LimitReached:
        ShowProfileLimit();
        return;
    case ProfileResult::Refused:
        Tell(444, LanguageText("KB.DIALOG", imported.failure == ImportFailure::TooLarge      ? 446
                                            : imported.failure == ImportFailure::NoKnownKeys ? 447
                                                                                             : 445));
        return;
    default:
        Tell(444, LanguageText("KB.DIALOG", 445));
        return;
    }
    const auto counted = [](int id, int n) {
        std::string text = LanguageText("KB.DIALOG", id);
        if (const size_t at = text.find("%d"); at != std::string::npos)
            text.replace(at, 2, std::to_string(n));
        return text;
    };
    std::string notes;
    if (!imported.droppedMacroKeys.empty())
        notes = DroppedMacroNote(imported.droppedMacroKeys);
    if (imported.droppedUnknownKeys > 0)
        notes += (notes.empty() ? "" : "\n") + counted(449, imported.droppedUnknownKeys);
    if (!notes.empty())
        Tell(444, notes);
}

} // namespace kivo
