/*
 * Sends changed key and knob assignments to the keyboard from the device worker. Queue stores a
 * key change and rings the worker; WriteKeys then drains the list, drops what no longer applies,
 * and either sends the whole profile once or passes each change to WriteOne inside one
 * transaction. Knob changes take a parallel path, with their pending marks kept in the shared
 * device data. In both paths the changes are taken first, so a failed entry has to be put back
 * explicitly.
 */
#include "core/KeyWriter.h"

#include "catalog/KeyValue.h"
#include "core/AppContext.h"
#include "core/CommandIds.h"
#include "core/DeviceData.h"
#include "core/DeviceWorker.h"
#include "device/DeviceManager.h"
#include "device/protocol/InfoProtocol.h"
#include "platform/DebugOutput.h"
#include "storage/KeyboardDB.h"

#include <algorithm>

namespace kivo {

using LayerRows = DeviceData::LayerRows;

namespace {

std::vector<MacroRecord> Macros() {
    std::vector<MacroRecord> macros;
    (void)KeyboardDB::Instance().ListMacros(macros);
    return macros;
}

} // namespace

KeyWriter::KeyWriter(AppContext& context, DeviceManager& devices, DeviceData& data)
    : context_(context), devices_(devices), data_(data) {}

void KeyWriter::Register(DeviceWorker& worker) {
    using Gate = DeviceWorker::Gate;
    using After = DeviceWorker::After;
    worker.SetOperation(
        cmd::kWriteKnob, Gate::Online, [this] { WriteKnob(); }, After::CloseWaitDialog);
    worker.SetOperation(
        cmd::kWriteKeys, Gate::Online, [this] { WriteKeys(); }, After::CloseWaitDialog);
}

// The change goes into the list before the command is queued; in the other order the worker could
// drain an empty list and leave the change waiting for a later command. One queued command serves
// several changes.
void KeyWriter::Queue(const KeyWrite& write) {
    pending_.Add(write);
    (void)context_.queue.EnqueueUnique(cmd::kWriteKeys);
}

// Compares the firmware text for exact equality, not as a version range. A model with an empty
// wholeLayerFirmware takes single entries.
bool KeyWriter::SingleKeysRefused() const {
    const std::string& firmware = devices_.KeyboardOf(devices_.CurrentModel()).wholeLayerFirmware;
    return !firmware.empty() && data_.Snapshot().firmwareText == firmware;
}

void KeyWriter::WriteKeys() {
    const int profile = context_.currentProfile.load();
    std::vector<KeyWrite> writes = pending_.Take();
    // A profile switch since the pick has written every layer of the new profile already.
    std::erase_if(writes, [profile](const KeyWrite& write) { return write.profile != profile; });
    if (writes.empty())
        return;
    if (data_.Snapshot().model == 0) {
        DebugTrace("Key writes dropped: the keyboard's maps were not read\n");
        return;
    }
    // One request for all layers anywhere in the batch makes the other writes redundant, since the
    // whole profile is sent. Firmware that refuses single keys takes this route even for one
    // changed key.
    const bool allLayers =
        SingleKeysRefused() || std::any_of(writes.begin(), writes.end(), [](const KeyWrite& write) {
            return write.kind == KeyWrite::Kind::AllLayers;
        });
    if (allLayers) {
        if (!data_.WriteAllLayers())
            DebugTrace("Writing every key layer failed\n");
        return;
    }
    (void)protocol::BeginTransaction(devices_);
    for (const KeyWrite& write : writes) {
        if (WriteOne(write))
            continue;
        DebugTrace("Key write to layer %d failed: the layer is sent whole next time\n", write.layer);
        // The failed change returns as a write of its whole layer, which also replaces key writes
        // queued for that layer in the meantime. No command is queued here, so it goes out with
        // the next kWriteKeys.
        pending_.Add({KeyWrite::Kind::Layer, write.profile, write.layer, {}});
    }
    (void)protocol::EndTransaction(devices_);
}

// True means nothing is left to send for this change, which includes a key the keyboard does not
// have; false makes WriteKeys put the layer back in the list.
bool KeyWriter::WriteOne(const KeyWrite& write) {
    const DeviceDataSnapshot data = data_.Snapshot();
    const size_t layer = static_cast<size_t>(std::clamp(write.layer, 0, protocol::kLayers - 1));
    switch (write.kind) {
    case KeyWrite::Kind::Key: {
        const auto position = data.positionOfCode.find(write.record.key_code);
        if (position == data.positionOfCode.end())
            return true; // the keyboard has no such key: nothing to send
        // The default entry is the starting value, so any byte EncodeKeyValue leaves untouched
        // keeps its default.
        std::array<uint8_t, 3> entry = protocol::EntryAt(data.defaultMaps[layer], position->second);
        EncodeKeyValue(write.record, Macros(), entry);
        return protocol::WriteLayerEntry(devices_, write.layer, position->second, entry);
    }
    case KeyWrite::Kind::RestoreLayer:
        return protocol::WriteLayerMap(devices_, write.layer,
                                       data_.ProfileLayer(write.layer, LayerRows::None));
    case KeyWrite::Kind::Layer:
        return protocol::WriteLayerMap(devices_, write.layer, data_.ProfileLayer(write.layer));
    case KeyWrite::Kind::AllLayers:
        return data_.WriteAllLayers();
    }
    return false;
}

void KeyWriter::WriteKnob() {
    std::vector<KnobRecords::Write> writes = data_.Knob().TakeChanges();
    // Positions outside 0 to kPositions - 1 have no place in a layer map. They are dropped before
    // the transaction opens and are not marked as changed again.
    std::erase_if(writes, [](const KnobRecords::Write& write) {
        return write.position < 0 || write.position >= protocol::kPositions;
    });
    if (writes.empty())
        return;
    const DeviceDataSnapshot data = data_.Snapshot();
    const std::vector<MacroRecord> macros = Macros();
    (void)protocol::BeginTransaction(devices_);
    for (const KnobRecords::Write& write : writes) {
        std::array<uint8_t, 3> entry =
            protocol::EntryAt(data.defaultMaps[static_cast<size_t>(write.layer)], write.position);
        EncodeKeyValue(write.record, macros, entry);
        if (!protocol::WriteLayerEntry(devices_, write.layer, write.position, entry)) {
            DebugTrace("Knob write to layer %d failed\n", write.layer);
            data_.Knob().MarkChanged(write.layer, write.action); // tried again next time
        }
    }
    (void)protocol::EndTransaction(devices_);
}

} // namespace kivo
