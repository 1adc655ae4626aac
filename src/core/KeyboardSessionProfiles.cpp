// The keyboard session's profile operations: the book over the session's own list, the
// current and active profile, and the profile file.
#include "core/AppProfileStore.h"
#include "core/CommandIds.h"
#include "core/KeyboardSession.h"
#include "platform/DebugOutput.h"
#include "platform/WindowMessages.h"
#include "storage/KeyboardDB.h"

namespace kivo {

// Taken under the profile lock because the methods below read and change the same list under it,
// possibly while another thread is asking for Profiles().
void KeyboardSession::SetProfileListMirror(ProfileListView* mirror) {
    std::lock_guard guard(profileLock_);
    profileList_.SetMirror(mirror);
}

// Rebuilds the shown text of each row from the name stored in the database, using the row's
// profile id. A row whose name cannot be read keeps the text it has. The listeners are told after
// the lock is released, so a listener can call Profiles(), which takes the same lock.
void KeyboardSession::RefreshProfileNames() {
    {
        std::lock_guard guard(profileLock_);
        KeyboardDB& db = KeyboardDB::Instance();
        for (int i = 0; i < profileList_.Count(); ++i) {
            std::string stored;
            if (db.GetProfileName(profileList_.ItemData(i), stored))
                profileList_.SetItemText(i, ProfileDisplayName(stored, ProfileNames::MainWindow));
        }
    }
    listeners_.Notify(SessionChange::ProfileList);
}

// Hands out copies, so the caller can keep the entries after the lock is gone. The active flag
// compares ids with the current profile as it was on entry; if that is 0 or not in the list, no
// entry is marked.
std::vector<ProfileEntry> KeyboardSession::Profiles() const {
    const int active = context_.currentProfile.load();
    std::lock_guard guard(profileLock_);
    std::vector<ProfileEntry> entries;
    for (const ProfileListModel::Row& row : profileList_.Rows())
        entries.push_back({row.id, row.text, row.id == active});
    return entries;
}

int KeyboardSession::ActiveProfileIndex() const {
    const int active = context_.currentProfile.load();
    std::lock_guard guard(profileLock_);
    return profileList_.IndexOf(active);
}

// The common end of a switch, an add and a delete. The new id is stored before anyone is told, so
// listeners and the queued apply command already find it in the context. Callers come here after
// letting go of profileLock_, since listeners may ask for the list.
void KeyboardSession::ProfileChanged(SessionChange change, ProfileApply apply, int profile) {
    context_.currentProfile.store(profile);
    listeners_.Notify(change);
    if (apply == ProfileApply::Queue)
        context_.queue.Enqueue(cmd::kApplyProfile);
}

// Rereads the list through the book and takes the current profile from what it returns, 0 meaning
// there is none. The failure flag is carried out of the locked block so that the notice, the
// connection and the listeners are all reached without the lock.
void KeyboardSession::LoadProfiles() {
    bool failed = false;
    {
        std::lock_guard guard(profileLock_);
        context_.currentProfile.store(book_->LoadProfiles());
        failed = book_->ReadFailed();
    }
    if (failed)
        PostNotice(static_cast<int>(msg::kProblemNotice), static_cast<int>(Problem::Database));
    // No profile to show (unreadable, or the defaults could not be made): load again once the
    // database can be used.
    if ((failed || context_.currentProfile.load() == 0) && connection_)
        connection_->RetryModelDataLater();
    // Reported even after a failed read, and before the listeners hear of the new list.
    if (connection_)
        connection_->ModelProfilesLoaded(context_.currentModel.load());
    listeners_.Notify(SessionChange::ProfileList | SessionChange::ActiveProfile);
}

// Makes a stored profile the active one by way of the database: the active mark is written first,
// then LoadProfiles reads the list and the current profile back from there. The apply command is
// queued last, when the context has been reloaded.
void KeyboardSession::AdoptProfile(int profile) {
    KeyboardDB& db = KeyboardDB::Instance();
    // The switch and the note that the keyboard does not hold the profile yet, together (a
    // profile without the option row is still switched to).
    (void)db.RunTransaction(
        [&] { return db.SetActiveProfile(profile) && (MarkApplyPending(db, profile, true), true); });
    LoadProfiles();
    context_.queue.Enqueue(cmd::kApplyProfile);
}

// Call with profileLock_ held: it touches the list and the book. The callers are the select, add
// and delete operations; a loadingModel of 0 means no load is running.
bool KeyboardSession::RefuseWhileLoading() {
    if (context_.loadingModel.load() == 0)
        return false;
    // The list still shows the previous model's profiles: acting on them would reach the new
    // model's file. The highlight goes back to where it was, so the refusal shows.
    DebugTrace("Profiles: model %d still loading; the operation is refused\n", context_.loadingModel.load());
    profileList_.Select(profileList_.IndexOf(book_->Current()));
    return true;
}

// Switches to the row at `index`. The id is copied while the lock is held and announced
// afterwards. `apply` decides whether the keyboard is written through the queue or the caller
// takes care of that.
ProfileResult KeyboardSession::SelectProfile(int index, ProfileApply apply) {
    int profile = 0;
    {
        std::lock_guard guard(profileLock_);
        if (RefuseWhileLoading())
            return ProfileResult::Refused;
        if (index < 0 || index >= profileList_.Count())
            return ProfileResult::NoSuchProfile;
        // The book works on the list's selected row and takes no index, so the selection has to be
        // set first.
        profileList_.Select(index);
        if (!book_->SelectCurrentItem())
            return ProfileResult::Failed;
        profile = book_->Current();
    }
    ProfileChanged(SessionChange::ActiveProfile, apply, profile);
    return ProfileResult::Done;
}

ProfileResult KeyboardSession::AddProfile() {
    ProfileBook::AddResult added;
    int profile = 0;
    {
        std::lock_guard guard(profileLock_);
        if (RefuseWhileLoading())
            return ProfileResult::Refused;
        added = book_->AddProfile();
        // Read under the same lock as the add, so the id belongs to this operation and not to a
        // later one.
        profile = book_->Current();
    }
    if (added == ProfileBook::AddResult::LimitReached)
        return ProfileResult::LimitReached;
    if (added == ProfileBook::AddResult::Failed)
        return ProfileResult::Failed;
    ProfileChanged(SessionChange::ProfileList | SessionChange::ActiveProfile, ProfileApply::Queue, profile);
    return ProfileResult::Done;
}

// An empty name still goes to the book and the listeners are still told, so a view that was
// editing the row can show the list's text again; the caller gets Refused.
ProfileResult KeyboardSession::RenameProfile(int index, const std::string& name) {
    {
        std::lock_guard guard(profileLock_);
        if (index < 0 || index >= profileList_.Count())
            return ProfileResult::NoSuchProfile;
        book_->FinishRename(index, name);
    }
    listeners_.Notify(SessionChange::ProfileList);
    return name.empty() ? ProfileResult::Refused : ProfileResult::Done;
}

ProfileResult KeyboardSession::DeleteProfile(int index) {
    int profile = 0;
    {
        std::lock_guard guard(profileLock_);
        if (RefuseWhileLoading())
            return ProfileResult::Refused;
        const int count = profileList_.Count();
        if (index < 0 || index >= count)
            return ProfileResult::NoSuchProfile;
        // The last profile cannot be deleted: with one row the answer is Refused, with two the
        // delete goes on.
        if (count < 2)
            return ProfileResult::Refused;
        // As in SelectProfile, the selection tells the book which row is meant.
        profileList_.Select(index);
        if (!book_->DeleteSelected())
            return ProfileResult::Failed;
        // The deleted id is no longer usable; the book's current profile after the delete is the
        // one announced and applied.
        profile = book_->Current();
    }
    ProfileChanged(SessionChange::ProfileList | SessionChange::ActiveProfile, ProfileApply::Queue, profile);
    return ProfileResult::Done;
}

// Checks the limit, reads the file against this model's keys and the known macros, stores the
// result as a new profile and switches to it. The lock covers just the count check, because
// AdoptProfile ends in LoadProfiles, which takes it again.
ProfileImportResult KeyboardSession::ImportProfile(const std::filesystem::path& file,
                                                   const std::set<int>& extraKeyCodes) {
    ProfileImportResult result;
    {
        std::lock_guard guard(profileLock_);
        if (profileList_.Count() >= kMaxProfiles) {
            result.result = ProfileResult::LimitReached;
            return result;
        }
    }
    // Keys of this model: the keyboard's own table when it was read, and the picture's.
    std::set<int> codes = extraKeyCodes;
    for (const auto& [code, position] : data_->Snapshot().positionOfCode)
        codes.insert(code);
    std::vector<MacroRecord> macros;
    (void)KeyboardDB::Instance().ListMacros(macros);
    const ProfileImport read = ReadProfileFile(file, codes, macros);
    // The failure and the dropped counts are copied before the check below, so a refused file
    // reports them too.
    result.failure = read.failure;
    result.droppedMacros = read.droppedMacros;
    result.droppedMacroKeys = read.droppedMacroKeys;
    result.droppedUnknownKeys = read.droppedUnknownKeys;
    if (read.failure != ImportFailure::None) {
        result.result = ProfileResult::Refused;
        return result;
    }
    result.profile = StoreImportedProfile(KeyboardDB::Instance(), read, kProfileIcon);
    if (result.profile <= 0) {
        result.result = ProfileResult::Failed;
        return result;
    }
    AdoptProfile(result.profile);
    result.result = ProfileResult::Done;
    return result;
}

// The id and name are copied under the lock; the database reads and the file write then run
// without it, so a slow disk does not block the list.
ProfileResult KeyboardSession::ExportProfile(int index, const std::filesystem::path& file) const {
    int profile = 0;
    std::string name;
    {
        std::lock_guard guard(profileLock_);
        if (index < 0 || index >= profileList_.Count())
            return ProfileResult::NoSuchProfile;
        profile = profileList_.ItemData(index);
        name = profileList_.ItemText(index);
    }
    std::vector<KeyAssignmentRecord> rows;
    // A negative count is a failed read. Zero rows are fine and give a file with no key
    // assignments.
    if (KeyboardDB::Instance().ListProfileKeyAssignments(profile, rows) < 0)
        return ProfileResult::Failed;
    // The rules that pick this profile travel with it; unreadable rules export the keys alone.
    AppProfileRules apps;
    (void)ReadAppProfileRules(KeyboardDB::Instance(), apps);
    return WriteTextFileAtomically(file, ProfileXml(name, rows, RulesOfProfile(apps, profile)))
               ? ProfileResult::Done
               : ProfileResult::Failed;
}

} // namespace kivo
