/*
 * Converts between the SDK protocol's bytes and the program's structs, with no sockets or state
 * involved. The Put helpers append little-endian fields to a growing buffer, and Reader takes them
 * back out with a bounds check before access. Field order is the format: ReadMode must mirror
 * AppendMode, and fields that depend on the version are written or read only from the version that
 * introduced them. Counts and lengths are 16 bits wide, so the encoders cut what does not fit. A
 * parser returning false may have filled some of its outputs, so they count only on true.
 */
#include "services/sdk/SdkWire.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kivo::sdk {

namespace {

constexpr uint8_t kMagic[4] = {'O', 'R', 'G', 'B'};

// Low byte first, whatever the machine's own order: 0x1234 goes out as 34 12.
void PutU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// Keeps the two's complement bits, so -1 is sent as FF FF FF FF.
void PutI32(std::vector<uint8_t>& out, int32_t value) {
    PutU32(out, static_cast<uint32_t>(value));
}

// Overwrites four bytes that must already exist; it is used for sizes known only once the rest has
// been written.
void SetU32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// A string with its zero; a text longer than the length field can say is cut.
void PutString(std::vector<uint8_t>& out, const std::string& text) {
    // One less than the field's maximum leaves room for the zero, which the length counts: 65534
    // characters give 65535, and "USB" is sent as length 4, three letters and a 0.
    const size_t length = std::min<size_t>(text.size(), std::numeric_limits<uint16_t>::max() - 1);
    PutU16(out, static_cast<uint16_t>(length + 1));
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
    out.push_back(0);
}

// Four bytes on the wire; the last is filler that Reader::Colour skips.
void PutColour(std::vector<uint8_t>& out, Rgb colour) {
    out.push_back(colour.red);
    out.push_back(colour.green);
    out.push_back(colour.blue);
    out.push_back(0);
}

void PutColours(std::vector<uint8_t>& out, const std::vector<Rgb>& colours) {
    // The same capped count is written and looped over, so the reader finds exactly as many
    // colours as announced.
    const size_t count = std::min<size_t>(colours.size(), std::numeric_limits<uint16_t>::max());
    PutU16(out, static_cast<uint16_t>(count));
    for (size_t i = 0; i < count; ++i)
        PutColour(out, colours[i]);
}

void PutZone(std::vector<uint8_t>& out, const Zone& zone, uint32_t version) {
    PutString(out, zone.name);
    PutI32(out, static_cast<int32_t>(zone.type));
    PutU32(out, zone.ledsMin);
    PutU32(out, zone.ledsMax);
    PutU32(out, zone.ledsCount);
    const size_t cells = static_cast<size_t>(zone.height) * zone.width;
    // Height and width take 8 bytes and a cell 4: a 7 by 7 matrix gives 8 + 196 = 204.
    const size_t mapBytes = 8 + 4 * cells;
    // A length of 0 says the zone has no map. It is also sent when the cells do not match the
    // dimensions or the map outgrows 16 bits: 16381 cells make 65532 bytes and fit, 16382 make
    // 65536 and do not.
    if (zone.matrix.empty() || zone.matrix.size() != cells ||
        mapBytes > std::numeric_limits<uint16_t>::max()) {
        PutU16(out, 0);
    } else {
        PutU16(out, static_cast<uint16_t>(mapBytes));
        PutU32(out, zone.height);
        PutU32(out, zone.width);
        for (uint32_t cell : zone.matrix)
            PutU32(out, cell);
    }
    if (version >= 4)
        PutU16(out, 0); // no segments
}

// Reads little-endian values from a body; every read past the end fails and stays failed.
class Reader {
public:
    // Views the bytes without copying them, so the body must outlive the reader.
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool U16(uint16_t& value) {
        // The position moves on only after Has has confirmed the bytes, so a failed check touches
        // nothing outside the body.
        if (!Has(2))
            return false;
        value = static_cast<uint16_t>(bytes_[at_] | bytes_[at_ + 1] << 8);
        at_ += 2;
        return true;
    }
    bool U32(uint32_t& value) {
        if (!Has(4))
            return false;
        value = 0;
        for (size_t i = 0; i < 4; ++i)
            value |= static_cast<uint32_t>(bytes_[at_ + i]) << (8 * i);
        at_ += 4;
        return true;
    }
    bool I32(int32_t& value) {
        uint32_t raw = 0;
        if (!U32(raw))
            return false;
        value = static_cast<int32_t>(raw);
        return true;
    }
    bool Colour(Rgb& colour) {
        if (!Has(4))
            return false;
        colour = {bytes_[at_], bytes_[at_ + 1], bytes_[at_ + 2]};
        at_ += 4;
        return true;
    }
    bool Colours(size_t count, std::vector<Rgb>& colours) {
        // Checked before the resize, so a large count in a short body fails without allocating. It
        // also covers the loop, whose results can therefore be ignored.
        if (!Has(4 * count))
            return false;
        colours.resize(count);
        for (Rgb& colour : colours)
            (void)Colour(colour);
        return true;
    }
    bool String(std::string& text) {
        uint16_t length = 0;
        if (!U16(length) || !Has(length))
            return false;
        if (length == 0) {
            text.clear();
            return true;
        }
        const auto* begin = reinterpret_cast<const char*>(bytes_.data() + at_);
        // The text ends at its first zero, but the position moves by the full length, so the next
        // field is found even when bytes follow that zero. A missing zero is accepted.
        text.assign(begin, strnlen(begin, length));
        at_ += length;
        return true;
    }

private:
    // at_ does not pass the end, so the subtraction cannot wrap; adding count to at_ instead could
    // overflow.
    bool Has(size_t count) const { return bytes_.size() - at_ >= count; }
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

// Field order must stay that of AppendMode. The first failed read ends the parse and leaves `mode`
// partly filled.
bool ReadMode(Reader& in, uint32_t version, Mode& mode) {
    mode = Mode{}; // fields the version does not carry read as 0
    uint32_t colourMode = 0;
    uint16_t colours = 0;
    if (!in.String(mode.name) || !in.I32(mode.value) || !in.U32(mode.flags) || !in.U32(mode.speedMin) ||
        !in.U32(mode.speedMax))
        return false;
    if (version >= 3 && (!in.U32(mode.brightnessMin) || !in.U32(mode.brightnessMax)))
        return false;
    if (!in.U32(mode.coloursMin) || !in.U32(mode.coloursMax) || !in.U32(mode.speed))
        return false;
    if (version >= 3 && !in.U32(mode.brightness))
        return false;
    if (!in.U32(mode.direction) || !in.U32(colourMode) || !in.U16(colours))
        return false;
    // Taken as sent, without a check against the known values; ApplyClientMode reacts to Random
    // and ModeSpecific and keeps the stored colour for others.
    mode.colourMode = static_cast<ColourMode>(colourMode);
    return in.Colours(colours, mode.colours);
}

} // namespace

std::optional<Header> ParseHeader(std::span<const uint8_t> bytes) {
    // The length test must come first, or memcmp could read past a short buffer. The header's size
    // field is returned as received; no limit is applied here.
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    Reader in(bytes.subspan(4));
    Header header;
    (void)in.U32(header.deviceIndex);
    (void)in.U32(header.id);
    (void)in.U32(header.size);
    return header;
}

std::vector<uint8_t> EncodePacket(uint32_t deviceIndex, uint32_t id, std::span<const uint8_t> body) {
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    out.reserve(kHeaderSize + body.size());
    PutU32(out, deviceIndex);
    PutU32(out, id);
    // Counts the body alone, not the header in front of it.
    PutU32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

void AppendMode(std::vector<uint8_t>& out, const Mode& mode, uint32_t version) {
    PutString(out, mode.name);
    PutI32(out, mode.value);
    PutU32(out, mode.flags);
    PutU32(out, mode.speedMin);
    PutU32(out, mode.speedMax);
    // Brightness arrived with version 3, its range here and its value after the speed. A mode for
    // version 2 is thus 12 bytes shorter, and a wrong version shifts the fields that follow.
    if (version >= 3) {
        PutU32(out, mode.brightnessMin);
        PutU32(out, mode.brightnessMax);
    }
    PutU32(out, mode.coloursMin);
    PutU32(out, mode.coloursMax);
    PutU32(out, mode.speed);
    if (version >= 3)
        PutU32(out, mode.brightness);
    PutU32(out, mode.direction);
    PutU32(out, static_cast<uint32_t>(mode.colourMode));
    PutColours(out, mode.colours);
}

std::vector<uint8_t> EncodeControllerData(const Controller& controller, uint32_t version) {
    // A client may announce a newer version than this server speaks; it gets the newest layout
    // known here.
    version = std::min(version, kServerProtocolVersion);
    std::vector<uint8_t> out;
    PutU32(out, 0); // the size, filled in at the end
    PutI32(out, controller.type);
    PutString(out, controller.name);
    if (version >= 1)
        PutString(out, controller.vendor);
    PutString(out, controller.description);
    PutString(out, controller.version);
    PutString(out, controller.serial);
    PutString(out, controller.location);
    // Capped once and used for both the count field and the loop, so the two agree; zones and LEDs
    // below work the same way.
    const size_t modes = std::min<size_t>(controller.modes.size(), std::numeric_limits<uint16_t>::max());
    PutU16(out, static_cast<uint16_t>(modes));
    PutI32(out, controller.activeMode);
    for (size_t i = 0; i < modes; ++i)
        AppendMode(out, controller.modes[i], version);
    const size_t zones = std::min<size_t>(controller.zones.size(), std::numeric_limits<uint16_t>::max());
    PutU16(out, static_cast<uint16_t>(zones));
    for (size_t i = 0; i < zones; ++i)
        PutZone(out, controller.zones[i], version);
    const size_t leds = std::min<size_t>(controller.leds.size(), std::numeric_limits<uint16_t>::max());
    PutU16(out, static_cast<uint16_t>(leds));
    for (size_t i = 0; i < leds; ++i) {
        PutString(out, controller.leds[i].name);
        PutU32(out, controller.leds[i].value);
    }
    PutColours(out, controller.colours);
    // The size includes its own four bytes, so it is simply the buffer's length.
    SetU32(out, 0, static_cast<uint32_t>(out.size()));
    return out;
}

std::vector<uint8_t> EncodeProfileList(const std::vector<std::string>& names) {
    std::vector<uint8_t> out;
    // Placeholder for the total size, as in EncodeControllerData. An empty list gives 6 bytes: the
    // size field, holding 6, and a count of 0.
    PutU32(out, 0);
    const size_t count = std::min<size_t>(names.size(), std::numeric_limits<uint16_t>::max());
    PutU16(out, static_cast<uint16_t>(count));
    for (size_t i = 0; i < count; ++i)
        PutString(out, names[i]);
    SetU32(out, 0, static_cast<uint32_t>(out.size()));
    return out;
}

std::vector<uint8_t> EncodeU32(uint32_t value) {
    std::vector<uint8_t> out;
    PutU32(out, value);
    return out;
}

bool ParseUpdateLeds(std::span<const uint8_t> body, std::vector<Rgb>& colours) {
    Reader in(body);
    // Read to step past the field; the limits come from the body's real length. Bytes after the
    // last colour are ignored.
    uint32_t size = 0;
    uint16_t count = 0;
    return in.U32(size) && in.U16(count) && in.Colours(count, colours);
}

bool ParseUpdateZoneLeds(std::span<const uint8_t> body, uint32_t& zone, std::vector<Rgb>& colours) {
    Reader in(body);
    uint32_t size = 0;
    uint16_t count = 0;
    // `zone` is set before the colours are read, so it can hold a value even when the result is
    // false.
    return in.U32(size) && in.U32(zone) && in.U16(count) && in.Colours(count, colours);
}

bool ParseUpdateSingleLed(std::span<const uint8_t> body, int32_t& led, Rgb& colour) {
    Reader in(body);
    return in.I32(led) && in.Colour(colour);
}

bool ParseModeUpdate(std::span<const uint8_t> body, uint32_t version, int32_t& index, Mode& mode) {
    Reader in(body);
    uint32_t size = 0;
    // Capped like the encoder's version, so a mode is read in the layout it was described in.
    return in.U32(size) && in.I32(index) && ReadMode(in, std::min(version, kServerProtocolVersion), mode);
}

bool ParseU32(std::span<const uint8_t> body, uint32_t& value) {
    Reader in(body);
    return in.U32(value);
}

std::string ParseText(std::span<const uint8_t> body) {
    // An empty span may have a null pointer, which strnlen must not be given.
    if (body.empty())
        return {};
    const auto* begin = reinterpret_cast<const char*>(body.data());
    // Ends at the first zero or at the end of the body, so a name sent without its zero is read
    // whole.
    return std::string(begin, strnlen(begin, body.size()));
}

} // namespace kivo::sdk
