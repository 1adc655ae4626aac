#include "core/DeviceData.h"

#include "catalog/KeyValue.h"
#include "core/CommandIds.h"
#include "core/ConnectionState.h"
#include "core/DeviceWorker.h"
#include "core/LightRules.h"
#include "core/Profiles.h"
#include "core/SystemOptions.h"
#include "device/DeviceManager.h"
#include "device/protocol/InfoProtocol.h"
#include "platform/DebugOutput.h"
#include "platform/WindowMessages.h"
#include "storage/ConfigStore.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace kivo {

namespace {

// Both values must be zero for a record with a category to count as empty: macro_value 0 with
// macro_value2 5 is still an assignment.
bool IsEmptyAssignment(const KeyAssignmentRecord& record) {
    return record.macro_type == kCategoryNone || (record.macro_value == 0 && record.macro_value2 == 0);
}

} // namespace

std::array<KeyAssignmentRecord, 3> DecodeKnobFunctions(const protocol::LayerMap& map,
                                                       const std::array<int, 3>& positions, int profile,
                                                       int layer, std::span<const MacroRecord> macros) {
    std::array<KeyAssignmentRecord, 3> records{};
    for (size_t action = 0; action < records.size(); ++action) {
        KeyAssignmentRecord& record = records[action];
        record.profile = profile;
        record.fn_layer = layer;
        record.key_code = positions[action];
        // The test also stops an index outside the map. A position of -1, used for a knob that is
        // absent or could not be read, leaves the record with key code -1 and nothing decoded.
        if (positions[action] >= 0 && positions[action] < protocol::kPositions)
            DecodeKeyValue(protocol::EntryAt(map, positions[action]), macros, record);
    }
    return records;
}

DeviceData::DeviceData(AppContext& context, DeviceManager& devices, DeviceDataView& view)
    : context_(context), devices_(devices), view_(view) {}

void DeviceData::Register(DeviceWorker& worker, ConnectionState& connection,
                          std::function<void()> reloadProfiles) {
    using Gate = DeviceWorker::Gate;
    using After = DeviceWorker::After;
    connection_ = &connection;
    reloadProfiles_ = std::move(reloadProfiles);
    connection.AddModelLoader([this] {
        // Commands 4 and 5 also run while the keyboard is offline (4 always); only read then.
        if (context_.deviceAvailable.load() && context_.keyboardOnline.load())
            (void)ReadDeviceDataWithRetries();
    });
    worker.SetOperation(
        cmd::kApplyProfile, Gate::Online, [this] { ApplyProfile(); }, After::CloseWaitDialog);
    worker.SetOperation(cmd::kWriteSystemSettings, Gate::Online, [this] { (void)WriteSystemSettings(); });
    worker.SetOperation(
        cmd::kResetKeyboard, Gate::Online, [this] { ResetKeyboard(); }, After::EnableAndCloseWait);
    worker.SetOperation(cmd::kReadBattery, Gate::Online, [this] { ReadBattery(); });
    // exchange returns the old flag: the first turn finds false and only sets it, the next, 30 s
    // later, finds true and reads. The flag is not cleared again, so one turn is skipped in the
    // object's life, not one per connection.
    worker.AddIdleStep([this] { return context_.keyboardOnline.load(); },
                       [this] {
                           // The step's first turn comes at once; the device-data read has
                           // just read the battery, so the poll starts one period later.
                           if (std::exchange(batteryPollStarted_, true))
                               ReadBattery();
                       },
                       kBatteryPollMs);
    // rereadModel_ switches this step on: ReadDeviceDataWithRetries sets it after giving up and
    // zeroes it on success. While it is 0 the worker leaves the step's due time alone, so the step
    // is usually overdue when a failure comes. That turn only sets rereadStarted_, and the next
    // one, about 5 s later, does the read.
    worker.AddIdleStep([this] { return rereadModel_ != 0 && context_.keyboardOnline.load(); },
                       [this] {
                           // The first turn comes at once, right after the failed read.
                           if (!std::exchange(rereadStarted_, true))
                               return;
                           if (devices_.CurrentModel() == rereadModel_)
                               (void)ReadDeviceDataWithRetries();
                           else
                               rereadModel_ = 0; // the new model's loader reads it
                       },
                       kRereadMs);
}

// Returns a full copy, so the caller can go through the maps without holding the lock while the
// worker replaces them.
DeviceDataSnapshot DeviceData::Snapshot() const {
    std::lock_guard guard(lock_);
    return data_;
}

