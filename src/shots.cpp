// kivo-shots: pictures of every page and dialog of the program, in English and Simplified
// Chinese, on each virtual keyboard of the catalogue. `./kivo shots [FOLDER]` runs it; the
// README's pictures come from its output. It works on private settings folders, never the
// user's.
#include "app/KeyboardDlg.h"
#include "app/VirtualDevicesDlg.h"
#include "audio/NimbusEngine.h"
#include "audio/Visualizer.h"
#include "catalog/Catalogue.h"
#include "catalog/KeyValue.h"
#include "core/AppProfileStore.h"
#include "core/CommandIds.h"
#include "core/FrameIds.h"
#include "core/LightRules.h"
#include "device/DeviceManager.h"
#include "matrix/MatrixEngine.h"
#include "pages/keys/KeysPage.h"
#include "pages/keys/KnobConfigDlg.h"
#include "pages/lighting/LightPage.h"
#include "pages/macros/MacrosPage.h"
#include "pages/matrix/MatrixPage.h"
#include "pages/music/MusicPage.h"
#include "pages/profiles/AppRulesDlg.h"
#include "pages/profiles/ProfileDlg.h"
#include "pages/screen/LCDDelayEditDlg.h"
#include "pages/screen/LEDWaitDlg2.h"
#include "pages/screen/ScreenPage.h"
#include "pages/settings/SettingsPage.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "sim/Simulation.h"
#include "sim/VirtualHid.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"
#include "ui/dialogs/MessageBox.h"
#include "ui/dialogs/UpdateProcessDlg.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/Desktop.h"
#include "ui/toolkit/ImageView.h"
#include "ui/toolkit/KeyFuncValue.h"
#include "ui/toolkit/KeyboardCtrl.h"
#include "ui/toolkit/MacroLists.h"
#include "ui/toolkit/Manager.h"
#include "ui/toolkit/MatrixScreen.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace kivo;
namespace fs = std::filesystem;

// One tab to photograph: the id selects it in the view, and the name ends the picture's file name,
// as in "en/<modelId>-lighting.png".
struct Tab {
    int id;
    const char* name;
};
constexpr Tab kTabs[] = {{frame::kTabLight, "lighting"}, {frame::kTabMatrix, "custom-lighting"},
                         {frame::kTabMusic, "music"},    {frame::kTabCustomKey, "keys"},
                         {frame::kTabMacro, "macros"},   {frame::kTabSystem, "system"},
                         {frame::kTabDevice, "device"},  {frame::kTabScreen, "screen"}};

// Waits (running the event loop) until `done` holds or `seconds` pass.
template <class Predicate> bool WaitFor(Predicate done, int seconds) {
    // A steady clock, so a change of the system time neither shortens nor stretches the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The condition is tested before the deadline, so one that already holds returns without
    // pumping, and one that comes true during the last pump still counts.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        PumpEvents(20);
    }
    return true;
}

// The main window with the notification entry point open, so a picture can show a colour
// picked as the user's wheel would pick it.
class ShotWindow : public KeyboardDlg {
public:
    using KeyboardDlg::KeyboardDlg;
    using KeyboardDlg::OnMessage;
};

void PickColour(KeyboardDlg& window, int wheelId, Color colour) {
    static_cast<ShotWindow&>(window).OnMessage(wheelId, kNotifyColorChanged, colour, 0);
}

class Shooter {
public:
    Shooter(const Catalogue& catalogue, fs::path folder)
        : catalogue_(catalogue), folder_(std::move(folder)) {}
    // The timer that answers the program's own questions (paused while a dialog must run).
    void SetAnswerTimer(QTimer* timer) { answer_ = timer; }

    void Save(const MWindow& window, const std::string& name) {
        // Lets pending events, such as repaints and the pages' timers, run before the window is
        // captured; callers can change a control and save straight away.
        PumpEvents(150);
        // The name may hold a folder, as in "en/", which main has created beforehand.
        const fs::path file = folder_ / (name + ".png");
        if (SaveWindowPicture(window, file.string())) {
            ++written_;
            std::printf("%s\n", file.string().c_str());
        } else {
            std::fprintf(stderr, "kivo-shots: %s could not be written\n", file.string().c_str());
            ++failed_;
        }
    }

