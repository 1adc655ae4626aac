#pragma once

// One client's side of the protocol, without the socket: bytes in, answers out. It keeps the
// negotiated version and the client's name, cuts the byte stream into packets and calls the
// keyboards for each. A client that breaks the protocol (a wrong magic, a body larger than
// kMaxRequestBytes) gets Verdict::Drop; a malformed body of a known packet is ignored, and an
// unknown packet id is skipped, as newer clients may send them. Used on one thread at a time.

#include "services/sdk/SdkKeyboards.h"
#include "services/sdk/SdkWire.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kivo::sdk {

class SdkConnection {
public:
    enum class Verdict { Keep, Drop };

    explicit SdkConnection(SdkKeyboards& keyboards) : keyboards_(keyboards) {}

    // Takes what the client sent (any split of the stream). Answers are appended to Outgoing().
    Verdict Receive(std::span<const uint8_t> bytes);
    // Answers not yet sent; the caller removes what it sent.
    std::vector<uint8_t>& Outgoing() { return out_; }
    // True while part of a packet has arrived and the rest has not.
    bool InPacket() const { return !in_.empty(); }

    // Tells the client that the controller list changed (version 1 and up only).
    void DeviceListUpdated();

    uint32_t Version() const { return version_; }
    const std::string& ClientName() const { return name_; }
    // The client has sent colours for the LEDs.
    bool SentColours() const { return sentColours_; }
    // Its colours are ignored from now on (the user took the lights back).
    void Mute() { muted_ = true; }
    bool Muted() const { return muted_; }

private:
    void Handle(const Header& header, std::span<const uint8_t> body);
    void Reply(uint32_t device, uint32_t id, std::span<const uint8_t> body);
    void SendControllerData(uint32_t device, std::span<const uint8_t> body);
    void SetLeds(uint32_t device, uint32_t firstLed, const std::vector<Rgb>& colours);

    SdkKeyboards& keyboards_;
    std::vector<uint8_t> in_;
    std::vector<uint8_t> out_;
    uint32_t version_ = 0;
    std::string name_;
    bool sentColours_ = false;
    bool muted_ = false;
};

} // namespace kivo::sdk