bool DeviceData::ReadDeviceDataWithRetries() {
    const int model = devices_.CurrentModel();
    // With three attempts the pauses are 250 << 0 = 250 ms and 250 << 1 = 500 ms. The third
    // failure leaves the loop without a pause.
    for (int attempt = 0;; ++attempt) {
        if (ReadDeviceData()) {
            rereadModel_ = 0;
            rereadStarted_ = false;
            context_.problems.Clear(Problem::KeyboardSilent); // a later silence is told again
            return true;
        }
        // A keyboard gone, or another one chosen, is not one that is slow to answer.
        if (attempt + 1 >= kReadAttempts || !context_.keyboardOnline.load() ||
            devices_.CurrentModel() != model)
            break;
        devices_.Sleep(kRetryPauseMs << attempt);
    }
    // Still there and still chosen: asked again later (the idle step above).
    const bool stillHere = context_.keyboardOnline.load() && devices_.CurrentModel() == model;
    // While the same keyboard is still there rereadStarted_ keeps its value, so repeated failures
    // are retried on each turn of the idle step instead of skipping one again. A keyboard gone or
    // changed clears both, and the next failure starts afresh.
    rereadModel_ = stillHere ? model : 0;
    if (!stillHere)
        rereadStarted_ = false;
    // Not even the information block came back: say so rather than leave the row empty.
    if (context_.firmwareWord.load() < 0) {
        context_.firmwareWord.store(kFirmwareSilent);
        view_.SetFirmwareRow(MakeFirmwareRow(kFirmwareSilent, ""));
        view_.PostNotice(msg::kProblemNotice, static_cast<int>(Problem::KeyboardSilent));
    }
    return false;
}

bool DeviceData::ReadDeviceData() {
    // What this read learns belongs to the file open now, whatever is opened meanwhile.
    readFile_ = KeyboardDB::Instance().DatabasePath();
    keepStoredProfile_ = IsApplyPending(KeyboardDB::Instance(), Profile());
    context_.firmwareWord.store(kFirmwareNotRead);
    view_.SetFirmwareRow(MakeFirmwareRow(kFirmwareNotRead, ""));
    if (!protocol::BeginTransaction(devices_))
        return false;
    if (!ReadDeviceInformation())
        return false;
    if (!ReadDefaultKeyMaps() || !ReadLedIndexTable() || !ReadKeyMapsAndKnob())
        return false;
    if (!protocol::EndTransaction(devices_))
        return false;
    {
        std::lock_guard guard(lock_);
        data_.model = devices_.CurrentModel();
    }
    if (std::exchange(keepStoredProfile_, false)) {
        DebugTrace("Profile %d was not written whole; writing it again\n", Profile());
        // Told once it is across: a write cut short again waits for the next reconnect.
        if (ApplyProfile())
            view_.PostNotice(msg::kProblemNotice, static_cast<int>(Problem::ProfileRewritten));
    }
    return true;
}

bool DeviceData::ReadDeviceInformation() {
    const int model = devices_.CurrentModel();
    const KeyboardRecord keyboard = devices_.KeyboardOf(model);
    protocol::DeviceInfo info;
    const auto variant = keyboard.knob ? protocol::InfoVariant::Knob : protocol::InfoVariant::Standard;
    if (!protocol::ReadDeviceInfo(devices_, variant, info))
        return false;
    const std::string version = protocol::FirmwareText(info.firmware);
    const int link = devices_.CurrentLink();
    const protocol::FirmwareState state =
        protocol::CheckFirmware(keyboard.firmwareMinimum, keyboard.firmwareLink, link, version);
    {
        // The lock must be released before ReadSettingsBlock below, which takes the same
        // non-recursive mutex; holding it over that call would deadlock.
        std::lock_guard guard(lock_);
        data_.info = info;
        data_.infoRead = true;
        data_.firmwareText = version;
        data_.firmwareState = state;
    }
    view_.SetMatrixTabVisible(info.matrixPresent);
    view_.SetLightZoneTabs(info.groupCPresent, info.groupBPresent);
    context_.currentLink.store(link);

    // A firmware state of Unknown gives no minimum: the row gets an empty text and
    // context_.firmwareMinimum becomes 0.
    const std::string minimum = state == protocol::FirmwareState::Unknown ? "" : keyboard.firmwareMinimum;
    context_.firmwareWord.store(info.firmware);
    context_.firmwareVersion.store(protocol::VersionNumber(version));
    context_.firmwareMinimum.store(minimum.empty() ? 0 : protocol::VersionNumber(minimum));
    view_.SetFirmwareRow(MakeFirmwareRow(info.firmware, minimum));
    if (state == protocol::FirmwareState::UpdateNeeded)
        view_.PostNotice(msg::kNotice, msg::kNoticeFirmware);
    // The result is kept until after the battery read, so the battery is shown even when the
    // settings failed. A failed battery read does not fail the information read.
    const bool settingsRead = ReadSettingsBlock();
    ReadBattery();
    return settingsRead;
}