    // The main window on one virtual keyboard: home, each tab the keyboard shows, the settings page.
    void Keyboard(const KeyboardRecord& keyboard, const std::string& prefix) {
        auto backend = std::make_shared<sim::VirtualHidBackend>();
        std::string problem;
        if (!sim::LoadSimulation(std::to_string(keyboard.modelId) + " cable receiver battery=76\n", *backend,
                                 &problem)) {
            std::fprintf(stderr, "kivo-shots: model %d: %s\n", keyboard.modelId, problem.c_str());
            ++failed_;
            return;
        }
        DeviceManager devices(backend);
        devices.RegisterCatalogue(catalogue_);
        auto notifier = backend->CreateNotifier();
        (void)WriteDeviceType(keyboard.modelId);
        ShotWindow window(catalogue_, devices);
        window.SetSoftwareVersion(catalogue_.software.version);
        // The pictures ask no update server (its answer could put a message over a page).
        window.Worker().SetOperation(cmd::kUpdateCheck, DeviceWorker::Gate::Always, [] {});
        if (!window.Create(nullptr, Manager::GetDeviceName(), 0x96020000u, 0, {0, 0, 1400, 788})) {
            ++failed_;
            return;
        }
        (void)window.WatchDevices(*notifier);
        window.ShowWindow(kShowDefault);
        AppContext& context = window.Context();
        if (!WaitFor([&] { return context.keyboardOnline && context.firmwareWord >= 0; }, 20))
            std::fprintf(stderr, "kivo-shots: model %d did not connect\n", keyboard.modelId);
        window.View().SelectTab(frame::kTabHome);
        Save(window, prefix + "home");
        for (const Tab& tab : kTabs) {
            if (!window.View().IsTabVisible(tab.id))
                continue;
            context.currentTab = tab.id;
            window.View().SelectTab(tab.id);
            Save(window, prefix + tab.name);
        }
        if (window.View().IsTabVisible(frame::kTabLight))
            LightExtras(window, prefix);
        if (window.View().IsTabVisible(frame::kTabCustomKey))
            KeysExtras(window, keyboard, prefix);
        if (first_ && window.View().IsTabVisible(frame::kTabMacro))
            MacroSteps(window, prefix);
        if (window.View().IsTabVisible(frame::kTabScreen)) {
            ScreenExtras(window, prefix);
            VirtualScreen(window, backend, prefix);
        }
        if (window.View().IsTabVisible(frame::kTabMusic))
            MusicWithTone(window, prefix);
        if (window.View().IsTabVisible(frame::kTabMatrix))
            MatrixExtras(window, prefix);
        if (auto* settings = window.FindPage<SettingsPage>()) {
            settings->ShowSettingsPage();
            // The header control that held the focus is hidden there; Qt hands the focus on as
            // if by Tab, and its ring is no part of the page.
            if (QWidget* focused = QApplication::focusWidget())
                focused->clearFocus();
            Save(window, prefix + "settings");
            settings->HideSettingsPage();
        }
        if (first_) {
            Dialogs(window, prefix);
            first_ = false;
        }
        window.DestroyWindow();
        notifier->Stop();
    }

    // The home view's notice for a keyboard this user may not open.
    void AccessNotice(const KeyboardRecord& keyboard, const std::string& prefix) {
        auto backend = std::make_shared<sim::VirtualHidBackend>();
        std::string problem;
        if (!sim::LoadSimulation(std::to_string(keyboard.modelId) + " cable denied\n", *backend, &problem)) {
            ++failed_;
            return;
        }
        DeviceManager devices(backend);
        devices.RegisterCatalogue(catalogue_);
        ShotWindow window(catalogue_, devices);
        window.Worker().SetOperation(cmd::kUpdateCheck, DeviceWorker::Gate::Always, [] {});
        if (!window.Create(nullptr, Manager::GetDeviceName(), 0x96020000u, 0, {0, 0, 1400, 788})) {
            ++failed_;
            return;
        }
        window.ShowWindow(kShowDefault);
        if (!WaitFor([&] { return !devices.OpenProblems().empty(); }, 20))
            std::fprintf(stderr, "kivo-shots: the denied keyboard was not seen\n");
        Save(window, prefix + "home-access-notice");
        window.DestroyWindow();
    }

