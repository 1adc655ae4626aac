// The keyboard's replies as the protocol codecs read them. The first byte picks the reply
// kind, the rest is the reply as it came off the wire (short replies included; fixed-size
// blocks are filled from it and padded with zeros, as a read into the block's buffer would).
#include "FuzzSupport.h"
#include "device/ReportFrame.h"
#include "device/protocol/InfoCodec.h"
#include "device/protocol/KeyMapCodec.h"
#include "device/protocol/LightCodec.h"

#include <algorithm>
#include <span>

namespace p = kivo::protocol;

namespace {

template <size_t N> std::array<uint8_t, N> Block(std::span<const uint8_t> bytes) {
    std::array<uint8_t, N> block{};
    std::copy_n(bytes.begin(), std::min(N, bytes.size()), block.begin());
    return block;
}

void InfoAndSettings(std::span<const uint8_t> reply) {
    for (p::InfoVariant variant : {p::InfoVariant::Standard, p::InfoVariant::Knob}) {
        p::DeviceInfo info;
        if (!p::ParseDeviceInfo(reply, variant, info))
            continue;
        // The settings block that follows the information block in a read.
        const auto block = Block<p::kSettingsBytes>(
            reply.size() > p::kInfoBytes ? reply.subspan(p::kInfoBytes) : std::span<const uint8_t>());
        (void)p::MirrorOf(block, info);
        for (p::LightGroup group : {p::LightGroup::A, p::LightGroup::B, p::LightGroup::C, p::LightGroup::D})
            (void)p::LimitsOf(info, group);
        (void)p::ReadSystemOptions(block, info.layoutVersion);
        (void)p::FirmwareText(info.firmware);
    }
}

void Settings(std::span<const uint8_t> reply) {
    const auto block = Block<p::kSettingsBytes>(reply);
    for (int layout : {0, 1, 2, 3})
        (void)p::ReadSystemOptions(block, layout);
    (void)p::ReadZoneModes(block);
    int level = 0, charging = 0;
    (void)p::ParseBattery(reply, level, charging);
}

void KeyMaps(std::span<const uint8_t> reply) {
    const p::PositionMaps positions = p::BuildPositionMaps(Block<p::kLayerBytes>(reply));
    const std::vector<kivo::LightBar> bars = {{300, 310, 100}, {311, 320, 120}};
    (void)p::BuildLedMaps(reply.size() > p::kLayerBytes ? reply.subspan(p::kLayerBytes) : reply,
                          positions.codeOfPosition, bars);
    (void)p::ParseKnobPositions(reply);
}

void Colours(std::span<const uint8_t> reply) {
    (void)p::DecodeColourTable(Block<p::kColourTableBytes>(reply));
}

void Frames(std::span<const uint8_t> reply) {
    (void)kivo::IsNotification(reply);
    (void)kivo::ReplyStatus(reply);
    if (!reply.empty())
        (void)kivo::ReplyEchoes(reply, reply[0], reply.size() > 1 ? reply[1] : 0);
    kivo::ReceiverStatus status;
    (void)kivo::ParseReceiverStatus(reply, status);
    uint16_t productId = 0;
    (void)kivo::ParseBeginIdentity(reply, productId);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::span<const uint8_t> reply(data + 1, size - 1);
    switch (data[0] % 5) {
    case 0:
        InfoAndSettings(reply);
        break;
    case 1:
        Settings(reply);
        break;
    case 2:
        KeyMaps(reply);
        break;
    case 3:
        Colours(reply);
        break;
    default:
        Frames(reply);
        break;
    }
    return 0;
}
