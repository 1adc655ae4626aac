/*
 * Drives the lighting controls and keeps them in step with the stored light records, the current
 * zone and mode in rules_, and the keyboard picture. Attach must run first, as it sets the host
 * and rules pointers and routes control clicks to the handlers. FillLightPage reloads zone, mode
 * list and enabled state, then RefreshLightControls shows the controls that the current mode's
 * record supports. Handlers usually store a change in the database first and then queue a command,
 * which carries only a number, so the data must be in place before the request. Slot modes take a
 * separate path: their colours are collected from the picture and saved per key.
 */
#include "pages/lighting/LightPage.h"

#include "core/AppContext.h"
#include "core/CommandIds.h"
#include "core/ConnectionState.h"
#include "core/DeviceData.h"
#include "core/FrameIds.h"
#include "core/KeyboardSession.h"
#include "device/DeviceManager.h"
#include "storage/ConfigStore.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"
#include "ui/MainWindowView.h"
#include "ui/toolkit/ControlClass.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/KeyboardCtrl.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace kivo {

namespace {

constexpr Color kLightModeColour = 0x604E3A;
// Zones in tab order, parallel to kZoneTexts. The zone travels as the tab's item data and comes
// back in OnZoneTab.
constexpr int kZones[] = {kLightZoneKeys, kLightZone1, kLightZone2};
constexpr int kZoneTexts[] = {170, 171, 172};
// Names of the four direction arrows for a screen reader, in the order of the pictures.
constexpr int kDirectionNames[] = {1635, 1636, 1637, 1638};
// Left, right, up, down: the order of the four radio ids from kIdDirectionFirst. OnDirection and
// RefreshLightControls count on the same order.
constexpr const char* kDirectionImages[] = {"img_direction_left.png", "img_direction_right.png",
                                            "img_direction_top.png", "img_direction_bottom.png"};

} // namespace

// The picker receives only its first id and derives the rest by offset, so a renumbered control
// must fail the build here instead of reaching the wrong control at run time.
ColourPicker::Parts LightPage::PickerParts() {
    static_assert(kIdColourful == kIdCurrentColour + 1 && kIdPaletteLabel == kIdCurrentColour + 2 &&
                      kIdPaletteBack == kIdCurrentColour + 3 && kIdPalette == kIdCurrentColour + 4 &&
                      kIdRgbLabelFirst == kIdCurrentColour + 5 && kIdRgbEditFirst == kIdCurrentColour + 8 &&
                      kIdSwatchFirst == kIdCurrentColour + 11,
                  "the picker's ids run in the order StandardWheel takes them");
    return ColourPicker::StandardWheel(kIdCurrentColour, "IDC_CUSTOMLIGHT_STC_LIGHTCOLOR",
                                       "IDC_LIGHT_STC_DEFAULTCOLOR");
}

LightPage::LightPage(DeviceManager& devices) : devices_(devices) {}

LightPage::~LightPage() = default;

int LightPage::Tab() const {
    return frame::kTabLight;
}

int LightPage::Profile() const {
    return host_->Context().currentProfile.load();
}

// Testing host_ first lets this be asked before Attach has run.
bool LightPage::OnPage() const {
    return host_ && host_->Context().currentPage.load() == frame::kTabLight;
}

// Returns null before Attach or while the picture control does not exist, so callers check the
// result each time.
KeyboardCtrl* LightPage::Picture() const {
    return host_ ? host_->FindControlAs<KeyboardCtrl>(frame::kIdKeyboard) : nullptr;
}

// --- LightView (worker thread: toolkit setters only) ---

void LightPage::PaintAllKeys(Colour colour) {
    if (KeyboardCtrl* keyboard = Picture())
        keyboard->ResetAllItemsColor(colour);
}

void LightPage::PaintKeys(const std::vector<std::pair<int, Colour>>& colours) {
    if (KeyboardCtrl* keyboard = Picture())
        for (const auto& [code, colour] : colours)
            (void)keyboard->SetKeyColor(code, colour);
}

// Pairs each key code of the layout with its light index, in layout order. Before Attach the list
// is empty.
std::vector<std::pair<int, int>> LightPage::LayoutLeds() const {
    std::vector<std::pair<int, int>> leds;
    if (!host_)
        return leds;
    for (const LayoutKey& key : host_->View().Layout().keys)
        leds.emplace_back(key.code, key.lightIndex);
    return leds;
}

bool LightPage::WindowVisible() const {
    return host_ && host_->Window().IsOnScreen();
}

// --- set-up ---

