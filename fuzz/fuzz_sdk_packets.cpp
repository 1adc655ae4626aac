// What a lighting app sends the SDK server: the byte stream cut into packets by one client's
// connection, each packet's body parsed and answered. The first byte picks where the stream is
// split between two reads; the rest is the stream.
#include "FuzzSupport.h"
#include "services/sdk/SdkConnection.h"

#include <span>

namespace s = kivo::sdk;

namespace {

// Serves the connection from an in-memory list, so a request that sets colours or a mode changes
// what Controllers returns later in the same run.
class Keyboards : public s::SdkKeyboards {
public:
    Keyboards() {
        s::Controller controller;
        controller.name = "KIVO K87";
        controller.modes.resize(2);
        controller.zones = {s::Zone{"Keyboard", s::ZoneType::Matrix, 2, 2, 2, 1, 2, {0, 1}},
                            s::Zone{"Bar", s::ZoneType::Linear, 1, 1, 1, 0, 0, {}}};
        controller.leds = {{"Esc", 0}, {"F1", 1}, {"Bar 1", 87}};
        controller.colours.resize(3);
        // Two equal controllers make indexes 0 and 1 valid, and 2 is the first one refused.
        controllers_ = {controller, controller};
    }
    std::vector<s::Controller> Controllers() override { return controllers_; }
    bool SetLeds(uint32_t controller, uint32_t firstLed, const std::vector<s::Rgb>& colours) override {
        if (controller >= controllers_.size())
            return false;
        auto& stored = controllers_[controller].colours;
        // Colours past the last LED are dropped and the call still succeeds: three colours from
        // LED 2 store only the first, since each controller has three.
        for (size_t i = 0; i < colours.size() && firstLed + i < stored.size(); ++i)
            stored[firstLed + i] = colours[i];
        return true;
    }
    bool SetMode(uint32_t controller, int32_t index, const s::Mode& mode, uint32_t, s::ModeSave) override {
        if (controller >= controllers_.size() || index < 0 ||
            static_cast<size_t>(index) >= controllers_[controller].modes.size())
            return false;
        controllers_[controller].modes[static_cast<size_t>(index)] = mode;
        return true;
    }
    bool SetCustomMode(uint32_t) override { return true; }
    std::vector<std::string> ProfileNames() override { return {"Profile 1"}; }
    bool LoadProfile(const std::string&) override { return true; }
    bool SaveProfile(const std::string&) override { return true; }
    bool DeleteProfile(const std::string&) override { return true; }

private:
    std::vector<s::Controller> controllers_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const std::span<const uint8_t> stream(data + 1, size - 1);
    // The modulus is one more than the stream's length, so the cut can fall at either end too.
    // With a first byte of 7 and four stream bytes, 7 % 5 = 2 gives reads of two and two bytes.
    const size_t cut = stream.empty() ? 0 : data[0] % (stream.size() + 1);
    // Built anew for each input so no change carries over to the next run, and declared before the
    // connection so that it outlives it.
    Keyboards keyboards;
    s::SdkConnection connection(keyboards);
    // The second read happens only if the connection wants to go on after the first.
    if (connection.Receive(stream.first(cut)) == s::SdkConnection::Verdict::Keep)
        (void)connection.Receive(stream.subspan(cut));
    connection.DeviceListUpdated();
    return 0;
}
