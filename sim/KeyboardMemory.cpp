/*
 * Turns a virtual keyboard's kept state into one flat byte record and back. Saving and loading
 * both take their list of areas from Areas and pass numbers through PutU32 and TakeU32, so order
 * and widths agree on both sides. Loading has two phases: it walks the whole record into temporary
 * views and animations, comparing sizes with the keyboard it was given, and only then writes to
 * that keyboard. The record carries no model number, so matching sizes are all that ties it to a
 * model.
 */
#include "sim/KeyboardMemory.h"

#include "platform/AtomicFile.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace kivo::sim {

namespace {

// "KVM1" records hold the areas only; "KVM2" adds the screen's slots after them.
constexpr uint8_t kMagicAreas[] = {'K', 'V', 'M', '1'};
// Must stay as long as the older mark: LoadMemory checks the length once for both and starts
// reading areas at the same offset for either.
constexpr uint8_t kMagic[] = {'K', 'V', 'M', '2'};

// Writes the low byte first whatever the host's byte order: 384 (0x180) becomes 80 01 00 00.
void PutU32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

// Reads a 32-bit LE value at `at` and moves past it; false when fewer than four bytes are left.
bool TakeU32(std::span<const uint8_t> bytes, size_t& at, uint32_t& value) {
    // Needs `at` to be no larger than the size, or the unsigned subtraction would wrap to a huge
    // number. Callers keep to this by moving `at` only past bytes they have already checked.
    if (bytes.size() - at < 4)
        return false;
    value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(bytes[at + static_cast<size_t>(i)]) << (8 * i);
    at += 4;
    return true;
}

// The screen: the shown slot, the slot count, then per slot its frames (delay, size, pixels).
void SaveScreen(const VirtualLcd* lcd, std::vector<uint8_t>& bytes) {
    // Without a screen the two numbers are still written, as zeros, because TakeScreen reads both
    // in every case.
    if (lcd == nullptr) {
        PutU32(bytes, 0);
        PutU32(bytes, 0);
        return;
    }
    PutU32(bytes, static_cast<uint32_t>(lcd->ShownSlot()));
    PutU32(bytes, static_cast<uint32_t>(lcd->SlotCount()));
    for (int slot = 0; slot < lcd->SlotCount(); ++slot) {
        const VirtualLcd::Animation& animation = lcd->Slot(slot);
        PutU32(bytes, static_cast<uint32_t>(animation.size()));
        for (const VirtualLcd::Frame& frame : animation) {
            PutU32(bytes, static_cast<uint32_t>(frame.delay));
            PutU32(bytes, static_cast<uint32_t>(frame.pixels.size()));
            bytes.insert(bytes.end(), frame.pixels.begin(), frame.pixels.end());
        }
    }
}

// Reads what SaveScreen wrote for a screen of this geometry; false for anything else.
bool TakeScreen(std::span<const uint8_t> bytes, size_t& at, const VirtualLcd* lcd, uint32_t& shown,
                std::vector<VirtualLcd::Animation>& slots) {
    uint32_t count = 0;
    if (!TakeU32(bytes, at, shown) || !TakeU32(bytes, at, count))
        return false;
    const uint32_t expected = lcd ? static_cast<uint32_t>(lcd->SlotCount()) : 0;
    // With no slots the shown number is not checked, as nothing could be below a count of 0.
    if (count != expected || (count > 0 && shown >= count))
        return false;
    for (uint32_t slot = 0; slot < count; ++slot) {
        uint32_t frames = 0;
        if (!TakeU32(bytes, at, frames) || frames > static_cast<uint32_t>(lcd->capacity))
            return false;
        VirtualLcd::Animation animation;
        for (uint32_t i = 0; i < frames; ++i) {
            uint32_t delay = 0, size = 0;
            // The pixel size must equal the screen's frame size and fit in the bytes left before
            // anything is copied, so a damaged size cannot make the copy below read past the end.
            if (!TakeU32(bytes, at, delay) || !TakeU32(bytes, at, size) || size != lcd->FrameBytes() ||
                bytes.size() - at < size || delay > static_cast<uint32_t>(lcd->maxDelay))
                return false;
            animation.push_back({std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                                      bytes.begin() + static_cast<std::ptrdiff_t>(at + size)),
                                 static_cast<int>(delay)});
            at += size;
        }
        slots.push_back(std::move(animation));
    }
    return true;
}