void LightPage::Attach(PageHost& host) {
    // host_ and rules_ are set before the page is registered as the light view and before any
    // subscription, because the callbacks use them.
    host_ = &host;
    rules_ = &host.Session().Light();
    host.Session().SetLightView(this);
    (void)host.Session().Subscribe(SessionChange::ActiveProfile, [this](SessionChange) {
        // Applying the profile stops the preview on the keyboard's side: the switch follows.
        SetPreview(false);
        if (OnPage())
            FillLightPage();
    });
    // A mode set from outside the page (the command line, the bus, an SDK client): the page
    // shows it, so a paint or a slider move starts from it.
    (void)host.Session().Subscribe(SessionChange::Light, [this](SessionChange) {
        if (OnPage())
            FillLightPage();
    });
    // After the device-data read (the system page's loader runs first): the zones it reports.
    host.Connection().AddModelLoader([this] {
        // Away from the page only the tabs are brought up to date, and the rest is filled by
        // OnEnterPage. The tabs cannot wait for a full fill, as the reported groups may have
        // changed the zones that can be chosen.
        if (OnPage())
            FillLightPage();
        else
            ShowZoneTabs(host_->Session().Data().Snapshot());
    });
    // Wraps a handler so that it runs for click notifications alone. The two parameters mean
    // different things per control: a tab passes its zone in the second, while switches, sliders
    // and lists pass their state, position or index in the first.
    const auto click = [](auto handler) {
        return [handler](int, int code, WParam wparam, LParam lparam) {
            if (code == kNotifyClick)
                handler(wparam, lparam);
        };
    };
    host.RouteControl(kIdZoneTabs, click([this](WParam, LParam zone) { OnZoneTab(static_cast<int>(zone)); }));
    host.RouteControl(kIdEnableSwitch, click([this](WParam on, LParam) { OnEnableSwitch(on != 0); }));
    host.RouteControl(kIdPreviewSwitch, click([this](WParam on, LParam) { OnPreviewSwitch(on != 0); }));
    // The notification gives a list position, not a mode. The mode is the item's data, and the two
    // differ whenever the stored rows are not numbered from 0 without gaps.
    host.RouteControl(kIdModeList, click([this](WParam index, LParam) {
                          if (auto* list = host_->FindControlAs<MComboBox>(kIdModeList))
                              OnModeSelected(static_cast<int>(list->GetItemData(static_cast<int>(index))));
                      }));
    picker_.Attach(host);
    host.RouteControl(kIdBrightness,
                      click([this](WParam pos, LParam) { OnBrightness(static_cast<int>(pos)); }));
    host.RouteControl(kIdSpeed, click([this](WParam pos, LParam) { OnSpeed(static_cast<int>(pos)); }));
    for (int id = kIdDirectionFirst; id < kIdDirectionFirst + 4; ++id)
        host.RouteControl(id, click([this, id](WParam, LParam) { OnDirection(id); }));
    host.RouteControl(kIdApply, click([this](WParam, LParam) { OnApply(); }));
    host.RouteControl(kIdSlotList, click([this](WParam index, LParam) {
                          if (auto* list = host_->FindControlAs<MComboBox>(kIdSlotList))
                              OnCustomSlot(static_cast<int>(list->GetItemData(static_cast<int>(index))));
                      }));
    // The picture is shared with the custom-key page: only act while this page is shown.
    host.RouteControl(frame::kIdKeyboard, [this](int, int code, WParam wparam, LParam) {
        if (OnPage())
            OnPictureKey(static_cast<int>(wparam), code);
    });
}

