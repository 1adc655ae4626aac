#pragma once

// The keyboard session: the state every surface shows (the keyboards, the current model and
// link, battery, profiles, light settings) and the operations a user performs on it (select a
// profile, set a light mode, write a key, start a stream, upload an animation). The window's
// pages, the command line, the D-Bus interface and the SDK server all drive the keyboard
// through it. No Qt.
//
// Every operation stores first and then queues device work (DeviceCommand ids): the device
// worker alone talks to the keyboard, so no operation does I/O or waits for the worker.
//
// Threads: unless a method says otherwise, an operation may be called from the UI thread and
// from a service thread (the SDK server's thread; D-Bus runs on the UI loop). Getters return
// copies and may be called from any thread. Register and the Set...View hooks run on the UI
// thread before the worker starts. Change callbacks (Subscribe) run on the thread that made the
// change — the UI thread, the device worker or a service thread — and must only store or post;
// posting to the UI thread is the window's job.

#include "audio/KeyboardAudio.h"
#include "catalog/Catalogue.h"
#include "core/AppContext.h"
#include "core/ConnectionState.h"
#include "core/DeviceData.h"
#include "core/KeyWriter.h"
#include "core/LcdUploader.h"
#include "core/LightRules.h"
#include "core/MatrixRules.h"
#include "core/MusicStream.h"
#include "core/ProfileExchange.h"
#include "core/ProfileListModel.h"
#include "core/Profiles.h"
#include "core/SessionListeners.h"
#include "core/SystemOptions.h"
#include "storage/Records.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kivo {

class DeviceManager;
class DeviceWorker;

// Worker commands of the session's own operations (beside the pages' in CommandIds.h).
namespace cmd {
inline constexpr int kWriteLightZones = 46;    // the light zones a surface changed, each from its record
inline constexpr int kUploadScreenFrames = 48; // the session's screen upload, in slices
} // namespace cmd

// A keyboard the program sees (one row per model, its best link).
struct KeyboardStatus {
    int model = 0;
    std::string name;
    int link = -1; // 0 cable, 1 receiver, 2 Bluetooth; -1 none
    bool online = false;
    int battery = -1;  // 0-100, -1 not read
    int charging = -1; // 1 charging, 0 not, -1 not read
    bool current = false;
};

// The current keyboard.
struct CurrentKeyboard {
    int model = 0; // 0 none
    int link = -1;
    bool available = false; // a supported interface is open
    bool online = false;    // the current model can be talked to now
    int battery = -1;
    int charging = -1;
    std::string firmware; // "%x" of the firmware word once read, else empty
};

struct ProfileEntry {
    int id = 0;
    std::string name; // as shown (default names in the current language)
    bool active = false;
};

// A zone's light settings: the stored record of its active mode.
struct LightZoneState {
    int zone = 0;
    bool enabled = true; // the profile's light switch (zone 0's page switch)
    int mode = 0;        // the active mode (0 off)
    LightRecord record;  // its stored settings
};

enum class ProfileApply {
    Queue,    // the operation queues the apply (command 6)
    ByCaller, // the caller queues it (the window first opens the dialog the worker ends)
};

enum class ProfileResult { Done, NoSuchProfile, LimitReached, Refused, Failed };

struct ProfileImportResult {
    ProfileResult result = ProfileResult::Failed;
    ImportFailure failure = ImportFailure::None; // why a file was refused
    int profile = 0;                             // the new profile's id when imported
    int droppedMacros = 0;
    std::vector<KeyOnLayer> droppedMacroKeys;
    int droppedUnknownKeys = 0;
};

// The session of the main window: owned by it beside the context, the connection state and the
// worker, reached by the pages through PageHost and by the services through the application.
class KeyboardSession : private DeviceDataView, private ConnectionView, private LightView {
public:
    KeyboardSession(AppContext& context, DeviceManager& devices, const Catalogue& catalogue,
                    ConnectionView& window);
    KeyboardSession(AppContext&, DeviceManager&, const Catalogue&&, ConnectionView&) = delete;
    ~KeyboardSession() override;
    KeyboardSession(const KeyboardSession&) = delete;
    KeyboardSession& operator=(const KeyboardSession&) = delete;