    // The custom-key page's combination editor, and the knob dialog where there is a knob.
    // A custom slot with the keys of the top row painted, and the third zone.
    void LightExtras(KeyboardDlg& window, const std::string& prefix) {
        // As in the other extras, a page that is not found just skips its pictures and is not
        // counted as a failure.
        auto* light = window.FindPage<LightPage>();
        if (!light)
            return;
        window.Context().currentTab = frame::kTabLight;
        window.View().SelectTab(frame::kTabLight);
        PumpEvents(100);
        // As a user picks them: the list or tab shows the choice, then the page acts on it.
        const auto pickMode = [&](int mode) {
            if (auto* modes = window.GetControlAs<MComboBox>(LightPage::kIdModeList))
                (void)modes->SelectByData(mode);
            light->OnModeSelected(mode);
        };
        const auto pickZone = [&](int zone) {
            if (auto* tabs = window.GetControlAs<TabCtrlEx>(LightPage::kIdZoneTabs))
                (void)tabs->SetCurSel(zone);
            light->OnZoneTab(zone);
        };
        pickMode(protocol::kFirstSlotMode);
        // Selecting a slot takes effect later, through the event loop. Painting waits until the
        // rules name this slot as the pictured one, so that the colours belong to it; after 5
        // seconds it goes on regardless.
        WaitFor([&] { return light->Rules().PictureSlot() == protocol::kFirstSlotMode; }, 5);
        if (auto* picture = window.GetControlAs<KeyboardCtrl>(frame::kIdKeyboard)) {
            // Colours hold blue in the high byte and red in the low one: 0x0000FF is red, 0x00FFFF
            // yellow and 0xFF0000 blue.
            constexpr Color kRainbow[] = {0x0000FF, 0x0080FF, 0x00FFFF, 0x00FF00,
                                          0xFFFF00, 0xFF0000, 0xFF00FF};
            const std::vector<KeyItem> keys = picture->GetKeyItems();
            // Counts painted keys only, so the colours follow each other without gaps along the
            // row; the eighth key has i = 7, and 7 % 7 = 0 starts again at red.
            size_t i = 0;
            // A key is in the top row when it starts above the bottom edge of the first item. With
            // a first key from 10 to 50, a key starting at 12 is painted and one starting at 55 is
            // not. This relies on the first item lying in the top row.
            for (const KeyItem& key : keys)
                if (!keys.empty() && key.rect.top < keys.front().rect.bottom)
                    (void)picture->SetKeyColor(key.code, kRainbow[i++ % std::size(kRainbow)]);
        }
        Save(window, prefix + "lighting-slot");
        pickZone(kLightZone2);
        Save(window, prefix + "lighting-zone2");
        // Leaves the zone and the slot again, so the lighting page is back on the key zone in mode
        // 3 when the later pages are pictured.
        pickZone(kLightZoneKeys);
        pickMode(3);
        PumpEvents(100);
    }

    // F1 to F4 made media keys, as a user picks a key and then its function; put back after.
    void AssignedKeys(KeyboardDlg& window, KeysPage& keys, const std::string& prefix) {
        auto* picture = window.GetControlAs<KeyboardCtrl>(frame::kIdKeyboard);
        auto* functions = window.GetControlAs<KeyFuncValue>(KeysPage::kIdFunctionList);
        if (!picture || !functions)
            return;
        struct Pick {
            int code;   // F1 to F4
            int textId; // the media function's caption
        };
        constexpr Pick kPicks[] = {{0x3A, 266}, {0x3B, 264}, {0x3C, 267}, {0x3D, 270}};
        const auto pickKey = [&](int code) {
            (void)picture->SetSelectKey(code);
            keys.OnKeyPicked(code, kNotifyClick);
        };
        for (const Pick& pick : kPicks) {
            pickKey(pick.code);
            const std::string caption = LanguageText("KB.DIALOG", pick.textId);
            for (int i = 0; i < functions->GetCount(); ++i)
                if (functions->GetItemText(i) == caption) {
                    keys.OnFunctionPicked(i);
                    break;
                }
        }
        PumpEvents(100);
        Save(window, prefix + "keys-assigned");
        for (const Pick& pick : kPicks) {
            pickKey(pick.code);
            keys.OnRestoreKey();
        }
        picture->ResetAllItemCheck();
        PumpEvents(100);
    }

