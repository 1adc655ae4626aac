#pragma once

#include "sim/SimModels.h"
#include "sim/VirtualLcd.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kivo::sim {

// The firmware of one virtual keyboard: its state and its answer to every command of the
// family's protocol. Not thread-safe; VirtualHidBackend serialises access.
class VirtualKeyboard {
public:
    VirtualKeyboard(const ModelTraits& model, FactoryData factory);

    // Answers one request payload (0xAA, command, offset, length, ..., data from byte 8).
    // `payloadSize` is the size of the link's reports without the id byte (64 or 32); replies
    // have that size. Paged commands echo command, offset and length with status 0x55 in byte 7
    // and carry the data read (or, for writes, what was stored). Returns nothing when the
    // request is not a frame at all.
    std::optional<std::vector<uint8_t>> Handle(std::span<const uint8_t> request, size_t payloadSize);

    // Back to the factory state (command 0x31).
    void Reset();

    // The colours the keyboard shows now, 128 LEDs of red, green, blue: the streamed frame
    // while streaming, the custom slot in use, or the key backlight group's colour.
    std::vector<uint8_t> LiveColours() const;
    // What the matrix screen shows now, 49 entries of red, green, blue: the streamed frame
    // while a stream runs, else the painted picture.
    std::vector<uint8_t> MatrixShown() const;

    const ModelTraits& Model() const { return model_; }
    const FactoryData& Factory() const { return factory_; }

    // State, open for tests to read and arrange.
    std::vector<uint8_t> info;
    std::vector<uint8_t> settings;
    std::array<std::vector<uint8_t>, 4> keyMaps;
    std::array<std::vector<uint8_t>, 5> customSlots;
    std::vector<uint8_t> macroArea;
    std::vector<uint8_t> matrix;     // 49 x RGB: the painted picture (0x3A/0x3B), kept
    std::vector<uint8_t> matrixLive; // 49 x RGB from 0x3C frames; never touches `matrix`
    bool matrixStreaming = false;
    std::vector<uint8_t> streamed; // 128 x RGB from 0x2E frames
    bool streaming = false;
    int battery = 80;
    bool charging = false;
    int openTransactions = 0;    // begins minus ends
    int streamNotices = 0;       // 0x2F
    int effectAnnouncements = 0; // 0x3D
    int resets = 0;
    std::optional<VirtualLcd> lcd; // models with a screen

private:
    // A data area a paged command reads or writes.
    struct Area {
        std::vector<uint8_t>* bytes = nullptr; // null: a computed read
        bool write = false;
        size_t limit = 0; // bytes the area holds
    };
    std::optional<Area> AreaOf(uint8_t command);

    ModelTraits model_;
    FactoryData factory_;
    std::vector<uint8_t> scratch_;
};

} // namespace kivo::sim
