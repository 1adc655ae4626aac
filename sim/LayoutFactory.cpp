/*
 * Builds the factory memory image of a virtual keyboard from a layout: a 3-byte key-map entry and
 * an LED byte for each key position. The file route looks the model up in the catalogue, loads the
 * layout it names and passes it to the layout route. That one fills a local FactoryData and moves
 * it out only at the end, so on failure `out` is left untouched.
 */
#include "sim/LayoutFactory.h"

#include "catalog/Catalogue.h"
#include "catalog/KeyboardLayout.h"

namespace kivo::sim {

namespace {

// Positions outside the map are dropped without a word. The knob relies on this: at position 127
// its second and third action would fall past the last entry.
void Put(std::vector<uint8_t>& map, int position, uint8_t type, uint8_t a, uint8_t b) {
    if (position < 0 || position >= static_cast<int>(kKeyMapBytes / 3))
        return;
    map[position * 3] = type;
    map[position * 3 + 1] = a;
    map[position * 3 + 2] = b;
}

} // namespace

bool FactoryDataFromLayout(const KeyboardLayout& layout, FactoryData& out) {
    if (layout.keys.empty())
        return false;
    FactoryData data;
    std::vector<uint8_t> map(kKeyMapBytes, 0);
    data.ledTable.assign(kLedTableBytes, 255);
    for (const LayoutKey& key : layout.keys) {
        const int position = key.keyIndex;
        if (position < 0 || position >= static_cast<int>(kLedTableBytes))
            continue;
        if (key.code == 255) { // the knob: three actions from its position on
            const uint8_t usages[3] = {0xE9, 0xEA, 0xE2};
            for (int a = 0; a < 3; ++a) {
                Put(map, position + a, 0x30, usages[a], 0x00);
                data.knobPositions[a] = static_cast<uint8_t>(position + a);
            }
        } else if (key.code == 240) {
            Put(map, position, 0x50, 0x02, 0x00);
        } else if (key.code >= 224 && key.code <= 231) {
            // The entry holds a bit, not the code: 225 gives 1 << 1 = 0x02.
            Put(map, position, 0x10, static_cast<uint8_t>(1u << (key.code - 224)), 0x00);
        } else if (key.code > 0 && key.code < 224) {
            Put(map, position, 0x10, 0x00, static_cast<uint8_t>(key.code));
        }
        // 255 means "no LED" in the table, so it is not accepted as an index.
        if (key.lightIndex >= 0 && key.lightIndex < 255)
            data.ledTable[position] = static_cast<uint8_t>(key.lightIndex);
    }
    // The four layers start out identical.
    for (auto& layer : data.keyMaps)
        layer = map;
    out = std::move(data);
    return true;
}

bool FactoryDataFromFiles(int modelId, const std::filesystem::path& programFolder, FactoryData& out) {
    Catalogue catalogue;
    std::string error;
    if (!LoadCatalogue((programFolder / "config.xml").string(), programFolder.string(), catalogue, &error))
        return false;
    const KeyboardRecord* keyboard = catalogue.FindKeyboard(modelId);
    if (keyboard == nullptr || keyboard->layoutName.empty())
        return false;
    KeyboardLayout layout;
    if (!LoadLayout(programFolder / "layouts" / (keyboard->layoutName + ".xml"), layout, &error))
        return false;
    return FactoryDataFromLayout(layout, out);
}

} // namespace kivo::sim