// The kept areas, in record order.
template <class Keyboard> auto Areas(Keyboard& keyboard) {
    // The element type follows the keyboard's constness: SaveMemory gets pointers to const
    // vectors, LoadMemory writable ones. They point into the keyboard itself and must not outlive
    // it. Reordering or adding areas changes the record's form, so existing records would be
    // refused or put into the wrong area.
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
        PutU32(bytes, static_cast<uint32_t>(area->size()));
        bytes.insert(bytes.end(), area->begin(), area->end());
    }
    SaveScreen(keyboard.lcd ? &*keyboard.lcd : nullptr, bytes);
    return bytes;
}

bool LoadMemory(VirtualKeyboard& keyboard, std::span<const uint8_t> bytes) {
    if (bytes.size() < sizeof kMagic)
        return false;
    const bool withScreen = std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin());
    if (!withScreen && !std::equal(std::begin(kMagicAreas), std::end(kMagicAreas), bytes.begin()))
        return false;
    // Check every area before changing any.
    std::vector<std::span<const uint8_t>> parts;
    size_t at = sizeof kMagic;
    for (const std::vector<uint8_t>* area : Areas(keyboard)) {
        uint32_t size = 0;
        if (!TakeU32(bytes, at, size) || size != area->size() || bytes.size() - at < size)
            return false;
        parts.push_back(bytes.subspan(at, size));
        at += size;
    }
    VirtualLcd* lcd = keyboard.lcd ? &*keyboard.lcd : nullptr;
    uint32_t shown = 0;
    std::vector<VirtualLcd::Animation> slots;
    if (withScreen && !TakeScreen(bytes, at, lcd, shown, slots))
        return false;
    // Leftover bytes refuse the record as well, for example screen data behind a "KVM1" mark.
    if (at != bytes.size())
        return false;
    // Same order as in the checking loop, so areas[i] belongs to parts[i]. The sizes were found
    // equal there, so no area changes its length here.
    const auto areas = Areas(keyboard);
    for (size_t i = 0; i < areas.size(); ++i)
        areas[i]->assign(parts[i].begin(), parts[i].end());
    // A record from before the screen was kept leaves the screen as it is.
    for (size_t slot = 0; slot < slots.size(); ++slot)
        lcd->SetSlot(static_cast<int>(slot), std::move(slots[slot]));
    // Slots are present only if TakeScreen matched them to a screen, so `lcd` is not null here and
    // `shown` is below the slot count.
    if (!slots.empty())
        lcd->SetShownSlot(static_cast<int>(shown));
    return true;
}

bool ChangesMemory(uint8_t command) {
    // A command that is not listed counts as changing nothing, so a new one that writes a kept
    // area has to be added here.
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
    case 0x44: // screen: an upload's commit
    case 0x45: // screen: the slot shown
        return true;
    default:
        return false;
    }
}

bool LoadMemoryFile(VirtualKeyboard& keyboard, const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    // An empty file gives no bytes, which LoadMemory refuses for being shorter than the mark.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return LoadMemory(keyboard, bytes);
}

bool SaveMemoryFile(const VirtualKeyboard& keyboard, const std::filesystem::path& file) {
    std::error_code ec;
    // A failure to create the folder is not reported by itself; the result of the write below
    // decides what the caller gets.
    std::filesystem::create_directories(file.parent_path(), ec);
    const std::vector<uint8_t> bytes = SaveMemory(keyboard);
    return WriteFileAtomically(file, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

} // namespace kivo::sim