    void KeysExtras(KeyboardDlg& window, const KeyboardRecord& keyboard, const std::string& prefix) {
        auto* keys = window.FindPage<KeysPage>();
        if (!keys)
            return;
        window.Context().currentTab = frame::kTabCustomKey;
        window.View().SelectTab(frame::kTabCustomKey);
        PumpEvents(100);
        keys->OnCategoryTab(KeysPage::kTabCombination);
        Save(window, prefix + "keys-combination");
        keys->OnCategoryTab(kCategoryMedia);
        Save(window, prefix + "keys-media");
        AssignedKeys(window, *keys, prefix);
        keys->OnCategoryTab(kCategoryKey);
        if (!keyboard.knob)
            return;
        keys->runKnobDialog = [&](KnobConfigDlg& dialog) {
            dialog.ShowWindow(kShowDefault);
            Save(dialog, prefix + "dialog-knob");
            return kIdCancel;
        };
        keys->OpenKnobDialog();
        keys->runKnobDialog = nullptr;
    }

    // The screen editor on an animation of the user's (the shipped one imported again), drawn
    // on, with the grid; and the delay dialog.
    void ScreenExtras(KeyboardDlg& window, const std::string& prefix) {
        auto* screen = window.FindPage<ScreenPage>();
        if (!screen)
            return;
        window.Context().currentTab = frame::kTabScreen;
        window.View().SelectTab(frame::kTabScreen);
        PumpEvents(100);
        if (!screen->Library())
            return;
        const fs::path gif = screen->Library()->Places().defaults / "0.gif";
        if (!screen->ImportGifFile(gif.string()))
            return;
        screen->OnFrameClicked(2);
        if (auto* editor = window.GetControlAs<ImageView>(ScreenPage::kIdEditor)) {
            editor->SetShowGridLine(true);
            PickColour(window, ScreenPage::kIdPalette, 0x00FFFF);
            (void)editor->Stroke({{20, 60}, {60, 30}, {100, 60}, {140, 30}, {180, 60}, {220, 30}});
        }
        if (auto* grid = window.GetControlAs<CCheckButton>(ScreenPage::kIdGrid))
            grid->SetCheck(true);
        Save(window, prefix + "screen-editor");
        LCDDelayEditDlg dialog(80);
        if (dialog.Open(window.GetSafeHwnd())) {
            dialog.ShowWindow(kShowDefault);
            Save(dialog, prefix + "dialog-screen-delay");
            dialog.DestroyWindow();
        }
        (void)screen->SaveLayer();
        LEDWaitDlg2 upload(LEDWaitDlg2::CurrentTexts(), {});
        if (upload.Open(window.GetSafeHwnd())) {
            upload.SetProgress(42);
            upload.ShowWindow(kShowDefault);
            Save(upload, prefix + "dialog-screen-upload");
            upload.DestroyWindow();
        }
    }

    // The virtual K68 Screen playing an animation the page uploaded, in the simulation's window.
    void VirtualScreen(KeyboardDlg& window, const std::shared_ptr<sim::VirtualHidBackend>& backend,
                       const std::string& prefix) {
        auto* screen = window.FindPage<ScreenPage>();
        if (!screen || screen->CurrentLayer() <= 0)
            return;
        // The tour's answer timer waits meanwhile: the upload asks nothing.
        if (answer_)
            answer_->stop();
        screen->UploadLayer();
        // It runs in the background: wait for it (a minute at most).
        for (int waited = 0; screen->UploadRunning() && waited < 60000; waited += 50)
            PumpEvents(50);
        if (answer_)
            answer_->start();
        VirtualDevicesDlg devices(backend);
        const int height = devices.WantedHeight();
        if (devices.Create(nullptr, "Virtual devices", 0x96020000u, kExStyleToolWindow,
                           {0, 0, 720, height})) {
            devices.ShowWindow(kShowDefault);
            Save(devices, prefix + "virtual-devices-screen");
            devices.DestroyWindow();
        }
    }

