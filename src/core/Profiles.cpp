#include "core/Profiles.h"

#include "core/LightRules.h"
#include "core/MacroRules.h"
#include "core/MatrixRules.h"
#include "storage/ConfigStore.h"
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
        // compare() clips to the stored name's length, so a name shorter than the prefix is merely
        // unequal.
        if (stored.compare(0, prefix.text.size(), prefix.text) != 0)
            continue;
        const int textId = where == ProfileNames::MainWindow && prefix.traditional ? 65 : 68;
        // Whatever follows the prefix is kept: "Profile 2" becomes the language's word and " 2".
        return LanguageText("KB.DIALOG", textId) + stored.substr(prefix.text.size());
    }
    return stored;
}

std::string UniqueProfileName(const std::string& base, const std::vector<std::string>& taken) {
    std::string name;
    for (int n = 1; n <= 1000; ++n) {
        // Gaps are filled: with "Profile 1" and "Profile 3" taken, the result is "Profile 2".
        name = base + " " + std::to_string(n);
        if (std::find(taken.begin(), taken.end(), name) == taken.end())
            return name;
    }
    return name;
}

bool MarkApplyPending(KeyboardDB& db, int profile, bool pending) {
    return db.SetConfigValue(profile, config_key::kApplyPending, pending ? "1" : "0");
}

bool IsApplyPending(KeyboardDB& db, int profile) {
    std::string value;
    return db.GetConfigValue(profile, config_key::kApplyPending, value) && value == "1";
}

int SelectionAfterDelete(int removed, int remaining) {
    if (removed <= 0 || remaining <= 1)
        return 0;
    // Deleting row 3 of five leaves four, and min(2, 3) selects row 2.
    return std::min(removed - 1, remaining - 1);
}

// Keeps references to `db` and `list`, so both must outlive the book.
ProfileBook::ProfileBook(KeyboardDB& db, ProfileListView& list, Options options)
    : db_(db), list_(list), options_(options) {}

bool ProfileBook::NoteSwitchTo(int profile) {
    // A profile without the option row (a damaged file) is still switched to; the keyboard's
    // read then adopts what it holds, as it did before the note existed.
    (void)MarkApplyPending(db_, profile, true);
    return true;
}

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

std::string ProfileBook::BaseName() const {
    // A language file without the word must not give names like " 1".
    std::string base = LanguageText("KB.DIALOG", options_.baseTextId);
    return base.empty() ? std::string(kDefaultProfileBase) : base;
}

bool ProfileBook::SeedNewProfile(int id) {
    if (options_.defaultKeys)
        options_.defaultKeys(id);
    const bool zone2Colour = options_.zone2Mode4Colour && options_.zone2Mode4Colour();
    for (const LightRecord& record : DefaultLightRows(id, zone2Colour))
        if (db_.AddLight(record) <= 0)
            return false;
    for (int zone : {kLightZoneKeys, kLightZone1, kLightZone2})
        if (!db_.SetActiveLightMode(id, zone, 1))
            return false;
    for (const LightRecord& record : DefaultMatrixRows(id))
        if (db_.AddLight(record) <= 0)
            return false;
    if (!db_.SetActiveLightMode(id, kLightZoneMatrix, 0))
        return false;
    std::vector<MacroRecord> macros;
    if (db_.ListMacros(macros) == 0)
        for (int n = 1; n <= kMaxMacros; ++n)
            if (db_.AddMacro("M" + std::to_string(n)) <= 0)
                return false;
    return true;
}

bool ProfileBook::CreateDefaultProfiles() {
    const std::string base = BaseName();
    // All three or none, each whole: a crash half-way must not leave a profile without its rows.
    return db_.RunTransaction([&] {
        for (int n = 1; n <= 3; ++n) {
            ProfileRecord record;
            record.name = base + " " + std::to_string(n);
            record.icon_image = kProfileIcon;
            const int id = db_.AddProfile(record);
            if (id <= 0 || !SeedNewProfile(id))
                return false;
            if (!db_.InsertDefaultConfig(id) || (n == 1 && !db_.SetActiveProfile(id)))
                return false;
        }
        return true;
    });
}

