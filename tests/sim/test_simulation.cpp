// The file that says which virtual keyboards the demo starts with.
#include "sim/Simulation.h"

#include "catalog/Catalogue.h"
#include "support/TempEnv.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace kivo::sim {
namespace {

// The two numbers count different things: one keyboard may be plugged on several links, so four
// keyboards give seven links. Adding a model or a link to the default text changes what has to be
// expected here.
TEST(Simulation, DefaultFamilyPlugsEveryDescribedLink) {
    VirtualHidBackend backend;
    std::string error;
    ASSERT_TRUE(LoadSimulation(DefaultSimulation(), backend, &error)) << error;
    EXPECT_EQ(backend.Keyboards().size(), 4u);
    EXPECT_EQ(backend.Links().size(), 7u);
}

// `./kivo run --simulate` is how a shipped model is tried without the keyboard: the demo family
// holds every model of the catalogue, each plugged on a link the catalogue gives it.
TEST(Simulation, DefaultFamilyHoldsEveryShippedModel) {
    // The expected models are read from the shipped catalogue instead of being listed here, so a
    // model added to config.xml without a place in the demo family fails this test.
    Catalogue catalogue;
    std::string error;
    ASSERT_TRUE(LoadCatalogue(KIVO_DATA_DIR "/config.xml", KIVO_DATA_DIR, catalogue, &error)) << error;
    VirtualHidBackend backend;
    ASSERT_TRUE(LoadSimulation(DefaultSimulation(), backend, &error)) << error;
    const std::vector<HidDeviceInfo> present = backend.Enumerate();
    for (const KeyboardRecord& keyboard : catalogue.keyboards) {
        SCOPED_TRACE(keyboard.modelId);
        // Exactly one is wanted: 0 means the model is missing from the demo family, 2 that it is
        // listed twice.
        int keyboards = 0;
        for (const SimKeyboardState& state : backend.Keyboards())
            keyboards += state.modelId == keyboard.modelId ? 1 : 0;
        EXPECT_EQ(keyboards, 1);
        // A present device is tied to its model through the catalogue's modes: some mode of this
        // model must carry the device's vendor and product ids. One matching link is enough.
        const bool plugged = std::any_of(present.begin(), present.end(), [&](const HidDeviceInfo& info) {
            return std::any_of(catalogue.modes.begin(), catalogue.modes.end(),
                               [&](const KeyboardRecord& mode) {
                                   return mode.modelId == keyboard.modelId &&
                                          mode.vendorId == info.vendorId && mode.productId == info.productId;
                               });
        });
        EXPECT_TRUE(plugged);
    }
}

TEST(Simulation, OptionsReachTheKeyboardAndLinks) {
    VirtualHidBackend backend;
    std::string error;
    // The comment line, the blank line and the note after the options must all be skipped, leaving
    // one keyboard with one link.
    ASSERT_TRUE(LoadSimulation("# demo\n\n102 receiver asleep battery=15 charging report=33  # note\n",
                               backend, &error))
        << error;
    const std::vector<SimKeyboardState> keyboards = backend.Keyboards();
    ASSERT_EQ(keyboards.size(), 1u);
    EXPECT_EQ(keyboards[0].modelId, 102);
    EXPECT_TRUE(keyboards[0].asleep);
    EXPECT_EQ(keyboards[0].battery, 15);
    EXPECT_TRUE(keyboards[0].charging);
    const std::vector<HidDeviceInfo> list = backend.Enumerate();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].productId, 0x3012);
    auto device = backend.Open(list[0].path);
    ASSERT_TRUE(device);
    // The effect of report=33 is read from the opened device, whose output report length takes the
    // number as given.
    EXPECT_EQ(device->OutputReportLength(), 33u);
}

TEST(Simulation, DeniedKeyboardRefusesToOpenOnEveryLink) {
    VirtualHidBackend backend;
    std::string error;
    ASSERT_TRUE(LoadSimulation("101 cable receiver denied\n102 cable\n", backend, &error)) << error;
    // The two counts are checked as minimums, so the test does not depend on how many entries the
    // backend lists for a link.
    int refused = 0, opened = 0;
    for (const HidDeviceInfo& info : backend.Enumerate()) {
        // Starts as None, so a refusal that does not fill in its reason fails the comparison
        // below.
        OpenFault fault = OpenFault::None;
        if (backend.Open(info.path, nullptr, &fault)) {
            ++opened;
        } else {
            EXPECT_EQ(fault, OpenFault::Permission) << info.path;
            ++refused;
        }
    }
    EXPECT_GE(refused, 2) << "both links of the denied keyboard";
    EXPECT_GE(opened, 1) << "the other keyboard opens";
}

