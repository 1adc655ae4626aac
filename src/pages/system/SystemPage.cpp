#include "pages/system/SystemPage.h"

#include "catalog/Catalogue.h"
#include "core/CommandIds.h"
#include "core/FrameIds.h"
#include "core/KeyboardSession.h"
#include "core/SystemOptions.h"
#include "storage/ConfigStore.h"
#include "storage/LanguageText.h"
#include "ui/MainWindowView.h"
#include "ui/dialogs/MessageBox.h"
#include "ui/toolkit/ControlClass.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/KeyboardCtrl.h"

namespace kivo {

namespace {

constexpr Color kRowColor = 0xfff6f6f6;
constexpr Color kLabelColor = 0xff0a0a0a;
constexpr int kRowPitch = 75;

// Each item carries the option's value as its data, so a selection is set and read back by value
// and does not depend on the item's position.
void FillCombo(MComboBox& combo, std::span<const ComboEntry> entries, int selected) {
    combo.ResetContent();
    for (const ComboEntry& entry : entries)
        (void)combo.AddItem(entry.text, entry.data);
    (void)combo.SelectByData(selected);
}

} // namespace

SystemPage::SystemPage() {
    for (size_t i = 0; i < kSystemOptions.size(); ++i)
        shown_[i].store(kSystemOptions[i].initial);
}

void SystemPage::Attach(PageHost& host) {
    host_ = &host;
    KeyboardSession& session = host.Session();
    session.SetDataView(this);
    // Another profile, an option stored by any surface, or the keyboard's own options read.
    (void)session.Subscribe(SessionChange::ActiveProfile | SessionChange::SystemOptions,
                            [this](SessionChange) { RefreshSystemView(); });
    for (const SystemOption& option : kSystemOptions)
        host.RouteControl(option.controlId, [this](int id, int code, WParam wparam, LParam) {
            OnOptionChanged(id, code, wparam);
        });
}

void SystemPage::InitUI(PageHost& host) {
    auto* layout = host.FindControlAs<MTabLayout>(frame::kLayoutSystem);
    if (!layout)
        return;
    if (auto* picture = layout->CreatePassive<MPicture>(kIdPicture, {}, "img_area2.png"))
        picture->SetShowMode(3, 36);
    if (auto* title = layout->CreatePassive<MText>(kIdTitle, {}, Text(560))) {
        title->SetFont("Roboto-Medium", 18);
        title->SetAlignment(kAlignCenter | kAlignVCenter);
        title->SetTextColor(kLabelColor);
    }
    for (const SystemOption& option : kSystemOptions) {
        if (auto* row = layout->CreatePassive<CRoundArea>(option.rowId, {}))
            row->SetColor(kRowColor);
        if (auto* label = layout->CreatePassive<MText>(option.rowId + 1, {}, Text(option.labelText))) {
            label->SetFont("Roboto-Medium", 16);
            label->SetTextColor(kLabelColor);
            label->SetAlignment(kAlignLeft | kAlignVCenter);
        }
        if (option.control == OptionControl::Switch) {
            if (auto* sw = layout->Create<CSwitchButton>(option.controlId, {}))
                sw->SetImages("img_switch_on.png", "img_switch_off.png");
            continue;
        }
        auto* combo = layout->Create<MComboBox>(option.controlId, {});
        if (!combo)
            continue;
        combo->SetImage("img_combobox.png");
        FillCombo(*combo, option.entries, option.initial);
    }
    RefreshSystemView();
}

void SystemPage::UISize(PageHost& host, const Rect& client) {
    // The rows are laid out around cx; their middle (cx + 120) sits in the middle of the page.
    const int pageLeft = 285;
    // With client.right = 1285 this gives (285 + 1285 - 1) / 2 - 120 = 664: a row then runs from
    // 474 to 1094, and its middle, 784, is also the middle of 285 to 1284.
    const int cx = (pageLeft + client.right - 1) / 2 - 120;
    const int h = client.Height();
    const auto place = [&host](int id, const Rect& rect) {
        if (MControl* control = host.FindControl(id))
            control->SetRect(rect);
    };
    place(kIdPicture, {cx - 280, 80, cx + 520, h - 10});
    // Wider than the row labels' column so longer titles are not cut.
    place(kIdTitle, {cx - 190, 120, cx + 430, 170});
    // One row per option; a switch sits at the row's right end, a list takes its right half.
    int top = 180;
    for (const SystemOption& option : kSystemOptions) {
        const bool isSwitch = option.control == OptionControl::Switch;
        // The pitch of 75 leaves a gap of 15 below a normal row and 5 below the taller knob row,
        // so a row height above 75 would overlap the next row.
        const int rowHeight = option.place == OptionPlace::KnobProfile ? 70 : 60;
        place(option.rowId, {cx - 190, top, cx + 430, top + rowHeight});
        // Label and control share a centre line: top + 35 for a switch, top + 30 for a list.
        // Change the offsets of both together.
        place(option.rowId + 1, isSwitch ? Rect{cx - 170, top + 20, cx + 180, top + 50}
                                         : Rect{cx - 170, top + 15, cx + 180, top + 45});
        place(option.controlId, isSwitch ? Rect{cx + 360, top + 25, cx + 400, top + 45}
                                         : Rect{cx + 190, top + 15, cx + 390, top + 45});
        top += kRowPitch;
    }
}

// Only the title and the row labels are set again; list entries keep the text FillCombo gave them
// from the table.
void SystemPage::RefreshTexts(PageHost& host) {
    if (auto* title = host.FindControlAs<MControlFont>(kIdTitle))
        title->SetTitle(Text(560));
    for (const SystemOption& option : kSystemOptions)
        if (auto* label = host.FindControlAs<MControlFont>(option.rowId + 1))
            label->SetTitle(Text(option.labelText));
}

// Looks the model up on each call, so the answer follows a change of keyboard. A model the
// catalogue does not know counts as having no knob. Callers must have checked host_.
bool SystemPage::HasKnob() const {
    const KeyboardRecord* keyboard = host_->GetCatalogue().FindKeyboard(host_->Context().currentModel.load());
    return keyboard && keyboard->knob;
}

void SystemPage::RefreshSystemView() {
    // Before Attach there is no context to take a profile from, so a refresh that comes too early
    // does nothing.
    if (!host_)
        return;
    const int profile = host_->Context().currentProfile.load();
    const bool knob = HasKnob();
    ConfigStore config;
    int encoder = 0;
    // Counted by index because shown_ runs parallel to kSystemOptions.
    for (size_t i = 0; i < kSystemOptions.size(); ++i) {
        const SystemOption& option = kSystemOptions[i];
        int value = 0;
        // A value that cannot be read (the database locked, say) is not shown as 0: the control
        // keeps the last value known to be stored.
        if (config.GetInt(profile, option.key, value))
            shown_[i].store(value);
        else
            value = shown_[i].load();
        // Kept from this same pass so that the knob key on the keyboard picture gets the value its
        // row shows, including a fallback value.
        if (option.place == OptionPlace::KnobProfile)
            encoder = value;
        ShowOption(option, value);
    }
    // The knob row only exists on the model with a knob.
    for (const SystemOption& option : kSystemOptions)
        if (option.place == OptionPlace::KnobProfile)
            for (int id : {option.rowId, option.rowId + 1, option.controlId})
                if (MControl* control = host_->FindControl(id))
                    control->SetVisible(knob);
    if (knob)
        if (auto* keyboard = host_->FindControlAs<KeyboardCtrl>(frame::kIdKeyboard))
            (void)keyboard->SetKeyEncoder(kKnobKeyItem, KnobCodeFor(encoder));
}

// The type of the control found under the id picks the branch; a control that does not exist is
// skipped. A switch shows any non-zero value as on.
void SystemPage::ShowOption(const SystemOption& option, int value) {
    if (auto* sw = host_->FindControlAs<CSwitchButton>(option.controlId))
        sw->SetCheck(value != 0);
    else if (auto* combo = host_->FindControlAs<MComboBox>(option.controlId);
             combo && !combo->SelectByData(value))
        (void)combo->SetCurSel(-1);
}

void SystemPage::OnOptionChanged(int id, int code, WParam wparam) {
    if (code != kNotifyClick || !host_)
        return;
    const SystemOption* option = FindSystemOption(id);
    if (!option)
        return;
    int value = 0;
    if (option->control == OptionControl::Switch) {
        auto* sw = host_->FindControlAs<CSwitchButton>(id);
        value = sw && sw->GetCheck() ? 1 : 0;
    } else {
        auto* combo = host_->FindControlAs<MComboBox>(id);
        if (!combo)
            return;
        value = static_cast<int>(combo->GetItemData(static_cast<int>(wparam)));
    }
    AppContext& context = host_->Context();
    // The session stores it and queues the keyboard's write when the option is the keyboard's.
    const OptionStored stored = host_->Session().SetSystemOption(id, value);
    if (stored != OptionStored::Failed)
        shown_[static_cast<size_t>(option - kSystemOptions.data())].store(value);
    switch (stored) {
    case OptionStored::SendToKeyboard:
        return;
    case OptionStored::Failed:
        // The control must not claim a value nothing holds: show what is stored again (the
        // keyboard was not told either).
        RefreshSystemView();
        if (context.problems.Raise(Problem::Database))
            (void)host_->AskUser(ProblemText(Problem::Database), kProblemTitleText, kMessageBoxOk);
        return;
    case OptionStored::ProfileOnly:
        break;
    }
    if (HasKnob())
        if (auto* keyboard = host_->FindControlAs<KeyboardCtrl>(frame::kIdKeyboard))
            (void)keyboard->SetKeyEncoder(kKnobKeyItem, KnobCodeFor(value));
}

// --- DeviceDataView (worker thread) ---

void SystemPage::SetMatrixTabVisible(bool visible) {
    // The keyboard's word and the catalogue's trait must agree: a flag in the information block
    // of a model without a matrix screen shows no empty page.
    const KeyboardRecord* keyboard = host_->GetCatalogue().FindKeyboard(host_->Context().currentModel.load());
    // A model the catalogue does not know hides the tab, whatever the keyboard reported.
    host_->View().SetTabVisible(frame::kTabMatrix,
                                visible && keyboard && keyboard->ShowsTab(frame::kTabMatrix));
}

void SystemPage::SetBattery(int model, int link, int level, int charging) {
    host_->View().SetDeviceBattery(model, link, level, charging);
}

void SystemPage::PostNotice(int message, int wParam) {
    (void)host_->PostToUI(static_cast<std::uint32_t>(message), static_cast<WParam>(wParam), 0);
}

} // namespace kivo
