/*
 * Runs the editor for per-application profile rules, in which every change goes to draft_ in
 * memory and only OnOkButton writes to the database. InitUI creates the controls, then
 * OnInitDialog fills them from the stored profiles and the desktop's open programs. OnMessage
 * passes notifications on to the handlers; those that add or remove a rule change the draft first
 * and then have ShowRules rebuild the list from it. Profile and program rows are tied to profiles_
 * and open_, so each vector has to be refilled together with its combo box.
 */
#include "pages/profiles/AppRulesDlg.h"

#include "core/AppProfileStore.h"
#include "core/Profiles.h"
#include "platform/Paths.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"
#include "ui/toolkit/ControlClass.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/ProfileList.h"
#include "ui/toolkit/ProgramIcon.h"

namespace kivo {

namespace {

constexpr Color kTitleColor = 0xff3a4e60;
constexpr Color kHintColor = 0xff2f6fd0;

// The name a rule keeps for an open program: what the desktop calls it first.
std::string RuleNameOf(const FocusedProgram& program) {
    // The first non-empty name wins: appId, then instance, then executable. With no appId,
    // instance "editor" and executable "editor-bin", the rule gets "editor".
    if (!program.appId.empty())
        return program.appId;
    return program.instance.empty() ? program.executable : program.instance;
}

} // namespace

// The rules are read here but the profiles only in LoadProfiles, so until the dialog initialises
// the draft may still name profiles that no longer exist.
AppRulesDlg::AppRulesDlg(AppRulesDesktop desktop) : desktop_(std::move(desktop)) {
    AppProfileRules rules;
    (void)ReadAppProfileRules(KeyboardDB::Instance(), rules); // unreadable: start from none
    draft_ = AppRulesDraft(std::move(rules));
}

AppRulesDlg::~AppRulesDlg() = default;

bool AppRulesDlg::Open(WindowHandle parent, const Rect& parentWindow) {
    // Half the difference in size goes on either side. A parent at left 100 and 1000 wide gives
    // 100 + (1000 - 760) / 2 = 220; a parent 600 wide gives an offset of -80, so the dialog sticks
    // out equally on both sides.
    const int left = parentWindow.left + (parentWindow.Width() - kWidth) / 2;
    const int top = parentWindow.top + (parentWindow.Height() - kHeight) / 2;
    return Create(parent, "AppRulesDlg", 0x96020000, 0x80, {left, top, left + kWidth, top + kHeight});
}

void AppRulesDlg::InitUI(const Rect& client) {
    SetBackMode(1, 12);
    if (auto* header = CreatePassive<CArea>(kIdHeader, {}))
        header->SetColor(16051433);
    if (auto* title = Create<MText>(kIdTitle, {}, Text(kTextTitle))) {
        title->SetFont("Roboto-Bold", 20, true);
        title->SetTextColor(kTitleColor);
    }
    if (MControl* close = Create<CImageButton>(kIdClose, {}, "main_sysbtn_close.png")) {
        close->SetImage("main_sysbtn_close.png", 4);
        close->SetAccessibleName(Text(1));
        close->SetTooltip(Text(1632)); // "Close (Esc)": Esc closes the dialog too
    }
    // The notice callback is optional: calling an empty std::function would throw, so without one
    // the text stays empty.
    if (auto* notice = Create<MText>(kIdNotice, {}, desktop_.notice ? desktop_.notice() : ""))
        notice->SetAlignment(kAlignLeft | kAlignTop | kAlignWrap);
    if (auto* rules = Create<ProfileList>(kIdRules, {})) {
        rules->SetItemButtonImage("imglist_del.png", 2);
        rules->SetItemBkImage("img_tab_item.png");
    }
    (void)Create<MText>(kIdProgramLabel, {}, Text(kTextWhenInFront));
    if (auto* open = Create<MComboBox>(kIdOpenPrograms, {}, Text(kTextOpenPrograms)))
        open->SetImage("img_combobox.png", 1);
    if (auto* name = Create<MEdit>(kIdProgramName, {}, "")) {
        name->SetPlaceholder(Text(kTextTypeName));
        // The field stops at the length limit for a rule's name; whether the name is usable is
        // decided later, in AppRulesDraft::Add.
        name->SetMaxChars(static_cast<int>(kMaxAppRuleChars));
    }
    (void)Create<MText>(kIdProfileLabel, {}, Text(kTextUseProfile));
    (void)Create<MComboBox>(kIdProfile, {});
    if (auto* add = Create<CIconButton>(kIdAddRule, {}, Text(kTextAddRule))) {
        add->SetImage("img_button2.png", 4);
        add->SetIcon("icon\\icon_add.png");
    }
    (void)Create<MText>(kIdOtherwiseLabel, {}, Text(kTextOtherwise));
    (void)Create<MComboBox>(kIdOtherwise, {});
    if (auto* hint = Create<MText>(kIdHint, {}, ""))
        hint->SetTextColor(kHintColor);
    if (auto* cancel = CreateControlAs<MControlFont>("MButton", kIdCancel, {}, Text(21)))
        cancel->SetImage("img_button2.png", 4);
    if (auto* ok = CreateControlAs<MControlFont>("MButton", kIdOkButton, {}, Text(40)))
        ok->SetImage("img_button2.png", 4);
    // The controls above were created with empty rectangles and get their real places here.
    UISize(client);
}

void AppRulesDlg::UISize(const Rect& client) {
    const int w = client.Width();
    const int h = client.Height();
    // A control that could not be created is skipped, so the others are still laid out.
    const auto place = [this](int id, const Rect& rect) {
        if (MControl* control = GetControl(id))
            control->SetRect(rect);
    };
    place(kIdHeader, {1, 1, w - 1, 60});
    place(kIdTitle, {30, 14, w - 80, 48});
    place(kIdClose, {w - 44, 16, w - 16, 44});
    place(kIdNotice, {30, 68, w - 30, 140});
    // Only the rule list takes up extra height: its top is fixed, while its bottom and the rows
    // below are measured from the lower edge. In a client 600 high it spans 146 to 380.
    place(kIdRules, {30, 146, w - 30, h - 220});
    place(kIdProgramLabel, {30, h - 208, 250, h - 180});
    place(kIdOpenPrograms, {250, h - 210, 480, h - 178});
    place(kIdProgramName, {490, h - 210, w - 30, h - 178});
    place(kIdProfileLabel, {30, h - 168, 250, h - 140});
    place(kIdProfile, {250, h - 170, 480, h - 138});
    place(kIdAddRule, {w - 190, h - 170, w - 30, h - 136});
    place(kIdOtherwiseLabel, {30, h - 122, 250, h - 94});
    place(kIdOtherwise, {250, h - 124, 480, h - 92});
    place(kIdHint, {30, h - 60, w - 320, h - 24});
    place(kIdCancel, {w - 300, h - 60, w - 170, h - 24});
    place(kIdOkButton, {w - 160, h - 60, w - 30, h - 24});
}

void AppRulesDlg::OnInitDialog() {
    MDialog::OnInitDialog();
    // Profiles come before ShowRules, which needs their names and must not list rules that
    // LoadProfiles drops from the draft.
    LoadProfiles();
    LoadOpenPrograms();
    ShowRules();
}

void AppRulesDlg::LoadProfiles() {
    std::vector<ProfileRecord> records;
    (void)KeyboardDB::Instance().ListProfiles(records);
    profiles_.clear();
    std::vector<int> ids;
    for (const ProfileRecord& record : records) {
        profiles_.emplace_back(record.profile, ProfileDisplayName(record.name, ProfileNames::Manager));
        ids.push_back(record.profile);
    }
    // Runs before the combo boxes are filled: if the "otherwise" profile is gone, the draft falls
    // back to kLeaveProfile, which has a row that SelectByData can find below.
    draft_.KeepProfiles(ids);
    // Each row carries the profile's id as item data, so OnAddRule doesn't depend on row
    // positions. With no profiles nothing is selected.
    if (auto* profile = GetControlAs<MComboBox>(kIdProfile)) {
        profile->ResetContent();
        for (const auto& [id, name] : profiles_)
            (void)profile->AddItem(name, id);
        (void)profile->SetCurSel(profiles_.empty() ? -1 : 0);
    }
    if (auto* otherwise = GetControlAs<MComboBox>(kIdOtherwise)) {
        otherwise->ResetContent();
        (void)otherwise->AddItem(Text(kTextLeaveAsItIs), kLeaveProfile);
        for (const auto& [id, name] : profiles_)
            (void)otherwise->AddItem(name, id);
        (void)otherwise->SelectByData(draft_.Rules().otherwise);
    }
}

void AppRulesDlg::LoadOpenPrograms() {
    // Rows are added in the order of open_, one per program, because OnOpenProgramChosen uses the
    // chosen row as an index into open_.
    open_ = desktop_.openPrograms ? desktop_.openPrograms() : std::vector<OpenProgram>{};
    auto* list = GetControlAs<MComboBox>(kIdOpenPrograms);
    if (!list)
        return;
    list->ResetContent();
    const std::filesystem::path icons = DataFolder() / "temp" / "program-icons";
    for (size_t i = 0; i < open_.size(); ++i) {
        const FocusedProgram& program = open_[i].program;
        std::string text = RuleNameOf(program);
        // The title tells apart several windows of one program and is left out where it would only
        // repeat the name. It is for display only and never becomes part of the rule.
        if (!program.title.empty() && program.title != text)
            text += " \xE2\x80\x94 " + program.title; // an em dash
        const int index = list->AddItem(text, static_cast<std::intptr_t>(i));
        if (const std::string icon = ProgramIconFile(open_[i], icons); !icon.empty())
            (void)list->SetItemIcon(index, icon);
    }
    list->SetEnabled(!open_.empty());
}

std::string AppRulesDlg::ProfileName(int profile) const {
    for (const auto& [id, name] : profiles_)
        if (id == profile)
            return name;
    // A profile that isn't in profiles_ is shown by its number, so its rule still has a readable
    // row.
    return std::to_string(profile);
}

void AppRulesDlg::ShowRules() {
    auto* list = GetControlAs<ProfileList>(kIdRules);
    if (!list)
        return;
    // The list is rebuilt whole so that row i stays rule i of the draft; OnRemoveRule relies on
    // this when it passes the row straight to Remove.
    list->ResetContent();
    const std::vector<AppProfileRule>& rules = draft_.Rules().rules;
    for (size_t i = 0; i < rules.size(); ++i)
        (void)list->AddItem(rules[i].program + "  \xE2\x86\x92  " + ProfileName(rules[i].profile), // an arrow
                            static_cast<std::intptr_t>(i), kProfileIcon);
}

void AppRulesDlg::OnOpenProgramChosen(int index) {
    if (index < 0 || static_cast<size_t>(index) >= open_.size())
        return;
    // Only fills in the name field, where the user can still edit it; the rule is made by
    // OnAddRule.
    if (auto* name = GetControlAs<MEdit>(kIdProgramName))
        name->SetTitle(RuleNameOf(open_[static_cast<size_t>(index)].program));
    if (auto* hint = GetControlAs<MText>(kIdHint))
        hint->SetTitle("");
}

void AppRulesDlg::OnAddRule() {
    auto* name = GetControlAs<MEdit>(kIdProgramName);
    auto* profile = GetControlAs<MComboBox>(kIdProfile);
    // 0 stands for no chosen profile, and AppRulesDraft::Add refuses it just as it refuses an
    // unusable name.
    const int chosen = profile && profile->GetCurSel() >= 0
                           ? static_cast<int>(profile->GetItemData(profile->GetCurSel()))
                           : 0;
    const AppRulesDraft::AddResult result = draft_.Add(name ? name->GetTitle() : std::string(), chosen);
    auto* hint = GetControlAs<MText>(kIdHint);
    if (result == AppRulesDraft::AddResult::NoProgram || result == AppRulesDraft::AddResult::TooMany) {
        if (hint)
            hint->SetTitle(result == AppRulesDraft::AddResult::NoProgram ? Text(kTextNoProgram) : "");
        // After a refusal the typed name stays in the field, so it can be corrected without
        // retyping.
        return;
    }
    if (hint)
        hint->SetTitle("");
    if (name)
        name->SetTitle("");
    // Needed for a replaced rule as well as an added one, since its row shows the new profile's
    // name.
    ShowRules();
}

void AppRulesDlg::OnRemoveRule(int index) {
    // Checked before the cast, which would turn -1 into a huge size_t; an index past the end is
    // left to Remove, which ignores it.
    if (index < 0)
        return;
    draft_.Remove(static_cast<size_t>(index));
    ShowRules();
}

void AppRulesDlg::OnOtherwiseChosen(int index) {
    // The row can't serve as the profile, because row 0 is "leave as it is". With profiles 3 and 5
    // listed, row 2 yields 5.
    if (auto* otherwise = GetControlAs<MComboBox>(kIdOtherwise); otherwise && index >= 0)
        draft_.SetOtherwise(static_cast<int>(otherwise->GetItemData(index)));
}

bool AppRulesDlg::OnOkButton() {
    // The store comes before DoOK, so a failure returns with the dialog and its draft intact for
    // another try.
    if (!StoreAppProfileRules(KeyboardDB::Instance(), draft_.Rules()))
        return false;
    DoOK();
    return true;
}

void AppRulesDlg::OnMessage(int id, int code, WParam wparam, LParam) {
    // Only the list and combo box cases read this as a row; the buttons ignore it.
    const int index = static_cast<int>(wparam);
    switch (id) {
    case kIdClose:
    case kIdCancel:
        if (code == kNotifyClick)
            DoCancel();
        break;
    case kIdOkButton:
        if (code == kNotifyClick)
            (void)OnOkButton();
        break;
    case kIdOpenPrograms:
        if (code == kNotifyClick)
            OnOpenProgramChosen(index);
        break;
    case kIdAddRule:
        if (code == kNotifyClick)
            OnAddRule();
        break;
    case kIdRules:
        // Only the button inside a row removes its rule; a plain click on the row does nothing
        // here.
        if (code == kNotifyItemButton)
            OnRemoveRule(index);
        break;
    case kIdOtherwise:
        if (code == kNotifyClick)
            OnOtherwiseChosen(index);
        break;
    default:
        break;
    }
}

} // namespace kivo