void LightPage::InitUI(PageHost& host) {
    auto* layout = host.FindControlAs<MTabLayout>(frame::kLayoutLight);
    if (!layout)
        return;
    // The second and third tabs start hidden and appear once ShowZoneTabs finds their groups in
    // the device data.
    if (auto* tabs = layout->Create<TabCtrlEx>(kIdZoneTabs, {})) {
        tabs->SetFont("Roboto-Medium", 16);
        for (size_t i = 0; i < std::size(kZones); ++i)
            (void)tabs->AddItem(Text(kZoneTexts[i]), kZones[i]);
        (void)tabs->SetCurSel(0);
        (void)tabs->SetItemVisible(1, false);
        (void)tabs->SetItemVisible(2, false);
    }
    const auto text = [layout](int id, int textId) {
        if (auto* label = layout->CreatePassive<MText>(id, {}, Text(textId)))
            label->SetFont("Roboto-Medium", 15);
    };
    text(kIdEnableLabel, 175);
    layout->Create<CSwitchButton>(kIdEnableSwitch, {});
    text(kIdPreviewLabel, 176);
    layout->Create<CSwitchButton>(kIdPreviewSwitch, {});
    text(kIdHeading, 177);
    if (auto* modes = layout->Create<MComboBox>(kIdModeList, {}))
        modes->SetImage("img_combobox.png");
    // The slider ranges set here are starting values. FillLightPage replaces them when the device
    // has reported usable limits for the zone.
    text(kIdBrightnessLabel, 191);
    if (auto* slider = layout->Create<MSlider>(kIdBrightness, {}))
        slider->SetRange(0, 100), slider->SetPos(50);
    text(kIdSpeedLabel, 192);
    if (auto* slider = layout->Create<MSlider>(kIdSpeed, {}))
        slider->SetRange(1, 6), slider->SetPos(5);
    text(kIdDirectionLabel, 193);
    for (int i = 0; i < 4; ++i)
        if (auto* radio = layout->Create<CRadioButton>(kIdDirectionFirst + i, {})) {
            radio->SetGroup("GROUP_LIGHT_DIRECTION");
            radio->SetImage(kDirectionImages[i]);
            radio->SetAccessibleName(Text(kDirectionNames[i]));
        }
    picker_.Create(*layout);
    if (auto* apply = layout->Create<MButton>(kIdApply, {}, Text(22)))
        apply->SetImage("img_button.png", 4);
    text(kIdSlotLabel, 178);
    // Each item carries its slot's mode number, so item 2 holds kFirstSlotMode + 2. The first item
    // is selected at once, which gives FillLightPage a slot to read.
    if (auto* slotList = layout->Create<MComboBox>(kIdSlotList, {})) {
        slotList->SetImage("img_combobox.png");
        for (int i = 0; i < 5; ++i)
            (void)slotList->AddItem(Text(180 + i), protocol::kFirstSlotMode + i);
        (void)slotList->SetCurSel(0);
    }
}

// The whole block hangs from the bottom edge: with a height of 800, top is 455 and row is 511.
// Widths are fixed, so the left column starts at 310 and the colour column at 890, whatever the
// window's width.
void LightPage::UISize(PageHost& host, const Rect& client) {
    const int h = client.Height();
    const auto place = [&host](int id, const Rect& rect) {
        if (MControl* control = host.FindControl(id))
            control->SetRect(rect);
    };
    const int top = h - 345;
    place(kIdZoneTabs, {305, top, 305 + 3 * 170, top + 40});
    // Left column: switches, mode, sliders, direction.
    const int left = 310, row = top + 56;
    place(kIdEnableLabel, {left, row, left + 200, row + 30});
    place(kIdEnableSwitch, {left + 210, row + 2, left + 262, row + 28});
    place(kIdPreviewLabel, {left + 300, row, left + 480, row + 30});
    place(kIdPreviewSwitch, {left + 490, row + 2, left + 542, row + 28});
    place(kIdHeading, {left, row + 44, left + 200, row + 74});
    place(kIdModeList, {left + 210, row + 40, left + 542, row + 78});
    place(kIdBrightnessLabel, {left, row + 96, left + 200, row + 126});
    place(kIdBrightness, {left + 210, row + 100, left + 542, row + 122});
    place(kIdSpeedLabel, {left, row + 140, left + 200, row + 170});
    place(kIdSpeed, {left + 210, row + 144, left + 542, row + 166});
    place(kIdDirectionLabel, {left, row + 184, left + 200, row + 214});
    for (int i = 0; i < 4; ++i)
        place(kIdDirectionFirst + i, {left + 210 + i * 50, row + 182, left + 250 + i * 50, row + 216});
    // Slot modes have no speed or direction: the slot list takes the speed's row.
    place(kIdSlotLabel, {left, row + 140, left + 200, row + 170});
    // Speed and slot controls overlap on purpose. RefreshLightControls shows each pair according
    // to the mode's function bits, so a mode whose record had both kSpeed and kPerKey would draw
    // them on top of each other.
    place(kIdSlotList, {left + 210, row + 136, left + 542, row + 174});
    // Right column: colour.
    const int right = left + 580;
    place(kIdPaletteLabel, {right, row, right + 120, row + 30});
    place(kIdPaletteBack, {right, row + 36, right + 200, row + 236});
    place(kIdPalette, {right, row + 36, right + 200, row + 236});
    place(kIdCurrentColour, {right + 230, row, right + 270, row + 30});
    place(kIdColourful, {right + 290, row, right + 460, row + 30});
    for (int i = 0; i < 3; ++i) {
        place(kIdRgbLabelFirst + i, {right + 230, row + 50 + i * 44, right + 250, row + 80 + i * 44});
        place(kIdRgbEditFirst + i, {right + 256, row + 48 + i * 44, right + 336, row + 82 + i * 44});
    }
    // Five swatches to a row, 40 apart, with rows 36 apart. Swatch 3, for example, has column 3
    // and row 0, so it starts at right + 350 and row + 184.
    for (int i = 0; i < kSwatchCount; ++i)
        place(kIdSwatchFirst + i, {right + 230 + (i % 5) * 40, row + 184 + (i / 5) * 36,
                                   right + 264 + (i % 5) * 40, row + 214 + (i / 5) * 36});
    // Beside the R/G/B edits, inside the narrowest window.
    place(kIdApply, {right + 356, row + 92, right + 476, row + 130});
}

