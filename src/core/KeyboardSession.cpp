/*
 * Joins device data, key writes, lighting rules, profiles and audio into one session and stands
 * between them and the views. Reports from the worker are kept where a getter needs them, passed
 * to the attached view if there is one, and announced to the listeners. Requests go the other way:
 * they are checked or stored, then mostly queued as commands for the worker. stateLock_ guards the
 * firmware row and battery values, uploadLock_ the one screen upload. Register has to run before
 * SelectModel can succeed.
 */
#include "core/KeyboardSession.h"

#include "catalog/KeyCodes.h"
#include "catalog/KeyValue.h"
#include "core/CommandIds.h"
#include "core/DeviceWorker.h"
#include "core/KeyAssignments.h"
#include "device/DeviceManager.h"
#include "storage/ConfigStore.h"
#include "storage/KeyboardDB.h"

#include <algorithm>
#include <atomic>

namespace kivo {

// One screen upload, from the request until the worker ends it. `cancelled` is atomic because
// CancelScreenUpload sets it while the worker polls it during a run.
struct KeyboardSession::Upload {
    std::unique_ptr<LcdUploader> uploader;
    std::atomic<bool> cancelled{false};
    std::function<void(LcdUploadState, LcdUploadError)> done;
};

// keys_ and light_ are built from *data_, so data_ must exist before them. Members are initialised
// in the order the class declares them, not in the order of this list, so that declaration order
// must be kept.
KeyboardSession::KeyboardSession(AppContext& context, DeviceManager& devices, const Catalogue& catalogue,
                                 ConnectionView& window)
    : context_(context), devices_(devices), catalogue_(catalogue), window_(window),
      data_(std::make_unique<DeviceData>(context, devices, static_cast<DeviceDataView&>(*this))),
      keys_(std::make_unique<KeyWriter>(context, devices, *data_)),
      light_(std::make_unique<LightRules>(context, devices, *data_, static_cast<LightView&>(*this))),
      audio_(std::make_unique<KeyboardAudio>()),
      book_(std::make_unique<ProfileBook>(KeyboardDB::Instance(), profileList_, ProfileBook::Options{})) {
    // The callback looks up the current model at each call, so the book follows a change of
    // keyboard without being told.
    book_->SetZone2Mode4Colour([this] { return Zone2Mode4Colour(); });
}

bool KeyboardSession::Zone2Mode4Colour() const {
    const KeyboardRecord* keyboard = catalogue_.FindKeyboard(context_.currentModel.load());
    return keyboard && keyboard->zone2Mode4Colour;
}

// Defined here because Upload is a complete type only in this file, and deleting one through a
// smart pointer needs the complete type.
KeyboardSession::~KeyboardSession() = default;

void KeyboardSession::Register(DeviceWorker& worker, ConnectionState& connection) {
    using Gate = DeviceWorker::Gate;
    // Profiles first: the device-data read stores what the keyboard holds into the active one.
    connection.AddModelLoader([this] { LoadProfiles(); });
    data_->Register(worker, connection, [this] { LoadProfiles(); });
    // SelectModel returns false as long as this is null.
    connection_ = &connection;
    keys_->Register(worker);
    light_->Register(worker);
    // Music before matrix: a period with both sends the music frame first.
    worker.AddIdleStep(
        [this] {
            // Read once into a local, so the test and the call use the same pointer. The step
            // below reads it again and tests it again, since the stream may have been detached in
            // between.
            MusicStream* stream = musicStream_.load();
            return stream && stream->StepWanted();
        },
        [this] {
            if (MusicStream* stream = musicStream_.load())
                stream->StepOrEnd();
        },
        MusicStream::kPeriodMs);
    worker.AddIdleStep(
        [this] {
            MatrixRules* rules = matrixStream_.load();
            return rules && rules->StepWanted();
        },
        [this] {
            if (MatrixRules* rules = matrixStream_.load())
                rules->StepOrEnd();
        },
        MatrixRules::kPeriodMs);
    worker.SetOperation(cmd::kWriteLightZones, Gate::Online, [this] { WriteLightZones(); });
    // This one is not tied to an online keyboard: the run has to happen even then, because only
    // its end clears upload_, and while upload_ is set every new upload is refused.
    worker.SetOperation(cmd::kUploadScreenFrames, Gate::Always, [this] { RunScreenUpload(); });
}

// --- DeviceDataView (worker thread) ---

void KeyboardSession::SetFirmwareRow(const FirmwareRow& row) {
    {
        // The lock covers only the copy. The view and the listeners are called without it, so they
        // may call Firmware() from inside the callback, and they get the new row because it is
        // stored first.
        std::lock_guard guard(stateLock_);
        firmware_ = row;
    }
    if (DeviceDataView* view = dataView_.load())
        view->SetFirmwareRow(row);
    listeners_.Notify(SessionChange::Firmware);
}

FirmwareRow KeyboardSession::Firmware() const {
    std::lock_guard guard(stateLock_);
    return firmware_;
}

void KeyboardSession::SetMatrixTabVisible(bool visible) {
    // Without an attached view the call is dropped and nothing is kept for a view that attaches
    // later. The zone tabs and PostNotice work the same way.
    if (DeviceDataView* view = dataView_.load())
        view->SetMatrixTabVisible(visible);
}

void KeyboardSession::SetLightZoneTabs(bool zone1, bool zone2) {
    if (DeviceDataView* view = dataView_.load())
        view->SetLightZoneTabs(zone1, zone2);
}

void KeyboardSession::SetBattery(int model, int link, int level, int charging) {
    {
        std::lock_guard guard(stateLock_);
        // Kept per model, not per link: a reading over another link replaces the earlier one. The
        // link goes to the view only.
        battery_[model] = {level, charging};
    }
    if (DeviceDataView* view = dataView_.load())
        view->SetBattery(model, link, level, charging);
    listeners_.Notify(SessionChange::Battery);
}

void KeyboardSession::PostNotice(int message, int wParam) {
    if (DeviceDataView* view = dataView_.load())
        view->PostNotice(message, wParam);
}

// The options' view subscribes to SystemOptions like every other surface.
void KeyboardSession::RefreshSystemView() {
    listeners_.Notify(SessionChange::SystemOptions);
}

// --- ConnectionView ---

void KeyboardSession::ShowConnectedView() {
    window_.ShowConnectedView();
    listeners_.Notify(SessionChange::Devices);
}

void KeyboardSession::ShowDisconnectedView() {
    window_.ShowDisconnectedView();
    listeners_.Notify(SessionChange::Devices);
}

void KeyboardSession::ClearDeviceStates() {
    window_.ClearDeviceStates();
}

void KeyboardSession::SetDeviceState(int model, int link, int online) {
    window_.SetDeviceState(model, link, online);
    listeners_.Notify(SessionChange::Devices);
}

void KeyboardSession::SetDeviceBattery(int model, int link, int level, int charging) {
    {
        std::lock_guard guard(stateLock_);
        // The same store as in SetBattery, so Keyboards() and Current() give the latest value
        // whichever of the two paths brought it.
        battery_[model] = {level, charging};
    }
    window_.SetDeviceBattery(model, link, level, charging);
    listeners_.Notify(SessionChange::Battery);
}

// --- LightView (worker thread) ---

void KeyboardSession::PaintAllKeys(Colour colour) {
    if (LightView* view = lightView_.load())
        view->PaintAllKeys(colour);
}

void KeyboardSession::PaintKeys(const std::vector<std::pair<int, Colour>>& colours) {
    if (LightView* view = lightView_.load())
        view->PaintKeys(colours);
}

std::vector<std::pair<int, int>> KeyboardSession::LayoutLeds() const {
    if (LightView* view = lightView_.load())
        return view->LayoutLeds();
    return {};
}

bool KeyboardSession::WindowVisible() const {
    // No attached view counts as not visible.
    LightView* view = lightView_.load();
    return view && view->WindowVisible();
}

// --- keyboards ---

std::vector<KeyboardStatus> KeyboardSession::Keyboards() const {
    // The device records and the battery values are both copied up front, so the loops below run
    // without holding stateLock_.
    const std::vector<DeviceRecord> records = devices_.Records();
    std::map<int, std::pair<int, int>> battery;
    {
        std::lock_guard guard(stateLock_);
        battery = battery_;
    }
    const int current = context_.currentModel.load();
    std::vector<KeyboardStatus> keyboards;
    for (const KeyboardRecord& keyboard : catalogue_.keyboards) {
        KeyboardStatus status;
        status.model = keyboard.modelId;
        status.name = keyboard.name;
        // With link 0 offline and link 1 online, link 1 wins in either order of the records. If
        // both have the same state, the lower number wins.
        for (const DeviceRecord& record : records) {
            if (record.modelId != keyboard.modelId)
                continue;
            // The best link: cable before receiver before Bluetooth, an online one first.
            const bool better = status.link < 0 || (record.online != 0 && !status.online) ||
                                ((record.online != 0) == status.online && record.link < status.link);
            if (better) {
                status.link = record.link;
                status.online = record.online != 0;
            }
        }
        // No device record matched this catalogue entry, so the keyboard is left out of the list.
        if (status.link < 0)
            continue;
        // A model without a reading keeps the defaults of KeyboardStatus.
        if (const auto found = battery.find(keyboard.modelId); found != battery.end())
            std::tie(status.battery, status.charging) = found->second;
        status.current = keyboard.modelId == current;
        keyboards.push_back(std::move(status));
    }
    return keyboards;
}

CurrentKeyboard KeyboardSession::Current() const {
    CurrentKeyboard current;
    current.model = context_.currentModel.load();
    current.link = context_.currentLink.load();
    current.available = context_.deviceAvailable.load();
    // The online flag counts only together with an available device, so it can't report a keyboard
    // as online by itself.
    current.online = current.available && context_.keyboardOnline.load();
    {
        std::lock_guard guard(stateLock_);
        if (const auto found = battery_.find(current.model); found != battery_.end())
            std::tie(current.battery, current.charging) = found->second;
    }
    const DeviceDataSnapshot data = data_->Snapshot();
    // After a switch the snapshot may still describe the previous keyboard; its firmware text is
    // used only when the model matches and the information block was read.
    if (data.model == current.model && data.infoRead)
        current.firmware = data.firmwareText;
    return current;
}

bool KeyboardSession::SelectModel(int model) {
    if (!catalogue_.FindKeyboard(model) || !connection_)
        return false;
    // The connection logic does the rest on the worker (command 4).
    if (!connection_->OnDeviceSelectionChanged(model))
        return false;
    // The device list shows the choice as if the user had picked it.
    window_.SetSelectDevice(model);
    listeners_.Notify(SessionChange::Devices);
    return true;
}

// Requests made while one is still waiting in the queue add no second read.
void KeyboardSession::RefreshBattery() {
    (void)context_.queue.EnqueueUnique(cmd::kReadBattery);
}

// --- system options ---

std::optional<int> KeyboardSession::SystemOption(int option) const {
    // The word `struct` is needed: inside the class the plain name SystemOption means this method
    // and hides the type.
    const struct SystemOption* found = FindSystemOption(option);
    if (!found)
        return std::nullopt;
    int value = 0;
    // An unknown option and one with no stored value both give nullopt, so the caller can't tell
    // them apart here.
    if (!ConfigStore().GetInt(context_.currentProfile.load(), found->key, value))
        return std::nullopt;
    return value;
}

OptionStored KeyboardSession::SetSystemOption(int option, int value) {
    const struct SystemOption* found = FindSystemOption(option);
    if (!found)
        return OptionStored::Failed;
    ConfigStore config;
    const OptionStored stored = StoreSystemOption(config, context_.currentProfile.load(), *found, value);
    // The value is stored before the command is queued, and only this result leads to a write to
    // the keyboard. Every result except Failed is announced to the listeners.
    if (stored == OptionStored::SendToKeyboard)
        context_.queue.Enqueue(cmd::kWriteSystemSettings);
    if (stored != OptionStored::Failed)
        listeners_.Notify(SessionChange::SystemOptions);
    return stored;
}

// --- live colours ---

bool KeyboardSession::SetLiveColours(const std::vector<std::pair<int, Colour>>& keyColours) {
    MusicStream* stream = musicStream_.load();
    const KeyboardRecord* keyboard = catalogue_.FindKeyboard(context_.currentModel.load());
    if (!stream || !keyboard || !keyboard->musicLight)
        return false;
    const DeviceDataSnapshot data = data_->Snapshot();
    // The LED numbers come from the device data; until that table is filled no key code can be
    // translated, and the caller gets false.
    if (data.ledOfCode.empty())
        return false;
    std::vector<std::pair<int, Colour>> byLed;
    byLed.reserve(keyColours.size());
    // Codes without an LED are skipped and the call still succeeds. The mask keeps the low 24
    // bits: 0xFF102030 becomes 0x102030.
    for (const auto& [code, colour] : keyColours)
        if (const auto led = data.ledOfCode.find(code); led != data.ledOfCode.end())
            byLed.emplace_back(led->second, colour & 0xFFFFFFu);
    stream->SetLiveFrame(std::move(byLed));
    return true;
}

// --- keys ---

void KeyboardSession::AssignKey(KeyAssignmentRecord record) {
    // Profile 0 stands for the active one. It is filled in before storing, so the row and the
    // queued write name the same profile.
    if (record.profile == 0)
        record.profile = context_.currentProfile.load();
    // Stored before it is queued, so a write that sends a whole layer as the profile has it
    // includes this key too.
    StoreAssignment(KeyboardDB::Instance(), record);
    keys_->Queue(KeyWrite::OneKey(record));
    listeners_.Notify(SessionChange::Keys);
}

bool KeyboardSession::ResetKey(int layer, int keyCode) {
    // The layer indexes defaultMaps below, so it is checked before anything is read.
    if (layer < 0 || layer >= protocol::kLayers)
        return false;
    const DeviceDataSnapshot data = data_->Snapshot();
    const auto position = data.positionOfCode.find(keyCode);
    // A key without a position has no entry in the default map; nothing is stored or queued for
    // it.
    if (position == data.positionOfCode.end())
        return false;
    KeyboardDB& db = KeyboardDB::Instance();
    std::vector<MacroRecord> macros;
    (void)db.ListMacros(macros);
    KeyAssignmentRecord record =
        LoadAssignment(db, context_.currentProfile.load(), layer, PictureKey{keyCode, UsageName(keyCode)});
    DecodeKeyValue(protocol::EntryAt(data.defaultMaps[static_cast<size_t>(layer)], position->second), macros,
                   record);
    // From here the default is treated like a picked assignment: stored, queued for the keyboard
    // and announced.
    AssignKey(record);
    return true;
}

// --- screen ---

bool KeyboardSession::UploadScreenAnimation(int slot, int frames, LcdFrameSource source,
                                            std::function<void(LcdUploadState, LcdUploadError)> done) {
    {
        // Test and creation share one lock, so of two callers at the same moment only one gets its
        // upload. The worker takes the same lock and therefore sees the object only once it is
        // completely filled in.
        std::lock_guard guard(uploadLock_);
        if (upload_)
            return false;
        upload_ = std::make_unique<Upload>();
        upload_->uploader =
            std::make_unique<LcdUploader>(devices_, LcdUploadJob{slot, frames, std::move(source)});
        upload_->uploader->SetProgressListener([this](int percent) { uploadPercent_.store(percent); });
        upload_->done = std::move(done);
        uploadPercent_.store(0);
    }
    // Queued after the lock is released; the worker needs that lock at the start of its run.
    context_.queue.Enqueue(cmd::kUploadScreenFrames);
    return true;
}

// True means that the wish to cancel was noted, not that the upload has ended. The worker still
// finishes it and calls `done` with the final state.
bool KeyboardSession::CancelScreenUpload() {
    {
        std::lock_guard guard(uploadLock_);
        if (!upload_)
            return false;
        // Its next run (in flight, or queued behind other commands) stops after the slice.
        upload_->cancelled.store(true);
    }
    return true;
}

void KeyboardSession::RunScreenUpload() {
    Upload* upload = nullptr;
    {
        // Held only to read the pointer. Holding it through the run would block CancelScreenUpload
        // until the slice is over.
        std::lock_guard guard(uploadLock_);
        upload = upload_.get();
    }
    // Only the worker ends an upload, so it stays valid while it runs here.
    if (!upload)
        return;
    // Other commands run between slices: the upload queues itself again behind them. It runs
    // whatever the keyboard's state and fails by itself when nothing answers.
    const LcdUploadState state = upload->uploader->Run([this] { return !context_.queue.Empty(); },
                                                       [upload] { return upload->cancelled.load(); });
    if (state == LcdUploadState::Running) {
        context_.queue.Enqueue(cmd::kUploadScreenFrames);
        return;
    }
    // The error and the callback are taken out first, because the reset below destroys the object
    // that holds them.
    const LcdUploadError error = upload->uploader->Error();
    const auto done = std::move(upload->done);
    {
        std::lock_guard guard(uploadLock_);
        upload_.reset();
        // Also 100 after a failure or a cancel, so the percentage shows only that the upload is
        // over; the outcome is in the state given to `done`. Set under the lock, it can't
        // overwrite the 0 of a following upload.
        uploadPercent_.store(100);
    }
    // Called last and without the lock, when upload_ is already empty, so the callback may start
    // the next upload itself.
    if (done)
        done(state, error);
}

} // namespace kivo
