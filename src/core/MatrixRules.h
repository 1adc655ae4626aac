#pragma once

// The matrix screen without a window: the worker's commands 14 (matrix settings), 15 (read the
// painted picture), 16 (write it) and the idle stream of the preset engine's frames (0x3C).
// The mode shown by the page lives here so the worker reads what is current when a command
// runs, not when it was queued.

#include "core/AppContext.h"
#include "device/protocol/MatrixCodec.h"
#include "storage/Records.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace kivo {

struct Catalogue;
class ConnectionView;
class DeviceData;
class DeviceManager;
class DeviceWorker;
class KeyboardDB;
class MatrixEngine;

inline constexpr int kLightZoneMatrix = 16;
inline constexpr int kMatrixPictureMode = 5;    // the picture kept in the keyboard
inline constexpr int kMatrixStreamedMode = 128; // the program's presets, streamed

// The zone-16 rows a profile starts with: modes 0-6 and 128, brightness 80, speed 3, direction
// 0, colourful, colour index 0, red.
std::vector<LightRecord> DefaultMatrixRows(int profile);
// Adds them when the profile exists and has no zone-16 row, and makes mode 0 active. True when
// added.
bool SeedMatrixRows(KeyboardDB& db, int profile);
// The share of full brightness the preview shows: `brightness` of `maximum`, cut to 0..1; full
// when the keyboard gave no maximum.
float MatrixBrightness(int brightness, int maximum);

// The painted picture as the page shows it. Called on the worker thread: store only.
class MatrixView {
public:
    virtual ~MatrixView() = default;
    // The 49 colours of the picture, by matrix index.
    virtual protocol::MatrixColours Items() const = 0;
    // Shows `colours` as the picture.
    virtual void SetItems(const protocol::MatrixColours& colours) = 0;
};

// Threads: Register on the UI thread before the worker starts; the commands and the stream on
// the worker; SetMode and the getters on any thread.
class MatrixRules {
public:
    static constexpr int kPeriodMs = 16;

    MatrixRules(AppContext& context, DeviceManager& devices, DeviceData& data, const Catalogue& catalogue,
                ConnectionView& connection, MatrixView& view, MatrixEngine& engine);

    // Commands 14, 15, 16 and the idle stream; register after the music stream so that in a
    // period with both, the matrix frame follows the music frame.
    void Register(DeviceWorker& worker);
    // Commands 14, 15, 16 and the capture demand, without the stream step: the keyboard
    // session runs that in its fixed order.
    void RegisterCommands(DeviceWorker& worker);

    // The current zone-16 mode (0 while the screen is switched off).
    void SetMode(int mode) { mode_.store(mode); }
    int Mode() const { return mode_.load(); }

    // Whether the current model has a matrix screen (the catalogue's trait).
    [[nodiscard]] bool ModelHasMatrix() const;

    // Command 14: the announce request (0x3D), then group D of the settings block from the
    // stored record of (profile, 16, mode) when the layout version is 2 or more; the block is
    // written back either way. One transaction. False when the block could not be read or
    // written.
    bool SendMatrixSettings();
    // Command 15: the keyboard's picture into the view. On a failed read the view keeps what it
    // shows, so the next click cannot write black over the stored picture.
    bool ReadMatrixColors();
    // Command 16: the view's picture to the keyboard.
    bool WriteMatrixColors();

    // The stream: online, matrix stream on, home view hidden, a model with a matrix screen.
    [[nodiscard]] bool StreamWanted() const;
    // The idle step: wanted while the stream is, and once more after it stopped, when
    // StepOrEnd calls the stream-ended callback instead of sending a frame. Worker thread.
    [[nodiscard]] bool StepWanted() const;
    void StepOrEnd();
    // The page's preview is on screen (its page shown in a window that is neither hidden nor
    // minimised). Wakes the worker. Any thread.
    void SetPreviewShown(bool shown);
    // Whether the stream, and the preview, draw a music preset now. Each holds the capture's
    // demand (AudioUse::MatrixStream, AudioUse::MatrixPreview) exactly while true; whoever
    // changes the engine's preset on another thread wakes the worker.
    [[nodiscard]] bool StreamHearsMusic() const;
    [[nodiscard]] bool PreviewHearsMusic() const;
    // One frame of the preset engine with 0x3C (begin first when a command ran since the last
    // frame); a failed frame asks the next one to open a new transaction.
    void StreamMatrix();
    uint64_t FramesSent() const { return framesSent_.load(); }
    // Called on the worker once after the last frame when the stream stops while the keyboard
    // is online (the screen would keep showing that frame). Before Start.
    void SetStreamEnded(std::function<void()> ended) { streamEnded_ = std::move(ended); }

private:
    int Profile() const { return context_.currentProfile.load(); }

    AppContext& context_;
    DeviceManager& devices_;
    DeviceData& data_;
    const Catalogue& catalogue_;
    ConnectionView& connection_;
    MatrixView& view_;
    MatrixEngine& engine_;
    std::atomic<int> mode_{0};
    std::atomic<bool> previewShown_{false};
    std::atomic<uint64_t> framesSent_{0};
    std::function<void()> streamEnded_;
    std::atomic<bool> streamed_{false}; // frames went out since the keyboard's own lights
};

} // namespace kivo
