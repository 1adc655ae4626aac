#pragma once

// Profile rules and operations of a model's database, written against a small list interface
// so the main window's profile list and the profile manager dialog share them. No Qt.

#include <functional>
#include <string>
#include <vector>

namespace kivo {

class KeyboardDB;

inline constexpr int kMaxProfiles = 10;
inline constexpr const char* kProfileIcon = "icon\\icon_profile.png";
// Base of default names when the language file has no word for it.
inline constexpr const char* kDefaultProfileBase = "Profile";

// Where a stored default name is shown: the main window shows the Traditional Chinese prefixes
// with text 65, the profile manager every known prefix with text 68.
enum class ProfileNames { MainWindow, Manager };

// The stored name with a known default prefix ("Profile", "配置文件", "我的專屬配寘", "設定檔")
// replaced by the current language's word; other names unchanged. Any thread.
std::string ProfileDisplayName(const std::string& stored, ProfileNames where);
// "<base> <n>" with the smallest n from 1 whose text is none of `taken`; gives up after 1000
// and returns the last text tried. Any thread.
std::string UniqueProfileName(const std::string& base, const std::vector<std::string>& taken);
// Whether the keyboard may not hold `profile` yet (config_key::kApplyPending): set when a
// user's switch makes it the active one, cleared once it was written to the keyboard whole.
// Kept in the database, so a crash counts as a write cut short too. Any thread.
bool MarkApplyPending(KeyboardDB& db, int profile, bool pending);
bool IsApplyPending(KeyboardDB& db, int profile);

// Row to select after row `removed` was deleted and `remaining` rows are left: the row
// before it, or the first when it was the first or only one row is left.
int SelectionAfterDelete(int removed, int remaining);

// The profile list as the operations see it (ProfileList in the window, a fake in tests).
class ProfileListView {
public:
    virtual ~ProfileListView() = default;
    virtual void Clear() = 0;
    virtual void AddItem(const std::string& text, int id) = 0;
    virtual void RemoveItem(int index) = 0;
    virtual int Count() const = 0;
    virtual std::string ItemText(int index) const = 0;
    virtual int ItemData(int index) const = 0;
    virtual void SetItemText(int index, const std::string& text) = 0;
    virtual int CurrentIndex() const = 0;
    virtual void Select(int index) = 0;
    virtual void ScrollToTop() {}
};

// The operations on a model's profiles behind one profile list. `current` is the id of the
// profile the list treats as current (the window's current profile, or the dialog's choice).
//
// Threads: whichever thread owns the list (the worker reloads the window's list; the toolkit
// list accepts that). The database serialises itself.
class ProfileBook {
public:
    struct Options {
        ProfileNames names = ProfileNames::MainWindow;
        int baseTextId = 65; // base word of new default names
        // Creates a new profile's default key assignments (set by the key pages); may be empty.
        std::function<void(int profile)> defaultKeys;
        // The current model's trait for the seeded light rows (zone 2's mode 4 takes a colour);
        // empty: false.
        std::function<bool()> zone2Mode4Colour;
    };

    ProfileBook(KeyboardDB& db, ProfileListView& list, Options options);

    // Fills the list, creating the three default profiles (all or none, each whole: see
    // SeedNewProfile) in an empty database, and selects the active one. A table that cannot be
    // read leaves the list empty and creates nothing (ReadFailed()). Returns the active profile
    // id (0 when the database gives none).
    int LoadProfiles();
    // The last LoadProfiles could not read the stored profiles.
    bool ReadFailed() const { return readFailed_; }

    enum class AddResult { Added, LimitReached, Failed };
    // Adds a default-named profile with its rows, makes it active and selects it, all or
    // nothing. The limit counts the stored profiles; Failed when they cannot be counted.
    AddResult AddProfile();
    // Deletes the selected profile (refused with fewer than two rows), selects the neighbour
    // and makes it active. True when a profile was deleted.
    bool DeleteSelected();
    // The list's selection becomes the current and active profile. False when no row is
    // selected, or when the database does not take it (the old profile stays current and
    // selected).
    bool SelectCurrentItem();
    // End of the inline editor on row `index`: an empty text puts the stored name back.
    void FinishRename(int index, const std::string& text);

    void SetDefaultKeys(std::function<void(int profile)> defaultKeys) {
        options_.defaultKeys = std::move(defaultKeys);
    }
    void SetZone2Mode4Colour(std::function<bool()> zone2Mode4Colour) {
        options_.zone2Mode4Colour = std::move(zone2Mode4Colour);
    }

    int Current() const { return current_; }
    void SetCurrent(int profile) { current_ = profile; }

private:
    std::string BaseName() const;
    bool CreateDefaultProfiles();
    // Every first-run row of the new profile `id` besides those AddProfile makes (music layer,
    // custom light): its default keys, light rows of every zone and matrix rows, with their
    // active modes; and the ten default macros when there are none. Run inside the transaction
    // that creates the profile, so a crash or a full disk leaves it whole or absent. False
    // when a row could not be stored.
    bool SeedNewProfile(int id);
    std::vector<std::string> ItemTexts() const;
    // Inside the transaction of a switch to `profile`: notes that the keyboard does not hold
    // it yet (MarkApplyPending). Always true.
    bool NoteSwitchTo(int profile);
    int IndexOf(int profile) const;

    KeyboardDB& db_;
    ProfileListView& list_;
    Options options_;
    int current_ = 0;
    bool readFailed_ = false;
};

} // namespace kivo
