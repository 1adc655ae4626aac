/*
 * Builds a small dialog with three drop-down lists and turns a selection in one of them into a
 * changed assignment record. The constructor takes the three starting records, and InitUI loads
 * the function table, fills the lists and selects the entry that matches each record. A click
 * notification arrives in OnMessage, which either closes the dialog or passes the list's id on to
 * OnKnobFunctionPicked. That method updates the record held here and hands it to the callback. The
 * same row table drives creation, placement and the lookup between action and control id, so these
 * stay in step.
 */
#include "pages/keys/KnobConfigDlg.h"

#include "storage/LanguageText.h"
#include "ui/toolkit/ControlClass.h"
#include "ui/toolkit/Controls.h"

namespace kivo {

namespace {

constexpr Color kBackColor = 0xF9F9F9;
constexpr Color kComboColor = 0xff3a4e60;

// One line of the dialog: a label with its list beneath it. The action doubles as the index into
// records_, so it has to stay within 0-2.
struct ActionRow {
    int action;
    int labelId;
    int comboId;
    int textId;
    int top; // of the label; the list sits 30 below
};

// Actions 0, 1, 2 from top to bottom, labelled by the direction the firmware gives them.
constexpr ActionRow kRows[] = {
    {0, KnobConfigDlg::kIdLabelAction0, KnobConfigDlg::kIdComboAction0, 303, 80},
    {1, KnobConfigDlg::kIdLabelAction1, KnobConfigDlg::kIdComboAction1, 301, 160},
    {2, KnobConfigDlg::kIdLabelAction2, KnobConfigDlg::kIdComboAction2, 304, 240},
};

} // namespace

KnobConfigDlg::KnobConfigDlg(const std::array<KeyAssignmentRecord, 3>& records, int layer, PickHandler onPick)
    : records_(records), layer_(layer), onPick_(std::move(onPick)) {}

bool KnobConfigDlg::Open(WindowHandle parent) {
    if (!Create(parent, Text(300), 0x96020000u, 0, {0, 0, kWidth, kHeight}))
        return false;
    CenterWindow();
    return true;
}

int KnobConfigDlg::ComboOf(int action) {
    for (const ActionRow& row : kRows)
        if (row.action == action)
            return row.comboId;
    return 0;
}

// OnMessage relies on the -1 to tell the lists from the other controls, since any result of 0 or
// more is treated as a pick.
int KnobConfigDlg::ActionOf(int comboId) {
    for (const ActionRow& row : kRows)
        if (row.comboId == comboId)
            return row.action;
    return -1;
}

// The table has to be built before the lists are filled. Items are added in table order, so an
// item's position in a list equals its index in table_, and OnKnobFunctionPicked depends on that.
// Sorting or filtering the items would break it.
void KnobConfigDlg::InitUI(const Rect& client) {
    table_ = BuildKnobFunctionTable();
    if (auto* close = Create<CImageButton>(kIdClose, {}, "main_sysbtn_close.png")) {
        close->SetImage("main_sysbtn_close.png", 4);
        close->SetAccessibleName(Text(1));
        close->SetTooltip(Text(1632)); // "Close (Esc)": Esc closes the dialog too
    }
    if (auto* title = Create<MText>(kIdTitle, {}, Text(300))) {
        title->SetFont("Roboto-Medium", 16);
        title->SetAlignment(kAlignCenter | kAlignVCenter);
    }
    if (auto* picture = Create<MPicture>(kIdPicture, {}, "img_knob.png"))
        picture->SetShowMode(2);
    for (const ActionRow& row : kRows) {
        if (auto* label = Create<MText>(row.labelId, {}, Text(row.textId)))
            label->SetAlignment(kAlignLeft | kAlignVCenter);
        auto* combo = Create<MComboBox>(row.comboId, {});
        if (!combo)
            continue;
        combo->SetImage("img_combobox.png");
        combo->SetTextColor(kComboColor);
        for (size_t i = 0; i < table_.size(); ++i)
            (void)combo->AddItem(table_[i].caption, static_cast<std::intptr_t>(i));
        // A function the list does not offer (the colour key, say) leaves the box unselected.
        const KeyAssignmentRecord& record = records_[static_cast<size_t>(row.action)];
        // The match needs both category and value; the caption is not compared. The first hit
        // wins.
        for (size_t i = 0; i < table_.size(); ++i)
            if (table_[i].category == record.macro_type && table_[i].value == record.macro_value) {
                (void)combo->SetCurSel(static_cast<int>(i));
                break;
            }
    }
    if (auto* done = Create<MButton>(kIdDone, {}, Text(22))) {
        done->SetImage("img_button.png", 4);
        done->SetTextColor(kComboColor);
    }
    // The controls were created with empty rectangles, so they get their places here, once they
    // exist.
    UISize(client);
}

void KnobConfigDlg::UISize(const Rect& client) {
    const int w = client.Width(), h = client.Height();
    const auto place = [this](int id, const Rect& rect) {
        if (MControl* control = GetControl(id))
            control->SetRect(rect);
    };
    // Positions hang on the right and bottom edges. With a client area of 500 by 380, the lists
    // span x 250 to 450, the first one y 110 to 140, and the done button sits at 330 to 450 by 330
    // to 360.
    place(kIdClose, {w - 60, 30, w - 32, 58});
    place(kIdTitle, Rect::FromSize((w - 200) / 2, 10, 200, 30));
    place(kIdPicture, Rect::FromSize(50, (h - 128) / 2, 128, 128));
    for (const ActionRow& row : kRows) {
        place(row.labelId, {w - 250, row.top, w - 50, row.top + 30});
        place(row.comboId, {w - 250, row.top + 30, w - 50, row.top + 60});
    }
    place(kIdDone, {w - 170, h - 50, w - 50, h - 20});
}

void KnobConfigDlg::OnInitDialog() {
    SetTopmost(true);
    GetPaintManager().SetBackColor(kBackColor, kBackColor);
}

void KnobConfigDlg::OnMessage(int id, int code, WParam, LParam) {
    if (code != kNotifyClick)
        return;
    // Both buttons end the dialog the same way. Nothing is lost by cancelling, because each valid
    // pick has already gone to the callback.
    if (id == kIdClose || id == kIdDone) {
        DoCancel();
        return;
    }
    if (ActionOf(id) >= 0)
        OnKnobFunctionPicked(id);
}

void KnobConfigDlg::OnKnobFunctionPicked(int comboId) {
    const int action = ActionOf(comboId);
    auto* combo = GetControlAs<MComboBox>(comboId);
    if (action < 0 || !combo)
        return;
    // With nothing selected the index is negative, and the pick is dropped before the table is
    // read.
    const int index = combo->GetCurSel();
    if (index < 0 || index >= static_cast<int>(table_.size()))
        return;
    const FunctionEntry& entry = table_[static_cast<size_t>(index)];
    KeyAssignmentRecord& record = records_[static_cast<size_t>(action)];
    // The record is edited in place, so a later pick for the same action starts from this one.
    // Fields not set here keep their values, while the layer is replaced by the dialog's own.
    record.macro_type = entry.category;
    record.macro_value = entry.value;
    record.macro_desc = entry.caption;
    record.fn_layer = layer_;
    changed_ = true;
    if (onPick_)
        onPick_(action, record);
}

} // namespace kivo
