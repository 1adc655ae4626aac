/*
 * Seeds the matrix screen's light rows, sends its settings and colour table, and streams engine
 * frames to the keyboard. Register hangs this work on the worker: commands run under the Online
 * gate, an idle step sends at most one frame per run, and a background step keeps the audio demand
 * in line with what the stream and the preview need. StreamWanted decides whether frames go out,
 * and the music checks build on it. Two flags carry state between idle steps: streamed_ says a
 * stream still has to be ended, and the context's streamBeginNeeded says the next frame must open
 * a transaction first.
 */
#include "core/MatrixRules.h"

#include "catalog/Catalogue.h"
#include "core/CommandIds.h"
#include "core/ConnectionState.h"
#include "core/DeviceData.h"
#include "core/DeviceWorker.h"
#include "device/DeviceManager.h"
#include "device/protocol/InfoProtocol.h"
#include "matrix/MatrixEngine.h"
#include "matrix/MatrixPresets.h"
#include "storage/KeyboardDB.h"

#include <algorithm>
#include <array>

namespace kivo {

namespace {

struct SeedRow {
    int mode, name, configFunc;
};
// The last column combines lightfunc bits. For example 0x033 is brightness, speed, colour picking
// and colour button; 0x131 drops speed and adds per-key; 0x433 is 0x033 plus presets, which only
// mode 128 has.
constexpr SeedRow kMatrixRows[] = {{0, 900, 0x013}, {1, 901, 0x033}, {2, 902, 0x033}, {3, 903, 0x033},
                                   {4, 904, 0x033}, {5, 905, 0x131}, {6, 906, 0x131}, {128, 907, 0x433}};

} // namespace

std::vector<LightRecord> DefaultMatrixRows(int profile) {
    std::vector<LightRecord> rows;
    for (const SeedRow& seed : kMatrixRows) {
        LightRecord record;
        record.profile = profile;
        record.name = std::to_string(seed.name);
        record.type = kLightZoneMatrix;
        record.mode = seed.mode;
        record.brightness = 80;
        record.speed = 3;
        record.direction = 0;
        record.colorful = 1;
        record.colorindex = 0;
        record.color_value = 255;
        record.config_func = seed.configFunc;
        rows.push_back(record);
    }
    return rows;
}

// Safe to repeat: one existing row is enough to return before anything is added, so an active mode
// chosen later is not reset to 0.
bool SeedMatrixRows(KeyboardDB& db, int profile) {
    std::vector<LightRecord> existing;
    std::string name;
    if (profile <= 0 || db.ListLights(profile, kLightZoneMatrix, existing) > 0 || !existing.empty() ||
        !db.GetProfileName(profile, name))
        return false; // rows already, or no such profile (yet)
    for (const LightRecord& record : DefaultMatrixRows(profile))
        (void)db.AddLight(record);
    (void)db.SetActiveLightMode(profile, kLightZoneMatrix, 0);
    return true;
}

// Brightness as a share of the maximum: 100 of 200 gives 0.5, 250 of 200 is held at 1. A maximum
// of 0 or less gives full brightness and avoids the division.
float MatrixBrightness(int brightness, int maximum) {
    if (maximum <= 0)
        return 1.0f;
    return std::clamp(static_cast<float>(brightness) / static_cast<float>(maximum), 0.0f, 1.0f);
}

MatrixRules::MatrixRules(AppContext& context, DeviceManager& devices, DeviceData& data,
                         const Catalogue& catalogue, ConnectionView& connection, MatrixView& view,
                         MatrixEngine& engine)
    : context_(context), devices_(devices), data_(data), catalogue_(catalogue), connection_(connection),
      view_(view), engine_(engine) {}

void MatrixRules::Register(DeviceWorker& worker) {
    RegisterCommands(worker);
    worker.AddIdleStep([this] { return StepWanted(); }, [this] { StepOrEnd(); }, kPeriodMs);
}

// Stays true after the stream is no longer wanted if a frame went out, so that StepOrEnd gets one
// more run to end it.
bool MatrixRules::StepWanted() const {
    return StreamWanted() || streamed_.load();
}

void MatrixRules::StepOrEnd() {
    if (StreamWanted())
        return StreamMatrix();
    // Cleared whether or not the callback runs: each stream ends once, and an end reached while
    // offline is dropped, not made up later.
    streamed_.store(false);
    if (context_.keyboardOnline.load() && streamEnded_)
        streamEnded_();
}

void MatrixRules::RegisterCommands(DeviceWorker& worker) {
    using Gate = DeviceWorker::Gate;
    worker.SetOperation(cmd::kWriteEffectLight, Gate::Online, [this] { (void)SendMatrixSettings(); });
    worker.SetOperation(cmd::kReadMatrix, Gate::Online, [this] { (void)ReadMatrixColors(); });
    worker.SetOperation(cmd::kWriteMatrix, Gate::Online, [this] { (void)WriteMatrixColors(); });
    // The first function only compares, the second acts. Stream and preview hold the demand
    // separately, so ending one leaves the other's hold in place.
    worker.AddBackgroundStep(
        [this] {
            const AudioDemand& demand = context_.audioDemand;
            return demand.Holds(AudioUse::MatrixStream) != StreamHearsMusic() ||
                   demand.Holds(AudioUse::MatrixPreview) != PreviewHearsMusic();
        },
        [this] {
            context_.audioDemand.Hold(AudioUse::MatrixStream, StreamHearsMusic());
            context_.audioDemand.Hold(AudioUse::MatrixPreview, PreviewHearsMusic());
        });
}

// Wakes the queue only on a real change; repeated calls with the same value cost nothing.
void MatrixRules::SetPreviewShown(bool shown) {
    if (previewShown_.exchange(shown) != shown)
        context_.queue.Wake();
}

bool MatrixRules::StreamHearsMusic() const {
    return StreamWanted() && matrix::IsMusicPreset(engine_.PresetMode());
}

// Unlike the stream, the preview does not ask for the keyboard to be online.
bool MatrixRules::PreviewHearsMusic() const {
    return previewShown_.load() && mode_.load() == kMatrixStreamedMode && ModelHasMatrix() &&
           matrix::IsMusicPreset(engine_.PresetMode());
}

bool MatrixRules::ModelHasMatrix() const {
    const KeyboardRecord* keyboard = catalogue_.FindKeyboard(context_.currentModel.load());
    return keyboard && keyboard->screen == ScreenKind::Matrix;
}

// Reads the whole settings block, replaces the matrix group and writes the block back, so the
// other groups keep their values. With a layout version below 2 or no stored record the block goes
// back as it was read, and the result can still be true: it reports the write, not a changed
// group.
bool MatrixRules::SendMatrixSettings() {
    const DeviceDataSnapshot snapshot = data_.Snapshot();
    (void)protocol::BeginTransaction(devices_);
    std::array<uint8_t, 64> announce{};
    announce[0] = 0xAA;
    announce[1] = protocol::kCommandMatrixAnnounce;
    announce[4] = protocol::kMatrixAnnounceLength;
    (void)devices_.SendRequest(announce);

    bool written = false;
    protocol::SettingsBlock block{};
    if (protocol::ReadSettings(devices_, block)) {
        LightRecord record;
        const int mode = Mode();
        if (snapshot.info.layoutVersion >= 2 &&
            KeyboardDB::Instance().GetLight(Profile(), kLightZoneMatrix, mode, record)) {
            protocol::LightParams params;
            params.mode = mode;
            params.brightness = record.brightness;
            params.speed = record.speed;
            params.colorful = record.colorful;
            params.colorindex = record.colorindex;
            // The mask keeps the low 24 bits: a stored -1 becomes 0xFFFFFF.
            params.colour = static_cast<protocol::Colour>(record.color_value) & 0xFFFFFFu;
            // Clamps brightness and speed to the group's maxima before the speed is turned round.
            (void)protocol::PutLightGroup(block, kLightZoneMatrix, params, snapshot.info);
        }
        written = protocol::WriteSettings(devices_, block);
    }
    (void)protocol::EndTransaction(devices_);
    return written;
}

bool MatrixRules::ReadMatrixColors() {
    (void)protocol::BeginTransaction(devices_);
    protocol::MatrixTable table{};
    const bool read = devices_.TransferPagesChecked(protocol::kCommandMatrixRead, table);
    (void)protocol::EndTransaction(devices_);
    // After a failed read the view keeps its items instead of taking a partly filled table.
    if (read)
        view_.SetItems(protocol::DecodeMatrixTable(table));
    return read;
}

bool MatrixRules::WriteMatrixColors() {
    protocol::MatrixTable table = protocol::EncodeMatrixTable(view_.Items());
    (void)protocol::BeginTransaction(devices_);
    const bool written = devices_.TransferPagesChecked(protocol::kCommandMatrixWrite, table);
    (void)protocol::EndTransaction(devices_);
    return written;
}

bool MatrixRules::StreamWanted() const {
    return context_.keyboardOnline.load() && context_.matrixStream.load() &&
           !connection_.IsPageLayoutShown() && ModelHasMatrix();
}

// Sends one frame. Without a selectable handle it returns before the engine advances or the begin
// flag is consumed.
void MatrixRules::StreamMatrix() {
    if (!devices_.SelectCurrentHandle())
        return;
    engine_.Advance(std::chrono::steady_clock::now());
    protocol::MatrixColours colours{};
    engine_.ReadLatest(colours);
    std::vector<uint8_t> frame = protocol::MatrixFrame(colours);
    // The exchange takes the flag down as it reads it, so a run of successful frames opens the
    // transaction once.
    if (context_.streamBeginNeeded.exchange(false))
        (void)protocol::BeginTransaction(devices_);
    // Right after the music frame of the same period: nothing left over to drain.
    if (!devices_.TransferPagesCheckedAt(protocol::kCommandMatrixFrame, 0, frame,
                                         DeviceManager::Drain::WhenUnsettled)) {
        // The next attempt opens the transaction again. streamed_ is left alone, so a stream that
        // had already sent a frame still gets its ending.
        context_.streamBeginNeeded.store(true);
        return;
    }
    framesSent_.fetch_add(1);
    streamed_.store(true);
}

} // namespace kivo
