/*
 * Turns one client's byte stream into calls on the keyboards object and queues the replies.
 * Receive collects bytes in in_ until a packet is whole, Handle dispatches it by id, and Reply
 * appends answers to out_ for the owner to send. The version request sets version_, which gates
 * the profile packets and list updates and is used to read mode packets; until it arrives the
 * client is treated as version 0. The LED colour packets all end in SetLeds, which drops them once
 * the connection is muted.
 */
#include "services/sdk/SdkConnection.h"

#include <algorithm>

namespace kivo::sdk {

namespace {

// Where each zone's LEDs start in the controller's LED list.
uint32_t FirstLedOfZone(const Controller& controller, uint32_t zone) {
    // With zones of 100, 12 and 8 LEDs, zone 2 starts at 112.
    uint32_t first = 0;
    for (uint32_t i = 0; i < zone && i < controller.zones.size(); ++i)
        first += controller.zones[i].ledsCount;
    return first;
}

} // namespace

SdkConnection::Verdict SdkConnection::Receive(std::span<const uint8_t> bytes) {
    in_.insert(in_.end(), bytes.begin(), bytes.end());
    size_t at = 0;
    Verdict verdict = Verdict::Keep;
    // `at` counts the bytes already handled. They are erased once, after the loop, because the
    // spans passed to Handle point into in_ and must stay valid while it runs.
    while (in_.size() - at >= kHeaderSize) {
        const std::span<const uint8_t> rest = std::span(in_).subspan(at);
        const std::optional<Header> header = ParseHeader(rest);
        // The size is checked before waiting for the body, so an oversized packet is refused on
        // its header alone. Packets handled earlier in the same call keep their effect and their
        // replies.
        if (!header || header->size > kMaxRequestBytes) {
            verdict = Verdict::Drop;
            break;
        }
        // The subtraction cannot wrap, since the loop condition guarantees at least kHeaderSize
        // bytes.
        if (rest.size() - kHeaderSize < header->size)
            break; // the rest of the body is still on its way
        Handle(*header, rest.subspan(kHeaderSize, header->size));
        at += kHeaderSize + header->size;
    }
    if (verdict == Verdict::Drop) {
        in_.clear();
        return verdict;
    }
    // What remains is the start of an incomplete packet; it moves to the front for the next call,
    // and InPacket reports it.
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(at));
    return Verdict::Keep;
}

void SdkConnection::Reply(uint32_t device, uint32_t id, std::span<const uint8_t> body) {
    const std::vector<uint8_t> packet = EncodePacket(device, id, body);
    out_.insert(out_.end(), packet.begin(), packet.end());
}

void SdkConnection::DeviceListUpdated() {
    if (version_ >= 1)
        Reply(0, packet::kDeviceListUpdated, {});
}

void SdkConnection::SendControllerData(uint32_t device, std::span<const uint8_t> body) {
    // Protocol 1 and up name the version to describe the controller in; protocol 0 sends nothing.
    uint32_t asked = 0;
    // The version comes from this request, not from version_, and is capped at the server's own. A
    // body that cannot be parsed counts as version 0.
    const uint32_t version = ParseU32(body, asked) ? std::min(asked, kServerProtocolVersion) : 0;
    const std::vector<Controller> controllers = keyboards_.Controllers();
    if (device < controllers.size()) {
        Reply(device, packet::kRequestControllerData, EncodeControllerData(controllers[device], version));
        return;
    }
    // A controller that has gone (its keyboard was unplugged after the client listed it): an
    // empty description keeps the client's reader in step, and the list update tells it why.
    Controller gone;
    Reply(device, packet::kRequestControllerData, EncodeControllerData(gone, version));
    DeviceListUpdated();
}

void SdkConnection::SetLeds(uint32_t device, uint32_t firstLed, const std::vector<Rgb>& colours) {
    // Set even when muted, so SentColours tells what the client sent, not what reached the LEDs.
    sentColours_ = true;
    if (muted_)
        return;
    (void)keyboards_.SetLeds(device, firstLed, colours);
}