    // --- set-up (UI thread, before the worker starts) ---
    // The connection state's view of the window: the session watches the device rows and
    // battery through it and passes every call on to the window's view.
    ConnectionView& ConnectionSide() { return *this; }
    // Registers the session's loaders and commands, in this order: the profiles load, then the
    // device-data read (commands 4 and 5, so the read stores into the loaded active profile),
    // the key writes (8, 9), the light commands (12, 13, 18, 19, 20, the light part of 6, the
    // live preview), the music stream's step, the matrix stream's step and the session's own
    // commands (46, 48). Pages register after this, so their loaders run after the device data
    // is read and their refreshes see it.
    void Register(DeviceWorker& worker, ConnectionState& connection);
    // Where the device-data read's results and the light picture are shown.
    void SetDataView(DeviceDataView* view) { dataView_.store(view); }
    void SetLightView(LightView* view) { lightView_.store(view); }
    // The mirror of the profile list (the window's list control); rows are repeated on it.
    void SetProfileListMirror(ProfileListView* mirror);
    // The two streams, stepped by the idle steps Register added in a fixed order: in a period
    // with both, the music frame goes out first and the matrix frame follows it. The pages that
    // own them attach them (nullptr: none).
    void AttachMusicStream(MusicStream* stream) { musicStream_.store(stream); }
    void AttachMatrixStream(MatrixRules* rules) { matrixStream_.store(rules); }
    // The current model's light trait for the rows a new profile starts with (the profile
    // manager's book takes it too). Any thread.
    bool Zone2Mode4Colour() const;

    // --- parts the pages build on (any thread, like their own contracts say) ---
    DeviceData& Data() { return *data_; }
    KeyWriter& Keys() { return *keys_; }
    LightRules& Light() { return *light_; }
    // The loopback capture every audio-driven feature shares (the music page starts it).
    KeyboardAudio& Audio() { return *audio_; }
    AppContext& Context() { return context_; }
    const Catalogue& GetCatalogue() const { return catalogue_; }

    // --- subscription ---
    SessionListeners::Id Subscribe(SessionChange interest, SessionListeners::Callback callback) {
        return listeners_.Subscribe(interest, std::move(callback));
    }
    void Unsubscribe(SessionListeners::Id id) { listeners_.Unsubscribe(id); }
    // Tells the subscribers about a change made outside the session's operations (a page that
    // stored something itself).
    void NotifyChanged(SessionChange change) { listeners_.Notify(change); }

    // --- keyboards ---
    // Every model present, in catalogue order.
    std::vector<KeyboardStatus> Keyboards() const;
    CurrentKeyboard Current() const;
    // Makes `model` the current keyboard as if the user had picked it in the device list (its
    // database, layout and data are loaded by the worker). False when it already is, or the
    // catalogue does not know it. After Register.
    bool SelectModel(int model);
    // The firmware row as the last device-data read left it (the device page shows it).
    FirmwareRow Firmware() const;
    // Asks the worker to read the battery of the online keyboard now.
    void RefreshBattery();

    // --- profiles ---
    std::vector<ProfileEntry> Profiles() const;
    // The current profile's id (0 none) and its index in Profiles() (-1 none).
    int ActiveProfile() const { return context_.currentProfile.load(); }
    int ActiveProfileIndex() const;
    // Makes the profile at `index` current and active, and sends it to the keyboard. Select,
    // add and delete are Refused while another model's profiles are loading (ModelLoading).
    ProfileResult SelectProfile(int index, ProfileApply apply = ProfileApply::Queue);
    // A model was chosen and its profiles are not in the list yet. Any thread.
    bool ModelLoading() const { return context_.loadingModel.load() != 0; }
    // The same for the profile with id `profile` (per-application rules name profiles by id;
    // KeyboardSessionAppProfiles.cpp). NoSuchProfile when the list has none.
    ProfileResult SelectProfileById(int profile, ProfileApply apply = ProfileApply::Queue);
    // A stream to the keyboard (live preview, music, matrix) or a screen upload runs: what a
    // switch the user did not ask for waits for.
    bool StreamOrUploadRunning() const;
    // A default-named profile becomes current, active and sent (LimitReached at ten).
    ProfileResult AddProfile();
    // An empty name puts the stored name back (Refused).
    ProfileResult RenameProfile(int index, const std::string& name);
    // Deletes the profile at `index` (refused for the last one); its neighbour becomes current.
    ProfileResult DeleteProfile(int index);
    // Reads a profile file (checked as hostile), stores it as a new profile and makes it
    // current and sent. `extraKeyCodes`: key codes of the model's picture, beside the ones the
    // keyboard's own table gave.
    ProfileImportResult ImportProfile(const std::filesystem::path& file,
                                      const std::set<int>& extraKeyCodes = {});
    // Writes the key assignments of the profile at `index` to `file` (atomically).
    ProfileResult ExportProfile(int index, const std::filesystem::path& file) const;
    // Loads the model's profiles (creating the defaults in an empty database) and makes the
    // active one current. Runs on the worker for a model change; any thread.
    void LoadProfiles();
    // A profile stored by someone else (the profile manager, an import) becomes the listed,
    // current and active one and is sent to the keyboard.
    void AdoptProfile(int profile);
    // The listed names again in the current language (after a language change).
    void RefreshProfileNames();