void LightPage::RefreshTexts(PageHost& host) {
    const auto title = [&host](int id, const std::string& text) {
        if (auto* control = host.FindControlAs<MControlFont>(id))
            control->SetTitle(text);
    };
    for (auto [id, textId] : {std::pair{kIdEnableLabel, 175},
                              {kIdPreviewLabel, 176},
                              {kIdHeading, 177},
                              {kIdBrightnessLabel, 191},
                              {kIdSpeedLabel, 192},
                              {kIdDirectionLabel, 193},
                              {kIdApply, 22},
                              {kIdSlotLabel, 178}})
        title(id, Text(textId));
    for (int i = 0; i < 4; ++i)
        if (MControl* radio = host.FindControl(kIdDirectionFirst + i))
            radio->SetAccessibleName(Text(kDirectionNames[i]));
    picker_.RefreshTexts();
    if (auto* slotList = host.FindControlAs<MComboBox>(kIdSlotList))
        for (int i = 0; i < 5; ++i)
            (void)slotList->SetItemText(i, Text(180 + i));
    // Mode names and zone captions are looked up during filling, so a full refill translates them
    // too.
    FillLightPage();
}

// --- page switch ---

void LightPage::OnEnterPage(PageHost& host, TabChange change) {
    entered_ = true;
    host.Context().musicStream = false;
    if (MControl* picture = host.FindControl(frame::kIdKeyboard))
        picture->SetVisible(true);
    // The picture's mode is taken from the mode that rules_ holds on arrival. FillLightPage may
    // then load another one, and RefreshLightControls corrects the picture to match.
    if (KeyboardCtrl* keyboard = Picture()) {
        keyboard->SetLightModeColor(0, kLightModeColour);
        keyboard->SetMode(Mode() >= protocol::kFirstSlotMode ? kKeyboardModePerKey : kKeyboardModeLight);
        keyboard->ResetAllItemCheck();
    }
    // Preview goes off before the fill, because RefreshLightControls leaves a per-key picture
    // alone while live preview is on.
    SetPreview(false);
    FillLightPage();
    // A page shown because of a connection change is only filled. On other changes the selected
    // mode is applied again, which stores it and queues a write.
    if (change == TabChange::ByConnection)
        return;
    // The enabled_ test matters: OnModeSelected switches lighting on, so without it merely opening
    // the page would light a keyboard whose lighting the user had turned off.
    if (auto* modes = host.FindControlAs<MComboBox>(kIdModeList);
        modes && modes->GetCurSel() >= 0 && enabled_)
        OnModeSelected(static_cast<int>(modes->GetItemData(modes->GetCurSel())));
}

void LightPage::OnLeavePage(PageHost& host) {
    entered_ = false;
    SetPreview(false);
    if (MControl* picture = host.FindControl(frame::kIdKeyboard))
        picture->SetVisible(false);
}

// --- filling ---

void LightPage::SetShown(int id, bool shown) {
    if (MControl* control = host_->FindControl(id))
        control->SetVisible(shown);
}

// The live flag is set only while this page is current, but the switch shows the requested state.
// Turning preview off works from any page, which the profile callback relies on.
void LightPage::SetPreview(bool on) {
    host_->Context().livePreview = on && OnPage();
    if (auto* preview = host_->FindControlAs<CSwitchButton>(kIdPreviewSwitch))
        preview->SetCheck(on);
}

