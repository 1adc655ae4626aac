/*
 * Keeps the stored macros, their steps and their delay settings editable, and records new steps
 * from live keyboard and mouse input. Notifications routed in Attach reach handlers that change
 * the step list control first; SaveSteps then rewrites the selected macro in KeyboardDB from that
 * list and queues the upload. Selecting a macro runs the other way, from the database into the
 * controls. The list selection and the steps on show must therefore belong to the same macro, or a
 * save lands in the wrong one. Input comes through stepKey_, which changes the key of one step, or
 * through hook_ and recorder_, which take a whole recording, and the two do not run together.
 * Attach has to come first, since it sets host_ and uploader_, which the other methods use
 * unchecked.
 */
#include "pages/macros/MacrosPage.h"

#include "catalog/KeyCodes.h"
#include "core/AppContext.h"
#include "core/CommandIds.h"
#include "core/ConnectionState.h"
#include "core/DeviceData.h"
#include "core/FrameIds.h"
#include "core/KeyAssignments.h"
#include "core/KeyboardSession.h"
#include "core/MacroRecorder.h"
#include "core/MacroRules.h"
#include "core/ProfileExchange.h"
#include "core/Profiles.h"
#include "device/protocol/MacroImageCodec.h"
#include "platform/InputHook.h"
#include "platform/WindowMessages.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"
#include "ui/dialogs/MessageBox.h"
#include "ui/toolkit/ControlClass.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/Desktop.h"
#include "ui/toolkit/KeyboardCtrl.h"
#include "ui/toolkit/MacroLists.h"
#include "ui/toolkit/MenuWnd.h"

#include <algorithm>
#include <set>