    // --- system options ---
    // The current profile's value of the option with control id `option` (kSystemOptions).
    std::optional<int> SystemOption(int option) const;
    // Stores the value; the keyboard's options are written when the option is the keyboard's.
    // Failed when the database refuses it.
    OptionStored SetSystemOption(int option, int value);

    // --- light ---
    // The light zones of the current model: keys (0), and zones 1 and 2 when its information
    // block says so.
    std::vector<int> LightZones() const;
    std::optional<LightZoneState> LightSettings(int zone) const;
    // The stored records of every mode of `zone` in the current profile, in mode order
    // (custom slots included); empty for an unknown zone or a database that cannot be read.
    std::vector<LightRecord> LightModes(int zone) const;
    // Each stores the zone's record of its active mode (the mode for SetLightMode) and queues
    // the zone's write. False for an unknown zone or mode, or a database that refuses it.
    bool SetLightMode(int zone, int mode);
    bool SetLightBrightness(int zone, int brightness);
    bool SetLightSpeed(int zone, int speed);
    bool SetLightDirection(int zone, int direction);
    bool SetLightColour(int zone, Colour colour); // 0x00BBGGRR; unticks colourful
    bool SetLightColourful(int zone, bool colourful);
    // The profile's light switch, as the page's enable switch: off stores it and writes `zone`
    // with mode 0; on writes the zone's active mode again. False for an unknown zone or a
    // database that refuses it.
    bool SetLightsOn(int zone, bool on);
    // Stores (key code, colour) as the colours of custom slot `slot` (128-132) and, when the
    // slot is the one the keyboard shows, writes them. False for a bad slot or a refusal.
    bool PaintSlotColours(int slot, const std::vector<std::pair<int, Colour>>& colours);

    // --- streams ---
    // Music-reactive light and the matrix screen's program presets stream while on.
    void SetMusicStream(bool on) { context_.musicStream = on; }
    void SetMatrixStream(bool on) { context_.matrixStream = on; }
    bool MusicStreamOn() const { return context_.musicStream.load(); }
    // A live frame of per-key colours (key code, 0x00BBGGRR), as an SDK client's direct mode
    // sends them: the newest wins and goes out through the music stream's frame path while
    // frames keep coming (MusicStream::kLiveHoldMs after the last), on any page. Keys without
    // an LED are left out. False when the model has no music light, its LEDs are not known
    // yet, or no stream is attached.
    bool SetLiveColours(const std::vector<std::pair<int, Colour>>& keyColours);
    bool MatrixStreamOn() const { return context_.matrixStream.load(); }
    // Who listens to the PC's sound (the music stream, the matrix screen's music presets and
    // its preview): the audio capture runs only while one of them holds its use. Its owner
    // follows the answer with SetListener. Any thread.
    AudioDemand& MusicListeners() { return context_.audioDemand; }

    // --- keys ---
    // Stores `record` (profile, layer and key code in it; the current profile when 0) and
    // queues its write.
    void AssignKey(KeyAssignmentRecord record);
    // The key's default of its layer back (from the keyboard's default map). False when the
    // key has no position on this keyboard.
    bool ResetKey(int layer, int keyCode);