int ProfileBook::LoadProfiles() {
    list_.Clear();
    std::vector<ProfileRecord> profiles;
    readFailed_ = !db_.ReadProfiles(profiles);
    // A table that cannot be read is not an empty one: creating defaults then would add
    // duplicates to the profiles already stored.
    if (!readFailed_ && profiles.empty() && CreateDefaultProfiles())
        readFailed_ = !db_.ReadProfiles(profiles);
    for (const ProfileRecord& profile : profiles)
        list_.AddItem(ProfileDisplayName(profile.name, options_.names), profile.profile);
    current_ = db_.GetActiveProfile();
    list_.ScrollToTop();
    if (const int index = IndexOf(current_); index >= 0)
        list_.Select(index);
    return current_;
}

ProfileBook::AddResult ProfileBook::AddProfile() {
    // The limit counts what is stored, not what the list happens to show.
    const int stored = db_.CountProfiles();
    if (stored < 0)
        return AddResult::Failed;
    if (stored >= kMaxProfiles)
        return AddResult::LimitReached;
    std::vector<ProfileRecord> profiles;
    if (!db_.ReadProfiles(profiles))
        return AddResult::Failed;
    std::vector<std::string> taken = ItemTexts();
    for (const ProfileRecord& profile : profiles)
        taken.push_back(profile.name);
    ProfileRecord record;
    record.name = UniqueProfileName(BaseName(), taken);
    record.icon_image = kProfileIcon;
    int id = 0;
    const bool added = db_.RunTransaction([&] {
        id = db_.AddProfile(record);
        if (id <= 0 || !SeedNewProfile(id))
            return false;
        return db_.InsertDefaultConfig(id) && db_.SetActiveProfile(id) && NoteSwitchTo(id);
    });
    if (!added)
        return AddResult::Failed;
    list_.AddItem(record.name, id);
    list_.Select(list_.Count() - 1);
    current_ = id;
    return AddResult::Added;
}

bool ProfileBook::DeleteSelected() {
    const int index = list_.CurrentIndex();
    if (list_.Count() < 2 || index < 0 || index >= list_.Count())
        return false;
    const int next = SelectionAfterDelete(index, list_.Count() - 1);
    const int nextId = list_.ItemData(next < index ? next : next + 1);
    // The delete and the new active profile together: never a state without one.
    if (!db_.RunTransaction([&] {
            return db_.DeleteProfile(list_.ItemData(index)) && db_.SetActiveProfile(nextId) &&
                   NoteSwitchTo(nextId);
        }))
        return false;
    list_.RemoveItem(index);
    list_.Select(next);
    current_ = nextId;
    return true;
}

bool ProfileBook::SelectCurrentItem() {
    const int index = list_.CurrentIndex();
    if (index < 0 || index >= list_.Count())
        return false;
    const int chosen = list_.ItemData(index);
    // The switch and the note that the keyboard does not hold it yet, together.
    if (!db_.RunTransaction([&] { return db_.SetActiveProfile(chosen) && NoteSwitchTo(chosen); })) {
        // The database keeps the old active profile, so the list and the pages do too.
        if (const int old = IndexOf(current_); old >= 0)
            list_.Select(old);
        return false;
    }
    current_ = chosen;
    return true;
}

void ProfileBook::FinishRename(int index, const std::string& text) {
    if (index < 0 || index >= list_.Count())
        return;
    const int id = list_.ItemData(index);
    if (text.empty()) {
        std::string stored;
        // If the stored name cannot be read either, the row's text is left alone.
        if (db_.GetProfileName(id, stored))
            list_.SetItemText(index, stored);
        return;
    }
    // A rename the database refuses leaves the row's text unchanged.
    if (db_.RenameProfile(id, text))
        list_.SetItemText(index, text);
}

} // namespace kivo