// The light bars (zone 1, group C) and the side light (zone 2, group B) have tabs when the
// keyboard reports those groups. A zone whose tab went away gives way to the backlight.
void LightPage::ShowZoneTabs(const DeviceDataSnapshot& data) {
    auto* tabs = host_->FindControlAs<TabCtrlEx>(kIdZoneTabs);
    if (!tabs)
        return;
    // Every caption again: this also runs after a change of language.
    for (int index = 0; index < 2; ++index)
        (void)tabs->SetItemText(index, Text(kZoneTexts[index]));
    (void)tabs->SetItemText(2, Text(devices_.KeyboardOf(devices_.CurrentModel()).zone2TabText));
    // The array is indexed by tab and by zone number alike, so the zone constants must match the
    // tab positions. Before the device information is read, only the key backlight is offered.
    const bool shown[] = {true, data.infoRead && data.info.groupCPresent,
                          data.infoRead && data.info.groupBPresent};
    for (int index = 1; index < 3; ++index)
        (void)tabs->SetItemVisible(index, shown[index]);
    // Moving the zone and the tab together keeps later edits from going to the record of a zone
    // that can no longer be seen.
    if (!shown[rules_->Zone()]) {
        rules_->SetZone(kLightZoneKeys);
        (void)tabs->SetCurSel(0);
    }
}

// Rebuilds the page from stored data. The order matters: the light rows are seeded before they are
// listed, ShowZoneTabs may move rules_ back to the key zone, and the mode must be in rules_ before
// RefreshLightControls looks up its record.
void LightPage::FillLightPage() {
    if (!host_)
        return;
    KeyboardDB& db = KeyboardDB::Instance();
    const int profile = Profile();
    const int model = devices_.CurrentModel();
    const KeyboardRecord keyboard = devices_.KeyboardOf(model);
    (void)SeedLightRows(db, profile, keyboard.zone2Mode4Colour);
    const int zone = rules_->Zone();

    const DeviceDataSnapshot data = host_->Session().Data().Snapshot();
    protocol::LightGroup group{};
    if (data.infoRead && protocol::GroupOfZone(zone, group)) {
        const protocol::GroupLimits limits = protocol::LimitsOf(data.info, group);
        // A brightness limit of 0 is taken as no usable data, and both sliders then keep the range
        // they had.
        if (limits.brightnessMax > 0) {
            if (auto* slider = host_->FindControlAs<MSlider>(kIdBrightness))
                slider->SetRange(0, limits.brightnessMax);
            if (auto* slider = host_->FindControlAs<MSlider>(kIdSpeed))
                slider->SetRange(0, limits.speedMax);
        }
    }
    ShowZoneTabs(data);

    if (auto* modes = host_->FindControlAs<MComboBox>(kIdModeList)) {
        modes->ResetContent();
        std::vector<LightRecord> rows;
        (void)db.ListLights(profile, zone, rows);
        for (const LightRecord& row : rows) {
            // Only the first slot mode enters the list and stands for all of them; which slot is
            // meant is chosen in the separate slot list.
            if (row.mode > protocol::kFirstSlotMode)
                continue;
            // The row's name holds a text id in decimal digits, so "185" becomes Text(185). A name
            // without leading digits turns into id 0.
            const int index = modes->AddItem(Text(std::atoi(row.name.c_str())), row.mode);
            (void)modes->SetItemIcon(index, "icon\\light_icon_" + std::to_string(row.mode) + ".png");
        }
    }
    int mode = db.GetActiveLightMode(profile, zone);
    std::string enabled;
    (void)ConfigStore().GetConfigValue(profile, "enable_light", enabled);
    // Any stored value other than "1" counts as off, including an empty one when nothing was read.
    // Mode 0 then replaces the active mode on the page, while the database keeps the active mode
    // for OnEnableSwitch to restore.
    enabled_ = enabled == "1";
    if (!enabled_)
        mode = 0;
    // For a slot mode the selection in the slot list wins over the number in the database, so a
    // refill does not throw the user back to another slot.
    if (mode >= protocol::kFirstSlotMode)
        if (auto* slotList = host_->FindControlAs<MComboBox>(kIdSlotList);
            slotList && slotList->GetCurSel() >= 0)
            mode = static_cast<int>(slotList->GetItemData(slotList->GetCurSel()));
    rules_->SetMode(mode);
    // Slots above the first have no entry of their own, so kFirstSlotMode + 3 selects the entry
    // for kFirstSlotMode.
    if (auto* modes = host_->FindControlAs<MComboBox>(kIdModeList))
        (void)modes->SelectByData(std::min(mode, protocol::kFirstSlotMode));
    if (auto* on = host_->FindControlAs<CSwitchButton>(kIdEnableSwitch))
        on->SetCheck(enabled_);
    RefreshLightControls();
}

