#include "pages/profiles/ProfileDlg.h"

#include "pages/profiles/ProfilesPage.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"
#include "ui/dialogs/MessageBox.h"
#include "ui/toolkit/ControlClass.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/ProfileList.h"

#include <algorithm>

namespace kivo {

namespace {

constexpr Color kTitleColor = 0xff3a4e60;

} // namespace

ProfileDlg::ProfileDlg() {
    // The adapter looks the list control up at every call, so it and the book can be built here,
    // before InitUI has created the control.
    list_ = std::make_unique<ProfileListAdapter>([this] { return GetControlAs<ProfileList>(kIdList); });
    ProfileBook::Options options;
    options.names = ProfileNames::Manager;
    options.baseTextId = 68;
    book_ = std::make_unique<ProfileBook>(KeyboardDB::Instance(), *list_, options);
}

// Defined here because the header only forward-declares ProfileListAdapter, and unique_ptr needs
// the complete type to delete it.
ProfileDlg::~ProfileDlg() = default;

bool ProfileDlg::Open(WindowHandle parent, const Rect& parentWindow) {
    const int left = parentWindow.left + (parentWindow.Width() - kWidth) / 2;
    const int top = parentWindow.top + (parentWindow.Height() - kHeight) / 2;
    return Create(parent, Text(67), 0x96020000, 0x80, {left, top, left + kWidth, top + kHeight});
}

int ProfileDlg::Chosen() const {
    return book_->Current();
}

void ProfileDlg::InitUI(const Rect& client) {
    SetBackMode(1, 12);
    if (auto* header = CreatePassive<CArea>(kIdHeader, {}))
        header->SetColor(16051433);
    if (auto* title = Create<MText>(kIdTitle, {}, Text(67))) {
        title->SetFont("Roboto-Bold", 20, true);
        title->SetTextColor(kTitleColor);
    }
    if (MControl* close = Create<CImageButton>(kIdClose, {}, "main_sysbtn_close.png")) {
        close->SetImage("main_sysbtn_close.png", 4);
        close->SetAccessibleName(Text(1));
        close->SetTooltip(Text(1632)); // "Close (Esc)": Esc closes the dialog too
    }
    if (auto* add = Create<CIconButton>(kIdAdd, {}, Text(66))) {
        add->SetImage("img_button2.png", 4);
        add->SetIcon("icon\\icon_add.png");
    }
    if (auto* list = Create<ProfileList>(kIdList, {})) {
        list->SetItemButtonImage("imglist_del.png", 2);
        list->SetItemBkImage("img_tab_item.png");
    }
    if (auto* cancel = CreateControlAs<MControlFont>("MButton", kIdCancel, {}, Text(21)))
        cancel->SetImage("img_button2.png", 4);
    if (auto* ok = CreateControlAs<MControlFont>("MButton", kIdOkButton, {}, Text(40)))
        ok->SetImage("img_button2.png", 4);
    if (auto* rules =
            CreateControlAs<MControlFont>("MButton", kIdAppRules, {}, Text(AppRulesDlg::kTextTitle)))
        rules->SetImage("img_button2.png", 4);
    UISize(client);
}

void ProfileDlg::UISize(const Rect& client) {
    const int w = client.Width();
    const int h = client.Height();
    const auto place = [this](int id, const Rect& rect) {
        if (MControl* control = GetControl(id))
            control->SetRect(rect);
    };
    place(kIdHeader, {1, 1, w - 1, 60});
    place(kIdTitle, {30, 14, w - 260, 48});
    place(kIdClose, {w - 44, 16, w - 16, 44});
    place(kIdAdd, {w - 220, 14, w - 60, 48});
    place(kIdList, {30, 80, w - 30, h - 80});
    place(kIdCancel, {w - 300, h - 60, w - 170, h - 24});
    place(kIdOkButton, {w - 160, h - 60, w - 30, h - 24});
    place(kIdAppRules, {30, h - 60, 290, h - 24});
}

void ProfileDlg::OnInitDialog() {
    MDialog::OnInitDialog();
    (void)book_->LoadProfiles();
    startActive_ = book_->Current();
}

void ProfileDlg::OnAdd() {
    const ProfileBook::AddResult added = book_->AddProfile();
    if (added == ProfileBook::AddResult::Added)
        added_.push_back(book_->Current());
    if (added != ProfileBook::AddResult::LimitReached)
        return;
    if (showLimit)
        showLimit(Text(66), Text(69));
    else
        (void)ShowMessageBox(Text(66), Text(69), GetSafeHwnd(), kMessageBoxOk);
}

void ProfileDlg::OnDelete(int index) {
    const int count = list_->Count();
    if (index < 0 || index >= count || count < 2)
        return;
    std::string question = Text(1524);
    if (const size_t at = question.find("%s"); at != std::string::npos)
        question.replace(at, 2, list_->ItemText(index));
    const int answer = askDelete ? askDelete(Text(1523), question)
                                 : ShowMessageBox(Text(1523), question, GetSafeHwnd(), kMessageBoxYesNo);
    if (answer != kIdOk)
        return;
    const int id = list_->ItemData(index);
    const int next = SelectionAfterDelete(index, count - 1);
    list_->RemoveItem(index);
    list_->Select(next);
    book_->SetCurrent(list_->ItemData(next));
    if (const auto it = std::find(added_.begin(), added_.end(), id); it != added_.end()) {
        // Added and deleted here: nothing to keep for a cancel, and it must not count
        // against the limit of stored profiles.
        added_.erase(it);
        (void)KeyboardDB::Instance().DeleteProfile(id);
        return;
    }
    deleted_.push_back(id);
}

bool ProfileDlg::Finish(int result) {
    KeyboardDB& db = KeyboardDB::Instance();
    if (result == kIdOk) {
        const int chosen = book_->Current();
        const bool stored = db.RunTransaction([&] {
            for (int id : deleted_)
                if (!db.DeleteProfile(id))
                    return false;
            return chosen <= 0 || db.SetActiveProfile(chosen);
        });
        const bool changed = stored && (!deleted_.empty() || !added_.empty() || !originalNames_.empty());
        deleted_.clear();
        added_.clear();
        originalNames_.clear();
        return changed;
    }
    (void)db.RunTransaction([&] {
        for (int id : added_)
            (void)db.DeleteProfile(id);
        for (const auto& [id, name] : originalNames_)
            (void)db.RenameProfile(id, name);
        return startActive_ <= 0 || db.SetActiveProfile(startActive_);
    });
    book_->SetCurrent(startActive_);
    deleted_.clear();
    added_.clear();
    originalNames_.clear();
    return false;
}

void ProfileDlg::OnSelect() {
    (void)book_->SelectCurrentItem();
}

void ProfileDlg::OnRenamed(int index) {
    if (index < 0 || index >= list_->Count())
        return;
    const int id = list_->ItemData(index);
    std::string stored;
    const bool known = std::any_of(originalNames_.begin(), originalNames_.end(),
                                   [id](const auto& entry) { return entry.first == id; });
    if (!known && KeyboardDB::Instance().GetProfileName(id, stored))
        originalNames_.emplace_back(id, stored);
    book_->FinishRename(index, list_->ItemText(index));
}

void ProfileDlg::OnAppRules() {
    AppRulesDlg editor(appRules);
    if (!editor.Open(GetSafeHwnd(), GetWindowRect()))
        return;
    (void)(runAppRules ? runAppRules(editor) : editor.ShowModal(kShowDefault));
}

void ProfileDlg::OnMessage(int id, int code, WParam wparam, LParam) {
    switch (id) {
    case kIdClose:
    case kIdCancel:
        if (code == kNotifyClick)
            DoCancel();
        break;
    case kIdOkButton:
        if (code == kNotifyClick) {
            if (const int index = list_->CurrentIndex(); index >= 0)
                book_->SetCurrent(list_->ItemData(index));
            DoOK();
        }
        break;
    case kIdAdd:
        if (code == kNotifyClick)
            OnAdd();
        break;
    case kIdAppRules:
        if (code == kNotifyClick)
            OnAppRules();
        break;
    case kIdList:
        if (code == kNotifyClick)
            OnSelect();
        else if (code == kNotifyItemButton)
            OnDelete(static_cast<int>(wparam));
        else if (code == kNotifyEditEnd)
            OnRenamed(static_cast<int>(wparam));
        break;
    default:
        break;
    }
}

} // namespace kivo
