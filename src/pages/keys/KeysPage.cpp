/*
 * Lets the user pick a key in the keyboard picture and give it a function, a macro or a modifier
 * combination on one of four layers. Such a choice becomes a KeyAssignmentRecord and passes
 * through Assign, which stores it, updates the picture and queues the write to the keyboard;
 * restoring a whole layer and editing the knob take paths of their own. The handlers share
 * selectedKey_, category_ and layer_. The key test strip and the combination capture take turns
 * listening to input. Attach must run first, because it sets the host_ and writer_ pointers that
 * the handlers use.
 */
#include "pages/keys/KeysPage.h"

#include "catalog/KeyCodes.h"
#include "catalog/KeyValue.h"
#include "core/AppContext.h"
#include "core/CommandIds.h"
#include "core/ConnectionState.h"
#include "core/DeviceData.h"
#include "core/DeviceWorker.h"
#include "core/FrameIds.h"
#include "core/KeyboardSession.h"
#include "core/SystemOptions.h"
#include "pages/keys/KnobConfigDlg.h"
#include "platform/InputHook.h"
#include "platform/WindowMessages.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"
#include "ui/MainWindowView.h"
#include "ui/dialogs/MessageBox.h"
#include "ui/toolkit/ControlClass.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/KeyFuncValue.h"
#include "ui/toolkit/KeyTestCtrl.h"
#include "ui/toolkit/KeyboardCtrl.h"

#include <algorithm>