namespace kivo {

namespace {

// A text with "%d" replaced by `n`.
std::string Counted(int id, int n) {
    std::string text = Text(id);
    // A text without the placeholder comes back unchanged, and a second "%d" would stay as it is.
    if (const size_t at = text.find("%d"); at != std::string::npos)
        text.replace(at, 2, std::to_string(n));
    return text;
}

// The delay modes are numbered 0 none, 1 measured and 2 fixed. The same number is the offset of
// the radio button from kIdDelayFirst, the stored delay_type and the index into kDelays in
// OnRecordButton, so these must keep one order.
constexpr int kDelayModes = 3;
// Texts of the recording: the own-window notice, a keyboard held by another program, no
// input to observe.
constexpr int kTextOwnWindowOnly = 470;
constexpr int kTextGrabRefused = 471;
constexpr int kTextNoCapture = 472;
constexpr int kDefaultKeyVk = 0x41; // "A": a new key step, changed in the editor
constexpr int kDefaultPauseMs = 100;
// Step kinds of the editor's kind box.
constexpr int kKindMouse = 1;
constexpr int kKindKey = 2;
constexpr int kKindPause = 3;

// Mouse buttons of box 237: text, item data, button mask bit.
struct MouseChoice {
    int textId;
    int data;
    int button;
};
// The box gets its rows in this order, and OnMouseButtonPicked, OnStepSelected and RefreshTexts
// use the row number as an index into this table. The choice is read back by row, not by item
// data.
constexpr MouseChoice kMouseChoices[] = {
    {220, 90, kMouseButtonLeft},    {223, 92, kMouseButtonRight}, {222, 91, kMouseButtonMiddle},
    {227, 94, kMouseButtonForward}, {228, 95, kMouseButtonBack},
};

// The caption is made from the same `down` and `vk` as the type and value. It is stored with the
// step and later cut down to the key name for the editor, so whoever changes the value must
// rebuild the caption as well.
RecordItem KeyStepItem(bool down, int vk) {
    return {KeyStepCaption(down, vk), down ? protocol::kStepKeyDown : protocol::kStepKeyUp, vk,
            kDefaultStepDelayMs};
}
RecordItem MouseItem(bool down, int button) {
    return {MouseStepCaption(down, button), down ? protocol::kStepMouseDown : protocol::kStepMouseUp, button,
            kDefaultStepDelayMs};
}
// The length of a pause is its value. Its delay field is separate and gets the same default as the
// other kinds of step.
RecordItem PauseItem(int ms) {
    return {PauseCaption(ms), protocol::kStepPause, ms, kDefaultStepDelayMs};
}

bool IsKeyStep(int type) {
    return type == protocol::kStepKeyDown || type == protocol::kStepKeyUp;
}
bool IsMouseStep(int type) {
    return type == protocol::kStepMouseDown || type == protocol::kStepMouseUp;
}

// Sets just the type, value, delay and caption. The macro id is added when SaveSteps passes the
// result through NumberedSteps; the recorder and the room check take the steps without it.
std::vector<MacroStepRecord> StepsOf(const std::vector<RecordItem>& items) {
    std::vector<MacroStepRecord> steps;
    for (const RecordItem& item : items) {
        MacroStepRecord step;
        step.type = item.type;
        step.value = item.value;
        step.delay_time = item.delay;
        step.desc = item.caption;
        steps.push_back(step);
    }
    return steps;
}

} // namespace

MacrosPage::MacrosPage(DeviceManager& devices) : devices_(devices) {}

MacrosPage::~MacrosPage() = default;

int MacrosPage::Tab() const {
    return frame::kTabMacro;
}

// --- set-up ---

void MacrosPage::Attach(PageHost& host) {
    host_ = &host;
    // The uploader has to exist before the first load of the page, because LoadMacroSteps ends in
    // ShowStatus, which asks it for the size of the macro area.
    uploader_ = std::make_unique<MacroUploader>(devices_, host_->Session().Data());
    uploader_->Register(host.Worker());
    host.Connection().AddModelLoader([this] { LoadMacroPage(); });

    // Passes on a single notification code and drops the others. The inner handler copies `wanted`
    // and `handler` because it is called long after Attach has returned; `host` is used by
    // reference only while the routes are being made.
    const auto on = [&host](int id, int wanted, std::function<void(WParam)> handler) {
        host.RouteControl(id, [wanted, handler](int, int code, WParam wparam, LParam) {
            if (code == wanted)
                handler(wparam);
        });
    };
    // The item button opens the name for editing in place, and the end of that edit comes back
    // here as kNotifyEditEnd and becomes the rename. For both codes wparam is the row, which need
    // not be the selected one.
    host.RouteControl(kIdMacroList, [this](int, int code, WParam wparam, LParam) {
        if (code == kNotifyClick)
            OnMacroSelected();
        else if (code == kNotifyEditEnd)
            OnMacroRenamed(static_cast<int>(wparam));
        else if (code == kNotifyItemButton)
            if (auto* list = host_->FindControlAs<MacroList>(kIdMacroList))
                (void)list->EditItem(static_cast<int>(wparam));
    });
    on(kIdNewMacro, kNotifyClick, [this](WParam) { OnNewMacro(); });
    on(kIdDeleteMacro, kNotifyClick, [this](WParam) { OnDeleteMacro(); });
    for (int id = kIdDelayFirst; id < kIdDelayFirst + kDelayModes; ++id)
        on(id, kNotifyClick, [this, id](WParam) { OnDelayMode(id); });
    on(kIdFixedDelay, kNotifyEditEnd, [this](WParam) { OnFixedDelayEdited(); });
    host.RouteControl(kIdStepList, [this](int, int code, WParam wparam, LParam) {
        if (code == kNotifyClick)
            OnStepSelected();
        else if (code == kNotifyItemButton)
            OnStepMore(static_cast<int>(wparam));
    });
    on(kIdStepKind, kNotifyClick, [this](WParam) { OnStepKind(); });
    on(kIdStepValue, kNotifyEditEnd, [this](WParam) { OnStepValueEdited(); });
    // The callbacks follow the life of one capture: mayStart can refuse it, beforeStart remembers
    // which step it is for, started puts its outcome in the tooltip, and key applies each captured
    // key to the remembered step.
    stepKey_.Attach(host, {.mayStart = [this] { return CanCaptureStepKey(); },
                           .beforeStart = [this] { OnStepKeyCaptureStarting(); },
                           .started = [this](InputHook::Result result) { OnStepKeyCaptureStarted(result); },
                           .key = [this](const CapturedKey& key) { OnStepKeyCaptured(key); },
                           .ended = {}});
    on(kIdMouseButton, kNotifyClick, [this](WParam) { OnMouseButtonPicked(); });
    on(kIdMoveUp, kNotifyClick, [this](WParam) { OnMoveStepUp(); });
    on(kIdMoveDown, kNotifyClick, [this](WParam) { OnMoveStepDown(); });
    on(kIdDeleteStep, kNotifyClick, [this](WParam) { OnDeleteStep(); });
    on(kIdClearSteps, kNotifyClick, [this](WParam) { OnClearSteps(); });
    on(kIdInsertButton, kNotifyClick, [this](WParam) { OnInsertMenu(); });
    // Both menus share one handler, so a command found in both, such as kCmdDelay or kCmdPaste,
    // does the same from either.
    const auto menu = [this](WParam command, LParam) {
        OnMenuCommand(static_cast<int>(command));
        return true;
    };
    host.RouteMessage(msg::kMacroInsertMenu, menu);
    host.RouteMessage(msg::kMacroStepMenu, menu);
    on(kIdRecord, kNotifyClick, [this](WParam) { OnRecordButton(); });
    // The keys page may capture too; whoever is capturing answers.
    const auto recorded = [this](InputHook::Kind kind) {
        // The kind is bound when the route is made, because Unpack needs it to read wparam and
        // lparam, and the two messages differ in nothing else here.
        return [this, kind](WParam wparam, LParam lparam) {
            if (!recorder_.Recording())
                return false;
            AddRecordedStep(InputHook::Unpack(kind, wparam, lparam));
            return true;
        };
    };
    host.RouteMessage(msg::kKeyHook, recorded(InputHook::Kind::Keyboard));
    host.RouteMessage(msg::kMouseHook, recorded(InputHook::Kind::Mouse));
}

void MacrosPage::InitUI(PageHost& host) {
    auto* layout = host.FindControlAs<MTabLayout>(frame::kLayoutMacro);
    // Without the layout no control is made. The handlers cope with that because they look up
    // their controls by id and check the result each time.
    if (!layout)
        return;
    // Controls are created with an empty rectangle throughout InitUI; UISize gives them their
    // places.
    const auto text = [layout](int id, int textId, int size) {
        if (auto* control = layout->CreatePassive<MText>(id, {}, Text(textId)))
            control->SetFont("Roboto-Medium", size);
    };
    text(kIdTitle, 350, 18);
    text(kIdStepsTitle, 352, 16);
    text(kIdSettingsTitle, 355, 16);
    // The fourth help text is the heading of the other three: it has the larger font and its own
    // text id, and UISize places it above them although its control id is the last.
    for (int i = 0; i < 4; ++i)
        text(kIdHelpFirst + i, i == 3 ? 420 : 388 + i, i == 3 ? 16 : 12);
    if (auto* list = layout->Create<MacroList>(kIdMacroList, {})) {
        list->SetItemBkImage("img_list_bkg.png");
        list->SetItemButtonImage("btn_more.png");
        list->SetItemHeight(40);
    }
    const auto button = [layout](int id, const std::string& title,
                                 const std::string& image = "img_button.png") {
        if (auto* control = layout->Create<MButton>(id, {}, title))
            control->SetImage(image, 4);
    };
    button(kIdNewMacro, Text(353));
    button(kIdDeleteMacro, Text(30));
    if (auto* steps = layout->Create<CRecordList>(kIdStepList, {})) {
        steps->SetItemBkImage("img_list_bkg.png");
        steps->SetItemButtonImage("btn_more.png");
        steps->SetItemHeight(34);
    }
    button(kIdInsertButton, Text(368));
    button(kIdDeleteStep, Text(357));
    button(kIdClearSteps, Text(404));
    button(kIdRecord, Text(358));
    text(kIdDelayLabel, 360, 14);
    // Measured delay, mode 1, is checked at first. SaveMacroSettings and OnRecordButton fall back
    // to the same mode when they find no radio button checked.
    for (int mode = 0; mode < kDelayModes; ++mode)
        if (auto* radio = layout->Create<CRadioButton>(kIdDelayFirst + mode, {}, Text(361 + mode))) {
            radio->SetGroup("IDC_MACRO_STC_DELAYSET");
            radio->SetImage("btn_radiobox.png");
            radio->SetCheck(mode == 1);
        }
    // Starts disabled to match the checked mode; LoadMacroSteps and OnDelayMode enable it for mode
    // 2. Five digits can exceed what a step can hold, so the typed text goes through StepDelayOf
    // before it is used.
    if (auto* fixed = layout->Create<MEdit>(kIdFixedDelay, {}, "10")) {
        fixed->SetNumberOnly(true);
        fixed->SetMaxChars(5);
        fixed->SetAlignment(kAlignCenter | kAlignVCenter);
        fixed->SetImage("img_edit.png");
        fixed->SetEnabled(false);
    }
    layout->CreatePassive<MText>(kIdFixedDelayUnit, {}, "ms");
    layout->CreatePassive<MPicture>(kIdEditorBack, {}, "img_area.png");
    text(kIdKindLabel, 391, 14);
    text(kIdValueLabel, 392, 14);
    // Stays empty here, since OnStepSelected fills it with the one kind that fits the selected
    // step.
    if (auto* kind = layout->Create<MComboBox>(kIdStepKind, {}))
        kind->SetImage("img_combobox.png");
    if (auto* value = layout->Create<MEdit>(kIdStepValue, {})) {
        value->SetMaxChars(5);
        value->SetAlignment(kAlignCenter | kAlignVCenter);
        value->SetImage("img_edit.png");
    }
    if (auto* mouse = layout->Create<MComboBox>(kIdMouseButton, {})) {
        mouse->SetImage("img_combobox.png");
        for (const MouseChoice& choice : kMouseChoices)
            (void)mouse->AddItem(Text(choice.textId), choice.data);
        (void)mouse->SetCurSel(0);
    }
    button(kIdMoveUp, "\xE2\x96\xB2", "img_recorditem_up.png");
    button(kIdMoveDown, "\xE2\x96\xBC", "img_recorditem_down.png");
    text(kIdStatus, 0, 12);
    // The text helper needs a text id, so the line is created with id 0 and cleared at once.
    // ShowStatus writes the real content.
    if (auto* status = host.FindControlAs<MText>(kIdStatus))
        status->SetTitle("");
    // Nothing is selected yet, so there is no step to edit.
    ShowEditor(false);
}

void MacrosPage::UISize(PageHost& host, const Rect& client) {
    const int w = client.Width(), h = client.Height();
    const auto place = [&host](int id, const Rect& rect) {
        if (MControl* control = host.FindControl(id))
            control->SetRect(rect);
    };
    // Three columns below the header: macros, steps, settings and the step editor.
    const int t = 92;
    // The settings column is 380 wide at the right edge, but it never starts left of 1030, which
    // keeps the step column at least 420 wide. A client width of 1600 gives 1220; a width of 1300
    // would give 920 and is raised to 1030.
    const int left = 310, mid = 590, right = std::max(mid + 440, w - 380);
    place(kIdTitle, {left, t, mid - 20, t + 36});
    place(kIdMacroList, {left, t + 44, mid - 20, h - 80});
    place(kIdNewMacro, {left, h - 66, left + 125, h - 26});
    place(kIdDeleteMacro, {left + 135, h - 66, mid - 20, h - 26});

    place(kIdStepsTitle, {mid, t, right - 20, t + 36});
    place(kIdStepList, {mid, t + 44, right - 20, h - 110});
    place(kIdStatus, {mid, h - 104, right - 20, h - 74});
    // Three buttons with two gaps of 10 share the step column. With right at 1220, bw is (1200 -
    // 590 - 20) / 3 = 196, so the buttons span 590-786, 796-992 and 1002-1200. The last one ends
    // at the column edge and takes up the rounding remainder.
    const int bw = (right - 20 - mid - 20) / 3;
    place(kIdInsertButton, {mid, h - 66, mid + bw, h - 26});
    place(kIdDeleteStep, {mid + bw + 10, h - 66, mid + 2 * bw + 10, h - 26});
    place(kIdClearSteps, {mid + 2 * bw + 20, h - 66, right - 20, h - 26});

    const int r = w - 20;
    place(kIdSettingsTitle, {right, t, r, t + 36});
    place(kIdRecord, {right, t + 44, r, t + 84});
    place(kIdDelayLabel, {right, t + 96, r, t + 120});
    // The rows are 36 apart, so mode 2 lies at t + 198. Its button stops at right + 200 to leave
    // room in the same row for the delay field and its unit.
    for (int mode = 0; mode < kDelayModes; ++mode)
        place(kIdDelayFirst + mode,
              {right, t + 126 + mode * 36, mode == 2 ? right + 200 : r, t + 156 + mode * 36});
    place(kIdFixedDelay, {right + 210, t + 198, right + 290, t + 228});
    place(kIdFixedDelayUnit, {right + 298, t + 198, r, t + 228});

    const int top = t + 250;
    place(kIdEditorBack, {right, top, r, top + 170});
    place(kIdKindLabel, {right + 14, top + 14, right + 110, top + 44});
    place(kIdStepKind, {right + 120, top + 12, r - 14, top + 46});
    place(kIdValueLabel, {right + 14, top + 64, right + 110, top + 94});
    // The value field and the mouse button box share one rectangle. ShowEditor and OnStepSelected
    // see to it that just one of them is visible at a time.
    place(kIdStepValue, {right + 120, top + 62, r - 14, top + 96});
    place(kIdMouseButton, {right + 120, top + 62, r - 14, top + 96});
    place(kIdMoveUp, {right + 120, top + 116, right + 190, top + 152});
    place(kIdMoveDown, {right + 200, top + 116, right + 270, top + 152});

    for (int i = 0; i < 4; ++i)
        place(kIdHelpFirst + i, i == 3 ? Rect{right, top + 190, r, top + 220}
                                       : Rect{right, top + 226 + (i * 30), r, top + 252 + (i * 30)});
}

void MacrosPage::RefreshTexts(PageHost& host) {
    // MControlFont serves as the common type for texts, buttons and radio buttons, so one helper
    // sets the title of each.
    const auto title = [&host](int id, const std::string& text) {
        if (auto* control = host.FindControlAs<MControlFont>(id))
            control->SetTitle(text);
    };
    title(kIdTitle, Text(350));
    title(kIdStepsTitle, Text(352));
    title(kIdSettingsTitle, Text(355));
    for (int i = 0; i < 4; ++i)
        title(kIdHelpFirst + i, Text(i == 3 ? 420 : 388 + i));
    title(kIdNewMacro, Text(353));
    title(kIdDeleteMacro, Text(30));
    title(kIdInsertButton, Text(368));
    title(kIdDeleteStep, Text(357));
    title(kIdClearSteps, Text(404));
    // The button reads differently during a recording, so a change of language must not put the
    // start caption back on it.
    title(kIdRecord, Text(recorder_.Recording() ? 359 : 358));
    title(kIdDelayLabel, Text(360));
    for (int mode = 0; mode < kDelayModes; ++mode)
        title(kIdDelayFirst + mode, Text(361 + mode));
    title(kIdKindLabel, Text(391));
    title(kIdValueLabel, Text(392));
    if (auto* mouse = host.FindControlAs<MComboBox>(kIdMouseButton))
        for (size_t i = 0; i < std::size(kMouseChoices); ++i)
            (void)mouse->SetItemText(static_cast<int>(i), Text(kMouseChoices[i].textId));
    // The macro captions and the status line contain translated text too, so they are rebuilt by a
    // full reload. This also selects the first macro again and closes the step editor.
    LoadMacroPage();
}

// --- helpers ---

int MacrosPage::SelectedMacro() const {
    // Returns the database id kept with the row, not the row number. 0 stands for no list or no
    // selection, and callers take anything not above 0 as no macro.
    auto* list = host_->FindControlAs<MacroList>(kIdMacroList);
    if (!list || list->GetCurSel() < 0)
        return 0;
    return static_cast<int>(list->GetItemData(list->GetCurSel()));
}

void MacrosPage::Tell(int titleId, const std::string& text) {
    // When `tell` is set it receives the message in place of the message box, so nothing waits for
    // a click.
    if (tell)
        tell(Text(titleId), text);
    else
        (void)ShowMessageBox(Text(titleId), text, host_->Window().GetSafeHwnd(), kMessageBoxOk);
}

void MacrosPage::ShowEditor(bool shown) {
    for (int id :
         {kIdEditorBack, kIdKindLabel, kIdValueLabel, kIdStepKind, kIdStepValue, kIdMoveUp, kIdMoveDown})
        if (MControl* control = host_->FindControl(id))
            control->SetVisible(shown);
    // The mouse button box is hidden even when the editor is shown. OnStepSelected has to call
    // this first and afterwards swap the box in for a mouse step.
    if (MControl* mouse = host_->FindControl(kIdMouseButton))
        mouse->SetVisible(false);
}

void MacrosPage::ShowStatus() {
    auto* status = host_->FindControlAs<MText>(kIdStatus);
    if (!status)
        return;
    // The image is built from the database, not from the list on show, so a change must be stored
    // before this is called.
    const protocol::MacroImage image = StoredMacroImage(KeyboardDB::Instance(), uploader_->AreaBytes());
    std::string text;
    // Left-out macros are reported only once the area size is known; with 0 bytes the count would
    // say nothing about the keyboard. Skipped steps are reported in either case, after two spaces
    // if both texts appear.
    if (uploader_->AreaBytes() > 0 && !image.leftOut.empty())
        text = Counted(440, static_cast<int>(image.leftOut.size()));
    if (image.skippedSteps > 0)
        text += (text.empty() ? "" : "  ") + Counted(441, image.skippedSteps);
    status->SetTitle(text);
}

void MacrosPage::SendMacrosAndLayers(bool layers) {
    AppContext& context = host_->Context();
    (void)context.queue.EnqueueUnique(cmd::kUploadMacros);
    // The layers are needed when key assignments or macro positions changed; after a change of
    // steps alone the image is enough. The write names the profile that is current at the time of
    // queueing.
    if (layers)
        host_->Session().Keys().Queue(
            KeyWrite{KeyWrite::Kind::AllLayers, context.currentProfile.load(), 0, {}});
}

// --- macro list ---

void MacrosPage::LoadMacroPage() {
    auto* list = host_->FindControlAs<MacroList>(kIdMacroList);
    auto* steps = host_->FindControlAs<CRecordList>(kIdStepList);
    if (!list || !steps)
        return;
    // Both lists are emptied before the database is read, so a reload neither doubles rows nor
    // leaves steps of a macro that is gone.
    list->ResetContent();
    steps->ClearRecords();
    KeyboardDB& db = KeyboardDB::Instance();
    std::vector<MacroRecord> macros;
    // An empty table is filled with kMaxMacros macros named "M1", "M2" and so on, then read again
    // because the ids come from the database. The same happens on the next load after the user has
    // deleted the last macro.
    if (db.ListMacros(macros) == 0) {
        for (int n = 1; n <= kMaxMacros; ++n)
            (void)db.AddMacro("M" + std::to_string(n));
        (void)db.ListMacros(macros);
    }
    for (const MacroRecord& macro : macros)
        (void)list->AddItem(MacroListCaption(macro.name, Text(351), Text(31)), macro.macro_id);
    // The selection and the steps are set together: SaveSteps writes the list on show to whichever
    // macro is selected.
    if (!macros.empty()) {
        (void)list->SetCurSel(0);
        LoadMacroSteps(macros.front().macro_id);
    }
}

void MacrosPage::LoadMacroSteps(int macroId) {
    // A running capture belongs to a step of the macro shown before. It ends before the list
    // changes, so that a late key finds no step to alter.
    stepKey_.Stop();
    ShowEditor(false);
    auto* fixed = host_->FindControlAs<MEdit>(kIdFixedDelay);
    // The field is disabled first and enabled again only for a macro with a fixed delay, so a
    // missing record also leaves it disabled.
    if (fixed)
        fixed->SetEnabled(false);
    KeyboardDB& db = KeyboardDB::Instance();
    MacroRecord macro;
    if (db.GetMacro(macroId, macro)) {
        // A stored value outside 0 to 2 is brought to the nearest mode, so the id below stays one
        // of the three radio buttons: 7 becomes 2, and -1 becomes 0.
        const int mode = std::clamp(macro.delay_type, 0, kDelayModes - 1);
        if (auto* radio = host_->FindControlAs<CRadioButton>(kIdDelayFirst + mode))
            radio->SetCheck(true);
        if (mode == 2 && fixed) {
            fixed->SetEnabled(true);
            fixed->SetTitle(std::to_string(macro.delay_time));
        }
    }
    auto* steps = host_->FindControlAs<CRecordList>(kIdStepList);
    if (!steps)
        return;
    steps->ClearRecords();
    std::vector<MacroStepRecord> stored;
    (void)db.ListMacroSteps(macroId, stored);
    // Appending moves the selection to the new row, which is why it is cleared after the loop.
    // With nothing selected the editor stays closed and InsertSteps adds at the end.
    for (const MacroStepRecord& step : stored)
        (void)steps->AddString(step.desc, step.type, step.value, step.delay_time);
    (void)steps->SetCurSel(-1);
    ShowStatus();
}

void MacrosPage::OnMacroSelected() {
    if (const int id = SelectedMacro(); id > 0)
        LoadMacroSteps(id);
}

void MacrosPage::OnMacroRenamed(int index) {
    auto* list = host_->FindControlAs<MacroList>(kIdMacroList);
    if (!list)
        return;
    // The id is taken from the row that was edited, since its edit button can be pressed while
    // another macro is selected.
    const int id = static_cast<int>(list->GetItemData(index));
    const std::string text = list->GetItemText(index);
    KeyboardDB& db = KeyboardDB::Instance();
    MacroRecord macro;
    // An empty name is not stored; the row gets its stored name back. A valid name changes just
    // the database, and no upload is queued for it.
    if (text.empty()) {
        if (db.GetMacro(id, macro))
            (void)list->SetItemText(index, macro.name);
        return;
    }
    (void)db.RenameMacro(id, text);
}

void MacrosPage::OnNewMacro() {
    auto* list = host_->FindControlAs<MacroList>(kIdMacroList);
    if (!list)
        return;
    // The limit is checked against the rows of the list, before anything is added to the database.
    if (list->GetCount() >= kMaxMacros) {
        Tell(351, Text(430));
        return;
    }
    // The new name is chosen against the captions as shown, which may be translated and so differ
    // from the stored names.
    std::vector<std::string> captions;
    for (int i = 0; i < list->GetCount(); ++i)
        captions.push_back(list->GetItemText(i));
    const std::string name = NewMacroName(captions, Text(351));
    const int id = KeyboardDB::Instance().AddMacro(name);
    // If the database refuses the macro, the list is left as it was, so no row exists without an
    // id.
    if (id <= 0)
        return;
    const int index = list->AddItem(name, id);
    (void)list->SetCurSel(index);
    LoadMacroSteps(id);
    // The table of the image grew by one entry.
    SendMacrosAndLayers(false);
}

void MacrosPage::OnDeleteMacro() {
    auto* list = host_->FindControlAs<MacroList>(kIdMacroList);
    if (!list || list->GetCurSel() < 0)
        return;
    const int index = list->GetCurSel();
    const int id = static_cast<int>(list->GetItemData(index));
    KeyboardDB& db = KeyboardDB::Instance();
    // The database goes first: if it fails, the row stays and the keys keep their assignment.
    if (id <= 0 || !db.DeleteMacro(id))
        return;
    // The snapshot supplies the default maps and code positions with which ReleaseMacroKeys gives
    // the macro's keys their defaults.
    const DeviceDataSnapshot data = host_->Session().Data().Snapshot();
    (void)ReleaseMacroKeys(db, id, data.defaultMaps, data.positionOfCode);
    (void)list->DeleteItem(index);
    if (auto* steps = host_->FindControlAs<CRecordList>(kIdStepList))
        steps->ClearRecords();
    // The macro above the deleted one is selected, or the new first one when the top row went.
    // Deleting row 3 selects row 2, deleting row 0 of several selects row 0, and deleting the last
    // macro leaves -1 with no steps shown.
    const int select = index > 0 ? index - 1 : (list->GetCount() > 0 ? 0 : -1);
    (void)list->SetCurSel(select);
    if (select >= 0)
        LoadMacroSteps(static_cast<int>(list->GetItemData(select)));
    // Keys name macros by their position: every later macro moved, so the image and every
    // layer go again.
    host_->Session().NotifyChanged(SessionChange::Keys);
    SendMacrosAndLayers(true);
}

// --- delay settings ---

void MacrosPage::OnDelayMode(int id) {
    if (auto* fixed = host_->FindControlAs<MEdit>(kIdFixedDelay)) {
        // Clicking the fixed mode puts the default in the field, whatever value was there before.
        // This must happen before SaveMacroSettings below, which reads the delay from the field.
        if (id == kIdDelayFirst + 2)
            fixed->SetTitle(std::to_string(kDefaultFixedDelayMs));
        fixed->SetEnabled(id == kIdDelayFirst + 2);
    }
    SaveMacroSettings();
}

void MacrosPage::OnFixedDelayEdited() {
    auto* fixed = host_->FindControlAs<MEdit>(kIdFixedDelay);
    if (!fixed)
        return;
    const std::string typed = fixed->GetTitle();
    const std::string value = std::to_string(StepDelayOf(typed));
    // The field is rewritten when the number taken from it prints differently from what was typed,
    // so the user sees the value that is stored.
    if (value != typed) {
        fixed->SetTitle(value);
        fixed->SetTooltip(value);
    }
    SaveMacroSettings();
}

void MacrosPage::SaveMacroSettings() {
    KeyboardDB& db = KeyboardDB::Instance();
    MacroRecord macro;
    // The whole record is read first, because UpdateMacro gets all of it back and fields not set
    // here, such as the name, must survive. With no macro selected the id is 0 and nothing is
    // saved.
    if (!db.GetMacro(SelectedMacro(), macro))
        return;
    macro.delay_type = 1;
    for (int mode = 0; mode < kDelayModes; ++mode)
        if (auto* radio = host_->FindControlAs<CRadioButton>(kIdDelayFirst + mode);
            radio && radio->GetCheck())
            macro.delay_type = mode;
    // The other two modes store 0, so an earlier fixed delay does not stay behind in the record.
    macro.delay_time = 0;
    if (macro.delay_type == 2) {
        auto* fixed = host_->FindControlAs<MEdit>(kIdFixedDelay);
        // An emptied field is filled with the default before it is parsed, so the field and the
        // stored delay agree.
        if (fixed && fixed->GetTitle().empty())
            fixed->SetTitle(std::to_string(kDefaultFixedDelayMs));
        macro.delay_time = StepDelayOf(fixed ? fixed->GetTitle() : "");
    }
    (void)db.UpdateMacro(macro);
}

// --- steps ---

void MacrosPage::SaveSteps() {
    // The stored steps are replaced as a whole by the rows of the list. Callers must therefore
    // finish their change in the list before they call this.
    const int id = SelectedMacro();
    auto* steps = host_->FindControlAs<CRecordList>(kIdStepList);
    if (id <= 0 || !steps)
        return;
    KeyboardDB& db = KeyboardDB::Instance();
    const std::vector<RecordItem> items = steps->GetRecordItems();
    (void)db.DeleteMacroSteps(id);
    if (!items.empty())
        db.AddMacroSteps(NumberedSteps(id, StepsOf(items)));
    // An emptied macro must leave the keyboard too, and its keys get their defaults back.
    bool released = false;
    // Keys are released only when no step is left. `released` then tells whether the layers have
    // to go along with the image, and after an ordinary edit it stays false.
    if (items.empty()) {
        const DeviceDataSnapshot data = host_->Session().Data().Snapshot();
        released = ReleaseMacroKeys(db, id, data.defaultMaps, data.positionOfCode);
        if (released)
            host_->Session().NotifyChanged(SessionChange::Keys);
    }
    SendMacrosAndLayers(released);
    ShowStatus();
}

void MacrosPage::OnStepSelected() {
    // Another step in the editor: a key typed now must not change it, nor the one before.
    stepKey_.Stop();
    auto* steps = host_->FindControlAs<CRecordList>(kIdStepList);
    RecordItem item;
    // Without a selected step the rest is skipped, so callers that want the editor closed must
    // hide it themselves.
    if (!steps || !steps->GetRecordInfo(steps->GetCurSel(), item))
        return;
    // This must precede the part for mouse steps, because it shows the value field and hides the
    // button box, which that part then reverses.
    ShowEditor(true);
    auto* kind = host_->FindControlAs<MComboBox>(kIdStepKind);
    auto* value = host_->FindControlAs<MEdit>(kIdStepValue);
    if (!kind || !value)
        return;
    kind->ResetContent();
    // The field is locked and cleared first, and the pause and key cases unlock it. A step of a
    // type not handled below thus shows an empty field that takes no input.
    value->SetReadOnly(true);
    value->SetTitle("");
    value->SetTooltip("");
    if (item.type == protocol::kStepPause) {
        (void)kind->AddItem(Text(395), kKindPause);
        value->SetReadOnly(false);
        value->SetNumberOnly(true);
        value->SetMaxChars(5);
        value->SetTitle(std::to_string(item.value));
    } else if (IsKeyStep(item.type)) {
        (void)kind->AddItem(Text(394), kKindKey);
        value->SetReadOnly(false);
        value->SetNumberOnly(false);
        value->SetMaxChars(10);
        value->SetTooltip(Text(385));
        // The first two characters of the caption and the spaces after them are cut away, leaving
        // the key name, which the user can type over. If nothing but spaces remains,
        // find_first_not_of returns npos and erase empties the string.
        std::string name = DropCharacters(item.caption, 2);
        name.erase(0, name.find_first_not_of(' '));
        value->SetTitle(name);
    } else if (IsMouseStep(item.type)) {
        (void)kind->AddItem(Text(393), kKindMouse);
        value->SetVisible(false);
        if (auto* mouse = host_->FindControlAs<MComboBox>(kIdMouseButton)) {
            mouse->SetVisible(true);
            // The row is found by the button value stored in the step. A value that is not in the
            // table leaves the box at its previous row.
            for (size_t i = 0; i < std::size(kMouseChoices); ++i)
                if (kMouseChoices[i].button == item.value)
                    (void)mouse->SetCurSel(static_cast<int>(i));
        }
    }
    (void)kind->SetCurSel(0);
}

void MacrosPage::OnStepKind() {
    // The box holds a single kind, the one of the selected step, so choosing it reloads the editor
    // and does not change the type of the step.
    OnStepSelected();
}

// A key or button step changes together with its partner: the release after a press, or the
// press before a release, of the same key.
void MacrosPage::ApplyToPair(int index, const RecordItem& changed) {
    auto* steps = host_->FindControlAs<CRecordList>(kIdStepList);
    RecordItem old;
    if (!steps || !steps->GetRecordInfo(index, old))
        return;
    const bool down = old.type == protocol::kStepKeyDown || old.type == protocol::kStepMouseDown;
    // Relies on each release type being the number right after its press type, for keys and for
    // mouse buttons alike.
    const int partnerType = old.type + (down ? 1 : -1);
    const int count = steps->RecordCount();
    // Searches forward from a press and backward from a release, and stops at the nearest match.
    // With A down, B down, B up, A up in rows 0 to 3, a change of row 0 passes both B steps and
    // finds row 3, and a change of row 3 finds row 0. If there is no partner, the step changes
    // alone.
    for (int i = index + (down ? 1 : -1); i >= 0 && i < count; i += down ? 1 : -1) {
        RecordItem partner;
        (void)steps->GetRecordInfo(i, partner);
        if (partner.type == partnerType && partner.value == old.value) {
            // The partner takes the new value and caption but keeps its own type and delay.
            partner.value = changed.value;
            partner.caption = IsKeyStep(partner.type) ? KeyStepCaption(!down, changed.value)
                                                      : MouseStepCaption(!down, changed.value);
            (void)steps->SetRecordInfo(i, partner);
            break;
        }
    }
    // The selection is put back after the rows are rewritten. It may be on another row than
    // `index`, because a captured key changes the step it was meant for even when the user has
    // moved on.
    const int selected = steps->GetCurSel();
    (void)steps->SetRecordInfo(index, changed);
    (void)steps->SetCurSel(selected);
}

void MacrosPage::ApplyToSelectedPair(const RecordItem& changed) {
    if (auto* steps = host_->FindControlAs<CRecordList>(kIdStepList))
        ApplyToPair(steps->GetCurSel(), changed);
}

bool MacrosPage::CanCaptureStepKey() {
    auto* steps = host_->FindControlAs<CRecordList>(kIdStepList);
    RecordItem item;
    // A step key cannot be captured during a recording, which already takes the same input.
    // GetRecordInfo must succeed before the type is tested, since it fills `item`.
    return !recorder_.Recording() && steps && steps->GetRecordInfo(steps->GetCurSel(), item) &&
           IsKeyStep(item.type);
}

// The captured keys belong to the step selected now, whatever is selected when they come.
void MacrosPage::OnStepKeyCaptureStarting() {
    auto* steps = host_->FindControlAs<CRecordList>(kIdStepList);
    captureMacro_ = SelectedMacro();
    captureIndex_ = steps ? steps->GetCurSel() : -1;
    // Starts blank, so that nothing of an earlier capture remains when the step cannot be read.
    // The type and value kept here are compared when a key arrives.
    captureStep_ = {};
    if (steps)
        (void)steps->GetRecordInfo(captureIndex_, captureStep_);
}

void MacrosPage::OnStepKeyCaptureStarted(InputHook::Result result) {
    auto* value = host_->FindControlAs<MEdit>(kIdStepValue);
    if (!value)
        return;
    // Without a capture a typed key name still sets the key.
    switch (result) {
    case InputHook::Result::Installed:
        // The usual hint gives way to a notice when the capture sees keys of this window alone.
        value->SetTooltip(Text(stepKey_.SeesOnlyOwnWindow() ? kTextOwnWindowOnly : 385));
        break;
    case InputHook::Result::GrabRefused:
        value->SetTooltip(Text(kTextGrabRefused));
        break;
    case InputHook::Result::NoCapture:
        value->SetTooltip(Text(kTextNoCapture));
        break;
    }
}

void MacrosPage::OnStepKeyCaptured(const CapturedKey& key) {
    auto* steps = host_->FindControlAs<CRecordList>(kIdStepList);
    RecordItem now;
    // The step must still be where it was, in the macro it was in.
    if (!steps || SelectedMacro() != captureMacro_ || !steps->GetRecordInfo(captureIndex_, now) ||
        now.type != captureStep_.type || now.value != captureStep_.value) {
        stepKey_.Stop();
        return;
    }
    // The field belongs to the selected step, so its text changes only if that is still the step
    // being captured.
    if (steps->GetCurSel() == captureIndex_)
        if (auto* value = host_->FindControlAs<MEdit>(kIdStepValue))
            value->SetTitle(key.caption);
    // Pressing the key that the step already has causes no write and no upload.
    if (key.vk == now.value)
        return;
    RecordItem changed = now;
    changed.value = key.vk;
    changed.caption = KeyStepCaption(now.type == protocol::kStepKeyDown, key.vk);
    ApplyToPair(captureIndex_, changed);
    // The remembered step must follow the change. After A (0x41) has become B (0x42), a second key
    // would otherwise be compared with 0x41, fail the check above and end the capture.
    captureStep_ = changed;
    SaveSteps();
}

// The selected key step and its partner take key `vk` (0 or the same key: nothing changes).
void MacrosPage::SetSelectedStepKey(int vk) {
    auto* steps = host_->FindControlAs<CRecordList>(kIdStepList);
    RecordItem item;
    // The order matters: `item` is filled by GetRecordInfo, so its type and value can be tested
    // only after that call has succeeded.
    if (vk <= 0 || !steps || !steps->GetRecordInfo(steps->GetCurSel(), item) || !IsKeyStep(item.type) ||
        vk == item.value)
        return;
    RecordItem changed = item;
    changed.value = vk;
    changed.caption = KeyStepCaption(item.type == protocol::kStepKeyDown, vk);
    ApplyToSelectedPair(changed);
    SaveSteps();
}

void MacrosPage::OnStepValueEdited() {
    if (stepKey_.Running())
        return; // the keys go to the capture, not into the edit
    auto* steps = host_->FindControlAs<CRecordList>(kIdStepList);
    auto* value = host_->FindControlAs<MEdit>(kIdStepValue);
    RecordItem item;
    if (!steps || !value || !steps->GetRecordInfo(steps->GetCurSel(), item))
        return;
    if (item.type == protocol::kStepPause) {
        const int ms = StepDelayOf(value->GetTitle());
        // Writes the number back when it prints differently from the typed text, so the field
        // matches the step.
        if (std::to_string(ms) != value->GetTitle())
            value->SetTitle(std::to_string(ms));
        item.value = ms;
        item.caption = PauseCaption(ms);
        // A pause has no partner, so it is written directly and not through ApplyToPair. The index
        // is kept to select the same row again afterwards.
        const int index = steps->GetCurSel();
        (void)steps->SetRecordInfo(index, item);
        (void)steps->SetCurSel(index);
        SaveSteps();
    } else if (IsKeyStep(item.type)) {
        SetSelectedStepKey(VirtualKeyOfName(value->GetTitle()));
    }
}

void MacrosPage::OnMouseButtonPicked() {
    auto* steps = host_->FindControlAs<CRecordList>(kIdStepList);
    auto* mouse = host_->FindControlAs<MComboBox>(kIdMouseButton);
    RecordItem item;
    if (!steps || !mouse || !steps->GetRecordInfo(steps->GetCurSel(), item) || !IsMouseStep(item.type))
        return;
    const int choice = mouse->GetCurSel();
    if (choice < 0 || choice >= static_cast<int>(std::size(kMouseChoices)))
        return;
    RecordItem changed = item;
    // The row of the box gives the button mask bit, which is what a mouse step stores. The partner
    // step follows through ApplyToSelectedPair.
    changed.value = kMouseChoices[choice].button;
    changed.caption = MouseStepCaption(item.type == protocol::kStepMouseDown, changed.value);
    ApplyToSelectedPair(changed);
    SaveSteps();
}

void MacrosPage::OnMoveStepUp() {
    auto* steps = host_->FindControlAs<CRecordList>(kIdStepList);
    const int index = steps ? steps->GetCurSel() : -1;
    // An index of 0 is the top row and -1 means no list or no selection. Testing it first also
    // keeps a null `steps` from being used.
    if (index <= 0 || !steps->SwapRecords(index, index - 1))
        return;
    SaveSteps();
}

void MacrosPage::OnMoveStepDown() {
    auto* steps = host_->FindControlAs<CRecordList>(kIdStepList);
    const int index = steps ? steps->GetCurSel() : -1;
    // The last step has nothing below it to swap with.
    if (index < 0 || index + 1 >= steps->RecordCount() || !steps->SwapRecords(index, index + 1))
        return;
    SaveSteps();
}

void MacrosPage::OnDeleteStep() {
    auto* steps = host_->FindControlAs<CRecordList>(kIdStepList);
    const int index = steps ? steps->GetCurSel() : -1;
    if (index < 0 || !steps->RemoveRecord(index))
        return;
    (void)steps->SetCurSel(index > 0 ? index - 1 : (steps->RecordCount() > 0 ? 0 : -1));
    // The selection has moved to a neighbouring step, but the editor closes until a step is picked
    // again. An insertion made meanwhile goes after that neighbour.
    ShowEditor(false);
    SaveSteps();
}

void MacrosPage::OnClearSteps() {
    auto* steps = host_->FindControlAs<CRecordList>(kIdStepList);
    if (!steps)
        return;
    steps->ClearRecords();
    ShowEditor(false);
    SaveSteps(); // stores none, sends the image, gives the macro's keys their defaults
}

void MacrosPage::OnInsertMenu() {
    // Steps need a macro to belong to, so without one the user gets a message and no menu.
    if (SelectedMacro() <= 0) {
        Tell(368, Text(387));
        return;
    }
    MControl* button = host_->FindControl(kIdInsertButton);
    const Rect rect = button ? button->GetRect() : Rect{};
    // The menu opens 140 above the top of the button, in screen coordinates. The choice comes back
    // as kMacroInsertMenu and goes to OnMenuCommand.
    MenuWnd menu(&host_->Window(), host_->Window().ClientToScreen({rect.left, rect.top - 140}),
                 msg::kMacroInsertMenu, "img_menu.png", 0, 150, 1);
    menu.AddItem("", Text(415), kCmdKeyDown);
    menu.AddItem("", Text(416), kCmdKeyUp);
    menu.AddItem("", Text(417), kCmdMouseClick);
    menu.AddItem("", Text(397), kCmdDelay);
    // The last argument is 1 while nothing has been copied. OnMenuCommand checks the clipboard
    // again before it pastes.
    menu.AddItem("", Text(398), kCmdPaste, -1, clipboard_ ? 0 : 1);
    (void)menu.Show();
}

void MacrosPage::OnStepMore(int index) {
    auto* steps = host_->FindControlAs<CRecordList>(kIdStepList);
    if (!steps)
        return;
    (void)steps->SetCurSel(index);
    // The menu commands act on the selected step, so the row whose button was pressed is selected
    // and loaded into the editor before the menu opens.
    OnStepSelected();
    Point at = GetCursorPos();
    at.x -= 125;
    at.y += 2;
    MenuWnd menu(&host_->Window(), at, msg::kMacroStepMenu, "img_menu.png", 0, 150, 1);
    menu.AddItem("", Text(400), kCmdInsertKeyPress);
    menu.AddItem("", Text(401), kCmdDelay);
    menu.AddItem("", Text(402), kCmdCopyStep);
    menu.AddItem("", Text(403), kCmdPaste, -1, clipboard_ ? 0 : 1);
    (void)menu.Show();
}

void MacrosPage::InsertSteps(std::vector<RecordItem> items) {
    auto* steps = host_->FindControlAs<CRecordList>(kIdStepList);
    const int id = SelectedMacro();
    if (!steps || id <= 0 || items.empty())
        return;
    // The insertion is tried on a copy first, so a refusal for lack of room leaves the list and
    // the database untouched.
    std::vector<RecordItem> candidate = steps->GetRecordItems();
    // New steps go after the selected one, or to the end when none is selected. With four steps
    // and row 1 selected, `at` is 2; without a selection it is 4.
    const int at = steps->GetCurSel() >= 0 ? steps->GetCurSel() + 1 : static_cast<int>(candidate.size());
    candidate.insert(candidate.begin() + at, items.begin(), items.end());
    // The room is what the keyboard's macro area still takes, releases included.
    if (!MacrosFitInArea(KeyboardDB::Instance(), uploader_->AreaBytes(), id, StepsOf(candidate))) {
        Tell(368, Text(386));
        return;
    }
    // Each step goes one row further down than the one before, which keeps their order: for `at`
    // 2, a press lands in row 2 and its release in row 3.
    for (size_t i = 0; i < items.size(); ++i)
        (void)steps->InsertRecord(at + static_cast<int>(i), items[i]);
    (void)steps->SetCurSel(at);
    // Opens the editor on the first inserted step, so a default such as the "A" key can be changed
    // at once.
    OnStepSelected();
    SaveSteps();
}

void MacrosPage::OnMenuCommand(int command) {
    auto* steps = host_->FindControlAs<CRecordList>(kIdStepList);
    switch (command) {
    case kCmdKeyDown:
        InsertSteps({KeyStepItem(true, kDefaultKeyVk)});
        break;
    case kCmdKeyUp:
        InsertSteps({KeyStepItem(false, kDefaultKeyVk)});
        break;
    case kCmdInsertKeyPress:
        // Press and release are inserted together and adjacent, so ApplyToPair finds the partner
        // when the key is changed later.
        InsertSteps({KeyStepItem(true, kDefaultKeyVk), KeyStepItem(false, kDefaultKeyVk)});
        break;
    case kCmdMouseClick:
        InsertSteps({MouseItem(true, kMouseButtonLeft), MouseItem(false, kMouseButtonLeft)});
        break;
    case kCmdDelay:
        InsertSteps({PauseItem(kDefaultPauseMs)});
        break;
    case kCmdCopyStep: {
        RecordItem item;
        // Copies the one step without its partner. The copy belongs to the page and outlives a
        // change of macro, so it can be pasted into another one.
        if (steps && steps->GetRecordInfo(steps->GetCurSel(), item))
            clipboard_ = std::make_unique<RecordItem>(item);
        break;
    }
    case kCmdPaste:
        if (clipboard_)
            InsertSteps({*clipboard_});
        break;
    default:
        break;
    }
}

// --- recording ---

void MacrosPage::OnLeavePage(PageHost&) {
    // Leaving the page ends both kinds of capture, so the keyboard is not held by a page out of
    // view. Steps recorded so far are kept, because StopRecording saves them.
    stepKey_.Stop();
    if (recorder_.Recording())
        StopRecording();
}

// A hidden or minimised window leaves no Stop button to press while the keyboard is held.
void MacrosPage::OnWindowHidden(PageHost&) {
    stepKey_.Stop();
    if (recorder_.Recording())
        StopRecording();
}

void MacrosPage::EnableForRecording(bool enabled) {
    // The macro list is locked because StopRecording saves to the macro selected at that time, and
    // the tabs so that the page is not left by a click. The record button is absent from the list,
    // since it is what ends the recording.
    for (int id : {frame::kIdTabs, kIdMacroList, kIdNewMacro, kIdDeleteMacro, kIdStepList, kIdInsertButton,
                   kIdDeleteStep, kIdClearSteps, kIdDelayFirst, kIdDelayFirst + 1, kIdDelayFirst + 2,
                   kIdStepKind, kIdStepValue, kIdMouseButton, kIdMoveUp, kIdMoveDown})
        if (MControl* control = host_->FindControl(id))
            control->SetEnabled(enabled);
    if (auto* fixed = host_->FindControlAs<MEdit>(kIdFixedDelay)) {
        auto* radio = host_->FindControlAs<CRadioButton>(kIdDelayFirst + 2);
        // The field comes back only if the fixed mode is checked; enabling it with the others
        // would open it for a mode that does not use it.
        fixed->SetEnabled(enabled && radio && radio->GetCheck());
    }
}

void MacrosPage::OnRecordButton() {
    // One button starts and stops the recording, so a second press ends here.
    if (recorder_.Recording()) {
        StopRecording();
        return;
    }
    const int macro = SelectedMacro();
    if (macro <= 0) {
        Tell(358, Text(387));
        return;
    }
    auto* steps = host_->FindControlAs<CRecordList>(kIdStepList);
    if (!steps)
        return;
    int delayMode = 1;
    for (int mode = 0; mode < kDelayModes; ++mode)
        if (auto* radio = host_->FindControlAs<CRadioButton>(kIdDelayFirst + mode);
            radio && radio->GetCheck())
            delayMode = mode;
    auto* fixed = host_->FindControlAs<MEdit>(kIdFixedDelay);
    int fixedDelay = 0;
    if (delayMode == 2) {
        // A typed "99999" would not fit the step's 16-bit delay.
        const std::string typed = fixed ? fixed->GetTitle() : "";
        fixedDelay = StepDelayOf(typed.empty() ? std::to_string(kDefaultFixedDelayMs) : typed);
    }
    // The size is read once and captured by value along with the macro id, because the recorder
    // calls `budget` for later steps, after this method has returned.
    const size_t areaBytes = uploader_->AreaBytes();
    const auto budget = [areaBytes, macro](const std::vector<MacroStepRecord>& candidate) {
        return MacrosFitInArea(KeyboardDB::Instance(), areaBytes, macro, candidate);
    };
    // Room for at least one key press and its release, in the area's own byte budget.
    constexpr MacroRecorder::Delays kDelays[] = {MacroRecorder::Delays::None, MacroRecorder::Delays::Measured,
                                                 MacroRecorder::Delays::Fixed};
    // The recorder starts with the steps already in the list, so a recording continues the macro.
    // It starts before the input hook, so that the first event finds it ready, and must therefore
    // be stopped again if the hook fails.
    if (!recorder_.Start(StepsOf(steps->GetRecordItems()), kDelays[delayMode], fixedDelay, budget)) {
        Tell(358, Text(386));
        return;
    }
    if (delayMode == 2 && fixed)
        fixed->SetTitle(std::to_string(fixedDelay));
    stepKey_.Stop();
    // The old hook is destroyed before the new one is made. The assignment alone would create the
    // new one while the old one still existed.
    hook_.reset();
    hook_ = NewWindowInputHook(*host_, this);
    switch (hook_->Install(InputHook::Keys::Swallow)) {
    case InputHook::Result::Installed:
        break;
    case InputHook::Result::GrabRefused:
        hook_.reset();
        (void)recorder_.Stop();
        Tell(358, Text(kTextGrabRefused));
        return;
    case InputHook::Result::NoCapture:
        hook_.reset();
        (void)recorder_.Stop();
        Tell(358, Text(kTextNoCapture));
        return;
    }
    (void)steps->SetCurSel(-1);
    // The selection was cleared above, so the editor closes with it: no step may be edited while
    // new ones are being added.
    ShowEditor(false);
    if (auto* record = host_->FindControlAs<MButton>(kIdRecord))
        record->SetTitle(Text(359));
    EnableForRecording(false);
    if (hook_->SeesOnlyOwnWindow())
        if (auto* status = host_->FindControlAs<MText>(kIdStatus))
            status->SetTitle(Text(kTextOwnWindowOnly));
}

void MacrosPage::ShowRecordedDraft() {
    auto* steps = host_->FindControlAs<CRecordList>(kIdStepList);
    if (!steps)
        return;
    const std::vector<MacroStepRecord>& draft = recorder_.Draft();
    const size_t shown = static_cast<size_t>(steps->RecordCount());
    // With fewer steps in the draft than in the list there is nothing to append, and the index
    // shown - 1 below could lie past the end of the draft.
    if (shown > draft.size())
        return;
    // The list holds the draft up to its end: the delay of its last step may have changed, and
    // what follows is new.
    RecordItem last;
    // With three rows shown and four steps in the draft, row 2 gets its new delay if that differs,
    // and the fourth step is appended. An empty list skips this part, because shown - 1 would wrap
    // around.
    if (shown > 0 && steps->GetRecordInfo(static_cast<int>(shown) - 1, last) &&
        last.delay != draft[shown - 1].delay_time)
        steps->UpdateDelayTime(draft[shown - 1].delay_time);
    for (size_t i = shown; i < draft.size(); ++i)
        (void)steps->AddString(draft[i].desc, draft[i].type, draft[i].value, draft[i].delay_time);
}

void MacrosPage::StopRecording() {
    if (!recorder_.Recording())
        return;
    hook_.reset(); // lets go of the keyboard first
    // A key still held when the recording ended would stay down on the keyboard: it gets its
    // release (the room for it was kept).
    (void)recorder_.Stop();
    // This has to follow Stop, which may add releases to the draft; SaveSteps below stores what
    // the list shows, so they must be in it by then.
    ShowRecordedDraft();
    if (auto* record = host_->FindControlAs<MButton>(kIdRecord))
        record->SetTitle(Text(358));
    EnableForRecording(true);
    SaveSteps();
    // The list leaves the last recorded step selected: the editor shows that step, as it does
    // for a step picked by hand; with nothing selected it stays hidden.
    auto* steps = host_->FindControlAs<CRecordList>(kIdStepList);
    if (steps && steps->GetCurSel() >= 0)
        OnStepSelected();
    else
        ShowEditor(false);
}

void MacrosPage::AddRecordedStep(const InputEvent& event) {
    // An event with code 0 names no key or button and is dropped, as is one that arrives after the
    // recording has ended.
    if (!recorder_.Recording() || event.code == 0)
        return;
    const bool key = event.kind == InputEvent::Kind::Key;
    // The click that stops the recording is no step.
    if (!key && host_->IsOverControl(kIdRecord, event.x, event.y))
        return;
    switch (recorder_.Add({key, event.down, event.code, event.time})) {
    case MacroRecorder::Result::Added:
        ShowRecordedDraft();
        return;
    // When the area has no more room, the recording ends by itself, and what was recorded up to
    // then is saved as after a press of the button.
    case MacroRecorder::Result::Full:
        StopRecording();
        return;
    case MacroRecorder::Result::Ignored:
        return;
    }
}

} // namespace kivo