    // A macro written with the insert menu, its first step open in the step editor.
    void MacroSteps(KeyboardDlg& window, const std::string& prefix) {
        auto* macros = window.FindPage<MacrosPage>();
        if (!macros)
            return;
        window.Context().currentTab = frame::kTabMacro;
        window.View().SelectTab(frame::kTabMacro);
        PumpEvents(100);
        // Each command appends to the macro as a click in the menu would, giving a key press, a
        // delay, a mouse click and another key press.
        for (int command : {MacrosPage::kCmdInsertKeyPress, MacrosPage::kCmdDelay, MacrosPage::kCmdMouseClick,
                            MacrosPage::kCmdInsertKeyPress})
            macros->OnMenuCommand(command);
        // The list gets its selection first, then the page is told to act on it, the same two
        // steps as in LightExtras.
        if (auto* steps = window.GetControlAs<CRecordList>(MacrosPage::kIdStepList)) {
            (void)steps->SetCurSel(0);
            macros->OnStepSelected();
        }
        Save(window, prefix + "macros-steps");
    }

    // The dialogs once per language, over the first keyboard's window.
    void Dialogs(KeyboardDlg& window, const std::string& prefix) {
        ProfileDlg profiles;
        if (profiles.Open(window.GetSafeHwnd(), window.GetWindowRect())) {
            profiles.ShowWindow(kShowDefault);
            Save(profiles, prefix + "dialog-profiles");
            profiles.DestroyWindow();
        }
        // The rule editor with two open programs offered and a rule for each of them.
        AppRulesDesktop desktop;
        desktop.notice = [] {
            std::string text = LanguageText("KB.DIALOG", 1468);
            if (const size_t at = text.find("%s"); at != std::string::npos)
                text.replace(at, 2, "X11");
            return text;
        };
        desktop.openPrograms = [] {
            OpenProgram xterm{.program = {.appId = "XTerm", .instance = "xterm", .title = "user@desk: ~"}};
            OpenProgram gimp{.program = {.appId = "Gimp-2.10",
                                         .instance = "gimp",
                                         .title = "GNU Image Manipulation Program"}};
            return std::vector<OpenProgram>{xterm, gimp};
        };
        (void)StoreAppProfileRules(KeyboardDB::Instance(),
                                   {.rules = {{"XTerm", 2}, {"Gimp-2.10", 3}}, .otherwise = 1});
        AppRulesDlg rules(desktop);
        if (rules.Open(window.GetSafeHwnd(), window.GetWindowRect())) {
            rules.ShowWindow(kShowDefault);
            rules.OnOpenProgramChosen(0);
            Save(rules, prefix + "dialog-app-rules");
            rules.DestroyWindow();
        }
        (void)StoreAppProfileRules(KeyboardDB::Instance(), {});
        CUIMessageBox box(LanguageText("KB.DIALOG", 552), LanguageText("KB.DIALOG", 550), kMessageBoxYesNo);
        if (box.Open(window.GetSafeHwnd())) {
            box.ShowWindow(kShowDefault);
            Save(box, prefix + "dialog-message");
            box.DestroyWindow();
        }
        UpdateProcessDlg progress;
        if (progress.Open(window.GetSafeHwnd())) {
            progress.ShowWindow(kShowDefault);
            progress.SetPercent(42);
            Save(progress, prefix + "dialog-update");
            progress.DestroyWindow();
        }
    }