// Shows, hides and sets the controls by the function bits of the current mode's record. Nothing is
// stored or queued here, so it can be called after any change of mode or zone.
void LightPage::RefreshLightControls() {
    if (!host_ || !OnPage())
        return;
    LightRecord record;
    // Without a record the method stops before touching anything, so the controls and configFunc_
    // still describe the previous mode.
    if (!KeyboardDB::Instance().GetLight(Profile(), Zone(), Mode(), record))
        return;
    configFunc_ = record.config_func;
    const auto slider = [this](int labelId, int id, bool shown, int pos) {
        SetShown(labelId, shown);
        SetShown(id, shown);
        if (auto* control = host_->FindControlAs<MSlider>(id))
            control->SetPos(shown ? pos : 0);
    };
    slider(kIdBrightnessLabel, kIdBrightness, (configFunc_ & lightfunc::kBrightness) != 0, record.brightness);
    slider(kIdSpeedLabel, kIdSpeed, (configFunc_ & lightfunc::kSpeed) != 0, record.speed);

    // Left/right wins when a record has both direction bits, so one pair of arrows at most is
    // shown.
    const bool leftRight = (configFunc_ & lightfunc::kDirectionLeftRight) != 0;
    const bool upDown = !leftRight && (configFunc_ & lightfunc::kDirectionUpDown) != 0;
    SetShown(kIdDirectionLabel, leftRight || upDown);
    for (int i = 0; i < 4; ++i)
        SetShown(kIdDirectionFirst + i, i < 2 ? leftRight : upDown);
    // Maps the stored direction to a radio: for left/right, 1 is the left arrow and any other
    // value the right; for up/down, 2 is the up arrow and any other value the down. A stored 0 in
    // a left/right mode therefore checks radio 1.
    const int checked = leftRight ? (record.direction == 1 ? 0 : 1) : (record.direction == 2 ? 2 : 3);
    if (auto* radio = host_->FindControlAs<CRadioButton>(kIdDirectionFirst + checked);
        radio && (leftRight || upDown))
        radio->SetCheck(true);

    const bool button = (configFunc_ & lightfunc::kColourButton) != 0;
    for (int id : {kIdApply, kIdCurrentColour, kIdColourful})
        SetShown(id, button);
    picker_.Show(static_cast<Color>(record.color_value), record.colorful == 1);

    const bool perKey = (configFunc_ & lightfunc::kPerKey) != 0;
    picker_.SetEnabled((configFunc_ & lightfunc::kColourPicking) != 0 || perKey);
    SetShown(kIdSlotLabel, perKey);
    SetShown(kIdSlotList, perKey);
    // Must follow the loop above, which hides the apply button when the record lacks
    // kColourButton. Per-key modes need the button either way.
    if (perKey)
        SetShown(kIdApply, true);
    // A per-key mode makes the picture's keys selectable for painting. Otherwise the picture
    // returns to light mode, except during live preview, which uses the per-key display as well.
    if (KeyboardCtrl* keyboard = Picture()) {
        if (perKey) {
            keyboard->SetMode(kKeyboardModePerKey);
            keyboard->ResetAllItemCheck();
        } else if (keyboard->GetMode() == kKeyboardModePerKey && !host_->Context().livePreview.load()) {
            keyboard->SetMode(kKeyboardModeLight);
        }
    }
}

// --- handlers ---

void LightPage::ChooseSlot(int mode) {
    if (KeyboardCtrl* keyboard = Picture()) {
        keyboard->ResetAllItemCheck();
        keyboard->SetMode(kKeyboardModePerKey);
    }
    rules_->ForgetPictureSlot();
    rules_->SetMode(mode);
    CommandQueue& queue = host_->Context().queue;
    queue.Enqueue(cmd::kWriteLightMode);
    queue.Enqueue(cmd::kReadCustomColours);
}

// FillLightPage runs after the zone is set and loads that zone's mode, so the tests of Mode()
// further down see the new zone and not the one just left.
void LightPage::OnZoneTab(int zone) {
    rules_->SetZone(zone);
    SetShown(kIdPreviewLabel, zone == kLightZoneKeys);
    SetShown(kIdPreviewSwitch, zone == kLightZoneKeys);
    // Preview exists for the key zone alone. It is switched off here because its switch has just
    // been hidden and the user could no longer do so.
    if (zone != kLightZoneKeys)
        SetPreview(false);
    FillLightPage();
    KeyboardCtrl* keyboard = Picture();
    if (zone != kLightZoneKeys) {
        if (keyboard)
            keyboard->SetMode(kKeyboardModeLight);
    } else if (Mode() >= protocol::kFirstSlotMode) {
        SetPreview(false);
        int slot = protocol::kFirstSlotMode;
        if (auto* slotList = host_->FindControlAs<MComboBox>(kIdSlotList);
            slotList && slotList->GetCurSel() >= 0)
            slot = static_cast<int>(slotList->GetItemData(slotList->GetCurSel()));
        ChooseSlot(slot);
    } else if (keyboard) {
        keyboard->SetMode(host_->Context().livePreview.load() ? kKeyboardModePerKey : kKeyboardModeLight);
    }
}