bool DeviceData::ReadSettingsBlock() {
    protocol::SettingsBlock block{};
    if (!protocol::ReadSettings(devices_, block))
        return false;
    protocol::DeviceInfo info;
    {
        std::lock_guard guard(lock_);
        info = data_.info;
        data_.mirror = protocol::MirrorOf(block, info);
    }
    const protocol::SystemOptions options = protocol::ReadSystemOptions(block, info.layoutVersion);
    const protocol::ZoneModes modes = protocol::ReadZoneModes(block);
    const bool zone2Colour = devices_.KeyboardOf(devices_.CurrentModel()).zone2Mode4Colour;
    if (keepStoredProfile_) {
        view_.RefreshSystemView();
        return true; // the profile's own values go to the keyboard after the read
    }
    (void)StoreForReadModel([&] {
        const int profile = Profile();
        ConfigStore config;
        StoreKeyboardOptions(config, profile, options);
        KeyboardDB& db = KeyboardDB::Instance();
        // Without its rows the keyboard's modes below would have nothing to mark, and the light
        // page's later seeding would replace them with mode 1.
        (void)SeedLightRows(db, profile, zone2Colour);
        const std::pair<int, int> zoneModes[] = {{0, modes.zone0}, {1, modes.zone1}, {2, modes.zone2}};
        for (const auto& [zone, mode] : zoneModes) {
            LightRecord light;
            const bool active = db.GetLight(profile, zone, mode, light) && light.status == 1;
            if (!active)
                (void)db.SetActiveLightMode(profile, zone, mode);
        }
    });
    // The page may have shown the profile before the keyboard's own values reached it.
    view_.RefreshSystemView();
    return true;
}

bool DeviceData::StoreForReadModel(const std::function<void()>& store) {
    KeyboardDB& db = KeyboardDB::Instance();
    // The database's lock is held for the whole batch, so a model switch (which opens another
    // file under that lock) waits for it, and a batch that comes after the switch stores nothing.
    return db.RunTransaction([&] {
        // readFile_ is set by ReadDeviceData alone, so the stages that store through here must run
        // after it has begun. The comparison has to stay inside the transaction: made before it, a
        // switch could slip in between the check and the store.
        if (db.DatabasePath() != readFile_)
            return false;
        store();
        return true;
    });
}

void DeviceData::ReadBattery() {
    int level = 0, charging = 0;
    if (protocol::ReadBatteryLevel(devices_, level, charging))
        view_.SetBattery(devices_.CurrentModel(), devices_.CurrentLink(), level, charging);
}

bool DeviceData::ReadDefaultKeyMaps() {
    {
        // Cleared before asking the keyboard, so a failed read leaves no maps of the previous
        // model. The new ones are read into a local array and swapped in under a second lock, so
        // Snapshot does not wait for the device.
        std::lock_guard guard(lock_);
        data_.defaultMaps = {};
        data_.codeOfPosition.clear();
        data_.positionOfCode.clear();
    }
    std::array<protocol::LayerMap, protocol::kLayers> maps{};
    if (!protocol::ReadDefaultMaps(devices_, maps))
        return false;
    // Only layer 0 ties positions to key codes. The other layers use the same codes, so a key is
    // stored under its base-layer code whatever it does in layer 1, 2 or 3.
    protocol::PositionMaps positions = protocol::BuildPositionMaps(maps[0]);
    std::lock_guard guard(lock_);
    data_.defaultMaps = maps;
    data_.codeOfPosition = std::move(positions.codeOfPosition);
    data_.positionOfCode = std::move(positions.positionOfCode);
    return true;
}

bool DeviceData::ReadLedIndexTable() {
    std::map<int, int> codes;
    protocol::DeviceInfo info;
    {
        std::lock_guard guard(lock_);
        data_.ledOfCode.clear();
        data_.codeOfLed.clear();
        codes = data_.codeOfPosition;
        info = data_.info;
    }
    std::array<uint8_t, protocol::kLedTableBytes> table{};
    if (!protocol::ReadLedTable(devices_, table))
        return false;
    protocol::LedMaps leds =
        protocol::BuildLedMaps(table, codes, devices_.KeyboardOf(devices_.CurrentModel()).lightBars);
    {
        std::lock_guard guard(lock_);
        data_.ledOfCode = std::move(leds.ledOfCode);
        data_.codeOfLed = std::move(leds.codeOfLed);
    }
    // The extra blocks are requested only when the information block reports the part. Their
    // contents are not used here, but a failed request fails the whole read.
    if (info.groupBPresent && !protocol::ReadExtra(devices_, protocol::kCommandGroupBExtra))
        return false;
    if (info.matrixPresent && !protocol::ReadExtra(devices_, protocol::kCommandMatrixExtra))
        return false;
    return true;
}

