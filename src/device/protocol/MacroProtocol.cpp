/*
 * Sends a macro image as one transaction around a single checked page transfer; an empty image is
 * refused before the transaction begins.
 */
#include "device/protocol/MacroProtocol.h"

#include "device/DeviceManager.h"
#include "device/protocol/InfoProtocol.h"
#include "device/protocol/MacroImageCodec.h"

#include <vector>

namespace kivo::protocol {

bool UploadMacroImage(DeviceManager& devices, std::span<const uint8_t> image) {
    if (image.empty() || !BeginTransaction(devices))
        return false;
    std::vector<uint8_t> pages(image.begin(), image.end());
    const bool sent = devices.TransferPagesChecked(kCommandWriteMacros, pages);
    // Called before the results are combined, so a failed transfer cannot short-circuit it.
    const bool ended = EndTransaction(devices);
    return sent && ended;
}

} // namespace kivo::protocol