// Switching off leaves the active mode in the database untouched and puts mode 0 in rules_, so
// switching on again brings the earlier mode back.
void LightPage::OnEnableSwitch(bool on) {
    ConfigStore config;
    if (on) {
        rules_->SetMode(KeyboardDB::Instance().GetActiveLightMode(Profile(), Zone()));
        (void)config.SetConfigValue(Profile(), "enable_light", "1");
    } else {
        (void)config.SetConfigValue(Profile(), "enable_light", "0");
        rules_->SetMode(0);
    }
    enabled_ = on;
    RefreshLightControls();
    // The command depends on the mode just set, so this must stay after both branches. A slot mode
    // is sent with the mode command, any other with the zone command.
    host_->Context().queue.Enqueue(Mode() >= protocol::kFirstSlotMode ? cmd::kWriteLightMode
                                                                      : cmd::kWriteLightZone);
}

void LightPage::OnPreviewSwitch(bool on) {
    SetPreview(on);
    // A slot mode keeps the per-key picture even with preview off, since its keys must stay
    // paintable.
    if (KeyboardCtrl* keyboard = Picture())
        keyboard->SetMode(on || Mode() >= protocol::kFirstSlotMode ? kKeyboardModePerKey
                                                                   : kKeyboardModeLight);
}

// Choosing a mode also turns lighting on, in the database, in enabled_ and on the switch, so the
// three agree. An ordinary mode needs one zone write; the slot entry goes on to ChooseSlot.
void LightPage::OnModeSelected(int mode) {
    (void)KeyboardDB::Instance().SetActiveLightMode(Profile(), Zone(), mode);
    (void)ConfigStore().SetConfigValue(Profile(), "enable_light", "1");
    enabled_ = true;
    if (auto* on = host_->FindControlAs<CSwitchButton>(kIdEnableSwitch))
        on->SetCheck(true);
    rules_->SetMode(mode);
    RefreshLightControls();
    if (mode < protocol::kFirstSlotMode) {
        if (KeyboardCtrl* keyboard = Picture())
            keyboard->SetMode(host_->Context().livePreview.load() ? kKeyboardModePerKey : kKeyboardModeLight);
        host_->Context().queue.Enqueue(cmd::kWriteLightZone);
        return;
    }
    SetPreview(false);
    // Picking the slot entry starts at the first slot. The list is moved to it as well, because
    // FillLightPage and OnZoneTab read the slot from that list.
    if (auto* slotList = host_->FindControlAs<MComboBox>(kIdSlotList))
        (void)slotList->SelectByData(protocol::kFirstSlotMode);
    ChooseSlot(protocol::kFirstSlotMode);
}

// Stores a change of the shown mode's record and asks for `command`; continuous controls
// coalesce their requests, so the last value always reaches the keyboard and none pile up.
void LightPage::UpdateRecord(const std::function<void(LightRecord&)>& change, int command, bool coalesce) {
    KeyboardDB& db = KeyboardDB::Instance();
    LightRecord record;
    // The record is read afresh for each change, so fields that the callback does not touch keep
    // their stored values. If there is no record, nothing is stored and no command is queued.
    if (!db.GetLight(Profile(), Zone(), Mode(), record))
        return;
    change(record);
    (void)db.UpdateLight(Zone(), Mode(), record);
    if (coalesce)
        (void)host_->Context().queue.EnqueueUnique(command);
    else
        host_->Context().queue.Enqueue(command);
}

// Slot modes hold a colour for each key, so the tick has no effect on them.
void LightPage::OnColorfulCheck(bool checked) {
    if (Mode() >= protocol::kFirstSlotMode)
        return;
    UpdateRecord([checked](LightRecord& r) { r.colorful = checked ? 1 : 0; }, cmd::kWriteLightZone, true);
}

