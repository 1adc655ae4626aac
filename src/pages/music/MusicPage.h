#pragma once

#include "ui/ColourPicker.h"
#include "ui/PageHost.h"

#include <memory>
#include <string>

namespace kivo {

class DeviceManager;
class KeyboardAudio;
class MusicStream;
class NimbusEngine;
class Visualizer;

// The music lighting page (layout 76, tab 3): the mode tabs (music, light layers, ambient,
// picture), the music layer's styles, amplitude and brightnesses, the light-layer checks, the
// music colour and the picture choice, over the effect's picture of the keyboard (control 59).
// It owns the music pipeline: capture, Visualizer, effect engine and stream. Command 1 starts
// capture and Visualizer threads, which sleep until a feature listens (the context's audio
// demand); the page's destruction stops them. The mode and the music layer are
// stored per profile; layer checks and colour are the session's.
class MusicPage : public KeyboardPage {
public:
    static constexpr int kIdPanel = 160;
    static constexpr int kIdLayerFirst = 161; // 161-172
    static constexpr int kIdColourLabel = 173;
    static constexpr int kIdColourful = 174;
    static constexpr int kIdPalette = 177;
    static constexpr int kIdRgbLabelFirst = 178; // 178-180
    static constexpr int kIdRgbEditFirst = 181;  // 181-183: red, green, blue
    static constexpr int kIdSwatchFirst = 184;   // 184-192
    static constexpr int kSwatchCount = 9;
    static constexpr int kIdForeLabel = 193;
    static constexpr int kIdForeList = 194;
    // 195 is the keys page's capture list: the amplitude's label takes a free id.
    static constexpr int kIdAmplitudeLabel = 281;
    static constexpr int kIdAmplitude = 196;
    static constexpr int kIdForeBrightnessLabel = 197;
    static constexpr int kIdForeBrightness = 198;
    static constexpr int kIdBackLabel = 199;
    static constexpr int kIdBackList = 200;
    static constexpr int kIdBackBrightnessLabel = 201;
    static constexpr int kIdBackBrightness = 202;
    static constexpr int kIdModeTabs = 242;
    static constexpr int kIdFileLabel = 270;
    static constexpr int kIdFileEdit = 271;
    static constexpr int kIdBrowse = 272;
    static constexpr int kIdRateLabel = 280;     // achieved frames per second of the stream
    static constexpr int kIdNoSoundServer = 282; // shown while no sound server can be reached

    explicit MusicPage(DeviceManager& devices);
    ~MusicPage() override; // stops capture and Visualizer

    void Attach(PageHost& host) override;
    void InitUI(PageHost& host) override;
    void UISize(PageHost& host, const Rect& client) override;
    void RefreshTexts(PageHost& host) override;
    int Tab() const override;
    void OnEnterPage(PageHost& host, TabChange change) override;
    void OnLeavePage(PageHost& host) override;

    // Handlers (UI thread), public for tests.
    void OnNimbusMode(int mode);
    void OnLayerCheck(int id, bool checked);
    // The colour picker's one callback: the music colour or the colourful tick.
    void OnColourChoice(const ColourChoice& choice);
    // The layer panel changed: the Visualizer and the capture gain take the new values at once
    // (their setters are atomic), then the profile's layer stores them.
    void OnMusicLayerChange();
    void OnChooseImage();
    // Shows the picture at `path` in the picture mode. False (nothing changes) when the file is
    // missing or is no picture.
    bool ChooseImage(const std::string& path);
    // The current profile's mode and music layer into the controls and the pipeline; the
    // model's layout into the effect. Any thread (model loaders run on the worker).
    void LoadMusicLayer();
    // Command 1: Visualizer and capture start and are joined up. Worker.
    void StartAudio();

    int Mode() const;
    NimbusEngine& Engine() { return *engine_; }
    Visualizer& GetVisualizer() { return *visualizer_; }
    MusicStream& Stream() { return *stream_; }

private:
    int Profile() const;
    // The Visualizer renders only for a music-mode stream: elsewhere nothing reads its picture.
    bool RenderWanted() const;
    void SetShown(int id, bool shown);
    void ShowModeControls(int mode);
    void ShowRate(double fps);
    void ShowSoundServer(bool running);

    DeviceManager& devices_;
    PageHost* host_ = nullptr;
    // Declared in the order they are built; destroyed the other way: the stream and the capture
    // stop before the engine and the Visualizer they feed go.
    std::unique_ptr<Visualizer> visualizer_;
    std::unique_ptr<NimbusEngine> engine_;
    KeyboardAudio* audio_; // the session's
    std::unique_ptr<MusicStream> stream_;
    std::atomic<int> mode_{1};
    static ColourPicker::Parts PickerParts();
    ColourPicker picker_{PickerParts(), [this](const ColourChoice& choice) {
                             OnColourChoice(choice);
                         }};
    bool audioStarted_ = false; // worker
};

} // namespace kivo
