#include "sim/SimModels.h"

#include <algorithm>

namespace kivo::sim {

namespace {

// A tenkeyless layout in position order. Plain keys are HID usages; modifiers are marked with
// 0x100 | bit, Fn with 0x200.
constexpr int kFn = 0x200;
constexpr int Mod(int bit) {
    return 0x100 | bit;
}

const std::vector<int>& TenkeylessKeys() {
    static const std::vector<int> keys = {
        // Esc, F1-F12, Print Screen, Scroll Lock, Pause
        0x29, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,
        // ` 1-0 - = Backspace Insert Home Page Up
        0x35, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2D, 0x2E, 0x2A, 0x49, 0x4A, 0x4B,
        // Tab Q-P [ ] \ Delete End Page Down
        0x2B, 0x14, 0x1A, 0x08, 0x15, 0x17, 0x1C, 0x18, 0x0C, 0x12, 0x13, 0x2F, 0x30, 0x31, 0x4C, 0x4D, 0x4E,
        // Caps A-L ; ' Enter
        0x39, 0x04, 0x16, 0x07, 0x09, 0x0A, 0x0B, 0x0D, 0x0E, 0x0F, 0x33, 0x34, 0x28,
        // Left Shift Z-M , . / Right Shift Up
        Mod(0x02), 0x1D, 0x1B, 0x06, 0x19, 0x05, 0x11, 0x10, 0x36, 0x37, 0x38, Mod(0x20), 0x52,
        // Left Ctrl, Left GUI, Left Alt, Space, Right Alt, Fn, Menu, Right Ctrl, Left, Down, Right
        Mod(0x01), Mod(0x08), Mod(0x04), 0x2C, Mod(0x40), kFn, 0x65, Mod(0x10), 0x50, 0x51, 0x4F};
    return keys;
}

// The 65 % layout of the screen model: no function row, the navigation keys down the right edge.
const std::vector<int>& SixtyFiveKeys() {
    static const std::vector<int> keys = {
        // Esc 1-0 - = Backspace Delete
        0x29, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2D, 0x2E, 0x2A, 0x4C,
        // Tab Q-P [ ] \ Page Up
        0x2B, 0x14, 0x1A, 0x08, 0x15, 0x17, 0x1C, 0x18, 0x0C, 0x12, 0x13, 0x2F, 0x30, 0x31, 0x4B,
        // Caps A-L ; ' Enter Page Down
        0x39, 0x04, 0x16, 0x07, 0x09, 0x0A, 0x0B, 0x0D, 0x0E, 0x0F, 0x33, 0x34, 0x28, 0x4E,
        // Left Shift Z-M , . / Right Shift Up End
        Mod(0x02), 0x1D, 0x1B, 0x06, 0x19, 0x05, 0x11, 0x10, 0x36, 0x37, 0x38, Mod(0x20), 0x52, 0x4D,
        // Left Ctrl, Left GUI, Left Alt, Space, Right Alt, Fn, Right Ctrl, Left, Down, Right
        Mod(0x01), Mod(0x08), Mod(0x04), 0x2C, Mod(0x40), kFn, Mod(0x10), 0x50, 0x51, 0x4F};
    return keys;
}

std::vector<int> KeysOf(int modelId) {
    if (modelId == 160)
        return SixtyFiveKeys(); // 68 keys
    std::vector<int> keys = TenkeylessKeys();
    auto drop = [&keys](std::initializer_list<int> usages) {
        for (int usage : usages)
            keys.erase(std::remove(keys.begin(), keys.end(), usage), keys.end());
    };
    switch (modelId) {
    case 102:
        drop({0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4E});
        break; // 80 keys
    case 103:
        drop({0x47, 0x48, 0x49});
        break; // 84 keys and a knob
    default:
        break; // 87 keys
    }
    return keys;
}

void PutEntry(std::vector<uint8_t>& map, size_t position, uint8_t type, uint8_t a, uint8_t b) {
    map[position * 3] = type;
    map[position * 3 + 1] = a;
    map[position * 3 + 2] = b;
}

} // namespace

const std::vector<ModelTraits>& AllModels() {
    static const std::vector<ModelTraits> models = [] {
        std::vector<ModelTraits> list;
        ModelTraits k87;
        k87.modelId = 101;
        k87.name = "KIVO K87";
        k87.cablePid = 0x3001;
        k87.receiverPid = 0x3011;
        k87.bluetoothPid = 0x3021;
        k87.layoutVersion = 1;
        k87.firmware = 0x120;
        list.push_back(k87);

        ModelTraits k80m;
        k80m.modelId = 102;
        k80m.name = "KIVO K80 Matrix";
        k80m.cablePid = 0x3002;
        k80m.receiverPid = 0x3012;
        k80m.bluetoothPid = 0x3022;
        k80m.layoutVersion = 2;
        k80m.firmware = 0x115; // older than the shipped 1.16: the update prompt shows
        k80m.matrix = true;
        list.push_back(k80m);

        ModelTraits k75;
        k75.modelId = 103;
        k75.name = "KIVO K75 Knob";
        k75.cablePid = 0x3003;
        k75.receiverPid = 0x3013;
        k75.bluetoothPid = 0x3023;
        k75.layoutVersion = 2;
        k75.firmware = 0x110;
        k75.knob = true;
        list.push_back(k75);

        ModelTraits k68s;
        k68s.modelId = 160;
        k68s.name = "KIVO K68 Screen";
        k68s.cablePid = 0x3060;
        k68s.receiverPid = 0x3070;
        k68s.layoutVersion = 2;
        k68s.firmware = 0x102;
        k68s.groupC = false;
        k68s.lcd = true;
        list.push_back(k68s);
        return list;
    }();
    return models;
}

const ModelTraits* FindModel(int modelId) {
    for (const ModelTraits& model : AllModels()) {
        if (model.modelId == modelId)
            return &model;
    }
    return nullptr;
}

FactoryData BuiltInFactoryData(const ModelTraits& model) {
    FactoryData data;
    std::vector<uint8_t> map(kKeyMapBytes, 0);
    data.ledTable.assign(kLedTableBytes, 255);
    const std::vector<int> keys = KeysOf(model.modelId);
    for (size_t position = 0; position < keys.size(); ++position) {
        const int key = keys[position];
        if (key == kFn)
            PutEntry(map, position, 0x50, 0x02, 0x00);
        else if (key & 0x100)
            PutEntry(map, position, 0x10, static_cast<uint8_t>(key & 0xFF), 0x00);
        else
            PutEntry(map, position, 0x10, 0x00, static_cast<uint8_t>(key));
        data.ledTable[position] = static_cast<uint8_t>(position);
    }
    if (model.knob) {
        // Knob actions: volume up, volume down, mute (consumer usages).
        const size_t first = keys.size();
        const uint8_t usages[3] = {0xE9, 0xEA, 0xE2};
        for (size_t a = 0; a < 3; ++a) {
            PutEntry(map, first + a, 0x30, usages[a], 0x00);
            data.knobPositions[a] = static_cast<uint8_t>(first + a);
        }
    }
    for (auto& layer : data.keyMaps)
        layer = map;
    return data;
}

std::vector<uint8_t> BuildInfoBlock(const ModelTraits& model) {
    std::vector<uint8_t> info(kInfoBytes, 0);
    info[2] = 0x01; // block size and protocol revision; not read by the program
    info[4] = 0x01;
    info[6] = static_cast<uint8_t>(model.firmware & 0xFF);
    info[7] = static_cast<uint8_t>(model.firmware >> 8);
    info[8] = static_cast<uint8_t>(model.layoutVersion);
    info[13] = static_cast<uint8_t>(model.macroUnits);
    info[14] = 1; // group A
    info[16] = model.brightnessMax;
    info[17] = model.speedMax;
    const bool v2 = model.layoutVersion >= 2;
    if (model.groupB)
        info[19] = 1;
    if (model.modelId == 103) {
        // This model's firmware reports group B's maxima (and the byte-20 value) elsewhere.
        info[23] = 1;
        info[22] = model.speedMax;
        info[v2 ? 31 : 21] = model.brightnessMax;
    } else if (model.groupB) {
        info[v2 ? 22 : 21] = model.brightnessMax;
        info[v2 ? 23 : 22] = model.speedMax;
    }
    if (model.groupC) {
        if (v2)
            info[24] = 1;
        info[25] = 1;
        info[v2 ? 28 : 27] = model.brightnessMax;
        info[v2 ? 29 : 28] = model.speedMax;
    }
    if (v2) {
        if (model.matrix) {
            info[31] = 1;
            info[35] = model.brightnessMax;
            info[36] = model.speedMax;
        }
        if (model.knob)
            info[37] = 1;
        if (model.lcd)
            info[38] = 1;
    }
    return info;
}

std::vector<uint8_t> FactorySettingsBlock(const ModelTraits& model) {
    std::vector<uint8_t> block(kSettingsBytes, 0);
    auto group = [&](size_t at, uint8_t mode, uint8_t r, uint8_t g, uint8_t b) {
        block[at] = 0;
        block[at + 1] = mode;
        block[at + 2] = model.brightnessMax;
        block[at + 3] = static_cast<uint8_t>(model.speedMax - 2); // speed 2
        block[at + 4] = 0;
        block[at + 5] = 0;
        block[at + 6] = r;
        block[at + 7] = g;
        block[at + 8] = b;
    };
    group(1, 1, 0xFF, 0xFF, 0xFF); // key backlight: static white
    if (model.groupB)
        group(11, 1, 0x00, 0x80, 0xFF);
    if (model.groupC)
        group(20, 1, 0xFF, 0x40, 0x00);
    const bool v2 = model.layoutVersion >= 2;
    if (v2 && model.matrix)
        group(29, 1, 0x00, 0xFF, 0x00);
    const size_t options = v2 ? 38 : 29;
    block[options + 4] = 1; // key response
    const size_t sleep = v2 ? 46 : 35;
    const int seconds = 300;
    block[sleep] = static_cast<uint8_t>(seconds & 0xFF);
    block[sleep + 1] = static_cast<uint8_t>((seconds >> 8) & 0xFF);
    block[sleep + 2] = static_cast<uint8_t>((seconds >> 16) & 0xFF);
    return block;
}

} // namespace kivo::sim
