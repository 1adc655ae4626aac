#include "core/Profiles.h"

#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"

#include <algorithm>
#include <string_view>

namespace kivo {

namespace {

struct KnownPrefix {
    std::string_view text;
    bool traditional; // shown with text 65 in the main window
};

// Stored default-name prefixes of every language the program has shipped with.
constexpr KnownPrefix kKnownPrefixes[] = {
    {"Profile", false},
    {"配置文件", false},
    {"我的專屬配寘", true},
    {"設定檔", true},
};

} // namespace

std::string ProfileDisplayName(const std::string& stored, ProfileNames where) {
    for (const KnownPrefix& prefix : kKnownPrefixes) {
        if (stored.compare(0, prefix.text.size(), prefix.text) != 0)
            continue;
        const int textId = where == ProfileNames::MainWindow && prefix.traditional ? 65 : 68;
        return LanguageText("KB.DIALOG", textId) + stored.substr(prefix.text.size());
    }
    return stored;
}

std::string UniqueProfileName(const std::string& base, const std::vector<std::string>& taken) {
    std::string name;
    for (int n = 1; n <= 1000; ++n) {
        name = base + " " + std::to_string(n);
        if (std::find(taken.begin(), taken.end(), name) == taken.end())
            return name;
    }
    return name;
}

int SelectionAfterDelete(int removed, int remaining) {
    if (removed <= 0 || remaining <= 1)
        return 0;
    return std::min(removed - 1, remaining - 1);
}

ProfileBook::ProfileBook(KeyboardDB& db, ProfileListView& list, Options options)
    : db_(db), list_(list), options_(options) {}

std::vector<std::string> ProfileBook::ItemTexts() const {
    std::vector<std::string> texts;
    for (int i = 0; i < list_.Count(); ++i)
        texts.push_back(list_.ItemText(i));
    return texts;
}

int ProfileBook::IndexOf(int profile) const {
    for (int i = 0; i < list_.Count(); ++i)
        if (list_.ItemData(i) == profile)
            return i;
    return -1;
}

int ProfileBook::LoadProfiles(bool defaultKeysForAll) {
    list_.Clear();
    std::vector<ProfileRecord> profiles;
    if (db_.ListProfiles(profiles) == 0) {
        const std::string base = LanguageText("KB.DIALOG", options_.baseTextId);
        bool created = false;
        for (int n = 1; n <= 3; ++n) {
            ProfileRecord record;
            record.name = base + " " + std::to_string(n);
            record.icon_image = kProfileIcon;
            const int id = db_.AddProfile(record);
            if (id <= 0)
                continue;
            created = true;
            if (options_.defaultKeys && (n == 1 || defaultKeysForAll))
                options_.defaultKeys(id);
            db_.InsertDefaultConfig(id);
        }
        if (created) {
            (void)db_.SetActiveProfile(1);
            (void)db_.ListProfiles(profiles);
        }
    }
    for (const ProfileRecord& profile : profiles)
        list_.AddItem(ProfileDisplayName(profile.name, options_.names), profile.profile);
    current_ = db_.GetActiveProfile();
    list_.ScrollToTop();
    if (const int index = IndexOf(current_); index >= 0)
        list_.Select(index);
    return current_;
}

ProfileBook::AddResult ProfileBook::AddProfile() {
    if (list_.Count() >= kMaxProfiles)
        return AddResult::LimitReached;
    ProfileRecord record;
    record.name = UniqueProfileName(LanguageText("KB.DIALOG", options_.baseTextId), ItemTexts());
    record.icon_image = kProfileIcon;
    const int id = db_.AddProfile(record);
    if (id <= 0)
        return AddResult::Failed;
    if (options_.defaultKeys)
        options_.defaultKeys(id);
    db_.InsertDefaultConfig(id);
    (void)db_.SetActiveProfile(id);
    list_.AddItem(record.name, id);
    list_.Select(list_.Count() - 1);
    current_ = id;
    return AddResult::Added;
}

bool ProfileBook::DeleteSelected() {
    const int index = list_.CurrentIndex();
    if (list_.Count() < 2 || index < 0 || index >= list_.Count())
        return false;
    if (!db_.DeleteProfile(list_.ItemData(index)))
        return false;
    list_.RemoveItem(index);
    list_.Select(SelectionAfterDelete(index, list_.Count()));
    current_ = list_.ItemData(list_.CurrentIndex());
    (void)db_.SetActiveProfile(current_);
    return true;
}

bool ProfileBook::SelectCurrentItem() {
    const int index = list_.CurrentIndex();
    if (index < 0 || index >= list_.Count())
        return false;
    current_ = list_.ItemData(index);
    (void)db_.SetActiveProfile(current_);
    return true;
}

void ProfileBook::FinishRename(int index, const std::string& text) {
    if (index < 0 || index >= list_.Count())
        return;
    const int id = list_.ItemData(index);
    if (text.empty()) {
        std::string stored;
        if (db_.GetProfileName(id, stored))
            list_.SetItemText(index, stored);
        return;
    }
    if (db_.RenameProfile(id, text))
        list_.SetItemText(index, text);
}

} // namespace kivo