bool DeviceData::ReadKeyMapsAndKnob() {
    protocol::DeviceInfo info;
    std::map<int, int> codes;
    {
        std::lock_guard guard(lock_);
        info = data_.info;
        codes = data_.codeOfPosition;
    }
    std::array<int, 3> knobPositions{-1, -1, -1};
    if (info.knobPresent && !protocol::ReadKnobPositions(devices_, knobPositions))
        knobPositions = {-1, -1, -1};
    knob_.Clear();
    knob_.SetPositions(knobPositions);

    // All four maps first: a read that fails half-way stores nothing.
    std::array<protocol::LayerMap, protocol::kLayers> maps{};
    for (int layer = 0; layer < protocol::kLayers; ++layer)
        if (!protocol::ReadLayerMap(devices_, layer, maps[static_cast<size_t>(layer)]))
            return false;

    KeyboardDB& db = KeyboardDB::Instance();
    const int profile = Profile();
    // A keyboard whose write of this profile was cut short holds a mix: never stored.
    if (keepStoredProfile_)
        return true;
    // Rows decoded while another model's file is open would be stored in that file.
    (void)StoreForReadModel([&] { StoreKeyMaps(db, profile, maps, codes, info, knobPositions); });
    return true;
}

void DeviceData::StoreKeyMaps(KeyboardDB& db, int profile,
                              const std::array<protocol::LayerMap, protocol::kLayers>& maps,
                              const std::map<int, int>& codes, const protocol::DeviceInfo& info,
                              const std::array<int, 3>& knobPositions) {
    std::vector<MacroRecord> macros;
    (void)db.ListMacros(macros);
    std::vector<KeyAssignmentRecord> rows;
    (void)db.ListProfileKeyAssignments(profile, rows);
    // Indexes the stored rows by layer and key code, so each key of the keyboard finds its row
    // without a query of its own. If two rows share a key, emplace keeps the first listed.
    std::map<std::pair<int, int>, KeyAssignmentRecord> stored;
    for (const KeyAssignmentRecord& row : rows)
        stored.emplace(std::make_pair(row.fn_layer, row.key_code), row);

    std::vector<KeyAssignmentRecord> added, updated;
    for (int layer = 0; layer < protocol::kLayers; ++layer) {
        const protocol::LayerMap& map = maps[static_cast<size_t>(layer)];
        for (const auto& [position, code] : codes) {
            const std::array<uint8_t, 3> entry = protocol::EntryAt(map, position);
            // An entry whose first byte is 0 is passed over, and a row already stored for that key
            // stays as it is.
            if (entry[0] == 0)
                continue;
            KeyAssignmentRecord record;
            const auto found = stored.find({layer, code});
            const bool exists = found != stored.end();
            if (exists) {
                // Starting from the stored row keeps its key_id and whatever decoding does not
                // touch. It also makes the comparison below meaningful: a key that decodes to the
                // same record is not written again.
                record = found->second;
            } else {
                record.profile = profile;
                record.fn_layer = layer;
                record.key_code = code;
            }
            DecodeKeyValue(entry, macros, record);
            if (IsEmptyAssignment(record) || (exists && record == found->second))
                continue;
            (exists ? updated : added).push_back(record);
        }
        if (info.knobPresent)
            knob_.Load(layer, DecodeKnobFunctions(map, knobPositions, profile, layer, macros));
    }
    // One batch per table operation keeps the database out of the keyboard's way.
    if (!added.empty())
        db.AddKeyAssignments(added);
    if (!updated.empty())
        db.UpdateKeyAssignments(updated);
    // Profiles 2 and 3 start with profile 1's keys.
    for (int other : {2, 3}) {
        // Profile 1's new rows were added above, so a first read into profile 1 fills the other
        // two in the same batch. A profile that has even one row is left alone, and with nothing
        // in profile 1 there is nothing to copy.
        if (db.CountKeyAssignments(other) != 0)
            continue;
        std::vector<KeyAssignmentRecord> rows;
        if (db.ListProfileKeyAssignments(1, rows) == 0)
            continue;
        for (KeyAssignmentRecord& row : rows) {
            // The copy must not carry the identity of profile 1's row, as it is added as a row of
            // its own.
            row.key_id = 0;
            row.profile = other;
        }
        db.AddKeyAssignments(rows);
    }
}

