/*
 * Builds one image from the stored macros and sends it to the keyboard when the worker runs the
 * upload command. The area size comes from the latest device snapshot, the steps from the database
 * at that moment, so edits made after queuing are included.
 */
#include "core/MacroUploader.h"

#include "core/CommandIds.h"
#include "core/DeviceData.h"
#include "core/DeviceWorker.h"
#include "device/protocol/MacroProtocol.h"
#include "platform/DebugOutput.h"
#include "storage/KeyboardDB.h"

#include <vector>

namespace kivo {

protocol::MacroImage StoredMacroImage(KeyboardDB& db, size_t areaBytes) {
    std::vector<MacroRecord> macros;
    (void)db.ListMacros(macros);
    std::vector<std::vector<MacroStepRecord>> steps(macros.size());
    // steps[i] belongs to macros[i]; keeping the indexes aligned keeps the image in list order.
    for (size_t i = 0; i < macros.size(); ++i)
        (void)db.ListMacroSteps(macros[i].macro_id, steps[i]);
    return protocol::BuildMacroImage(steps, areaBytes);
}

MacroUploader::MacroUploader(DeviceManager& devices, DeviceData& data) : devices_(devices), data_(data) {}

void MacroUploader::Register(DeviceWorker& worker) {
    worker.SetOperation(
        cmd::kUploadMacros, DeviceWorker::Gate::Online, [this] { (void)UploadMacros(); },
        DeviceWorker::After::CloseWaitDialog);
}

size_t MacroUploader::AreaBytes() const {
    const DeviceDataSnapshot snapshot = data_.Snapshot();
    // For example, 8 units give 2048 bytes.
    return snapshot.infoRead ? static_cast<size_t>(snapshot.info.macroUnits) * 256 : 0;
}

bool MacroUploader::UploadMacros() {
    const protocol::MacroImage image = StoredMacroImage(KeyboardDB::Instance(), AreaBytes());
    // Macros that do not fit are only traced; the rest of the image still goes out.
    if (!image.leftOut.empty())
        DebugTrace("Macros left out of the macro area: %zu\n", image.leftOut.size());
    if (image.bytes.empty())
        return false;
    return protocol::UploadMacroImage(devices_, image.bytes);
}

} // namespace kivo