namespace kivo {

namespace {

// The function tabs in their order: caption text and category.
struct CategoryTab {
    // Id of the caption for Text(), looked up again when the texts are refreshed.
    int textId;
    // Stored as the tab's item data, so a tab is found by category and not by its position.
    int category;
};
// RefreshTexts uses the index in this table as the tab index, so the tabs must be added in exactly
// this order. The combination tab has no stored category of its own: what it makes is saved as
// kCategoryKey.
constexpr CategoryTab kCategoryTabs[] = {
    {205, kCategoryKey},   {206, kCategoryMedia}, {207, kCategoryFunction}, {208, KeysPage::kTabCombination},
    {210, kCategoryMouse}, {211, kCategoryMacro},
};

// Categories whose stored value is shown selected in the function list.
bool IsListedCategory(int category) {
    // A type outside this set leaves the function list without a selection, even if its number
    // happens to match an item.
    return category == kCategoryKey || category == kCategoryMacro || category == kCategoryMouse ||
           category == kCategoryMedia || category == kCategoryShortcut || category == kCategoryFunction;
}

// A key that keeps its own function shows only its name: the keyboard's own name for it
// ("Delete" on "Del") would only repeat it.
std::string KeyCaption(const KeyAssignmentRecord& record) {
    // All three conditions are needed. A key with code 4 that holds value 4 and no modifiers
    // returns an empty caption; the same key with modifier mask 1 is a combination, so its
    // description is shown.
    const bool own = record.macro_type == kCategoryKey && record.macro_value == record.key_code &&
                     record.macro_value2 == 0;
    return own ? std::string() : record.macro_desc;
}

constexpr int kTextFunctionListName = 1634; // the function list as a screen reader names it
// One bit per modifier in the combination mask: bits 0 to 3 fill the first box of the editor, bits
// 4 to 7 the second.
constexpr int kModifierCount = 8;
// Codes of the key test strip's chips for what is no keyboard usage.
constexpr int kStripMouseBase = 0x1000;
// The bases lie above the usages 1 to 255 and apart from each other, so a mouse button, a key
// without a usage and an ordinary key do not remove each other's chips.
constexpr int kStripVirtualKeyBase = 0x2000;
// Mode 0 is the one with a repeat count. The radio ids and the caption texts from 242 on are both
// counted up by the mode number.
constexpr int kPlayModes = 4;
// "Press keys or mouse buttons to test them", in the empty key test strip.
constexpr int kKeyTestHintText = 1179;

} // namespace

KeysPage::KeysPage() = default;

KeysPage::~KeysPage() = default;

int KeysPage::Tab() const {
    return frame::kTabCustomKey;
}

// Read afresh at each call, so a profile change takes effect at once; code that needs one profile
// over several steps must keep its own copy.
int KeysPage::Profile() const {
    return host_->Context().currentProfile.load();
}

// --- set-up ---

void KeysPage::Attach(PageHost& host) {
    // Set before anything is registered, because the callbacks below reach the controls and the
    // session through it.
    host_ = &host;
    // Borrowed from the session, which keeps ownership.
    writer_ = &host.Session().Keys();
    host.Worker().SetOperation(
        cmd::kRefreshKeyView, DeviceWorker::Gate::Always, [this] { RefreshKeyView(); },
        DeviceWorker::After::CloseWaitDialog);
    // After the device-data read (the system page's loader runs first): the read stores what
    // the keyboard holds.
    host.Connection().AddModelLoader([this] { RefreshKeyView(); });
    // Another profile shows its layer 0; the worker writes its layers (command 6).
    (void)host.Session().Subscribe(SessionChange::ActiveProfile, [this](SessionChange) {
        // The layer goes back to 0 before the refresh, since RefreshKeyView reads layer_ to choose
        // the rows it shows.
        layer_.store(0);
        if (auto* layers = host_->FindControlAs<KeyLayerCtrl>(frame::kIdKeyLayer))
            (void)layers->SetCurLayer(0);
        RefreshKeyView();
    });
    // Another surface stored an assignment (a macro deleted, a key set from outside).
    (void)host.Session().Subscribe(SessionChange::Keys, [this](SessionChange) { RefreshKeyView(); });

    // Wraps a handler so that only clicks reach it, with wparam passed on; for the two lists
    // wparam is the index of the clicked item.
    const auto click = [](auto handler) {
        return [handler](int, int code, WParam wparam, LParam) {
            if (code == kNotifyClick)
                handler(wparam);
        };
    };
    host.RouteControl(frame::kIdKeyLayer, click([this](WParam) { OnLayerChanged(); }));
    // Not wrapped in click, because OnKeyPicked also accepts a second click. The item number
    // arrives one too high: an lparam of 5 means item 4, and 0 becomes -1.
    host.RouteControl(frame::kIdKeyboard, [this](int, int code, WParam wparam, LParam lparam) {
        OnKeyPicked(static_cast<int>(wparam), code, static_cast<int>(lparam) - 1);
    });
    host.RouteControl(frame::kIdRestoreKeyButton, click([this](WParam) { OnRestoreKey(); }));
    host.RouteControl(frame::kIdRestoreLayerButton, click([this](WParam) { OnRestoreLayer(); }));
    // The tab strip sends the category in lparam, so this route does not use the click wrapper,
    // which passes on wparam only.
    host.RouteControl(kIdCategoryTabs, [this](int, int code, WParam, LParam lparam) {
        if (code == kNotifyClick)
            OnCategoryTab(static_cast<int>(lparam));
    });
    host.RouteControl(kIdFunctionList,
                      click([this](WParam index) { OnFunctionPicked(static_cast<int>(index)); }));
    // The four radios share one handler; ApplyPlayMode finds the chosen mode by asking the radios
    // themselves.
    for (int id = kIdPlayModeFirst; id < kIdPlayModeFirst + kPlayModes; ++id)
        host.RouteControl(id, click([this](WParam) { OnPlayModeRadio(); }));
    // Acts when editing ends and not at each keystroke, so typing 25 does not first store a count
    // of 2.
    host.RouteControl(kIdRepeatCount, [this](int, int code, WParam, LParam) {
        if (code == kNotifyEditEnd)
            OnRepeatCountEdited();
    });
    host.RouteControl(kIdCaptureKeyList,
                      click([this](WParam index) { OnCaptureKeyChosen(static_cast<int>(index)); }));
    host.RouteControl(kIdApplyCombination, click([this](WParam) { OnApplyCombination(); }));
    capture_.Attach(host, {.mayStart = {},
                           .beforeStart = [this] { OnCaptureStarting(); },
                           .started = [this](InputHook::Result result) { OnCaptureStarted(result); },
                           .key = [this](const CapturedKey& key) { OnCaptureKey(key); },
                           .ended =
                               [this] {
                                   // A capture can also end because the page is being left.
                                   // OnLeavePage clears shown_ first, so the key test is not
                                   // started again for a hidden page.
                                   if (shown_)
                                       StartKeyTest();
                               }});
    // Keyboard and mouse events are unpacked into the same InputEvent type, so one handler serves
    // both and tells them apart by the event's kind.
    host.RouteMessage(msg::kKeyHook, [this](WParam wparam, LParam lparam) {
        return OnHookMessage(InputHook::Unpack(InputHook::Kind::Keyboard, wparam, lparam));
    });
    host.RouteMessage(msg::kMouseHook, [this](WParam wparam, LParam lparam) {
        return OnHookMessage(InputHook::Unpack(InputHook::Kind::Mouse, wparam, lparam));
    });
    host.RouteMessage(msg::kKnobEdited, [this](WParam action, LParam) { return OnKnobEdited(action); });
}

// Creates the controls with empty rectangles, which UISize fills in later. Without the page's
// layout nothing is created, and the other methods cope with missing controls by checking each
// lookup.
void KeysPage::InitUI(PageHost& host) {
    auto* layout = host.FindControlAs<MTabLayout>(frame::kLayoutCustomKey);
    if (!layout)
        return;
    // Must come before the key list and the function list are filled, as both take their entries
    // from this table.
    functions_ = BuildFunctionTable();
    if (auto* tabs = layout->Create<TabCtrlEx>(kIdCategoryTabs, {})) {
        tabs->SetFont("Roboto-Medium", 16);
        for (const CategoryTab& tab : kCategoryTabs)
            (void)tabs->AddItem(Text(tab.textId), tab.category);
        (void)tabs->SetCurSel(0);
    }
    if (auto* list = layout->Create<KeyFuncValue>(kIdFunctionList, {})) {
        list->SetImage("img_key_bkg.png");
        list->SetFont("Roboto-Medium", 16);
        list->SetItemSize(112, 38);
        list->SetAccessibleName(Text(kTextFunctionListName));
    }
    // Macro tab: the play mode of the assigned macro.
    if (auto* title = layout->CreatePassive<MText>(kIdMacroTitle, {}, Text(241)))
        title->SetFont("Roboto-Medium", 16);
    for (int mode = 0; mode < kPlayModes; ++mode)
        if (auto* radio = layout->Create<CRadioButton>(kIdPlayModeFirst + mode, {}, Text(242 + mode))) {
            radio->SetGroup("IDC_MACRO_RADIO_LOOP1");
            radio->SetImage("btn_radiobox.png");
            radio->SetCheck(mode == 0);
        }
    // Three digits allow input up to 999. ApplyPlayMode passes the text through RepeatCountOf and
    // writes the resulting number back into the field.
    if (auto* count = layout->Create<MEdit>(kIdRepeatCount, {}, "1")) {
        count->SetNumberOnly(true);
        count->SetMaxChars(3);
        count->SetAlignment(kAlignCenter | kAlignVCenter);
        count->SetImage("img_edit.png");
    }
    // Combination tab: left modifiers + right modifiers + a key.
    for (int box = 0; box < 3; ++box) {
        if (auto* frame = layout->CreatePassive<CArea>(kIdComboBoxFirst + box, {}))
            frame->SetBorderColor(0xff3a4e60);
        layout->CreatePassive<CArea>(kIdComboFillerFirst + box, {});
    }
    for (int plus = 0; plus < 2; ++plus)
        if (auto* picture = layout->CreatePassive<MPicture>(kIdPlusFirst + plus, {}, "icon\\icon_add.png"))
            picture->SetShowMode(2);
    layout->CreatePassive<MText>(kIdKeyLabel, {}, Text(218));
    for (int label = 0; label < 2; ++label)
        layout->CreatePassive<MText>(kIdModifierLabelFirst + label, {}, Text(217));
    // The control id is the first modifier id plus the bit number, which OnApplyCombination relies
    // on when it builds the mask. Bit 6 gets its caption here instead of from the name table.
    for (int bit = 0; bit < kModifierCount; ++bit)
        if (auto* button = layout->CreateControlAs<MButton3>(
                "MButton3", kIdModifierFirst + bit, {}, bit == 6 ? "RALT" : kCombinationModifierNames[bit]))
            button->SetImage("img_button.png", 4);
    if (auto* edit = layout->Create<MEdit>(kIdCaptureEdit, {})) {
        // The text can only come from a capture or from the list below, so that it stays in step
        // with capturedUsage_.
        edit->SetReadOnly(true);
        edit->SetAlignment(kAlignCenter | kAlignVCenter);
        edit->SetImage("img_edit.png");
        edit->SetPlaceholder(Text(235));
    }
    if (auto* keys = layout->Create<MComboBox>(kIdCaptureKeyList, {}, Text(235))) {
        // Each item carries its usage as data, which OnCaptureKeyChosen takes over without looking
        // at the caption.
        keys->SetImage("img_combobox.png");
        for (const FunctionEntry& entry : functions_)
            if (entry.category == kCategoryKey)
                (void)keys->AddItem(entry.caption, entry.value);
    }
    if (auto* apply = layout->Create<MButton>(kIdApplyCombination, {}, Text(38)))
        apply->SetImage("img_button.png", 4);
    // The page starts on the key tab, so both the macro controls and the combination editor are
    // hidden before the list is filled.
    SetVisible(kIdMacroTitle, kIdRepeatCount, false);
    ShowCombinationEditor(false);
    category_ = kCategoryKey;
    FillFunctionList();
}

// Works from the bottom edge upwards: with a height of 800 the tabs run from 488 to 528 and the
// list from 538 to 788. It also depends on category_, so OnCategoryTab calls it again after a tab
// change.
void KeysPage::UISize(PageHost& host, const Rect& client) {
    const int w = client.Width(), h = client.Height();
    const auto place = [&host](int id, const Rect& rect) {
        if (MControl* control = host.FindControl(id))
            control->SetRect(rect);
    };
    // The tabs start below the frame's key test strip (h - 320).
    place(kIdCategoryTabs, {305, h - 312, 305 + 6 * 170, h - 272});
    // The list takes the whole lower area; on the macro tab it leaves the right for the play mode.
    place(kIdFunctionList, category_ == kCategoryMacro ? Rect{305, h - 262, w - 360, h - 12}
                                                       : Rect{305, h - 262, w - 20, h - 12});
    place(kIdMacroTitle, {w - 340, h - 262, w - 40, h - 232});
    // The rows are 40 apart and 30 high. The row of mode 0 ends at w - 130, which leaves room for
    // the repeat count that starts at w - 120.
    for (int mode = 0; mode < kPlayModes; ++mode)
        place(kIdPlayModeFirst + mode,
              {w - 340, h - 222 + mode * 40, mode == 0 ? w - 130 : w - 20, h - 192 + mode * 40});
    place(kIdRepeatCount, {w - 120, h - 224, w - 50, h - 190});

    const int top = h - 257;
    // The boxes are 260 wide and 300 apart, so they start at 310, 610 and 910. The gap of 40
    // between two boxes holds a plus sign, the first one from 576 to 604.
    for (int box = 0; box < 3; ++box) {
        const int left = 310 + box * 300;
        place(kIdComboBoxFirst + box, {left, top, left + 260, top + 190});
        place(kIdComboFillerFirst + box, {left + 1, top + 1, left + 259, top + 40});
    }
    for (int plus = 0; plus < 2; ++plus)
        place(kIdPlusFirst + plus, {576 + plus * 300, top + 75, 604 + plus * 300, top + 115});
    place(kIdModifierLabelFirst, {326, top, 560, top + 40});
    place(kIdModifierLabelFirst + 1, {626, top, 860, top + 40});
    place(kIdKeyLabel, {926, top, 1160, top + 40});
    // Four modifiers to a box in two columns and two rows. Bit 5 gives box 1, column 1, row 0 and
    // thus left = 326 + 300 + 118 = 744; bit 6 starts the second row of that box at 626.
    for (int bit = 0; bit < kModifierCount; ++bit) {
        const int box = bit / 4, column = bit % 2, row = (bit % 4) / 2;
        const int left = 326 + box * 300 + column * 118;
        place(kIdModifierFirst + bit, {left, top + 58 + row * 60, left + 108, top + 98 + row * 60});
    }
    place(kIdCaptureEdit, {926, top + 58, 1154, top + 98});
    place(kIdCaptureKeyList, {926, top + 118, 1154, top + 158});
    place(kIdApplyCombination, {w - 200, top + 150, w - 30, top + 190});
}

void KeysPage::RefreshTexts(PageHost& host) {
    // The entries hold captions in the current language, so the table is rebuilt before the lists
    // are filled from it.
    functions_ = BuildFunctionTable();
    if (auto* tabs = host.FindControlAs<TabCtrlEx>(kIdCategoryTabs))
        for (size_t i = 0; i < std::size(kCategoryTabs); ++i)
            (void)tabs->SetItemText(static_cast<int>(i), Text(kCategoryTabs[i].textId));
    const auto title = [&host](int id, const std::string& text) {
        if (auto* control = host.FindControlAs<MControlFont>(id))
            control->SetTitle(text);
    };
    title(kIdMacroTitle, Text(241));
    if (MControl* list = host.FindControl(kIdFunctionList))
        list->SetAccessibleName(Text(kTextFunctionListName));
    for (int mode = 0; mode < kPlayModes; ++mode)
        title(kIdPlayModeFirst + mode, Text(242 + mode));
    title(kIdKeyLabel, Text(218));
    title(kIdModifierLabelFirst, Text(217));
    title(kIdModifierLabelFirst + 1, Text(217));
    title(kIdApplyCombination, Text(38));
    if (auto* edit = host.FindControlAs<MEdit>(kIdCaptureEdit))
        edit->SetPlaceholder(Text(235));
    if (auto* keys = host.FindControlAs<MComboBox>(kIdCaptureKeyList)) {
        // The choice is remembered by its usage and not by its index, since the list is emptied
        // and filled again; -1 stands for no choice.
        const std::intptr_t chosen = keys->GetCurSel() >= 0 ? keys->GetItemData(keys->GetCurSel()) : -1;
        keys->ResetContent();
        keys->SetTitle(Text(235));
        for (const FunctionEntry& entry : functions_)
            if (entry.category == kCategoryKey)
                (void)keys->AddItem(entry.caption, entry.value);
        (void)keys->SelectByData(chosen);
    }
    // Filling the list drops its selection, so the selected key's assignment has to be shown again
    // afterwards.
    FillFunctionList();
    ShowSelectedAssignment();
    ShowKeyTestHint();
}

// --- page switch ---

void KeysPage::ShowFrameControls(bool shown) {
    // InitUI does not create these controls, as they belong to the frame. The page therefore shows
    // them on entering and hides them on leaving.
    for (int id : {frame::kIdKeyLayer, frame::kIdKeyTest, frame::kIdKeyboard, frame::kIdRestoreKeyButton,
                   frame::kIdRestoreLayerButton})
        if (MControl* control = host_->FindControl(id))
            control->SetVisible(shown);
}

// Starts with no key selected, so a function cannot be assigned before the user clicks a key here.
// The layer and the function tab are kept from the last visit. shown_ is set only after
// OnCategoryTab, which may stop a capture; the key test is then started once, explicitly.
void KeysPage::OnEnterPage(PageHost& host, TabChange) {
    if (auto* keyboard = host.FindControlAs<KeyboardCtrl>(frame::kIdKeyboard)) {
        keyboard->SetMode(kKeyboardModeKeys);
        keyboard->ResetAllItemCheck();
    }
    selectedKey_ = 0;
    if (auto* layers = host.FindControlAs<KeyLayerCtrl>(frame::kIdKeyLayer))
        (void)layers->SetCurLayer(layer_.load());
    ShowFrameControls(true);
    RefreshKeyView();
    OnCategoryTab(category_);
    shown_ = true;
    StartKeyTest();
}

void KeysPage::OnLeavePage(PageHost&) {
    // Must be cleared before the capture is stopped: its ended callback would otherwise start the
    // key test on a page that is going away.
    shown_ = false;
    capture_.Stop();
    StopKeyTest();
    ShowFrameControls(false);
}

// Only the capture stops here. shown_ stays set because the page is still the current one, so the
// ended callback may go back to the key test.
void KeysPage::OnWindowHidden(PageHost&) {
    capture_.Stop();
}

// --- the picture ---

PictureKey KeysPage::KeyOf(int code) const {
    // The layout's own name for the key is preferred; the general usage name is used only for a
    // code the layout does not contain.
    for (const LayoutKey& key : host_->View().Layout().keys)
        if (key.code == code)
            return {key.code, key.name};
    return {code, UsageName(code)};
}

// Redraws the captions of the whole layer from the database. It also runs as a worker operation
// and after the device data is read, so it must not count on the controls being there.
void KeysPage::RefreshKeyView() {
    if (!host_)
        return;
    auto* keyboard = host_->FindControlAs<KeyboardCtrl>(frame::kIdKeyboard);
    if (!keyboard)
        return;
    std::vector<KeyAssignmentRecord> rows;
    (void)KeyboardDB::Instance().ListLayerKeyAssignments(Profile(), layer_.load(), rows);
    // Only keys with a stored row are set below. Without this reset a key that has no row on the
    // new layer would keep the caption of the previous one.
    keyboard->ResetKeyInfo();
    for (const KeyAssignmentRecord& row : rows)
        (void)keyboard->SetKeyItemInfo(row.key_code, KeyCaption(row), row.macro_type, row.macro_desc);
}

void KeysPage::OnLayerChanged() {
    auto* layers = host_->FindControlAs<KeyLayerCtrl>(frame::kIdKeyLayer);
    if (!layers)
        return;
    // layer_ is later used as an index into the default maps after a cast to size_t, where -1
    // would become a huge number. The clamp turns it into 0, and 7 into 3.
    layer_.store(std::clamp(layers->GetCurLayer(), 0, 3));
    // Only the database and the picture: no need to wait for (or have) the keyboard.
    RefreshKeyView();
    ShowSelectedAssignment();
}

void KeysPage::OnKeyPicked(int code, int notification, int item) {
    if (notification != kNotifyClick && notification != kNotifySecondClick)
        return;
    // The keyboard picture is a frame control, so clicks that arrive while another tab is current
    // are ignored.
    if (code <= 0 || host_->Context().currentTab.load() != frame::kTabCustomKey)
        return;
    // The knob's own code opens its dialog directly. If the knob's item carries another code, the
    // user is first offered knob mode; when that is declined or fails, the key is selected like
    // any other.
    if (code == kKeyCodeKnob || (item == kKnobKeyItem && code != kKeyCodeKnob && OfferKnobMode())) {
        OpenKnobDialog();
        return;
    }
    selectedKey_ = code;
    ShowSelectedAssignment();
}

// Selects the stored function in the list, or clears the selection if the assignment belongs to
// another tab. The type has to match because the numbers overlap: macro 4 must not highlight the
// key whose usage is 4.
void KeysPage::ShowSelectedAssignment() {
    auto* list = host_->FindControlAs<KeyFuncValue>(kIdFunctionList);
    if (!list || selectedKey_ <= 0)
        return;
    KeyAssignmentRecord record;
    if (KeyboardDB::Instance().GetKeyAssignment(Profile(), layer_.load(), selectedKey_, record) &&
        IsListedCategory(record.macro_type) && record.macro_type == category_)
        (void)list->SetCurData(record.macro_value);
    else
        (void)list->SetCurSel(-1);
}

// --- function tabs ---

void KeysPage::SetVisible(int firstId, int lastId, bool visible) {
    // Walks the ids as one closed range, so every control numbered between the two ends is
    // switched along. A new id placed inside such a range changes with its group.
    for (int id = firstId; id <= lastId; ++id)
        if (MControl* control = host_->FindControl(id))
            control->SetVisible(visible);
}

void KeysPage::ShowCombinationEditor(bool shown) {
    SetVisible(kIdComboBoxFirst, kIdApplyCombination, shown);
    // The key list's id is not covered by the range above, so it is switched separately.
    SetVisible(kIdCaptureKeyList, kIdCaptureKeyList, shown);
}

// Hides both groups of extra controls first and then shows the one the tab needs. category_ must
// be set before the calls at the end, since layout, list content and selection all depend on it.
void KeysPage::OnCategoryTab(int category) {
    // Only the combination tab uses the capture; left running, it would also keep the key test
    // from starting.
    if (category != kTabCombination)
        capture_.Stop();
    SetVisible(kIdMacroTitle, kIdRepeatCount, false);
    ShowCombinationEditor(false);
    category_ = category;
    auto* list = host_->FindControlAs<KeyFuncValue>(kIdFunctionList);
    // Needed when the call does not come from a click, as in OnEnterPage: the strip then has to
    // follow the category.
    if (auto* tabs = host_->FindControlAs<TabCtrlEx>(kIdCategoryTabs))
        (void)tabs->SelectByData(category);
    if (list)
        list->SetVisible(category != kTabCombination);
    if (category == kCategoryMacro) {
        // The macro tab opens with mode 0 and a count of 1; picking a macro then replaces both
        // with that macro's stored values.
        if (auto* radio = host_->FindControlAs<CRadioButton>(kIdPlayModeFirst))
            radio->SetCheck(true);
        if (auto* count = host_->FindControlAs<MEdit>(kIdRepeatCount)) {
            count->SetTitle("1");
            count->SetEnabled(true);
        }
        SetVisible(kIdMacroTitle, kIdRepeatCount, true);
    } else if (category == kTabCombination) {
        ShowCombinationEditor(true);
    }
    // The list is narrower on the macro tab, where the play mode controls take the right side.
    UISize(*host_, host_->Window().GetClientRect());
    FillFunctionList();
    ShowSelectedAssignment();
}

void KeysPage::FillFunctionList() {
    auto* list = host_->FindControlAs<KeyFuncValue>(kIdFunctionList);
    if (!list)
        return;
    list->ResetContent();
    list->SetScrollPos(0);
    // Macros are read from the database at each fill, unlike the other entries, so added or
    // deleted macros show up the next time the list is filled.
    if (category_ == kCategoryMacro) {
        std::vector<MacroRecord> macros;
        (void)KeyboardDB::Instance().ListMacros(macros);
        for (const MacroRecord& macro : macros)
            (void)list->AddItem(MacroCaption(macro.name), macro.macro_id);
        return;
    }
    for (const FunctionEntry& entry : functions_)
        if (entry.category == category_)
            (void)list->AddItem(entry.caption, entry.value);
}

// --- assigning ---

void KeysPage::Assign(KeyAssignmentRecord record) {
    // The common last step of an assignment. The record must already be complete, with profile,
    // layer and key, because it is stored and queued as it is. Storing comes first, so the
    // database has the new value before the write is queued.
    StoreAssignment(KeyboardDB::Instance(), record);
    if (auto* keyboard = host_->FindControlAs<KeyboardCtrl>(frame::kIdKeyboard))
        (void)keyboard->SetKeyItemInfo(record.key_code, record.macro_desc, record.macro_type,
                                       record.macro_desc);
    writer_->Queue(KeyWrite::OneKey(record));
}

// Assigns the clicked entry to the selected key at once, without a separate apply step. An entry
// without a caption is ignored, and without a selected key the user gets a message instead.
void KeysPage::OnFunctionPicked(int index) {
    auto* list = host_->FindControlAs<KeyFuncValue>(kIdFunctionList);
    if (!list)
        return;
    const std::string caption = list->GetItemText(index);
    const int value = static_cast<int>(list->GetItemData(index));
    if (caption.empty())
        return;
    if (selectedKey_ < 1) {
        (void)host_->AskUser(230, 231, kMessageBoxOk);
        return;
    }
    KeyboardDB& db = KeyboardDB::Instance();
    // A macro plays the way the radios show it: its stored mode and, for mode 0, its count.
    int mode = 0, count = 0;
    // Both values stay 0 outside the macro tab. This matters for plain keys, where macro_value2 is
    // the modifier mask: picking a key over an old combination with mask 3 sets the mask back to
    // 0.
    if (category_ == kCategoryMacro) {
        // A macro without steps would leave the key doing nothing, so it is refused before
        // anything is stored.
        if (db.CountMacroSteps(value) < 1) {
            (void)host_->AskUser(232, 233, kMessageBoxOk);
            return;
        }
        if (MacroRecord macro; db.GetMacro(value, macro)) {
            // Stored values may lie outside the range the controls can show: a play type of 7
            // becomes 3, and a count of 0 becomes 1 or one of 300 becomes 255. Modes other than 0
            // carry no count.
            mode = std::clamp(macro.play_type, 0, kPlayModes - 1);
            count = mode == 0 ? std::clamp(macro.play_times, 1, 255) : 0;
        }
        if (auto* radio = host_->FindControlAs<CRadioButton>(kIdPlayModeFirst + mode))
            radio->SetCheck(true);
        if (auto* edit = host_->FindControlAs<MEdit>(kIdRepeatCount)) {
            edit->SetTitle(mode == 0 ? std::to_string(count) : "1");
            edit->SetEnabled(mode == 0);
        }
    }
    // Starts from the key's existing record, so only the fields that describe the function are
    // replaced.
    KeyAssignmentRecord record = LoadAssignment(db, Profile(), layer_.load(), KeyOf(selectedKey_));
    record.macro_type = category_;
    record.macro_value = value;
    record.macro_value2 = mode;
    record.macro_value3 = count;
    record.macro_desc = caption;
    Assign(record);
}

void KeysPage::OnPlayModeRadio() {
    const bool first = host_->FindControlAs<CRadioButton>(kIdPlayModeFirst) &&
                       host_->FindControlAs<CRadioButton>(kIdPlayModeFirst)->GetCheck();
    if (auto* count = host_->FindControlAs<MEdit>(kIdRepeatCount)) {
        // The count goes back to 1 at every change of mode and can be edited only in mode 0. This
        // happens before ApplyPlayMode, which reads the field.
        count->SetTitle("1");
        count->SetEnabled(first);
    }
    ApplyPlayMode();
}

void KeysPage::OnRepeatCountEdited() {
    ApplyPlayMode();
}

// Applies the radios and the count to the macro selected in the list. Without a selected key, or
// on another tab, the controls change nothing.
void KeysPage::ApplyPlayMode() {
    auto* list = host_->FindControlAs<KeyFuncValue>(kIdFunctionList);
    if (!list || selectedKey_ < 1 || category_ != kCategoryMacro)
        return;
    const int index = list->GetCurSel();
    const std::string caption = list->GetItemText(index);
    const int macroId = static_cast<int>(list->GetItemData(index));
    // Also covers a list without a selection, where there is no macro to apply the mode to.
    if (caption.empty())
        return;
    // Mode 0 is the fallback: it applies when none of the radios 1 to 3 is checked.
    int mode = 0;
    for (int m = 1; m < kPlayModes; ++m)
        if (auto* radio = host_->FindControlAs<CRadioButton>(kIdPlayModeFirst + m);
            radio && radio->GetCheck())
            mode = m;
    KeyboardDB& db = KeyboardDB::Instance();
    KeyAssignmentRecord record = LoadAssignment(db, Profile(), layer_.load(), KeyOf(selectedKey_));
    // Kept to compare with the finished record below.
    const KeyAssignmentRecord before = record;
    record.macro_type = kCategoryMacro;
    record.macro_value = macroId;
    record.macro_value2 = mode;
    record.macro_desc = caption;
    if (mode == 0) {
        auto* count = host_->FindControlAs<MEdit>(kIdRepeatCount);
        record.macro_value3 = RepeatCountOf(count ? count->GetTitle() : "");
        if (count)
            count->SetTitle(std::to_string(record.macro_value3)); // the value that counts
    }
    // The count field's end (its focus lost to the radio being clicked) and the click both
    // come here: only a change is stored and written.
    if (record == before)
        return;
    Assign(record);
    MacroRecord macro;
    // The mode is also saved with the macro itself, so OnFunctionPicked offers it again when this
    // macro is given to another key.
    if (db.GetMacro(macroId, macro)) {
        macro.play_type = mode;
        macro.play_times = record.macro_value3;
        (void)db.UpdateMacro(macro);
    }
}

// --- combination ---

void KeysPage::OnCaptureKeyChosen(int index) {
    auto* keys = host_->FindControlAs<MComboBox>(kIdCaptureKeyList);
    if (!keys || index < 0)
        return;
    // Usage, caption and edit text are set together, just as after a captured key, so
    // OnApplyCombination need not know which way the key was chosen.
    capturedUsage_ = static_cast<int>(keys->GetItemData(index));
    capturedCaption_ = keys->GetItemText(index);
    if (auto* edit = host_->FindControlAs<MEdit>(kIdCaptureEdit))
        edit->SetTitle(capturedCaption_);
}

void KeysPage::OnCaptureStarting() {
    // Forgets the previous key, so a capture that ends without a key press leaves no old usage
    // behind.
    capturedUsage_ = 0;
    capturedCaption_.clear();
    if (auto* edit = host_->FindControlAs<MEdit>(kIdCaptureEdit))
        edit->SetTitle("");
    StopKeyTest(); // the capture's hook takes over
}

void KeysPage::OnCaptureStarted(InputHook::Result result) {
    auto* edit = host_->FindControlAs<MEdit>(kIdCaptureEdit);
    if (!edit)
        return;
    // Without a capture the list of keys below still names one.
    switch (result) {
    case InputHook::Result::Installed:
        // An empty text removes the tooltip left by an earlier attempt; the hint is set only if
        // the capture sees no more than its own window.
        edit->SetTooltip(capture_.SeesOnlyOwnWindow() ? Text(470) : std::string());
        break;
    case InputHook::Result::GrabRefused:
        edit->SetTooltip(Text(471));
        break;
    case InputHook::Result::NoCapture:
        edit->SetTooltip(Text(472));
        break;
    }
}

// --- key test strip ---

void KeysPage::StartKeyTest() {
    // Returns early if the test already runs or a capture is active, so callers may call it at any
    // time.
    if (testing_ || capture_.Running())
        return;
    if (auto* strip = host_->FindControlAs<CKeyTestCtrl>(frame::kIdKeyTest))
        strip->ClearList();
    hook_ = NewWindowInputHook(*host_, this);
    // Watching only: the keys still go where they were typed.
    if (hook_->Install(InputHook::Keys::PassOn) != InputHook::Result::Installed) {
        // A failed install leaves testing_ false and no hook, so a later call can try again.
        hook_.reset();
        return;
    }
    // Set only once the hook is installed, and before the hint, which appears only while this is
    // true.
    testing_ = true;
    ShowKeyTestHint();
}

void KeysPage::ShowKeyTestHint() {
    // The empty strip says what it is for, but only while it is listening.
    if (auto* strip = host_->FindControlAs<CKeyTestCtrl>(frame::kIdKeyTest))
        strip->SetTitle(testing_ ? Text(kKeyTestHintText) : std::string());
}

void KeysPage::StopKeyTest() {
    if (!testing_)
        return;
    // Cleared before the hook is released: input messages already in the queue then fail the check
    // in OnHookMessage and add no chips to the cleared strip.
    testing_ = false;
    hook_.reset();
    if (auto* strip = host_->FindControlAs<CKeyTestCtrl>(frame::kIdKeyTest))
        strip->ClearList();
    ShowKeyTestHint();
}

bool KeysPage::OnHookMessage(InputEvent event) {
    // Returning false reports that the strip did not use the message.
    if (!testing_)
        return false;
    OnKeyTestInput(event);
    return true;
}

// Turns one event into a chip on the strip: pressing adds it, releasing removes it. The release
// finds its chip by code alone, so the code must come out the same for both events.
void KeysPage::OnKeyTestInput(const InputEvent& event) {
    auto* strip = host_->FindControlAs<CKeyTestCtrl>(frame::kIdKeyTest);
    if (!strip)
        return;
    int code = 0;
    std::string caption;
    if (event.kind == InputEvent::Kind::Key) {
        const CapturedKey key = CapturedKeyName(event.code, CaptureVariant::RawInput);
        code = VirtualKeyToUsage(key.vk);
        caption = UsageName(code);
        if (caption.empty())
            caption = key.caption;
        // Without this, all keys that lack a usage would share code 0, and releasing one would
        // remove another's chip. Virtual key 0xFF, for example, gets 0x20FF.
        if (code == 0)
            code = kStripVirtualKeyBase + key.vk; // a key without a usage still shows
    } else {
        // Buttons get codes of their own: the usages 1-255 name keys.
        code = kStripMouseBase + event.code;
        switch (event.code) {
        case kMouseButtonLeft:
            caption = Text(220);
            break;
        case kMouseButtonMiddle:
            caption = Text(222);
            break;
        case kMouseButtonRight:
            caption = Text(223);
            break;
        case kMouseButtonBack:
            caption = "Backward";
            break;
        case kMouseButtonForward:
            caption = "Forward";
            break;
        default:
            break;
        }
    }
    // A chip without a name would tell the user nothing, so a button not listed above is left out
    // on press and release alike.
    if (caption.empty())
        return;
    if (event.down)
        strip->AddKey(caption, code);
    else
        strip->RemoveKey(code);
}

void KeysPage::OnCaptureKey(const CapturedKey& key) {
    // May be 0 if the key has no usage; OnApplyCombination then accepts only the modifiers, if
    // there are any.
    capturedUsage_ = VirtualKeyToUsage(key.vk);
    capturedCaption_ = key.caption;
    if (auto* edit = host_->FindControlAs<MEdit>(kIdCaptureEdit))
        edit->SetTitle(capturedCaption_);
}

void KeysPage::OnApplyCombination() {
    if (selectedKey_ < 1) {
        (void)host_->AskUser(230, 231, kMessageBoxOk);
        return;
    }
    // Bits 0 and 5 checked give 1 + 32 = 33. With no modifier checked the mask stays 0 and the key
    // is assigned alone.
    int mask = 0;
    for (int bit = 0; bit < kModifierCount; ++bit)
        if (auto* button = host_->FindControlAs<MButton3>(kIdModifierFirst + bit);
            button && button->GetCheck())
            mask |= 1 << bit;
    auto* edit = host_->FindControlAs<MEdit>(kIdCaptureEdit);
    const std::string keyName = edit ? edit->GetTitle() : std::string();
    // The visible text decides: with an empty field a usage that is still remembered does not
    // count.
    const int usage = keyName.empty() ? 0 : capturedUsage_;
    // Neither a key nor a modifier would make a dead key.
    if (mask == 0 && usage == 0) {
        (void)host_->AskUser(234, 231, kMessageBoxOk);
        return;
    }
    KeyAssignmentRecord record =
        LoadAssignment(KeyboardDB::Instance(), Profile(), layer_.load(), KeyOf(selectedKey_));
    // A combination is stored as an ordinary key with a modifier mask in macro_value2. A usage of
    // 0 with a mask is valid and stands for the modifiers alone.
    record.macro_type = kCategoryKey;
    record.macro_value = usage;
    record.macro_value2 = mask;
    record.macro_value3 = 0;
    // The key's name is left out if its usage is 0, so the caption does not promise a key that is
    // not stored.
    record.macro_desc = CombinationCaption(mask, usage ? keyName : std::string());
    Assign(record);
}

// --- restoring ---

void KeysPage::OnRestoreKey() {
    auto* keyboard = host_->FindControlAs<KeyboardCtrl>(frame::kIdKeyboard);
    const int key = keyboard ? keyboard->GetSelectKey() : 0;
    if (key < 1 || key == kKeyCodeKnob)
        return;
    selectedKey_ = key;
    // Position and default map are taken from the same snapshot, so they belong together even if
    // the device data is read again meanwhile.
    const DeviceDataSnapshot data = host_->Session().Data().Snapshot();
    const auto position = data.positionOfCode.find(key);
    if (position == data.positionOfCode.end())
        return; // the keyboard has no such key (or its maps were not read)
    KeyboardDB& db = KeyboardDB::Instance();
    std::vector<MacroRecord> macros;
    (void)db.ListMacros(macros);
    KeyAssignmentRecord record = LoadAssignment(db, Profile(), layer_.load(), KeyOf(key));
    // Replaces the function in the loaded record with the one decoded from the default entry. The
    // macro list is passed along for the decoding.
    DecodeKeyValue(protocol::EntryAt(data.defaultMaps[static_cast<size_t>(layer_.load())], position->second),
                   macros, record);
    Assign(record);
    ShowSelectedAssignment();
}

// After the user agrees, this restores the rows in the database, the knob's records and the
// picture, and only then queues one write for the whole layer instead of one for each key.
void KeysPage::OnRestoreLayer() {
    if (!host_->Confirm(203, 204))
        return;
    // Layer and profile are read once, so the rows, the knob and the queued write all concern the
    // same layer even if the selection changes during the work.
    const int layer = layer_.load();
    const int profile = Profile();
    const DeviceDataSnapshot data = host_->Session().Data().Snapshot();
    const protocol::LayerMap& defaults = data.defaultMaps[static_cast<size_t>(layer)];
    KeyboardDB& db = KeyboardDB::Instance();
    (void)RestoreLayerRows(db, profile, layer, defaults, data.codeOfPosition);
    // The live records and not the snapshot's copy, because the restored functions must be in
    // place for later knob writes.
    KnobRecords& knob = host_->Session().Data().Knob();
    std::vector<MacroRecord> macros;
    (void)db.ListMacros(macros);
    knob.Load(layer, DecodeKnobFunctions(defaults, knob.Positions(), profile, layer, macros));
    RefreshKeyView();
    writer_->Queue({KeyWrite::Kind::RestoreLayer, profile, layer, {}});
    ShowSelectedAssignment();
}

// --- the knob ---

bool KeysPage::OfferKnobMode() {
    // For a model that is unknown or has no knob the answer is false without a question, and
    // OnKeyPicked goes on with the key as usual.
    const KeyboardRecord* keyboard = host_->GetCatalogue().FindKeyboard(host_->Context().currentModel.load());
    if (!keyboard || !keyboard->knob)
        return false;
    // With knob mode off the keyboard uses the knob's cap as a second Home key: the knob's
    // functions would be set for nothing, so the user is told and may switch it on here.
    if (host_->AskUser(kTextKnobModeOff, kTextKnobModeTitle, kMessageBoxYesNo) != kIdOk)
        return false;
    // Anything but a failure counts as success, so the knob dialog opens in all other cases.
    return host_->Session().SetSystemOption(option_id::kKnobMode, 1) != OptionStored::Failed;
}

// Runs the knob dialog for the layer that is current when it opens; the callback keeps that
// number, so later picks still go to the same layer.
void KeysPage::OpenKnobDialog() {
    const int layer = layer_.load();
    KnobRecords& knob = host_->Session().Data().Knob();
    // A pick goes into the knob's records at once (the worker may read them meanwhile), then
    // the window hears of it and asks for the write.
    KnobConfigDlg dialog(knob.Layer(layer), layer,
                         [this, &knob, layer](int action, const KeyAssignmentRecord& record) {
                             knob.Change(layer, action, record);
                             (void)host_->PostToUI(msg::kKnobEdited, static_cast<WParam>(action), 0);
                         });
    // The cover lies over the window only while the dialog is open. It may be missing, which does
    // not stop the dialog.
    MControl* cover = host_->FindControl(frame::kIdCover);
    if (cover)
        cover->SetVisible(true);
    // runKnobDialog, if set, takes the place of the dialog's own loop. If the window cannot be
    // opened, neither runs, and the clean-up below still takes place.
    if (dialog.Open(host_->Window().GetSafeHwnd()))
        (void)(runKnobDialog ? runKnobDialog(dialog) : dialog.Run());
    dialog.DestroyWindow();
    if (cover)
        cover->SetVisible(false);
}

bool KeysPage::OnKnobEdited(WParam action) {
    // Valid actions are 0 to 2. WParam is unsigned, so a negative value would arrive as a large
    // number and fail this check as well.
    if (action > 2)
        return false;
    (void)host_->Context().queue.EnqueueUnique(cmd::kWriteKnob);
    // The action number is not passed on: the queued command carries no argument, and the change
    // itself was already put into the knob's records by the dialog's callback.
    return true;
}

} // namespace kivo