    // --- screen ---
    // Uploads `frames` frames from `source` into screen slot `slot`; runs on the worker in
    // slices. False while another session upload runs. `done` is called on the worker.
    bool UploadScreenAnimation(int slot, int frames, LcdFrameSource source,
                               std::function<void(LcdUploadState, LcdUploadError)> done = {});
    // Any thread. Stops the session's upload in progress: the worker sends at most the slice
    // in flight, aborts the upload on the keyboard (the slot keeps its old animation) and calls
    // `done` with Failed and Cancelled. False when no upload runs.
    bool CancelScreenUpload();
    // Percent of the session's upload in progress (100 when none runs).
    int ScreenUploadPercent() const { return uploadPercent_.load(); }

private:
    // DeviceDataView (worker thread).
    void SetFirmwareRow(const FirmwareRow& row) override;
    void SetMatrixTabVisible(bool visible) override;
    void SetLightZoneTabs(bool zone1, bool zone2) override;
    void SetBattery(int model, int link, int level, int charging) override;
    void PostNotice(int message, int wParam) override;
    void RefreshSystemView() override;
    // ConnectionView (mostly the worker thread).
    void ClosePopups() override { window_.ClosePopups(); }
    void ShowConnectedView() override;
    void ShowDisconnectedView() override;
    void ClearDeviceStates() override;
    void SetDeviceState(int model, int link, int online) override;
    void SetDeviceBattery(int model, int link, int level, int charging) override;
    void SetSelectDevice(int model) override { window_.SetSelectDevice(model); }
    int SelectedDevice() const override { return window_.SelectedDevice(); }
    void LoadLayout(int model, const std::string& layoutName) override {
        window_.LoadLayout(model, layoutName);
    }
    void SetTabVisible(int tab, bool visible) override { window_.SetTabVisible(tab, visible); }
    bool IsTabVisible(int tab) const override { return window_.IsTabVisible(tab); }
    void SelectTab(int tab) override { window_.SelectTab(tab); }
    bool IsPageLayoutShown() const override { return window_.IsPageLayoutShown(); }
    // LightView (worker thread).
    void PaintAllKeys(Colour colour) override;
    void PaintKeys(const std::vector<std::pair<int, Colour>>& colours) override;
    std::vector<std::pair<int, int>> LayoutLeds() const override;
    bool WindowVisible() const override;

    // While another model's profiles load (the context's loadingModel): puts the list's
    // highlight back on the current profile and returns true; the operation is then Refused.
    // Holds profileLock_.
    bool RefuseWhileLoading();
    // After a change of the current profile: subscribers, then the apply when asked.
    void ProfileChanged(SessionChange change, ProfileApply apply, int profile);
    bool KnownZone(int zone) const;
    bool UpdateLight(int zone, const std::function<void(LightRecord&)>& change);
    void QueueZone(int zone);
    // Command 46: each zone a surface changed, from its stored record.
    void WriteLightZones();
    // Command 48: the next slice of the screen upload.
    void RunScreenUpload();

    AppContext& context_;
    DeviceManager& devices_;
    const Catalogue& catalogue_;
    ConnectionView& window_;
    ConnectionState* connection_ = nullptr; // set by Register
    SessionListeners listeners_;
    std::atomic<DeviceDataView*> dataView_{nullptr};
    std::atomic<LightView*> lightView_{nullptr};
    std::unique_ptr<DeviceData> data_;
    std::unique_ptr<KeyWriter> keys_;
    std::unique_ptr<LightRules> light_;
    std::unique_ptr<KeyboardAudio> audio_;
    std::atomic<MusicStream*> musicStream_{nullptr};
    std::atomic<MatrixRules*> matrixStream_{nullptr};

    // Profiles: the rows and their book, one lock (held only for the book's own work).
    mutable std::mutex profileLock_;
    ProfileListModel profileList_;
    std::unique_ptr<ProfileBook> book_;

    // Battery readings by model (the device-data read and the rows), and the zones to write.
    mutable std::mutex stateLock_;
    std::map<int, std::pair<int, int>> battery_;
    FirmwareRow firmware_;
    std::set<int> pendingZones_;

    struct Upload;
    std::mutex uploadLock_; // guards upload_ (queued on any thread, run on the worker)
    std::unique_ptr<Upload> upload_;
    std::atomic<int> uploadPercent_{100};
};

} // namespace kivo
