#pragma once

// The music effect engine: turns the capture's analysis (and, in the music mode, the
// Visualizer's picture) into one colour per LED of the keyboard. Plain C++, no Qt: the worker
// ticks it before each streamed frame, and the effect control on the page paints the same
// frames it publishes.

#include "audio/AudioConsumers.h"
#include "audio/VisualizerRenderer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kivo {

class Visualizer;

// The modes of the music page's tabs.
namespace nimbus {
inline constexpr int kOff = 0;     // every LED dark while the page is shown
inline constexpr int kMusic = 1;   // the Visualizer's picture sampled at the key grid
inline constexpr int kLayers = 2;  // the checked light layers in the music colour
inline constexpr int kAmbient = 3; // a slow hue drift, as bright as the music is loud
inline constexpr int kPicture = 5; // a picture or GIF sampled at the key grid
inline constexpr int kLightLayers = 12;
// A frame never holds more LEDs than the keyboard's 800-byte frame buffer has entries.
inline constexpr int kMaxLeds = 400;
// Sampling grids are limited to this many rows and columns.
inline constexpr int kMaxGridRows = 8;
inline constexpr int kMaxGridColumns = 32;
} // namespace nimbus

// One LED the effect drives: a key with its place in the sampling grid, or a light-bar LED
// (no grid place) in the layout's light-item order.
struct NimbusItem {
    int code = 0;
    int led = -1; // the item's own LED index; outside 0..kMaxLeds-1 it is never streamed
    int row = -1; // grid place; -1 when it has none
    int column = -1;
    bool bar = false; // a light-bar LED
};

struct NimbusLayout {
    int rowCount = 0, colCount = 0; // the sampling grid (capped at 8 x 32)
    std::vector<NimbusItem> items;  // keys first, then the bars in light-item order
};

// The analysis as the capture hands it on.
struct NimbusAudio {
    float level = 0, peak = 0, average = 0, rms = 0;
    std::array<float, 32> bands32{};
    std::array<float, 64> bands64{};
    bool beat = false;
    float strength = 0, tempo = 0, low = 0, mid = 0, high = 0;
};

// A decoded picture for the picture mode: frames of width x height colours 0x00BBGGRR.
struct NimbusPicture {
    int width = 0, height = 0;
    std::vector<std::vector<uint32_t>> frames;
    std::vector<int> delaysMs; // per frame; <= 0 counts as 100
};

// The settings the page gives the effect.
struct NimbusSettings {
    int mode = nimbus::kMusic;
    uint32_t colour = 0x0000FF; // the music colour (0x00BBGGRR)
    bool colourful = false;     // a hue per column instead of the music colour
    uint16_t layers = 1;        // bit n-1: light layer n is on
};

// One finished frame: a colour per item of the layout it was made for, in item order.
struct NimbusFrame {
    std::vector<uint32_t> colours;
    std::vector<NimbusItem> items;
    uint64_t number = 0; // 1 for the first frame; 0 before any
};

// What a frame changes from one tick to the next (hue drift, picture frame). Tests start from
// a fresh one to get repeatable frames.
struct NimbusMotion {
    float hue = 0;
    int pictureFrame = 0;
    int pictureElapsedMs = 0;
};

// The grid's sampling points in the Visualizer's picture: row r at
// r * (62 div rows) + 2 + (62 div rows) / 2, column c at c * (255 div columns).
int GridRowY(int row, int rowCount);
int GridColX(int column, int colCount);

// One frame, pure: `picture` is the Visualizer's newest composite (music mode; may be null),
// `elapsedMs` the time since the previous frame. Colours are written per item into `out`.
void RenderNimbus(const NimbusLayout& layout, const NimbusSettings& settings, const NimbusAudio& audio,
                  const Picture* picture, const NimbusPicture* image, int elapsedMs, NimbusMotion& motion,
                  std::vector<uint32_t>& out);

// The engine object: takes the analysis from the capture thread, settings from the UI thread,
// and renders on the thread that calls Tick (the worker). Finished frames are published through
// a triple buffer, so the worker never waits for the page and the page always sees whole frames.
//
// Threads: the setters, ReadLatest and the consumer calls from any thread; Tick from one
// thread at a time.
class NimbusEngine : public NimbusAudioConsumer {
public:
    explicit NimbusEngine(Visualizer* visualizer = nullptr);
    ~NimbusEngine() override;
    NimbusEngine(const NimbusEngine&) = delete;
    NimbusEngine& operator=(const NimbusEngine&) = delete;

    void SetLayout(NimbusLayout layout);
    void SetNimbusMode(int mode);
    int NimbusMode() const;
    void SetMusicColor(uint32_t colour);
    void SetMusicColorful(bool colourful);
    void AddLightLayer(int layer);    // 1-12; others are ignored
    void DeleteLightLayer(int layer); // 1-12
    NimbusSettings Settings() const;
    void SetPicture(std::shared_ptr<const NimbusPicture> picture);

    // NimbusAudioConsumer (capture thread).
    void SetExternalAudioData(float level, float peak, float average, int percent, float rms) override;
    void SetFFTSpectrum(const std::array<float, 32>& bands32, const std::array<float, 64>& bands64) override;
    void SetBeatData(bool beat, float strength, float tempo, float low, float mid, float high) override;
    NimbusAudio Audio() const;

    // Renders one frame from the newest analysis and publishes it; `elapsedMs` since the last.
    void Tick(int elapsedMs);
    // Calls `reader` with the newest published frame (an empty one before any).
    void ReadLatest(const std::function<void(const NimbusFrame&)>& reader);
    uint64_t FramesRendered() const { return framesRendered_.load(); }

private:
    Visualizer* visualizer_;
    mutable std::mutex lock_; // settings, layout, audio and the picture: copied out per tick
    NimbusLayout layout_;
    NimbusSettings settings_;
    NimbusAudio audio_;
    std::shared_ptr<const NimbusPicture> image_;

    // Tick thread state.
    NimbusMotion motion_;
    uint64_t frameNumber_ = 0;

    // Triple buffer: the renderer owns back_, readers front_, middle_ the newest (kFresh set
    // until a reader takes it).
    static constexpr int kSlotMask = 3;
    static constexpr int kFresh = 4;
    std::array<NimbusFrame, 3> slots_;
    int back_ = 0;
    std::mutex readLock_;
    int front_ = 1;
    std::atomic<int> middle_{2};
    std::atomic<uint64_t> framesRendered_{0};
};

} // namespace kivo