    // The matrix page painting a picture (mode 5) and running a music preset with a tone.
    void MatrixExtras(KeyboardDlg& window, const std::string& prefix) {
        auto* matrix = window.FindPage<MatrixPage>();
        if (!matrix)
            return;
        window.Context().currentTab = frame::kTabMatrix;
        window.View().SelectTab(frame::kTabMatrix);
        PumpEvents(100);
        const auto pick = [&](int mode) {
            if (auto* modes = window.GetControlAs<MComboBox>(MatrixPage::kIdModeList))
                (void)modes->SelectByData(mode);
            matrix->OnMatrixMode(mode);
            (void)WaitFor([&] { return window.Context().queue.Empty() && !window.Worker().IsBusy(); }, 5);
        };
        pick(kMatrixPictureMode);
        // A small smiling face in yellow on blue.
        if (auto* screen = window.GetControlAs<MatrixScreen>(MatrixPage::kIdScreen)) {
            for (int i = 0; i < MatrixScreen::kItems; ++i)
                screen->SetItemColor(i, 0x602000);
            for (int i : {9, 11, 22, 29, 33, 37, 38, 39, 15, 19})
                screen->SetItemColor(i, 0x00D0FF);
        }
        PickColour(window, MatrixPage::kIdPalette, 0x00D0FF);
        PumpEvents(200);
        Save(window, prefix + "matrix-picture");
        pick(kMatrixStreamedMode);
        if (auto* presets = window.GetControlAs<MComboBox>(MatrixPage::kIdPresetList))
            (void)presets->SelectByData(22);
        matrix->OnMatrixPreset(22);
        const float bands[7] = {0.95f, 0.8f, 0.55f, 0.7f, 0.4f, 0.3f, 0.15f};
        for (int k = 0; k < 10; ++k) {
            matrix->Engine().SetAudioData(bands, 7);
            PumpEvents(40);
        }
        Save(window, prefix + "matrix-preset");
        pick(0);
    }

    // The music page in its three sound modes while a 300 Hz tone plays. The pictures are taken
    // without a sound server, so the tone is handed to the pipeline as the capture would.
    void MusicWithTone(KeyboardDlg& window, const std::string& prefix) {
        auto* music = window.FindPage<MusicPage>();
        if (!music)
            return;
        window.Context().currentTab = frame::kTabMusic;
        window.View().SelectTab(frame::kTabMusic);
        PumpEvents(100);
        std::array<float, 512> wave{};
        for (size_t k = 0; k < 256; ++k) {
            const float v =
                0.5f * 540.0f * std::sin(2.0f * 3.14159265f * 300.0f * static_cast<float>(k) / 12000.0f);
            wave[2 * k] = wave[2 * k + 1] = v;
        }
        std::array<float, 32> bands32{};
        std::array<float, 64> bands64{};
        for (size_t i = 0; i < 64; ++i)
            bands64[i] = std::max(0.0f, 0.95f - 0.09f * std::abs(static_cast<float>(i) - 6.0f));
        for (size_t i = 0; i < 32; ++i)
            bands32[i] = bands64[2 * i];
        NimbusEngine& engine = music->Engine();
        struct Mode {
            int mode;
            const char* name;
        };
        for (const Mode mode : {Mode{nimbus::kMusic, "music-tone"}, Mode{nimbus::kLayers, "music-layers"},
                                Mode{nimbus::kAmbient, "music-ambient"}}) {
            if (auto* tabs = window.GetControlAs<TabCtrlEx>(MusicPage::kIdModeTabs))
                (void)tabs->SelectByData(mode.mode);
            music->OnNimbusMode(mode.mode);
            if (mode.mode == nimbus::kLayers) {
                PickColour(window, MusicPage::kIdPalette, 0xFF8000);
                for (int id : {MusicPage::kIdLayerFirst + 3, MusicPage::kIdLayerFirst + 5})
                    if (auto* check = window.GetControlAs<CCheckButton>(id)) {
                        check->SetCheck(true);
                        music->OnLayerCheck(id, true);
                    }
            }
            const uint64_t frames = engine.FramesRendered() + 6;
            (void)WaitFor(
                [&] {
                    music->GetVisualizer().FeedWave(wave.data(), 512);
                    engine.SetExternalAudioData(0.8f, 0.9f, 0.6f, 80, 0.5f);
                    engine.SetFFTSpectrum(bands32, bands64);
                    engine.SetBeatData(true, 0.7f, 120.0f, 0.8f, 0.5f, 0.3f);
                    return engine.FramesRendered() >= frames;
                },
                5);
            // The tone stands for what a sound server would deliver: no notice that none runs.
            if (MControl* notice = window.GetControl(MusicPage::kIdNoSoundServer))
                notice->SetVisible(false);
            Save(window, prefix + mode.name);
        }
        music->OnNimbusMode(nimbus::kMusic);
    }