// In a per-key mode the colour goes to the keys selected in the picture, and the slot is then
// saved as a whole. A write is queued only when SaveSlotColors reports success.
void LightPage::ApplyLightColor(Color colour) {
    if ((configFunc_ & lightfunc::kPerKey) != 0) {
        if (KeyboardCtrl* keyboard = Picture())
            keyboard->SetAllSelectColor(colour);
        if (SaveSlotColors())
            (void)host_->Context().queue.EnqueueUnique(cmd::kWriteCustomColours);
        return;
    }
    // The mask drops the top byte, so 0xff3a4e60 is stored as 0x3a4e60.
    UpdateRecord([colour](LightRecord& r) { r.color_value = static_cast<int>(colour & 0xFFFFFF); },
                 cmd::kWriteLightZone, true);
}

// Sorts a picker event into three cases: only the tick changed, a colour was picked and the tick
// changed with it, or a colour was picked alone.
void LightPage::OnColourChoice(const ColourChoice& choice) {
    if (!choice.colourPicked) {
        OnColorfulCheck(choice.colourful);
        return;
    }
    const bool untick = choice.colourfulChanged && Mode() < protocol::kFirstSlotMode;
    if (untick && (configFunc_ & lightfunc::kPerKey) == 0) {
        // The colour and the tick the pick switched off go in one record, so the one zone
        // write the worker sends carries both.
        UpdateRecord(
            [colour = choice.colour](LightRecord& r) {
                r.color_value = static_cast<int>(colour & 0xFFFFFF);
                r.colorful = 0;
            },
            cmd::kWriteLightZone, true);
        return;
    }
    // Per-key painting and plain colour picks arrive here. When the tick changed too, it is stored
    // as a separate step, since the per-key path writes slot colours and not the light record.
    ApplyLightColor(choice.colour);
    if (untick)
        OnColorfulCheck(false);
}

// Brightness applies to slot modes as well, but there the mode command carries it to the keyboard
// instead of the zone command.
void LightPage::OnBrightness(int position) {
    UpdateRecord([position](LightRecord& r) { r.brightness = position; },
                 Mode() < protocol::kFirstSlotMode ? cmd::kWriteLightZone : cmd::kWriteLightMode, true);
}

void LightPage::OnSpeed(int position) {
    UpdateRecord([position](LightRecord& r) { r.speed = position; }, cmd::kWriteLightZone, true);
}

void LightPage::OnDirection(int id) {
    // Translates a radio's position into the stored number, the reverse of the choice in
    // RefreshLightControls. The up arrow is position 2 and stores 2, while the left arrow is
    // position 0 and stores 1. The clamp keeps an unexpected id inside the table.
    constexpr int kDirections[] = {1, 0, 2, 3}; // left, right, up, down
    const int direction = kDirections[std::clamp(id - kIdDirectionFirst, 0, 3)];
    // A direction click is a single event, unlike a slider drag, so its write is queued without
    // coalescing.
    UpdateRecord([direction](LightRecord& r) { r.direction = direction; }, cmd::kWriteLightZone, false);
}

void LightPage::OnCustomSlot(int mode) {
    // Item data that is not a slot mode is ignored before it can reach rules_.
    if (!protocol::IsSlotMode(mode))
        return;
    ChooseSlot(mode);
}

// Stores nothing itself: the handlers have already saved each change, so this only asks for the
// current data to be sent again.
void LightPage::OnApply() {
    host_->Context().queue.Enqueue(Mode() < protocol::kFirstSlotMode ? cmd::kWriteLightZone
                                                                     : cmd::kWriteCustomColours);
}

// Takes the colour of every key item in the picture, selected or not, so the picture must already
// show the slot's colours when this runs. Returns false without a picture, and otherwise the
// result of the save.
bool LightPage::SaveSlotColors() {
    KeyboardCtrl* keyboard = Picture();
    if (!keyboard)
        return false;
    std::vector<std::pair<int, Colour>> colours;
    for (const KeyItem& key : keyboard->GetKeyItems())
        colours.emplace_back(key.code, key.color);
    return rules_->SaveSlotColours(Profile(), Mode(), colours);
}

void LightPage::OnPictureKey(int code, int notification) {
    (void)code;
    if (notification != kNotifyClick && notification != kNotifySecondClick)
        return;
    KeyboardCtrl* keyboard = Picture();
    // Clicks count only in a slot mode and with a key selected. The clicked code is not needed,
    // because SaveSlotColors reads all keys from the picture.
    if (!keyboard || Mode() < protocol::kFirstSlotMode || keyboard->GetSelectKey() <= 0)
        return;
    // Quick painting over many keys can raise many clicks. Each one saves the slot, but the unique
    // request keeps the colour writes from piling up in the queue.
    if (SaveSlotColors())
        (void)host_->Context().queue.EnqueueUnique(cmd::kWriteCustomColours);
}

} // namespace kivo
