/*
 * Fills a zeroed frame from LED and colour pairs in list order, two bytes per LED.
 */
#include "device/protocol/StreamCodec.h"

#include <algorithm>

namespace kivo::protocol {

std::vector<uint8_t> MusicFrame(std::span<const std::pair<int, Colour>> ledColours, int entries) {
    const int count = std::clamp(entries, 0, kMusicFrameMaxEntries);
    std::vector<uint8_t> frame(static_cast<size_t>(count) * 2, 0);
    for (const auto& [led, colour] : ledColours) {
        if (led < 0 || led >= count)
            continue;
        const uint16_t entry = Rgb565(colour);
        // LED 5 goes to bytes 10 and 11; an entry of 0xF800 is stored as 00 F8.
        frame[static_cast<size_t>(led) * 2] = static_cast<uint8_t>(entry & 0xFF);
        frame[static_cast<size_t>(led) * 2 + 1] = static_cast<uint8_t>(entry >> 8);
    }
    return frame;
}

} // namespace kivo::protocol
