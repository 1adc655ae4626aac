/*
 * Runs the music page: four modes whose frames come from one engine, shown on screen and streamed
 * to the keyboard. Captured sound goes to the Visualizer and the engine; the engine's latest frame
 * is read by the on-screen effect, and the MusicStream is built on the same engine. Attach must
 * come first, since it sets the host, stream and audio pointers the other methods use, and
 * StartAudio then runs as a connection step. Handlers push control values to the engine,
 * Visualizer and capture, and store the mode and layer per profile; LoadMusicLayer goes the
 * opposite way when the model or profile changes. The current mode is an atomic because the
 * worker's background step reads it too.
 */
#include "pages/music/MusicPage.h"

#include "audio/KeyboardAudio.h"
#include "audio/NimbusEngine.h"
#include "audio/Visualizer.h"
#include "core/AppContext.h"
#include "core/CommandIds.h"
#include "core/ConnectionState.h"
#include "core/DeviceWorker.h"
#include "core/FrameIds.h"
#include "core/KeyboardSession.h"
#include "core/LightRules.h"
#include "core/MusicStream.h"
#include "platform/DebugOutput.h"
#include "storage/ConfigStore.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"
#include "ui/MainWindowView.h"
#include "ui/toolkit/ControlClass.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/Desktop.h"
#include "ui/toolkit/NimbusEffect.h"
#include "ui/toolkit/PictureFrames.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>

