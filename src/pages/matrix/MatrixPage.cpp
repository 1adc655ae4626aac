#include "pages/matrix/MatrixPage.h"

#include "audio/KeyboardAudio.h"
#include "catalog/Catalogue.h"
#include "core/AppContext.h"
#include "core/CommandIds.h"
#include "core/ConnectionState.h"
#include "core/DeviceData.h"
#include "core/FrameIds.h"
#include "core/KeyboardSession.h"
#include "core/LightRules.h"
#include "matrix/MatrixEngine.h"
#include "storage/ConfigStore.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"
#include "ui/MainWindowView.h"
#include "ui/toolkit/ControlClass.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/MatrixScreen.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <string>

namespace kivo {

namespace {

// The controls this zone builds but never shows still answer a screen reader by name: the
// spare switch by its label's text, the direction choices by their directions.
void NameSpareControls(PageHost& host) {
    if (MControl* spare = host.FindControl(MatrixPage::kIdSpareSwitch))
        spare->SetAccessibleName(Text(176));
    constexpr int kDirectionNames[] = {1635, 1636, 1637, 1638}; // left, right, up, down
    for (int i = 0; i < 4; ++i)
        if (MControl* radio = host.FindControl(MatrixPage::kIdDirectionLabel + 1 + i))
            radio->SetAccessibleName(Text(kDirectionNames[i]));
}

struct Choice {
    int textId;
    int value;
};
// The presets of mode 128: caption and preset value; 22 and above hear the music.
constexpr Choice kPresets[] = {{921, 4},  {922, 22}, {923, 23}, {924, 24}, {925, 25}, {926, 26},
                               {927, 27}, {928, 2},  {929, 6},  {930, 7},  {931, 8},  {932, 9},
                               {933, 10}, {934, 12}, {935, 13}, {936, 14}, {937, 16}, {938, 21}};
constexpr int kAmplitudeDefault = 60;

// Guards against stored numbers that have no entry in the list, which could not be selected there.
bool IsListedPreset(int value) {
    return std::any_of(std::begin(kPresets), std::end(kPresets),
                       [value](const Choice& c) { return c.value == value; });
}

} // namespace

ColourPicker::Parts MatrixPage::PickerParts() {
    static_assert(kIdColourful == kIdCurrentColour + 1 && kIdPaletteLabel == kIdCurrentColour + 2 &&
                      kIdPaletteBack == kIdCurrentColour + 3 && kIdPalette == kIdCurrentColour + 4 &&
                      kIdRgbLabelFirst == kIdCurrentColour + 5 && kIdRgbEditFirst == kIdCurrentColour + 8 &&
                      kIdSwatchFirst == kIdCurrentColour + 11,
                  "the picker's ids run in the order StandardWheel takes them");
    return ColourPicker::StandardWheel(kIdCurrentColour, "IDC_MATRIX_STC_LIGHTCOLOR",
                                       "IDC_MATRIX_STC_DEFAULTCOLOR");
}

MatrixPage::MatrixPage(DeviceManager& devices)
    : devices_(devices), engine_(std::make_unique<MatrixEngine>()) {}

// The capture outlives the pages (the session owns it): once this returns it no longer calls
// the engine.
MatrixPage::~MatrixPage() {
    if (audio_)
        audio_->SetMatrixScreen(nullptr);
}

int MatrixPage::Tab() const {
    return frame::kTabMatrix;
}

// Reads through host_ without a check, so whatever uses the profile must run after Attach.
int MatrixPage::Profile() const {
    return host_->Context().currentProfile.load();
}

// Also answers false while rules_ does not exist yet, which lets FillMatrixPage return early
// instead of failing.
bool MatrixPage::ModelHasMatrix() const {
    return rules_ && rules_->ModelHasMatrix();
}

// Looked up afresh on each call and null before Attach or when the control was not created;
// callers have to test the result.
MatrixScreen* MatrixPage::Screen() const {
    return host_ ? host_->FindControlAs<MatrixScreen>(kIdScreen) : nullptr;
}

// --- MatrixView (worker thread: toolkit setters only) ---

protocol::MatrixColours MatrixPage::Items() const {
    // Starts from zeros, so without a screen control the caller receives an all-zero picture
    // rather than undefined values.
    protocol::MatrixColours colours{};
    if (MatrixScreen* screen = Screen()) {
        const MatrixScreen::Items items = screen->GetItems();
        std::copy(items.begin(), items.end(), colours.begin());
    }
    return colours;
}

void MatrixPage::SetItems(const protocol::MatrixColours& colours) {
    // The two array types differ, hence the copy. Without a screen the colours are dropped.
    if (MatrixScreen* screen = Screen()) {
        MatrixScreen::Items items{};
        std::copy(colours.begin(), colours.end(), items.begin());
        screen->SetItems(items);
    }
}

// --- set-up ---

void MatrixPage::Attach(PageHost& host) {
    host_ = &host;
    audio_ = &host.Session().Audio();
    rules_ = std::make_unique<MatrixRules>(host.Context(), devices_, host.Session().Data(),
                                           host.GetCatalogue(), host.View(), *this, *engine_);
    // The session steps the stream in its order (after the music frame).
    rules_->SetStreamEnded([&session = host.Session()] { (void)session.Light().RestoreStoredLights(); });
    rules_->RegisterCommands(host.Worker());
    host.Session().AttachMatrixStream(rules_.get());
    host.Connection().AddModelLoader([this] {
        const bool matrix = ModelHasMatrix();
        audio_->SetMatrixScreen(matrix ? engine_.get() : nullptr);
        if (matrix)
            FillMatrixPage();
        else
            host_->Context().matrixStream = false;
    });
    (void)host.Session().Subscribe(SessionChange::ActiveProfile, [this](SessionChange) { FillMatrixPage(); });

    const auto click = [](auto handler) {
        return [handler](int, int code, WParam wparam, LParam lparam) {
            if (code == kNotifyClick)
                handler(wparam, lparam);
        };
    };
    const auto listData = [this](int id, WParam index) {
        auto* list = host_->FindControlAs<MComboBox>(id);
        return list ? static_cast<int>(list->GetItemData(static_cast<int>(index))) : 0;
    };
    host.RouteControl(kIdModeList, click([this, listData](WParam index, LParam) {
                          OnMatrixMode(listData(kIdModeList, index));
                      }));
    host.RouteControl(kIdEnableSwitch, click([this](WParam on, LParam) { OnMatrixEnable(on != 0); }));
    host.RouteControl(kIdPresetList, click([this, listData](WParam index, LParam) {
                          OnMatrixPreset(listData(kIdPresetList, index));
                      }));
    host.RouteControl(kIdScreen, click([this](WParam, LParam) { OnPictureStroke(); }));
    picker_.Attach(host);
    host.RouteControl(kIdBrightness,
                      click([this](WParam pos, LParam) { OnMatrixBrightness(static_cast<int>(pos)); }));
    host.RouteControl(kIdSpeed, click([this](WParam pos, LParam) { OnMatrixSpeed(static_cast<int>(pos)); }));
    host.RouteControl(kIdAmplitude,
                      click([this](WParam pos, LParam) { OnAmplitude(static_cast<int>(pos)); }));
}

void MatrixPage::InitUI(PageHost& host) {
    auto* layout = host.FindControlAs<MTabLayout>(frame::kLayoutCustomLight);
    if (!layout)
        return;
    if (auto* screen = layout->Create<MatrixScreen>(kIdScreen, {})) {
        screen->Initialize();
        screen->AddTimer();
        screen->SetFrameReader([this](MatrixScreen::Items& colours) {
            engine_->Advance(std::chrono::steady_clock::now());
            MatrixPicture picture{};
            const uint64_t number = engine_->ReadLatest(picture);
            std::copy(picture.begin(), picture.end(), colours.begin());
            return number;
        });
    }
    const auto text = [layout](int id, int textId) {
        if (auto* label = layout->CreatePassive<MText>(id, {}, Text(textId)))
            label->SetFont("Roboto-Medium", 15);
    };
    const auto slider = [layout](int id, int maximum, int position) {
        if (auto* control = layout->Create<MSlider>(id, {}))
            control->SetRange(0, maximum), control->SetPos(position);
    };
    text(kIdPresetLabel, 920);
    if (auto* presets = layout->Create<MComboBox>(kIdPresetList, {})) {
        presets->SetImage("img_combobox.png");
        for (const Choice& preset : kPresets)
            (void)presets->AddItem(Text(preset.textId), preset.value);
        (void)presets->SetCurSel(0);
    }
    text(kIdEnableLabel, 175);
    layout->Create<CSwitchButton>(kIdEnableSwitch, {});
    text(kIdSpareLabel, 176);
    layout->Create<CSwitchButton>(kIdSpareSwitch, {});
    text(kIdHeading, 177);
    if (auto* modes = layout->Create<MComboBox>(kIdModeList, {}))
        modes->SetImage("img_combobox.png");
    text(kIdBrightnessLabel, 191);
    slider(kIdBrightness, 100, 50);
    text(kIdSpeedLabel, 192);
    slider(kIdSpeed, 6, 5);
    text(kIdDirectionLabel, 193);
    for (int id = kIdDirectionLabel + 1; id < kIdCurrentColour; ++id)
        layout->Create<CRadioButton>(id, {});
    picker_.Create(*layout);
    text(kIdAmplitudeLabel, 103);
    slider(kIdAmplitude, 100, kAmplitudeDefault);
    // Built like the rest of the zone's controls; this zone never uses them.
    for (int id = kIdSpareLabel; id <= kIdSpareSwitch; ++id)
        SetShown(id, false);
    for (int id = kIdDirectionLabel; id < kIdCurrentColour; ++id)
        SetShown(id, false);
    SetShown(kIdPresetLabel, false);
    SetShown(kIdPresetList, false);
    SetShown(kIdAmplitudeLabel, false);
    SetShown(kIdAmplitude, false);
    NameSpareControls(host);
}

void MatrixPage::UISize(PageHost& host, const Rect& client) {
    // Skips controls that do not exist, so the layout also works when one could not be created.
    const auto place = [&host](int id, const Rect& rect) {
        if (MControl* control = host.FindControl(id))
            control->SetRect(rect);
    };
    // Measured from the bottom edge: the block keeps its place above the lower border when the
    // window grows in height. The horizontal positions are fixed.
    const int top = client.Height() - 340;
    const int left = 305;
    // The screen on the left, the settings beside it, the colour on the right.
    place(kIdScreen, {left, top + 6, left + 290, top + 296});
    // With left at 305 the labels start at 625, the fields at 785, and the fields end at 1065.
    const int column = left + 320, label = 150, field = column + label + 10, fieldEnd = column + 440;
    // Sliders are 22 high and lists 38, yet both are centred on y + 15, the middle of the 30 high
    // label, so the two kinds of row line up.
    const auto row = [&](int labelId, int id, int y, bool slider) {
        place(labelId, {column, y, column + label, y + 30});
        place(id, slider ? Rect{field, y + 4, fieldEnd, y + 26} : Rect{field, y - 4, fieldEnd, y + 34});
    };
    place(kIdEnableLabel, {column, top + 6, column + label, top + 36});
    place(kIdEnableSwitch, {field, top + 8, field + 52, top + 34});
    row(kIdHeading, kIdModeList, top + 52, false);
    row(kIdPresetLabel, kIdPresetList, top + 100, false);
    row(kIdBrightnessLabel, kIdBrightness, top + 148, true);
    row(kIdSpeedLabel, kIdSpeed, top + 192, true);
    row(kIdAmplitudeLabel, kIdAmplitude, top + 236, true);
    const int right = fieldEnd + 40;
    place(kIdPaletteLabel, {right, top + 6, right + 90, top + 36});
    place(kIdCurrentColour, {right + 96, top + 6, right + 132, top + 36});
    place(kIdColourful, {right + 146, top + 6, right + 300, top + 36});
    place(kIdPaletteBack, {right, top + 48, right + 170, top + 218});
    place(kIdPalette, {right, top + 48, right + 170, top + 218});
    for (int i = 0; i < 3; ++i) {
        place(kIdRgbLabelFirst + i, {right + 186, top + 56 + i * 48, right + 204, top + 86 + i * 48});
        place(kIdRgbEditFirst + i, {right + 208, top + 54 + i * 48, right + 280, top + 88 + i * 48});
    }
    // Each swatch is 26 wide in steps of 32, which leaves gaps of 6; the ninth runs from right +
    // 256 to right + 282.
    for (int i = 0; i < kSwatchCount; ++i)
        place(kIdSwatchFirst + i, {right + i * 32, top + 236, right + i * 32 + 26, top + 262});
}

void MatrixPage::RefreshTexts(PageHost& host) {
    const auto title = [&host](int id, int textId) {
        if (auto* control = host.FindControlAs<MControlFont>(id))
            control->SetTitle(Text(textId));
    };
    for (auto [id, textId] : {std::pair{kIdPresetLabel, 920},
                              {kIdEnableLabel, 175},
                              {kIdSpareLabel, 176},
                              {kIdHeading, 177},
                              {kIdBrightnessLabel, 191},
                              {kIdSpeedLabel, 192},
                              {kIdDirectionLabel, 193},
                              {kIdAmplitudeLabel, 103}})
        title(id, textId);
    NameSpareControls(host);
    picker_.RefreshTexts();
    if (auto* presets = host.FindControlAs<MComboBox>(kIdPresetList))
        for (int i = 0; i < static_cast<int>(std::size(kPresets)); ++i)
            (void)presets->SetItemText(i, Text(kPresets[i].textId));
    FillMatrixPage();
}

// --- page switch ---

void MatrixPage::OnEnterPage(PageHost& host, TabChange) {
    if (MControl* picture = host.FindControl(frame::kIdKeyboard))
        picture->SetVisible(true);
    FillMatrixPage();
    pageShown_ = true;
    rules_->SetPreviewShown(windowShown_);
}

void MatrixPage::OnLeavePage(PageHost& host) {
    if (MControl* picture = host.FindControl(frame::kIdKeyboard))
        picture->SetVisible(false);
    pageShown_ = false;
    rules_->SetPreviewShown(false);
}

// The preview's music presets listen only while someone can see them.
void MatrixPage::OnWindowHidden(PageHost&) {
    windowShown_ = false;
    rules_->SetPreviewShown(false);
}

void MatrixPage::OnWindowShown(PageHost&) {
    windowShown_ = true;
    rules_->SetPreviewShown(pageShown_);
}

// --- filling ---

void MatrixPage::SetShown(int id, bool shown) {
    // Ignores an id without a control, so callers need not check whether creation succeeded.
    if (MControl* control = host_->FindControl(id))
        control->SetVisible(shown);
}

int MatrixPage::StoredPreset() const {
    std::string stored;
    (void)ConfigStore().GetConfigValue(Profile(), config_key::kMatrixLightPresetMode, stored);
    // Text that is no number reads as 0, which is not in the list either and ends in the same
    // fallback: "22" gives 22, while "1" and "abc" give 4.
    const int value = std::atoi(stored.c_str());
    // A new profile says "1", which is no preset of the list: the list's first item stands.
    return IsListedPreset(value) ? value : kPresets[0].value;
}

int MatrixPage::Maximum(bool brightness) const {
    const DeviceDataSnapshot data = host_->Session().Data().Snapshot();
    if (!data.infoRead)
        return 0;
    return brightness ? data.info.groupDBrightnessMax : data.info.groupDSpeedMax;
}

void MatrixPage::ShowModeOnScreen(int mode) {
    MatrixScreen* screen = Screen();
    if (screen)
        screen->SetEditable(mode == kMatrixPictureMode);
    if (mode == kMatrixStreamedMode)
        engine_->SetPresetMode(preset_.load());
    else
        engine_->SetPresetMode(matrix::kKeyboardEffect + mode);
    host_->Context().queue.Wake(); // a music preset listens, the others do not
}

void MatrixPage::FillMatrixPage() {
    if (!host_ || !ModelHasMatrix())
        return;
    KeyboardDB& db = KeyboardDB::Instance();
    const int profile = Profile();
    (void)SeedMatrixRows(db, profile);

    // The ranges come before the positions that RefreshMatrixControls sets further down. A maximum
    // of 0 leaves the present range alone.
    const int brightnessMax = Maximum(true), speedMax = Maximum(false);
    if (brightnessMax > 0)
        if (auto* slider = host_->FindControlAs<MSlider>(kIdBrightness))
            slider->SetRange(0, brightnessMax);
    if (speedMax > 0)
        if (auto* slider = host_->FindControlAs<MSlider>(kIdSpeed))
            slider->SetRange(0, speedMax);

    if (auto* modes = host_->FindControlAs<MComboBox>(kIdModeList)) {
        // The page is filled many times, so the old entries have to go first or they would pile
        // up.
        modes->ResetContent();
        std::vector<LightRecord> rows;
        (void)db.ListLights(profile, kLightZoneMatrix, rows);
        // A row's name holds a text number, not a caption. The mode is stored as item data, which
        // both SelectByData and the click handler depend on.
        for (const LightRecord& row : rows) {
            const int index = modes->AddItem(Text(std::atoi(row.name.c_str())), row.mode);
            (void)modes->SetItemIcon(index, "icon\\light_icon_" + std::to_string(row.mode) + ".png");
        }
    }
    // Preset to "1", and anything other than "0" counts as on.
    std::string enabled = "1";
    (void)ConfigStore().GetConfigValue(profile, config_key::kEnableMatrixScreen, enabled);
    const bool on = enabled != "0";
    // A switched-off screen is treated as mode 0, without changing the active mode in the
    // database, so switching on again finds the earlier choice.
    const int mode = on ? db.GetActiveLightMode(profile, kLightZoneMatrix) : 0;
    // Comes before RefreshMatrixControls, which picks its light record by MatrixMode().
    rules_->SetMode(mode);
    if (auto* modes = host_->FindControlAs<MComboBox>(kIdModeList))
        (void)modes->SelectByData(mode);
    if (auto* enable = host_->FindControlAs<CSwitchButton>(kIdEnableSwitch))
        enable->SetCheck(on);
    // Has to precede the two calls below: RefreshMatrixControls selects this preset in the list
    // and ShowModeOnScreen passes it to the engine.
    preset_.store(StoredPreset());
    RefreshMatrixControls();
    ShowModeOnScreen(mode);

    AppContext& context = host_->Context();
    context.matrixStream = mode == kMatrixStreamedMode;
    // For the picture mode the effect is queued ahead of the read of the matrix. For other modes a
    // refill queues nothing.
    if (mode == kMatrixPictureMode) {
        context.queue.Enqueue(cmd::kWriteEffectLight);
        context.queue.Enqueue(cmd::kReadMatrix);
    }
    // Stays after RefreshMatrixControls, because it overrules the visibility of the speed slider
    // for the streamed mode.
    RefreshPresetControls();
}

void MatrixPage::RefreshMatrixControls() {
    if (!host_)
        return;
    LightRecord record;
    if (!KeyboardDB::Instance().GetLight(Profile(), kLightZoneMatrix, MatrixMode(), record))
        return;
    const int config = record.config_func;
    configFunc_.store(config);
    const auto slider = [this](int labelId, int id, bool shown, int pos) {
        SetShown(labelId, shown);
        SetShown(id, shown);
        if (auto* control = host_->FindControlAs<MSlider>(id))
            control->SetPos(shown ? pos : 0);
    };
    const bool brightness = (config & lightfunc::kBrightness) != 0;
    const int brightnessMax = Maximum(true);
    const int shownBrightness =
        brightnessMax > 0 ? std::min(record.brightness, brightnessMax) : record.brightness;
    slider(kIdBrightnessLabel, kIdBrightness, brightness, shownBrightness);
    engine_->SetBrightness(brightness ? MatrixBrightness(record.brightness, brightnessMax) : 1.0f);

    const bool speed = (config & lightfunc::kSpeed) != 0;
    const int speedMax = Maximum(false);
    const int shownSpeed = speedMax > 0 ? std::min(record.speed, speedMax) : record.speed;
    slider(kIdSpeedLabel, kIdSpeed, speed, shownSpeed);
    if (speed)
        engine_->SetAnimationSpeed(shownSpeed);

    const bool button = (config & lightfunc::kColourButton) != 0;
    SetShown(kIdCurrentColour, button);
    SetShown(kIdColourful, button);
    const Color colour = static_cast<Color>(record.color_value) & 0xFFFFFFu;
    picker_.Show(colour, record.colorful == 1);
    if (button) {
        engine_->SetMatrixScreenColorful(record.colorful == 1);
        engine_->SetMatrixScreenColor(colour);
    }
    if (MatrixScreen* screen = Screen())
        screen->SetPaintColor(colour);

    picker_.SetEnabled((config & (lightfunc::kColourPicking | lightfunc::kPerKey)) != 0);

    const bool presets = (config & lightfunc::kPresets) != 0;
    SetShown(kIdPresetLabel, presets);
    SetShown(kIdPresetList, presets);
    if (presets)
        if (auto* list = host_->FindControlAs<MComboBox>(kIdPresetList))
            (void)list->SelectByData(preset_.load());
}

void MatrixPage::RefreshPresetControls() {
    if (!host_)
        return;
    // The keyboard's own modes have no amplitude. Their speed slider was already decided by the
    // mode's flags, so it is left alone here.
    if (MatrixMode() < kMatrixStreamedMode) {
        SetShown(kIdAmplitudeLabel, false);
        SetShown(kIdAmplitude, false);
        return;
    }
    // Speed and amplitude take turns: a music preset such as 22 shows the amplitude, a preset such
    // as 4 the speed.
    const bool music = preset_.load() >= matrix::kFirstMusicPreset;
    SetShown(kIdAmplitudeLabel, music);
    SetShown(kIdAmplitude, music);
    SetShown(kIdSpeedLabel, !music);
    SetShown(kIdSpeed, !music);
    if (music) {
        int amplitude = kAmplitudeDefault;
        if (!ConfigStore().GetInt(Profile(), config_key::kMatrixLightAmplitude, amplitude))
            amplitude = kAmplitudeDefault;
        // Stored text may hold any number, so 250 becomes 100 before it reaches slider and engine.
        amplitude = std::clamp(amplitude, 0, 100);
        if (auto* slider = host_->FindControlAs<MSlider>(kIdAmplitude))
            slider->SetPos(amplitude);
        engine_->SetAudioAmplitude(amplitude);
    }
}

// --- handlers ---

void MatrixPage::StoreRecord(const std::function<void(LightRecord&)>& change) {
    // Reads the whole record, lets the caller change it and writes it back, so the fields the
    // caller leaves alone survive. If there is no record for the mode, nothing is stored.
    KeyboardDB& db = KeyboardDB::Instance();
    LightRecord record;
    if (!db.GetLight(Profile(), kLightZoneMatrix, MatrixMode(), record))
        return;
    change(record);
    (void)db.UpdateLight(kLightZoneMatrix, MatrixMode(), record);
}

void MatrixPage::OnMatrixMode(int mode) {
    AppContext& context = host_->Context();
    // The stream flag stays down while mode, record and controls change. It goes up again for the
    // streamed mode alone, after ShowModeOnScreen has given the engine its preset.
    context.matrixStream = false;
    rules_->SetMode(mode);
    (void)KeyboardDB::Instance().SetActiveLightMode(Profile(), kLightZoneMatrix, mode);
    RefreshMatrixControls();
    ShowModeOnScreen(mode);
    if (mode == kMatrixStreamedMode) {
        context.matrixStream = true;
    } else {
        // The effect is queued before the read of the picture, in the same order as in
        // FillMatrixPage.
        context.queue.Enqueue(cmd::kWriteEffectLight);
        if (mode == kMatrixPictureMode)
            context.queue.Enqueue(cmd::kReadMatrix);
    }
    (void)ConfigStore().SetConfigValue(Profile(), config_key::kEnableMatrixScreen, "1");
    // Choosing a mode also switches the screen on, so the switch must follow the "1" just stored.
    if (auto* enable = host_->FindControlAs<CSwitchButton>(kIdEnableSwitch))
        enable->SetCheck(true);
    RefreshPresetControls();
}

void MatrixPage::OnMatrixEnable(bool on) {
    // Switching off leaves the active mode in the database untouched: with mode 5 active, off
    // works with mode 0 and on returns to 5.
    const int mode = on ? KeyboardDB::Instance().GetActiveLightMode(Profile(), kLightZoneMatrix) : 0;
    (void)ConfigStore().SetConfigValue(Profile(), config_key::kEnableMatrixScreen, on ? "1" : "0");
    rules_->SetMode(mode);
    if (auto* modes = host_->FindControlAs<MComboBox>(kIdModeList))
        (void)modes->SelectByData(mode);
    RefreshMatrixControls();
    ShowModeOnScreen(mode);
    // A switched-off screen shows the keyboard's mode 0, not the program's stream.
    host_->Context().matrixStream = mode == kMatrixStreamedMode;
    host_->Context().queue.Enqueue(cmd::kWriteEffectLight);
    RefreshPresetControls();
}

void MatrixPage::OnMatrixPreset(int preset) {
    preset_.store(preset);
    engine_->SetPresetMode(preset);
    host_->Context().queue.Wake();
    (void)ConfigStore().SetConfigValue(Profile(), config_key::kMatrixLightPresetMode, std::to_string(preset));
    RefreshPresetControls();
}

void MatrixPage::OnPictureStroke() {
    // Queued for every reported stroke, without the check for an empty queue that the sliders
    // make.
    if (MatrixMode() == kMatrixPictureMode)
        host_->Context().queue.Enqueue(cmd::kWriteMatrix);
}

void MatrixPage::OnColorfulCheck(bool checked) {
    // Stored before anything is queued, since the command is a bare number and carries no values
    // of its own.
    StoreRecord([checked](LightRecord& r) { r.colorful = checked ? 1 : 0; });
    if (MatrixMode() < kMatrixStreamedMode)
        host_->Context().queue.Enqueue(cmd::kWriteEffectLight);
    else
        engine_->SetMatrixScreenColorful(checked);
}

void MatrixPage::ApplyMatrixColor(Color colour) {
    colour &= 0xFFFFFFu;
    const int mode = MatrixMode();
    if (mode == kMatrixPictureMode || mode >= kMatrixStreamedMode) {
        engine_->SetMatrixScreenColor(colour);
        if (MatrixScreen* screen = Screen())
            screen->SetPaintColor(colour);
    }
    StoreRecord([colour](LightRecord& r) { r.color_value = static_cast<int>(colour); });
    if (mode < kMatrixStreamedMode && mode != kMatrixPictureMode && host_->Context().queue.Size() == 0)
        host_->Context().queue.Enqueue(cmd::kWriteEffectLight);
}

void MatrixPage::OnColourChoice(const ColourChoice& choice) {
    if (!choice.colourPicked) {
        OnColorfulCheck(choice.colourful);
        return;
    }
    if (choice.colourfulChanged) {
        // Stored before the colour asks for its write, so that write says colourful = 0: a
        // colourful effect would ignore the colour just picked.
        StoreRecord([](LightRecord& r) { r.colorful = 0; });
        engine_->SetMatrixScreenColorful(false);
    }
    ApplyMatrixColor(choice.colour);
}

void MatrixPage::OnMatrixBrightness(int position) {
    // The record keeps the raw slider position, in the model's own steps.
    StoreRecord([position](LightRecord& r) { r.brightness = position; });
    if (MatrixMode() < kMatrixStreamedMode) {
        // A dragged slider reports often; while commands are waiting no further one is added, and
        // the record already holds the new position.
        if (host_->Context().queue.Size() == 0)
            host_->Context().queue.Enqueue(cmd::kWriteEffectLight);
    } else {
        // The engine wants a factor instead of a step, so the position is converted with the
        // model's maximum, as in RefreshMatrixControls.
        engine_->SetBrightness(MatrixBrightness(position, Maximum(true)));
    }
}

void MatrixPage::OnMatrixSpeed(int position) {
    // Follows the same path as the brightness, except that the engine takes the speed step without
    // conversion.
    StoreRecord([position](LightRecord& r) { r.speed = position; });
    if (MatrixMode() < kMatrixStreamedMode) {
        if (host_->Context().queue.Size() == 0)
            host_->Context().queue.Enqueue(cmd::kWriteEffectLight);
    } else {
        engine_->SetAnimationSpeed(position);
    }
}

void MatrixPage::OnAmplitude(int position) {
    // Amplitude belongs to the engine alone, so no light record changes and no command is queued.
    // The value is kept in the profile's config, where RefreshPresetControls reads it back.
    engine_->SetAudioAmplitude(position);
    (void)ConfigStore().SetConfigValue(Profile(), config_key::kMatrixLightAmplitude,
                                       std::to_string(position));
}

} // namespace kivo
