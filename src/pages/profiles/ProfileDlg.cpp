#include "pages/profiles/ProfileDlg.h"

#include "pages/profiles/ProfilesPage.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"
#include "ui/dialogs/MessageBox.h"
#include "ui/toolkit/ControlClass.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/ProfileList.h"

namespace kivo {

namespace {

constexpr Color kTitleColor = 0xff3a4e60;

} // namespace

ProfileDlg::ProfileDlg() {
    list_ = std::make_unique<ProfileListAdapter>([this] { return GetControlAs<ProfileList>(kIdList); });
    ProfileBook::Options options;
    options.names = ProfileNames::Manager;
    options.baseTextId = 68;
    book_ = std::make_unique<ProfileBook>(KeyboardDB::Instance(), *list_, options);
}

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
        close->SetTooltip(Text(1));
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
}

void ProfileDlg::OnAdd() {
    if (book_->AddProfile() != ProfileBook::AddResult::LimitReached)
        return;
    if (showLimit)
        showLimit(Text(66), Text(69));
    else
        (void)ShowMessageBox(Text(66), Text(69), GetSafeHwnd(), kMessageBoxOk);
}

void ProfileDlg::OnDelete(int index) {
    if (index >= 0)
        list_->Select(index);
    (void)book_->DeleteSelected();
}

void ProfileDlg::OnSelect() {
    (void)book_->SelectCurrentItem();
}

void ProfileDlg::OnRenamed(int index) {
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