void SdkConnection::Handle(const Header& header, std::span<const uint8_t> body) {
    const uint32_t device = header.deviceIndex;
    switch (header.id) {
    case packet::kRequestControllerCount:
        Reply(0, packet::kRequestControllerCount,
              EncodeU32(static_cast<uint32_t>(keyboards_.Controllers().size())));
        return;
    case packet::kRequestControllerData:
        SendControllerData(device, body);
        return;
    case packet::kRequestProtocolVersion: {
        uint32_t client = 0;
        if (!ParseU32(body, client))
            client = 0;
        // The connection uses the lower of the two versions, but the reply carries the server's
        // own, from which the client can work out the same minimum.
        version_ = std::min(client, kServerProtocolVersion);
        Reply(0, packet::kRequestProtocolVersion, EncodeU32(kServerProtocolVersion));
        return;
    }
    case packet::kSetClientName:
        name_ = ParseText(body).substr(0, 256);
        return;
    case packet::kRequestProfileList:
        // A client below version 2 gets no reply at all, not an empty list.
        if (version_ >= 2)
            Reply(0, packet::kRequestProfileList, EncodeProfileList(keyboards_.ProfileNames()));
        return;
    case packet::kRequestSaveProfile:
        if (version_ >= 2)
            (void)keyboards_.SaveProfile(ParseText(body));
        return;
    case packet::kRequestLoadProfile:
        if (version_ >= 2)
            (void)keyboards_.LoadProfile(ParseText(body));
        return;
    case packet::kRequestDeleteProfile:
        if (version_ >= 2)
            (void)keyboards_.DeleteProfile(ParseText(body));
        return;
    case packet::kUpdateLeds: {
        std::vector<Rgb> colours;
        if (ParseUpdateLeds(body, colours))
            SetLeds(device, 0, colours);
        return;
    }
    case packet::kUpdateZoneLeds: {
        uint32_t zone = 0;
        std::vector<Rgb> colours;
        if (!ParseUpdateZoneLeds(body, zone, colours))
            return;
        const std::vector<Controller> controllers = keyboards_.Controllers();
        // Both indexes come from the client, and the controllers may have changed since it listed
        // them, so they are checked against a list fetched just now.
        if (device >= controllers.size() || zone >= controllers[device].zones.size())
            return;
        const uint32_t count = controllers[device].zones[zone].ledsCount;
        // Surplus colours would run on into the next zone's LEDs: 20 colours for a 12-LED zone are
        // cut to 12. A shorter list is passed on as it is.
        if (colours.size() > count)
            colours.resize(count);
        SetLeds(device, FirstLedOfZone(controllers[device], zone), colours);
        return;
    }
    case packet::kUpdateSingleLed: {
        int32_t led = 0;
        Rgb colour;
        // The sign is tested before the cast, which would turn -1 into LED 4294967295.
        if (ParseUpdateSingleLed(body, led, colour) && led >= 0)
            SetLeds(device, static_cast<uint32_t>(led), {colour});
        return;
    }
    case packet::kSetCustomMode:
        if (!muted_)
            (void)keyboards_.SetCustomMode(device);
        return;
    case packet::kUpdateMode:
    case packet::kSaveMode: {
        int32_t index = 0;
        Mode mode;
        // Both packet ids share this path and differ only in the save flag. The parser and SetMode
        // get the same version_, so they agree on the protocol version of the mode.
        if (ParseModeUpdate(body, version_, index, mode))
            (void)keyboards_.SetMode(device, index, mode, version_,
                                     header.id == packet::kSaveMode ? ModeSave::Yes : ModeSave::No);
        return;
    }
    default:
        return; // resize zone (our zones have fixed sizes) and packets of later versions
    }
}

} // namespace kivo::sdk
