// A profile added with "+" as the user does it in the window, checked on the keyboard's maps.
#include "core/FrameIds.h"
#include "pages/ConnectedWindowFixture.h"
#include "storage/KeyboardDB.h"
#include "support/WindowFixture.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace kivo {
namespace {

using Bytes = std::vector<uint8_t>;

// Adds a profile through the window's add button, then compares what the simulated keyboard holds
// in its four key layers with its factory maps. The click starts work that ends later, so the test
// waits first for the current profile to change and then for the window to settle before it reads
// the wire log and the maps.
class NewProfileTest : public test::ConnectedWindowFixture {};

TEST_F(NewProfileTest, AddedProfileGivesTheKeyboardItsFactoryMaps) {
    Connect(101);
    const int before = Profile();
    // Reports logged while connecting must not count as writes made for the added profile.
    sim->ClearWire();
    Click(frame::kIdAddProfileButton);
    ASSERT_TRUE(test::Pump([&] { return Profile() != before; }));
    ASSERT_TRUE(Settle());

    std::set<int> commands;
    for (const Bytes& report : sim->Received(node))
        commands.insert(report[2]);
    for (int layerWrite : {0x1B, 0x1D, 0x1F, 0x21})
        EXPECT_TRUE(commands.count(layerWrite)) << "the apply writes layer command " << layerWrite;

    sim->WithKeyboard(keyboard, [&](sim::VirtualKeyboard& k) {
        for (size_t layer = 0; layer < 4; ++layer) {
            SCOPED_TRACE(layer);
            const Bytes& factory = k.Factory().keyMaps[layer];
            const Bytes& now = k.keyMaps[layer];
            ASSERT_EQ(now.size(), factory.size());
            // Three bytes make one position: position 1 is bytes 3 to 5. The bound keeps the third
            // byte inside the map.
            for (size_t position = 0; position * 3 + 2 < now.size(); ++position) {
                const Bytes got(now.begin() + position * 3, now.begin() + position * 3 + 3);
                const Bytes want(factory.begin() + position * 3, factory.begin() + position * 3 + 3);
                EXPECT_EQ(got, want) << "position " << position;
            }
        }
    });
    EXPECT_EQ(KeyboardDB::Instance().CountKeyAssignments(Profile()), 0) << "no row is the keyboard's default";
}

} // namespace
} // namespace kivo
