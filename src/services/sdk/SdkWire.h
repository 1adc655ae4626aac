#pragma once

// The OpenRGB SDK protocol's packets as plain values: the 16-byte header, the controller data
// block of protocol versions 0 to 4, the mode data, the profile list, and the parsers of what a
// client sends. All integers are little-endian; strings go as a 16-bit length (counting the
// terminating zero) and the bytes with that zero. No sockets, no Qt. Any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kivo::sdk {

// The highest protocol version this server speaks; a client asking for more gets this one.
inline constexpr uint32_t kServerProtocolVersion = 4;
inline constexpr size_t kHeaderSize = 16;
// The largest packet body accepted from a client: an UpdateLEDs for 16 000 LEDs. Anything
// bigger is no lighting request of ours and the client is dropped.
inline constexpr uint32_t kMaxRequestBytes = 64 * 1024;

namespace packet {
inline constexpr uint32_t kRequestControllerCount = 0;
inline constexpr uint32_t kRequestControllerData = 1;
inline constexpr uint32_t kRequestProtocolVersion = 40;
inline constexpr uint32_t kSetClientName = 50;
inline constexpr uint32_t kDeviceListUpdated = 100;
inline constexpr uint32_t kRequestProfileList = 150;
inline constexpr uint32_t kRequestSaveProfile = 151;
inline constexpr uint32_t kRequestLoadProfile = 152;
inline constexpr uint32_t kRequestDeleteProfile = 153;
inline constexpr uint32_t kResizeZone = 1000;
inline constexpr uint32_t kUpdateLeds = 1050;
inline constexpr uint32_t kUpdateZoneLeds = 1051;
inline constexpr uint32_t kUpdateSingleLed = 1052;
inline constexpr uint32_t kSetCustomMode = 1100;
inline constexpr uint32_t kUpdateMode = 1101;
inline constexpr uint32_t kSaveMode = 1102;
} // namespace packet

inline constexpr int32_t kDeviceTypeKeyboard = 5;
enum class ZoneType : int32_t { Single = 0, Linear = 1, Matrix = 2 };
// A matrix cell without an LED.
inline constexpr uint32_t kNoLed = 0xFFFFFFFFu;

namespace modeflag {
inline constexpr uint32_t kHasSpeed = 1u << 0;
inline constexpr uint32_t kHasDirectionLeftRight = 1u << 1;
inline constexpr uint32_t kHasDirectionUpDown = 1u << 2;
inline constexpr uint32_t kHasDirectionHorizontalVertical = 1u << 3;
inline constexpr uint32_t kHasBrightness = 1u << 4;
inline constexpr uint32_t kHasPerLedColour = 1u << 5;
inline constexpr uint32_t kHasModeSpecificColour = 1u << 6;
inline constexpr uint32_t kHasRandomColour = 1u << 7;
inline constexpr uint32_t kManualSave = 1u << 8;
inline constexpr uint32_t kAutomaticSave = 1u << 9;
} // namespace modeflag

enum class ColourMode : uint32_t { None = 0, PerLed = 1, ModeSpecific = 2, Random = 3 };
enum class Direction : uint32_t { Left = 0, Right = 1, Up = 2, Down = 3, Horizontal = 4, Vertical = 5 };

// A colour as the wire carries it: red, green, blue and a padding byte.
struct Rgb {
    uint8_t red = 0, green = 0, blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Mode {
    std::string name;
    int32_t value = 0;
    uint32_t flags = 0;
    uint32_t speedMin = 0, speedMax = 0;
    uint32_t brightnessMin = 0, brightnessMax = 0; // version 3 and up
    uint32_t coloursMin = 0, coloursMax = 0;
    uint32_t speed = 0;
    uint32_t brightness = 0; // version 3 and up
    uint32_t direction = 0;
    ColourMode colourMode = ColourMode::None;
    std::vector<Rgb> colours;
    friend bool operator==(const Mode&, const Mode&) = default;
};

struct Zone {
    std::string name;
    ZoneType type = ZoneType::Single;
    uint32_t ledsMin = 0, ledsMax = 0, ledsCount = 0;
    // Row-major cells of `height` x `width`, each the zone's LED number or kNoLed; empty: no map.
    uint32_t height = 0, width = 0;
    std::vector<uint32_t> matrix;
};

struct Led {
    std::string name;
    uint32_t value = 0;
};

struct Controller {
    int32_t type = kDeviceTypeKeyboard;
    std::string name, vendor, description, version, serial, location;
    int32_t activeMode = 0;
    std::vector<Mode> modes;
    std::vector<Zone> zones;
    std::vector<Led> leds;
    std::vector<Rgb> colours; // one per LED
};

struct Header {
    uint32_t deviceIndex = 0;
    uint32_t id = 0;
    uint32_t size = 0;
};

// The header of a packet; nullopt when `bytes` is shorter than 16 or does not start "ORGB".
std::optional<Header> ParseHeader(std::span<const uint8_t> bytes);
// A whole packet: the header (magic, device index, id, body size) and `body`.
std::vector<uint8_t> EncodePacket(uint32_t deviceIndex, uint32_t id, std::span<const uint8_t> body);

// The body of a controller-data reply for `version` (above 4 it is written as 4): the total
// size (counting itself), then the controller. Version 0 leaves out the vendor, versions
// below 3 the brightness fields of the modes, versions below 4 the zones' segment counts
// (version 4 writes no segments). A matrix map larger than its 16-bit length field can say is
// left out.
std::vector<uint8_t> EncodeControllerData(const Controller& controller, uint32_t version);
// One mode as the controller data and UpdateMode carry it.
void AppendMode(std::vector<uint8_t>& out, const Mode& mode, uint32_t version);
// The body of the profile-list reply: total size, count, each name.
std::vector<uint8_t> EncodeProfileList(const std::vector<std::string>& names);
// A 32-bit little-endian number (the count and version replies).
std::vector<uint8_t> EncodeU32(uint32_t value);

// The parsers of client bodies: false when the body is too short for what its counts say.
// Colours beyond the counts are ignored, as is the leading size field.
[[nodiscard]] bool ParseUpdateLeds(std::span<const uint8_t> body, std::vector<Rgb>& colours);
[[nodiscard]] bool ParseUpdateZoneLeds(std::span<const uint8_t> body, uint32_t& zone,
                                       std::vector<Rgb>& colours);
[[nodiscard]] bool ParseUpdateSingleLed(std::span<const uint8_t> body, int32_t& led, Rgb& colour);
// UpdateMode and SaveMode: size, mode index, the mode in `version`'s layout.
[[nodiscard]] bool ParseModeUpdate(std::span<const uint8_t> body, uint32_t version, int32_t& index,
                                   Mode& mode);
// A 32-bit number at the start of the body (the protocol-version request).
[[nodiscard]] bool ParseU32(std::span<const uint8_t> body, uint32_t& value);
// The text of a body that holds one zero-terminated string: up to the first zero, or the
// whole body when it has none.
std::string ParseText(std::span<const uint8_t> body);

} // namespace kivo::sdk
