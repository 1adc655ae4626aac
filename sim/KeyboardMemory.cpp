/*
 * Turns a virtual keyboard's lasting state into one byte record and back, in memory or through a
 * file. Saving and loading both walk the list built by Areas, so its order is the record format:
 * changing it makes existing files unreadable or puts bytes in the wrong area. Loading checks the
 * whole record before it touches the keyboard.
 */
#include "sim/KeyboardMemory.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace kivo::sim {

namespace {

constexpr uint8_t kMagic[] = {'K', 'V', 'M', '1'};

// The kept areas, in record order.
template <class Keyboard> auto Areas(Keyboard& keyboard) {
    // decltype yields pointers to const for a const keyboard and mutable ones otherwise, so one
    // template serves both saving and loading.
    std::vector<decltype(&keyboard.settings)> areas{&keyboard.settings};
    for (auto& map : keyboard.keyMaps)
        areas.push_back(&map);
    for (auto& slot : keyboard.customSlots)
        areas.push_back(&slot);
    areas.push_back(&keyboard.macroArea);
    areas.push_back(&keyboard.matrix);
    return areas;
}

} // namespace

std::vector<uint8_t> SaveMemory(const VirtualKeyboard& keyboard) {
    std::vector<uint8_t> bytes(std::begin(kMagic), std::end(kMagic));
    for (const std::vector<uint8_t>* area : Areas(keyboard)) {
        const uint32_t size = static_cast<uint32_t>(area->size());
        // Lowest byte first: a size of 300 (0x12C) is written as 2C 01 00 00.
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>(size >> shift));
        bytes.insert(bytes.end(), area->begin(), area->end());
    }
    return bytes;
}

bool LoadMemory(VirtualKeyboard& keyboard, std::span<const uint8_t> bytes) {
    if (bytes.size() < sizeof kMagic || !std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin()))
        return false;
    // Check every area before changing any.
    std::vector<std::span<const uint8_t>> parts;
    size_t at = sizeof kMagic;
    for (const std::vector<uint8_t>* area : Areas(keyboard)) {
        // at never passes bytes.size(), so this unsigned subtraction cannot wrap.
        if (bytes.size() - at < 4)
            return false;
        uint32_t size = 0;
        for (int i = 0; i < 4; ++i)
            size |= static_cast<uint32_t>(bytes[at + static_cast<size_t>(i)]) << (8 * i);
        at += 4;
        // Sizes must equal the keyboard's current ones, so a record from a model with other area
        // sizes is refused.
        if (size != area->size() || bytes.size() - at < size)
            return false;
        parts.push_back(bytes.subspan(at, size));
        at += size;
    }
    // Leftover bytes after the last area also make the record invalid.
    if (at != bytes.size())
        return false;
    const auto areas = Areas(keyboard);
    for (size_t i = 0; i < areas.size(); ++i)
        areas[i]->assign(parts[i].begin(), parts[i].end());
    return true;
}

bool ChangesMemory(uint8_t command) {
    switch (command) {
    case 0x15: // settings
    case 0x1B:
    case 0x1D:
    case 0x1F:
    case 0x21: // key maps
    case 0x23:
    case 0x25:
    case 0x27:
    case 0x29:
    case 0x2B: // custom colour slots
    case 0x2D: // macro area
    case 0x3B: // matrix colours
    case 0x31: // factory reset
        return true;
    default:
        return false;
    }
}

bool LoadMemoryFile(VirtualKeyboard& keyboard, const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return LoadMemory(keyboard, bytes);
}

bool SaveMemoryFile(const VirtualKeyboard& keyboard, const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    const std::filesystem::path temporary = file.string() + ".part";
    {
        // The inner scope closes the stream before the rename. If writing fails, the function
        // returns with the previous file untouched.
        const std::vector<uint8_t> bytes = SaveMemory(keyboard);
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush())
            return false;
    }
    // rename resets ec, so the result reflects this step and not the folder creation above.
    std::filesystem::rename(temporary, file, ec);
    return !ec;
}

} // namespace kivo::sim