    // Call before the first keyboard of a language, or its macro steps and dialogs are left out.
    void NewLanguage() { first_ = true; }
    int Written() const { return written_; }
    int Failed() const { return failed_; }

private:
    // Held by reference: the catalogue in main must outlive this object.
    const Catalogue& catalogue_;
    // Not owned and may be null. main starts it; only VirtualScreen pauses it.
    QTimer* answer_ = nullptr;
    fs::path folder_;
    bool first_ = true;
    int written_ = 0;
    int failed_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    // Read before QApplication takes its own options out of argv, so the folder has to be the
    // first argument. Made absolute, it no longer depends on the working folder.
    const fs::path folder = fs::absolute(argc > 1 ? argv[1] : "shots");
    // Private settings and data: the pictures start from a fresh install and touch nothing else.
    char scratch[] = "/tmp/kivo-shots.XXXXXX";
    // mkdtemp replaces the X characters in place, which is why the name is a writable array and
    // not a literal pointer.
    if (!mkdtemp(scratch)) {
        std::perror("kivo-shots");
        return 1;
    }
    const fs::path home = scratch;
    // Set before anything asks for the settings or data folder, and with overwrite on, so the
    // user's own values do not lead back to the real files.
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    // No display is needed by default, but a platform chosen by the user is kept. Qt reads this
    // when the application object is made, so it has to be set earlier.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    QApplication app(argc, argv);
    // Pictures of windows come and go; none of them ends the run.
    QApplication::setQuitOnLastWindowClosed(false);
    const fs::path programFolder = ProgramFolder();
    Catalogue catalogue;
    std::string error;
    if (!LoadCatalogue((programFolder / "config.xml").string(), programFolder.string(), catalogue, &error)) {
        std::fprintf(stderr, "kivo-shots: %s\n", error.c_str());
        return 1;
    }
    // Shooter reads this name back as the title of each main window, so it is set before the first
    // one is created.
    Manager::SetDeviceName(catalogue.software.name);
    if (!PrepareDataFolder(&error)) {
        std::fprintf(stderr, "kivo-shots: %s\n", error.c_str());
        return 1;
    }
    // Questions the program asks on its own (the firmware prompt of an outdated keyboard) would
    // hold the tour: answer them with "no".
    QTimer answer;
    // Fires every half second, also inside the event loop of a modal dialog, and cancels whatever
    // is open. The dialogs that Shooter opens itself are not modal and stay.
    QObject::connect(&answer, &QTimer::timeout, [] { MWindow::EndAllModal(kIdCancel); });
    answer.start(500);
    Shooter shooter(catalogue, folder);
    shooter.SetAnswerTimer(&answer);
    // Windows language ids: 1033 is US English, 2052 Simplified Chinese. The second value names
    // the subfolder and starts each picture's name.
    for (const auto& [language, name] : {std::pair{1033, "en"}, std::pair{2052, "zh"}}) {
        fs::create_directories(folder / name);
        // The language is set before any window is built; each keyboard then gets a new window
        // with texts in that language.
        SetCurrentLanguage(language);
        (void)WriteLanguageId(language);
        shooter.NewLanguage();
        for (const KeyboardRecord& keyboard : catalogue.keyboards)
            shooter.Keyboard(keyboard, std::string(name) + "/" + std::to_string(keyboard.modelId) + "-");
        // One notice per language is enough, on the first keyboard; front() needs a catalogue that
        // is not empty.
        shooter.AccessNotice(catalogue.keyboards.front(), std::string(name) + "/");
    }
    // A scratch folder that cannot be removed does not change the outcome of the run.
    std::error_code ignored;
    fs::remove_all(home, ignored);
    std::printf("kivo-shots: %d pictures in %s\n", shooter.Written(), folder.string().c_str());
    // Only pictures that failed to save and windows or simulations that could not be set up make
    // this 1; a connection that timed out is reported but leaves it at 0.
    return shooter.Failed() == 0 ? 0 : 1;
}