namespace kivo {

namespace {

// One entry of a tab or combo box: the language text to show and the number the item carries as
// its data. Handlers work with the value, while RefreshTexts relies on an entry's place in its
// table being the item's index.
struct Choice {
    int textId;
    int value;
};
// Mode tabs: caption and mode.
constexpr Choice kModes[] = {
    {600, nimbus::kMusic}, {601, nimbus::kLayers}, {602, nimbus::kAmbient}, {604, nimbus::kPicture}};
// Foreground and background styles: caption and style number.
constexpr Choice kForeStyles[] = {{119, 22}, {106, 1}, {107, 2}, {108, 3}, {109, 4},  {110, 5},
                                  {111, 6},  {112, 7}, {113, 8}, {114, 9}, {115, 10}, {118, 11}};
// Ordered differently from kForeStyles, and with 0 where that list has 22, so a stored style must
// be selected by its value and not by its position: style 6 is the second item here but the
// seventh there.
constexpr Choice kBackStyles[] = {{117, 0},  {111, 6}, {112, 7}, {113, 8}, {114, 9}, {118, 11},
                                  {115, 10}, {106, 1}, {107, 2}, {108, 3}, {109, 4}, {110, 5}};
// The captions of the layer checks follow each other: check i takes text 1166 + i, so the fourth
// check shows text 1169.
constexpr int kLayerTextFirst = 1166;
constexpr int kRateText = 1165;
constexpr int kImageFilesText = 1178;
constexpr int kNoServerText = 1320;

// Controls of the music layer panel (mode 1) and of the light layers (mode 2).
std::vector<int> PanelControls() {
    // Besides the two named here, the panel's controls are found as one run of ids, so a control
    // given a new id inside that run is shown and hidden with mode 1 as well. Id 195 is left out
    // of the run.
    std::vector<int> ids{MusicPage::kIdPanel, MusicPage::kIdAmplitudeLabel};
    for (int id = MusicPage::kIdForeLabel; id <= MusicPage::kIdBackBrightness; ++id)
        if (id != 195)
            ids.push_back(id);
    return ids;
}
// Relies on the ids from the first layer check to the last swatch forming one run, with 175 and
// 176 left out. A new id inside it would follow mode 2 without further code.
std::vector<int> LayerControls() {
    std::vector<int> ids;
    for (int id = MusicPage::kIdLayerFirst; id <= MusicPage::kIdSwatchFirst + MusicPage::kSwatchCount - 1;
         ++id)
        if (id != 175 && id != 176)
            ids.push_back(id);
    return ids;
}
constexpr int kPictureControls[] = {MusicPage::kIdFileLabel, MusicPage::kIdFileEdit, MusicPage::kIdBrowse};

// The amplitude slider shows the capture gain in tens.
constexpr int kAmplitudeStep = 10;

} // namespace

// Tells the shared picker which control ids are this page's. The list holds nine swatch colours,
// while UISize and LayerControls count with kSwatchCount, so the two have to change together.
ColourPicker::Parts MusicPage::PickerParts() {
    ColourPicker::Parts parts;
    parts.label = kIdColourLabel;
    parts.colourful = kIdColourful;
    parts.wheel = kIdPalette;
    parts.rgbLabelFirst = kIdRgbLabelFirst;
    parts.rgbEditFirst = kIdRgbEditFirst;
    parts.swatchFirst = kIdSwatchFirst;
    parts.swatchColours = {0x0000FF, 0x0080FF, 0x00FFFF, 0x00FF00, 0xFF0000,
                           0xFFFF00, 0xFF00FF, 0xFFFFFF, 0x8000FF};
    parts.swatchGroup = "IDC_MUSIC_STC_DEFAULTCOLOR";
    return parts;
}

// The engine gets a raw pointer to the Visualizer, so visualizer_ has to be constructed first.
// Members are built in the order of their declaration in the class, not in the order of this list,
// so keep visualizer_ declared ahead of engine_.
MusicPage::MusicPage(DeviceManager& devices)
    : devices_(devices), visualizer_(std::make_unique<Visualizer>()),
      engine_(std::make_unique<NimbusEngine>(visualizer_.get())), audio_(nullptr) {}

// The audio object belongs to the session, so the session must still be alive here. The pointer is
// null if Attach never ran.
MusicPage::~MusicPage() {
    // The stream is the worker's (stopped by now); capture calls the engine and the Visualizer,
    // so it stops first.
    if (audio_)
        audio_->StopCapture();
    if (visualizer_)
        visualizer_->Stop();
}

int MusicPage::Tab() const {
    return frame::kTabMusic;
}

int MusicPage::Mode() const {
    return mode_.load();
}

// Needs Attach to have run, as the host is not tested here; OnNimbusMode and LoadMusicLayer test
// it before they call.
int MusicPage::Profile() const {
    return host_->Context().currentProfile.load();
}

// The Visualizer's picture is needed only in the music mode and only while the stream wants
// frames, so the other modes keep the renderer off even while they stream. Before Attach there is
// no stream and the answer is false.
bool MusicPage::RenderWanted() const {
    return mode_.load() == nimbus::kMusic && stream_ && stream_->Wanted();
}

// --- set-up ---

void MusicPage::Attach(PageHost& host) {
    // Set before any callback is registered: several of them return early without a host, and
    // others use it untested.
    host_ = &host;
    stream_ =
        std::make_unique<MusicStream>(host.Context(), devices_, host.GetCatalogue(), host.View(), *engine_);
    stream_->SetRateListener([this](double fps) { ShowRate(fps); });
    // Home (or any page) stops the stream: the keyboard must not keep the last frame.
    stream_->SetStreamEnded([&session = host.Session()] { (void)session.Light().RestoreStoredLights(); });
    stream_->RegisterCommands(host.Worker());
    host.Session().AttachMusicStream(stream_.get());
    audio_ = &host.Session().Audio();
    // Capture does not start here but with the connection's first start step. The audio pointer is
    // already set by then, as StartAudio uses it without a test.
    host.Connection().AddFirstStartStep([this] { StartAudio(); });
    // The capture follows whoever listens: the music stream, the matrix screen's music presets.
    audio_->SetServerListener([this](bool running) { ShowSoundServer(running); });
    host.Session().MusicListeners().SetListener([this](bool wanted) { audio_->SetWanted(wanted); });
    // The light page ends the stream by its flag (a waking flag): the renderer follows it.
    host.Worker().AddBackgroundStep([this] { return visualizer_->IsEnabled() != RenderWanted(); },
                                    [this] { visualizer_->SetEnabled(RenderWanted()); });
    // A new model can change the key layout and a new profile has its own mode and layer row, so
    // both events reload everything through the same method.
    host.Connection().AddModelLoader([this] { LoadMusicLayer(); });
    (void)host.Session().Subscribe(SessionChange::ActiveProfile, [this](SessionChange) { LoadMusicLayer(); });

    // Passes on click notifications and drops the rest. The control's id is dropped too, and what
    // the two parameters mean depends on the control: the tabs send the mode in lparam, a check
    // box its state in wparam.
    const auto click = [](auto handler) {
        return [handler](int, int code, WParam wparam, LParam lparam) {
            if (code == kNotifyClick)
                handler(wparam, lparam);
        };
    };
    host.RouteControl(kIdModeTabs,
                      click([this](WParam, LParam mode) { OnNimbusMode(static_cast<int>(mode)); }));
    // Each handler captures its own id by value, because the click wrapper does not hand the id
    // on.
    for (int id = kIdLayerFirst; id < kIdLayerFirst + nimbus::kLightLayers; ++id)
        host.RouteControl(id, click([this, id](WParam checked, LParam) { OnLayerCheck(id, checked != 0); }));
    picker_.Attach(host);
    // The five controls share one handler, which reads all of them again, so it need not know
    // which one moved.
    for (int id : {kIdForeList, kIdAmplitude, kIdBackList, kIdBackBrightness, kIdForeBrightness})
        host.RouteControl(id, click([this](WParam, LParam) { OnMusicLayerChange(); }));
    host.RouteControl(kIdBrowse, click([this](WParam, LParam) { OnChooseImage(); }));
}

// The flag is set before the attempts, so a later call does nothing even if the renderer or the
// capture failed to start. Either failure is only traced and the page goes on.
void MusicPage::StartAudio() {
    if (audioStarted_)
        return;
    audioStarted_ = true;
    if (!visualizer_->Start())
        DebugTrace("The music picture renderer could not be started\n");
    // Both receivers are handed over before the capture starts, so they are in place for the first
    // sound that arrives.
    audio_->SetVisualizer(visualizer_.get());
    audio_->SetNimbusEffect(engine_.get());
    if (!audio_->StartCapture())
        DebugTrace("Music capture could not be started\n");
}

// Builds the controls once Attach has set the audio pointer, which is used below without a test.
// Without the music layout nothing is created, and the other methods then skip the controls they
// cannot find.
void MusicPage::InitUI(PageHost& host) {
    auto* layout = host.FindControlAs<MTabLayout>(frame::kLayoutMusic);
    if (!layout)
        return;
    // Each tab carries its mode as item data, because modes are not tab positions. The first tab
    // is only a starting choice; LoadMusicLayer selects the stored mode.
    if (auto* tabs = layout->Create<TabCtrlEx>(kIdModeTabs, {})) {
        tabs->SetFont("Roboto-Medium", 16);
        for (const Choice& mode : kModes)
            (void)tabs->AddItem(Text(mode.textId), mode.value);
        (void)tabs->SetCurSel(0);
    }
    if (auto* panel = layout->Create<CRoundArea>(kIdPanel, {}))
        panel->SetRadius(10);
    const auto label = [layout](int id, int textId) {
        if (auto* text = layout->CreatePassive<MText>(id, {}, Text(textId)))
            text->SetFont("Roboto-Medium", 15);
    };
    const auto list = [layout](int id, const auto& choices) {
        if (auto* combo = layout->Create<MComboBox>(id, {})) {
            combo->SetImage("img_combobox.png");
            for (const Choice& choice : choices)
                (void)combo->AddItem(Text(choice.textId), choice.value);
            (void)combo->SetCurSel(0);
        }
    };
    const auto slider = [layout](int id, int position) {
        if (auto* control = layout->Create<MSlider>(id, {}))
            control->SetRange(0, 100), control->SetPos(position);
    };
    label(kIdForeLabel, 1160);
    list(kIdForeList, kForeStyles);
    label(kIdAmplitudeLabel, 1161);
    // Position 30 stands for a gain of 300 at ten per step, the same as the default LoadMusicLayer
    // uses when no row can be read.
    slider(kIdAmplitude, 30);
    label(kIdForeBrightnessLabel, 1162);
    slider(kIdForeBrightness, 100);
    label(kIdBackLabel, 1163);
    list(kIdBackList, kBackStyles);
    label(kIdBackBrightnessLabel, 1164);
    slider(kIdBackBrightness, 100);

    for (int i = 0; i < nimbus::kLightLayers; ++i)
        if (auto* check = layout->Create<CCheckButton>(kIdLayerFirst + i, {}, Text(kLayerTextFirst + i))) {
            check->SetImage("btn_checkbox.png");
            check->SetCheck(i == 0);
        }
    picker_.Create(*layout);
    label(kIdFileLabel, 670);
    if (auto* edit = layout->Create<MEdit>(kIdFileEdit, {}, "")) {
        // The path can only come from ChooseImage, which writes it after the picture was decoded,
        // so the box never names a file that was refused.
        edit->SetReadOnly(true);
        edit->SetImage("img_edit.png");
    }
    if (auto* browse = layout->Create<MButton>(kIdBrowse, {}, Text(671)))
        browse->SetImage("img_button.png", 4);
    if (auto* rate = layout->CreatePassive<MText>(kIdRateLabel, {}, ""))
        rate->SetFont("Roboto-Regular", 12);
    if (auto* notice = layout->CreatePassive<MText>(kIdNoSoundServer, {}, Text(kNoServerText))) {
        notice->SetFont("Roboto-Regular", 13);
        // A change of the sound server reported before this control existed was skipped by
        // SetShown, so the first state is read from the capture itself.
        notice->SetVisible(audio_->GetStatus().serverMissing);
    }
    // Taken from the engine's settings so that the picker and the engine agree from the start.
    picker_.Show(engine_->Settings().colour, engine_->Settings().colourful);
    if (auto* effect = host.FindControlAs<NimbusEffect>(frame::kIdNimbusEffect))
        effect->SetFrameReader([this](std::vector<Color>& byLed) {
            // Stays 0 if ReadLatest does not call the function, and byLed is then left as it was.
            uint64_t number = 0;
            engine_->ReadLatest([&](const NimbusFrame& frame) {
                number = frame.number;
                // Turns the frame's item order into a table indexed by LED number: if item 0 has
                // LED 5, its colour goes to byLed[5]. LEDs without an item stay 0, numbers outside
                // the table are skipped, and the shorter of the two lists ends the loop.
                byLed.assign(nimbus::kMaxLeds, 0);
                for (size_t i = 0; i < frame.items.size() && i < frame.colours.size(); ++i)
                    if (frame.items[i].led >= 0 && frame.items[i].led < nimbus::kMaxLeds)
                        byLed[static_cast<size_t>(frame.items[i].led)] = frame.colours[i];
            });
            return number;
        });
    // Has to follow the creation of the controls, because SetShown passes over ids that do not
    // exist yet.
    ShowModeControls(Mode());
}

void MusicPage::UISize(PageHost& host, const Rect& client) {
    const auto place = [&host](int id, const Rect& rect) {
        if (MControl* control = host.FindControl(id))
            control->SetRect(rect);
    };
    // Only the height matters: the block keeps its distance from the bottom edge and does not
    // stretch with the width. A client height of 900 gives top 555 and row 611, so the panel spans
    // 605 to 781 and the notice below it starts at 793.
    const int top = client.Height() - 345;
    const int left = 305;
    place(kIdModeTabs, {left, top, left + 5 * 140, top + 40});
    place(kIdRateLabel, {left + 720, top + 8, left + 1000, top + 32});

    // The control sets of the different modes start from this same row and overlap, which works
    // because ShowModeControls shows at most one set at a time.
    const int row = top + 56;
    // Mode 1: the music layer panel, two columns.
    place(kIdPanel, {left, row - 6, left + 1000, row + 170});
    const int second = left + 510;
    place(kIdForeLabel, {left + 16, row + 6, left + 200, row + 36});
    place(kIdForeList, {left + 210, row + 2, left + 480, row + 40});
    place(kIdAmplitudeLabel, {left + 16, row + 60, left + 200, row + 90});
    place(kIdAmplitude, {left + 210, row + 64, left + 480, row + 86});
    place(kIdForeBrightnessLabel, {left + 16, row + 114, left + 200, row + 144});
    place(kIdForeBrightness, {left + 210, row + 118, left + 480, row + 140});
    place(kIdBackLabel, {second, row + 6, second + 200, row + 36});
    place(kIdBackList, {second + 210, row + 2, second + 470, row + 40});
    place(kIdBackBrightnessLabel, {second, row + 60, second + 200, row + 90});
    place(kIdBackBrightness, {second + 210, row + 64, second + 470, row + 86});
    // Under the panel of every mode, left of the layer mode's palette.
    place(kIdNoSoundServer, {left, row + 182, left + 620, row + 208});
    // Mode 2: the layer checks in three rows of four, the colour on the right.
    for (int i = 0; i < nimbus::kLightLayers; ++i) {
        // Column is the remainder and row the quotient by four: check 5 lands at x 455, one row
        // down. The fourth column ends at x 900, clear of the colour controls, which begin at 935.
        const int x = left + (i % 4) * 150, y = row + (i / 4) * 40;
        place(kIdLayerFirst + i, {x, y, x + 145, y + 30});
    }
    const int right = left + 630;
    place(kIdColourLabel, {right, row, right + 120, row + 30});
    place(kIdColourful, {right + 130, row, right + 300, row + 30});
    place(kIdPalette, {right, row + 36, right + 180, row + 216});
    for (int i = 0; i < 3; ++i) {
        place(kIdRgbLabelFirst + i, {right + 200, row + 44 + i * 44, right + 220, row + 74 + i * 44});
        place(kIdRgbEditFirst + i, {right + 226, row + 42 + i * 44, right + 306, row + 76 + i * 44});
    }
    // Swatches sit 40 apart and 34 wide in a single row. The remainder by nine means a tenth
    // swatch would cover the first, so more of them need a second row here.
    for (int i = 0; i < kSwatchCount; ++i)
        place(kIdSwatchFirst + i, {left + (i % 9) * 40, row + 140, left + (i % 9) * 40 + 34, row + 170});
    // Mode 5: the picture file.
    place(kIdFileLabel, {left, row + 6, left + 120, row + 36});
    place(kIdFileEdit, {left + 130, row + 2, left + 700, row + 40});
    place(kIdBrowse, {left + 720, row + 2, left + 860, row + 40});
}

// Gives existing controls their captions in the current language; nothing is created or selected
// here. An id added to InitUI with a caption needs an entry here too, or it keeps its old
// language.
void MusicPage::RefreshTexts(PageHost& host) {
    const auto title = [&host](int id, int textId) {
        if (auto* control = host.FindControlAs<MControlFont>(id))
            control->SetTitle(Text(textId));
    };
    for (auto [id, textId] : {std::pair{kIdForeLabel, 1160},
                              {kIdAmplitudeLabel, 1161},
                              {kIdForeBrightnessLabel, 1162},
                              {kIdBackLabel, 1163},
                              {kIdBackBrightnessLabel, 1164},
                              {kIdFileLabel, 670},
                              {kIdBrowse, 671},
                              {kIdNoSoundServer, kNoServerText}})
        title(id, textId);
    picker_.RefreshTexts();
    for (int i = 0; i < nimbus::kLightLayers; ++i)
        title(kIdLayerFirst + i, kLayerTextFirst + i);
    if (auto* tabs = host.FindControlAs<TabCtrlEx>(kIdModeTabs))
        for (int i = 0; i < static_cast<int>(std::size(kModes)); ++i)
            (void)tabs->SetItemText(i, Text(kModes[i].textId));
    const auto texts = [&host](int id, const auto& choices) {
        if (auto* combo = host.FindControlAs<MComboBox>(id))
            for (int i = 0; i < static_cast<int>(std::size(choices)); ++i)
                (void)combo->SetItemText(i, Text(choices[i].textId));
    };
    texts(kIdForeList, kForeStyles);
    texts(kIdBackList, kBackStyles);
    // The rate label ends in a translated word, so it is rebuilt from the last rate. Without a
    // stream the rate counts as 0, which blanks the label.
    ShowRate(stream_ ? stream_->AchievedFps() : 0);
}

// --- page switch ---

void MusicPage::OnEnterPage(PageHost& host, TabChange) {
    host.Context().musicStream = true;
    if (MControl* picture = host.FindControl(frame::kIdKeyboard))
        picture->SetVisible(false);
    if (MControl* effect = host.FindControl(frame::kIdNimbusEffect))
        effect->SetVisible(true);
    // Applies the selected tab's mode again through the normal handler, which also stores it for
    // the profile. A negative selection means no tab is chosen, and the mode is then left alone.
    if (auto* tabs = host.FindControlAs<TabCtrlEx>(kIdModeTabs); tabs && tabs->GetCurSel() >= 0)
        OnNimbusMode(static_cast<int>(tabs->GetItemData(tabs->GetCurSel())));
    stream_->SetMusicPage(true);
    // Queued last, so the mode and the page flag are already set when the notice is handled.
    host.Context().queue.Enqueue(cmd::kStreamNotice);
}

// Undoes the page flag and the effect picture only. Context().musicStream and the keyboard
// picture, which OnEnterPage also changed, are not touched here.
void MusicPage::OnLeavePage(PageHost& host) {
    stream_->SetMusicPage(false);
    if (MControl* effect = host.FindControl(frame::kIdNimbusEffect))
        effect->SetVisible(false);
}

// --- handlers ---

void MusicPage::SetShown(int id, bool shown) {
    if (MControl* control = host_->FindControl(id))
        control->SetVisible(shown);
}

// Goes through all three sets each time, so the previous mode's controls are hidden without
// remembering which mode that was. The ambient mode matches none of them and leaves all three
// hidden.
void MusicPage::ShowModeControls(int mode) {
    for (int id : PanelControls())
        SetShown(id, mode == nimbus::kMusic);
    for (int id : LayerControls())
        SetShown(id, mode == nimbus::kLayers);
    for (int id : kPictureControls)
        SetShown(id, mode == nimbus::kPicture);
}

void MusicPage::OnNimbusMode(int mode) {
    if (!host_)
        return;
    // Stored before the queue is woken and before RenderWanted is asked below, because both the
    // worker's step and that call read the mode from here.
    mode_.store(mode);
    engine_->SetNimbusMode(mode);
    host_->Context().queue.Wake(); // the stream's demand for the sound follows the mode
    (void)ConfigStore().SetConfigValue(Profile(), config_key::kNimbusMode, std::to_string(mode));
    ShowModeControls(mode);
    visualizer_->SetEnabled(RenderWanted());
}

void MusicPage::OnLayerCheck(int id, bool checked) {
    // The engine counts light layers from 1, the controls from kIdLayerFirst: the first check is
    // layer 1, the one three ids further is layer 4.
    const int layer = id - kIdLayerFirst + 1;
    if (checked)
        engine_->AddLightLayer(layer);
    else
        engine_->DeleteLightLayer(layer);
}

void MusicPage::OnColourChoice(const ColourChoice& choice) {
    // The two flags are tested separately, so one choice may carry a colour, a change of the tick,
    // or both.
    if (choice.colourPicked)
        engine_->SetMusicColor(choice.colour);
    if (choice.colourfulChanged)
        engine_->SetMusicColorful(choice.colourful);
}

// Applies all five values at once and then stores them. A missing control or an empty selection
// falls back to the same values LoadMusicLayer uses as defaults, so the result is complete even
// when InitUI built nothing.
void MusicPage::OnMusicLayerChange() {
    const auto data = [this](int id, int fallback) {
        auto* combo = host_->FindControlAs<MComboBox>(id);
        return combo && combo->GetCurSel() >= 0 ? static_cast<int>(combo->GetItemData(combo->GetCurSel()))
                                                : fallback;
    };
    const auto position = [this](int id, int fallback) {
        auto* slider = host_->FindControlAs<MSlider>(id);
        return slider ? slider->GetPos() : fallback;
    };
    const int fore = data(kIdForeList, VisualizerStyle::kHueWheel);
    const int back = data(kIdBackList, VisualizerStyle::kBlack);
    // Slider position 45 becomes a gain of 450. The gain and not the position is stored, and
    // LoadMusicLayer divides it again.
    const int amplitude = position(kIdAmplitude, 30) * kAmplitudeStep;
    const int backBrightness = position(kIdBackBrightness, 100);
    const int foreBrightness = position(kIdForeBrightness, 100);
    visualizer_->SetForeMode(fore);
    visualizer_->SetBackMode(back);
    visualizer_->SetForeBrightness(foreBrightness);
    visualizer_->SetBackBrightness(backBrightness);
    audio_->SetGain(amplitude);

    KeyboardDB& db = KeyboardDB::Instance();
    MusicLayerRecord layer;
    // The row is read before it is changed so that its id and the fields not set below keep their
    // values. Without a row the new settings still take effect, but nothing is stored.
    if (!db.GetMusicLayerOfProfile(Profile(), layer))
        return;
    layer.foremode = fore;
    layer.fore_amplitude = amplitude;
    layer.backmode = back;
    layer.backb_right = backBrightness;
    layer.light_right = foreBrightness;
    (void)db.UpdateMusicLayer(layer.layer_id, layer);
}

void MusicPage::OnChooseImage() {
    const std::string path = ShowOpenFileDialog(&host_->Window(), Text(671),
                                                Text(kImageFilesText) + " (*.gif;*.jpg;*.jpeg;*.png;*.bmp)");
    // An empty path means no file was chosen. The result is dropped because a file that cannot be
    // used leaves the earlier picture and path in place.
    if (!path.empty())
        (void)ChooseImage(path);
}

// Returns false before touching the engine if the path is not a regular file or cannot be decoded.
// The error_code form of the test reports a missing or unreadable path as false instead of
// throwing.
bool MusicPage::ChooseImage(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    PictureFrames frames;
    if (!DecodePictureFrames(path, frames))
        return false;
    // Each choice builds a new object and this method never writes to one it has handed over, so a
    // reader still holding the earlier picture is not disturbed.
    auto picture = std::make_shared<NimbusPicture>();
    picture->width = frames.width;
    picture->height = frames.height;
    picture->frames = std::move(frames.frames);
    picture->delaysMs = std::move(frames.delaysMs);
    engine_->SetPicture(std::move(picture));
    if (auto* edit = host_->FindControlAs<MEdit>(kIdFileEdit))
        edit->SetTitle(path);
    return true;
}

// Brings engine, renderer, capture and controls in line with the current profile: layout first,
// then the mode, then the layer row. Controls that do not exist are skipped, but the engine and
// the Visualizer still get their values.
void MusicPage::LoadMusicLayer() {
    if (!host_)
        return;
    engine_->SetLayout(NimbusLayoutOf(host_->View().Layout()));
    const int profile = Profile();
    KeyboardDB& db = KeyboardDB::Instance();

    std::string stored;
    int mode = nimbus::kMusic;
    // No stored value, or an empty one, leaves the music mode. Text that does not start with a
    // number becomes 0 through atoi.
    if (ConfigStore().GetConfigValue(profile, config_key::kNimbusMode, stored) && !stored.empty())
        mode = std::atoi(stored.c_str());
    if (auto* tabs = host_->FindControlAs<TabCtrlEx>(kIdModeTabs))
        (void)tabs->SelectByData(mode);
    // Follows the order of OnNimbusMode, mode before wake-up, but does not write the mode back, as
    // it was just read.
    mode_.store(mode);
    engine_->SetNimbusMode(mode);
    host_->Context().queue.Wake();
    ShowModeControls(mode);

    MusicLayerRecord layer;
    bool found = db.GetMusicLayerOfProfile(profile, layer);
    // Only an existing profile whose rows read without one gets a layer (a file made by an
    // older version): a failed read or a profile not made yet must not add a second one.
    std::string profileName;
    // The conditions run from left to right, so a row is added only after the profile's name could
    // be read. The new row is then read back to get its values; if any step fails, found stays
    // false and the defaults below apply.
    if (!found && profile != 0 && db.GetProfileName(profile, profileName) &&
        db.AddMusicLayer(profile, "Profile") != 0)
        found = db.GetMusicLayerOfProfile(profile, layer);
    // These values live in the local record only and are not written to the database.
    if (!found) {
        // No row to read: the new-profile defaults.
        layer.foremode = VisualizerStyle::kHueWheel;
        layer.fore_amplitude = 300;
        layer.backmode = VisualizerStyle::kBlack;
        layer.backb_right = 100;
        layer.light_right = 100;
    }
    if (auto* combo = host_->FindControlAs<MComboBox>(kIdForeList))
        (void)combo->SelectByData(layer.foremode);
    if (auto* combo = host_->FindControlAs<MComboBox>(kIdBackList))
        (void)combo->SelectByData(layer.backmode);
    // Whole-number division: a stored 300 shows as 30, and 305 shows as 30 too while the capture
    // below still gets 305. The stored value is rounded down only when a control is next changed.
    if (auto* slider = host_->FindControlAs<MSlider>(kIdAmplitude))
        slider->SetPos(layer.fore_amplitude / kAmplitudeStep);
    if (auto* slider = host_->FindControlAs<MSlider>(kIdBackBrightness))
        slider->SetPos(layer.backb_right);
    if (auto* slider = host_->FindControlAs<MSlider>(kIdForeBrightness))
        slider->SetPos(layer.light_right);
    visualizer_->ClearInput();
    visualizer_->SetForeMode(layer.foremode);
    visualizer_->SetBackMode(layer.backmode);
    visualizer_->SetForeBrightness(layer.light_right);
    visualizer_->SetBackBrightness(layer.backb_right);
    audio_->SetGain(layer.fore_amplitude);
    // Comes last, so a renderer switched on here already has this profile's styles and brightness.
    visualizer_->SetEnabled(RenderWanted());
}

void MusicPage::ShowSoundServer(bool running) {
    // Capture thread: the toolkit takes the change and repaints on the UI thread. Said once per
    // change, where the user looks for the music; the capture keeps trying on its own.
    if (!host_)
        return;
    SetShown(kIdNoSoundServer, !running);
}

void MusicPage::ShowRate(double fps) {
    if (!host_)
        return;
    if (auto* label = host_->FindControlAs<MControlFont>(kIdRateLabel)) {
        char text[32];
        // The space at the end of the format separates the number from the translated word: 29.97
        // gives "30.0 " followed by text 1165. A rate of zero or less clears the label instead of
        // showing 0.0.
        std::snprintf(text, sizeof text, "%.1f ", fps);
        label->SetTitle(fps > 0 ? text + Text(kRateText) : std::string());
    }
}

} // namespace kivo