// The faults of the C++ API can be set from the family file, so a failure can be tried by hand
// and from process tests. Each row: the options, then what two requests in a row get.
TEST(Simulation, FaultOptionsReachTheLinks) {
    struct Row {
        const char* options;
        const char* first; // "reply", "refused", "notification", "none" or "unplugged"
        const char* second;
        // The default lets most rows leave the link out; only the row about sleep names the
        // receiver.
        const char* link = "cable";
    };
    // A count is used up as requests arrive. With "faults-after=1 drop=1" the first request passes
    // untouched and the second loses its reply, whereas "drop=1" alone loses the first and answers
    // the second.
    const Row rows[] = {
        {"", "reply", "reply"},
        {"drop=1", "none", "reply"},
        {"refuse=1", "refused", "reply"},
        {"notify=1", "notification", "reply"},
        {"hang=400", "none", "reply"}, // the late reply is read with the second request
        {"unplug-after=1", "reply", "unplugged"},
        {"faults-after=1 drop=1", "reply", "none"},
        // The receiver says at once that its keyboard went to sleep.
        {"sleep-after=1", "reply", "notification", "receiver"},
    };
    // Sends one request and sorts what comes back into one of the words used in the rows. The read
    // waits 100 ms at most, which is shorter than hang=400, so a reply held back that long counts
    // as "none" for its own request.
    const auto outcome = [](HidDevice& device) -> std::string {
        std::vector<uint8_t> request(65, 0);
        request[1] = 0xAA;
        request[2] = 0x10;
        request[5] = 0x38;
        if (device.Write(request) <= 0)
            return "unplugged";
        std::vector<uint8_t> reply(65, 0);
        const int n = device.Read(reply, 100);
        if (n <= 0)
            return "none";
        // Tested before byte 7, since a notification that fell through would be taken for a reply
        // or a refusal.
        if (reply[1] == 0xD0)
            return "notification";
        return reply[7] == 0x0F ? "refused" : "reply";
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.options);
        VirtualHidBackend backend;
        // Without latency an ordinary reply is there well inside the 100 ms wait, so only the
        // row's options decide the outcome.
        backend.SetDefaultLatency(std::chrono::microseconds(0));
        std::string error;
        ASSERT_TRUE(
            LoadSimulation(std::string("101 ") + row.link + " " + row.options + "\n", backend, &error))
            << error;
        const std::vector<HidDeviceInfo> list = backend.Enumerate();
        ASSERT_FALSE(list.empty());
        auto device = backend.Open(list[0].path);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(outcome(*device), row.first);
        // The first read gave up long before the reply was due. Waiting another 400 ms lets the
        // late reply arrive, so the second request finds something to read.
        if (std::string(row.options) == "hang=400")
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_EQ(outcome(*device), row.second);
    }
    VirtualHidBackend backend;
    std::string error;
    // A value that is no number makes the whole word unknown, and the message repeats the word
    // with its value.
    EXPECT_FALSE(LoadSimulation("101 cable drop=x\n", backend, &error));
    EXPECT_EQ(error, "line 1: unknown word \"drop=x\"");
}

TEST(Simulation, BadLinesAreNamed) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Lines are counted from 1. A value out of range, such as battery=150 or report=4, is reported
    // in the same way as a misspelt word, not clamped.
    const Case cases[] = {
        {"101 cable\n999 cable\n", "line 2: unknown model \"999\""},
        {"101 cable wireless\n", "line 1: unknown word \"wireless\""},
        {"101\n", "line 1: no link for model 101"},
        {"160 bluetooth\n", "line 1: model 160 has no such link"},
        {"101 cable battery=150\n", "line 1: unknown word \"battery=150\""},
        {"101 cable report=4\n", "line 1: unknown word \"report=4\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new backend for each case, so a good line such as "101 cable" in the first case leaves
        // no keyboard behind for the next.
        VirtualHidBackend backend;
        std::string error;
        EXPECT_FALSE(LoadSimulation(c.text, backend, &error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(Simulation, FileIsRead) {
    kivo::test::TempEnv env;
    // "ble" is what most people call the Bluetooth link.
    const auto path = kivo::test::WriteFile(env.Root() / "devices.txt", "103 bluetooth\n102 ble\n");
    VirtualHidBackend backend;
    std::string error;
    ASSERT_TRUE(LoadSimulationFile(path.string(), backend, &error)) << error;
    ASSERT_EQ(backend.Links().size(), 2u);
    // Links keep the order of the file, so index 1 belongs to the line written with "ble".
    EXPECT_EQ(backend.Links()[1].link, kSimBluetooth);
    EXPECT_FALSE(LoadSimulationFile((env.Root() / "missing.txt").string(), backend, &error));
    // The message has to name the file that could not be read, not just say that reading failed.
    EXPECT_NE(error.find("missing.txt"), std::string::npos);
}

} // namespace
} // namespace kivo::sim
