// The bus object over a fake program: which signals a change of state gives, and what its
// methods hand on after checking their arguments.
#include "services/cli/HubService.h"

#include "services/cli/MachineNames.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace kivo::cli {
namespace {

// State flows in through the public fields: a test fills them, then calls changed() as the program
// would. Of the calls coming back, SetLight() and RenameProfile() leave a record; the other
// operations do nothing and return a default result.
class FakeControl : public KeyboardControl {
public:
    bool Ready() const override { return true; }
    std::vector<KeyboardEntry> Keyboards() const override { return keyboards; }
    // Fixed at 101 whatever `keyboards` holds, in step with Keyboard(), which marks that same
    // model in its last field.
    int CurrentModel() const override { return 101; }
    std::vector<ProfileEntry> Profiles() const override { return profiles; }
    std::vector<OptionEntry> Options() const override { return {}; }
    std::optional<int> ActiveLightMode(int) const override { return activeMode; }
    ControlResult SelectKeyboard(int) override { return {}; }
    ControlResult SelectProfile(int) override { return {}; }
    ControlResult AddProfile(const std::string&) override { return {}; }
    ControlResult RenameProfile(int, const std::string& name) override {
        renamed = name;
        return {};
    }
    ControlResult DeleteProfile(int) override { return {}; }
    ControlResult ImportProfile(const std::string&) override { return {}; }
    ControlResult ExportProfile(int, const std::string&) override { return {}; }
    ControlResult SetLight(const LightChange& change) override {
        lights.push_back(change);
        return {};
    }
    ControlResult SetOption(const SystemOption&, int) override { return {}; }
    void ShowWindow() override {}
    void Quit() override {}
    // Keeps the hub's callback. A test must build its HubService before calling changed(), since
    // calling an empty std::function throws.
    void SetChangeListener(std::function<void()> listener) override { changed = std::move(listener); }

    std::vector<KeyboardEntry> keyboards;
    std::vector<ProfileEntry> profiles;
    std::optional<int> activeMode;
    std::vector<LightChange> lights;
    std::string renamed;
    std::function<void()> changed;
};

KeyboardEntry Keyboard(int model, int battery, bool charging = false) {
    return {model, "K" + std::to_string(model), 0, true, battery, charging, "", model == 101};
}

TEST(HubService, ChangesOfTheProgramBecomeSignals) {
    FakeControl control;
    // The state is set before the hub is built, because the hub takes what it finds then as its
    // starting point. That is why the first changed() below must give no signal.
    control.keyboards = {Keyboard(101, 80)};
    control.profiles = {{1, "Profile 1", true}, {2, "Profile 2", false}};
    HubService hub(control);
    QSignalSpy added(&hub, &HubService::KeyboardAdded), removed(&hub, &HubService::KeyboardRemoved),
        battery(&hub, &HubService::BatteryChanged), profile(&hub, &HubService::ProfileChanged);

    control.changed(); // nothing changed
    EXPECT_EQ(added.count() + removed.count() + battery.count() + profile.count(), 0);

    // Two differences at once: 101 drops from 80 to 75 and starts charging, which makes one
    // battery signal rather than two, and 103 appears, which makes an added signal and a battery
    // signal of its own.
    control.keyboards = {Keyboard(101, 75, true), Keyboard(103, 40)};
    control.changed();
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(added.takeFirst().at(0).toInt(), 103);
    ASSERT_EQ(battery.count(), 2) << "the level and charging of 101, and the new 103's level";
    EXPECT_EQ(battery.at(0), (QList<QVariant>{101, 75, true}));
    EXPECT_EQ(battery.at(1), (QList<QVariant>{103, 40, false}));
    // A spy keeps collecting, so it is emptied here to make the later count of zero speak for the
    // next change alone.
    battery.clear();

    // 101 leaves and profile 2 becomes the active one. A keyboard that leaves gives a removed
    // signal but no battery signal, and its entry goes from Batteries() as well.
    control.keyboards = {Keyboard(103, 40)};
    control.profiles = {{1, "Profile 1", false}, {2, "Profile 2", true}};
    control.changed();
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.takeFirst().at(0).toInt(), 101);
    EXPECT_EQ(battery.count(), 0) << "103 kept its level";
    ASSERT_EQ(profile.count(), 1);
    EXPECT_EQ(profile.takeFirst(), (QList<QVariant>{2, QString("Profile 2")}));
    EXPECT_EQ(hub.ActiveProfile(), 2);
    EXPECT_EQ(hub.Batteries(), (BatteryMap{{103, 40}}));
}

TEST(HubService, ColourAloneKeepsTheActiveModeAndLightsAZoneThatIsOff) {
    FakeControl control;
    HubService hub(control);
    // The hub asks the control for the zone's active mode and passes it on with the new colour, so
    // mode 1 stays mode 1.
    control.activeMode = 1;
    hub.SetColour("side-lights", "#00FF80");
    // Mode 0 means the zone is off. Keeping it would leave the new colour unseen, so the hub sends
    // the zone's "static" mode instead.
    control.activeMode = 0;
    hub.SetColour("", "ff0000");
    ASSERT_EQ(control.lights.size(), 2u);
    EXPECT_EQ(control.lights[0].zone, 1);
    EXPECT_EQ(control.lights[0].mode, 1);
    // The text is read as RRGGBB, so 00FF80 is red 0, green 255 and blue 128. The second call
    // shows that the # may be left out and that small letters work.
    EXPECT_EQ(control.lights[0].colour, 0x00FF80u);
    EXPECT_EQ(control.lights[1].zone, 0);
    EXPECT_EQ(control.lights[1].mode, *FindLightMode(0, "static"));
}

TEST(HubService, ArgumentsAreCheckedBeforeTheProgramSeesThem) {
    FakeControl control;
    HubService hub(control);
    // The values arrive as variants, so a signed 3 and an unsigned 2 must both be taken as whole
    // numbers.
    hub.SetLight("backlight", "wave", {{"brightness", 3}, {"speed", 2u}, {"colour", 0x102030}});
    ASSERT_EQ(control.lights.size(), 1u);
    EXPECT_EQ(control.lights[0].brightness, 3);
    EXPECT_EQ(control.lights[0].speed, 2);
    EXPECT_EQ(control.lights[0].colour, 0x102030u);
    // Refused ones never arrive.
    hub.SetLight("backlight", "wave", {{"brightness", 3.5}});
    // The greatest colour of 24 bits is 0xFFFFFF, and this is one more.
    hub.SetLight("backlight", "wave", {{"colour", 0x1000000}});
    hub.SetLight("roof", "wave", {});
    // Five digits, one short of a colour.
    hub.SetColour("backlight", "12345");
    // Still the one accepted call from above, so none of the four refused ones added to the list.
    EXPECT_EQ(control.lights.size(), 1u);
    // Three names the hub must stop: one that is too long, one of blanks alone and one with an
    // invisible control character. The fake would store whatever reached it.
    hub.RenameProfile(1, QString(200, 'a'));
    hub.RenameProfile(1, "  ");
    hub.RenameProfile(1, QString("a") + QChar(0x202E) + "b"); // a direction override
    EXPECT_EQ(control.renamed, "");
    // Letters outside Latin are fine. This accepted name also proves that the fake does record a
    // rename, which gives the refusals above their meaning.
    hub.RenameProfile(1, QString::fromUtf8("配置 2"));
    EXPECT_EQ(control.renamed, "配置 2");
}

} // namespace
} // namespace kivo::cli