bool DeviceData::WriteSystemSettings() {
    (void)protocol::BeginTransaction(devices_);
    // Stays false when the block cannot be read: nothing is written then, but the transaction is
    // still ended.
    bool written = false;
    protocol::SettingsBlock block{};
    if (protocol::ReadSettings(devices_, block)) {
        int layout = 0;
        {
            std::lock_guard guard(lock_);
            layout = data_.info.layoutVersion;
        }
        ConfigStore config;
        // Start from the keyboard's own values: one the profile cannot give stays as it is.
        protocol::SystemOptions options = protocol::ReadSystemOptions(block, layout);
        (void)ProfileKeyboardOptions(config, Profile(), options);
        protocol::PutSystemOptions(block, layout, options);
        written = protocol::WriteSettings(devices_, block);
    }
    (void)protocol::EndTransaction(devices_);
    return written;
}

protocol::LayerMap DeviceData::ProfileLayer(int layer, LayerRows which) const {
    if (layer < 0 || layer >= protocol::kLayers)
        return {};
    // One snapshot supplies both the default map and the positions, so they come from the same
    // moment even if a read runs on the worker meanwhile.
    DeviceDataSnapshot data = Snapshot();
    KeyboardDB& db = KeyboardDB::Instance();
    std::vector<MacroRecord> macros;
    (void)db.ListMacros(macros);
    std::vector<KeyAssignmentRecord> rows;
    // LayerRows::None leaves rows empty, so only the knob's functions are laid over the default
    // map.
    if (which == LayerRows::Stored)
        (void)db.ListLayerKeyAssignments(Profile(), layer, rows);
    const protocol::LayerMap& defaults = data.defaultMaps[static_cast<size_t>(layer)];
    std::vector<std::pair<int, std::array<uint8_t, 3>>> entries;
    const auto encodeAt = [&](int position, const KeyAssignmentRecord& record) {
        // Encoding begins with the default entry, so any byte EncodeKeyValue leaves alone keeps
        // its default. With key code 4 at position 20, the entry is taken from and put back at
        // position 20.
        std::array<uint8_t, 3> entry = protocol::EntryAt(defaults, position);
        EncodeKeyValue(record, macros, entry);
        entries.emplace_back(position, entry);
    };
    for (const KeyAssignmentRecord& row : rows) {
        const auto position = data.positionOfCode.find(row.key_code);
        // A stored key this keyboard has no position for is skipped; its row stays in the
        // database.
        if (position != data.positionOfCode.end())
            encodeAt(position->second, row);
    }
    // The knob lives at positions of its own; without this a layer write would put its
    // default back while the knob dialog shows the user's choice.
    for (const auto& [position, record] : knob_.Overlay(layer))
        encodeAt(position, record);
    return protocol::ComposeLayer(defaults, entries);
}

bool DeviceData::WriteAllLayers() {
    bool all = protocol::BeginTransaction(devices_);
    // The write stands to the left of "&& all", so the remaining layers are still sent after one
    // fails. EndTransaction below is placed first for the same reason: the transaction is ended
    // whatever happened before.
    for (int layer = 0; layer < protocol::kLayers; ++layer)
        all = protocol::WriteLayerMap(devices_, layer, ProfileLayer(layer)) && all;
    return protocol::EndTransaction(devices_) && all;
}

bool DeviceData::ApplyProfile() {
    const int profile = Profile();
    view_.RefreshSystemView();
    bool whole = WriteSystemSettings();
    // Without the keyboard's maps read no layer can be built: that part is still to be done.
    whole = Snapshot().model != 0 && WriteAllLayers() && whole;
    for (const auto& step : profileSteps_)
        whole = step() && whole;
    if (!whole)
        return false;
    // Only the profile that was written, and only if it is still the active one.
    if (profile == Profile() && IsApplyPending(KeyboardDB::Instance(), profile))
        (void)MarkApplyPending(KeyboardDB::Instance(), profile, false);
    context_.problems.Clear(Problem::ProfileRewritten); // a later cut write is told again
    return true;
}

void DeviceData::ResetKeyboard() {
    // An unanswered reset is only traced; the reload goes on, so the window shows what the
    // keyboard now reports.
    if (!protocol::ResetToDefaults(devices_))
        DebugTrace("Keyboard reset was not answered\n");
    if (reloadProfiles_)
        reloadProfiles_();
    (void)ReadDeviceData();
    // ReadSettingsBlock refreshes the page only after a successful read, so this call covers a
    // read that failed before it.
    view_.RefreshSystemView();
}

} // namespace kivo
