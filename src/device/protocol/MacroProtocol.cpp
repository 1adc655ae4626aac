/*
 * Sends a finished macro image inside one command transaction, opened only once a device is
 * selected and the pages are planned.
 */
#include "device/protocol/MacroProtocol.h"

#include "device/DeviceManager.h"
#include "device/protocol/InfoProtocol.h"
#include "device/protocol/MacroImageCodec.h"

#include <vector>

namespace kivo::protocol {

bool UploadMacroImage(DeviceManager& devices, std::span<const uint8_t> image) {
    if (image.empty())
        return false;
    const std::shared_ptr<HidDevice> device = devices.SelectCurrentHandle();
    if (!device)
        return false;
    const std::vector<Page> plan =
        PlanMacroPages(image.size(), MacroPageSize(devices.CurrentLink(), device->OutputReportLength()));
    if (!BeginTransaction(devices))
        return false;
    std::vector<uint8_t> pages(image.begin(), image.end());
    const bool sent = devices.TransferPagesCheckedAlong(kCommandWriteMacros, pages, plan);
    // Runs as its own statement because `&&` would skip the end after a failed transfer.
    const bool ended = EndTransaction(devices);
    return sent && ended;
}

} // namespace kivo::protocol
