/*
 * Loads small XML catalogues from a temporary folder, then the shipped config.xml, and checks the
 * records that come out. Each fixture test passes its XML to Load, which fills the shared
 * catalogue and error members, and then reads keyboards, modes, languages and software from there.
 * Keyboards and modes sit in separate lists, so a mode carries its own copy of the keyboard's
 * model id, layout and pictures. The last test applies the same loader to real data, so an edit to
 * that data can fail it.
 */
#include "catalog/Catalogue.h"
#include "support/TempEnv.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

class CatalogueTest : public testing::Test {
protected:
    // Returns the loader's result, so a test can stop with ASSERT_TRUE before it indexes into
    // lists that may be empty. The folder "/opt/kivo" need not exist: it only supplies the start
    // of picture paths, as in "/opt/kivo/device/on.png".
    bool Load(const std::string& xml) {
        const auto path = test::WriteFile(env.Root() / "config.xml", xml);
        return LoadCatalogue(path.string(), "/opt/kivo", catalogue, &error);
    }
    test::TempEnv env;
    // GoogleTest builds a new fixture object for each test, so no records carry over from one test
    // to the next.
    Catalogue catalogue;
    std::string error;
};

TEST_F(CatalogueTest, ModesShareTheKeyboardAndSetTheirOwnFields) {
    // The two modes differ on purpose: "36b0" against "36B0", a pid with and without 0x, and a
    // product name on the first only. The second keyboard has no mode at all.
    ASSERT_TRUE(Load(R"(<config><device.info>
        <keyboard name="K1" device_type="101" device_info="k1" img_connected="on.png" img_disconnected="off.png">
          <mode value="0" desc="cable" vid="36b0" pid="0x3001" product_name="P1" hid_interface="0003:36B0:3001"/>
          <mode value="2" desc="ble" vid="36B0" pid="3021" hid_interface="0005:36B0:3021"/>
        </keyboard>
        <keyboard name="Lonely" device_type="150"/>
      </device.info></config>)"));
    // These two must be ASSERT, since the indexing below would run past the end of a shorter list.
    ASSERT_EQ(catalogue.keyboards.size(), 2u);
    ASSERT_EQ(catalogue.modes.size(), 2u);
    const auto& keyboard = catalogue.keyboards[0];
    EXPECT_EQ(keyboard.name, "K1");
    EXPECT_EQ(keyboard.connectedPicture, "/opt/kivo/device/on.png");
    EXPECT_EQ(keyboard.disconnectedPicture, "/opt/kivo/device/off.png");
    // The vid and pid belong to the modes, so the keyboard's own record keeps 0 and -1 here
    // although both of its modes name a vendor.
    EXPECT_EQ(keyboard.vendorId, 0);
    EXPECT_EQ(keyboard.spare, -1);

    const auto& cable = catalogue.modes[0];
    const auto& ble = catalogue.modes[1];
    EXPECT_EQ(cable.modelId, 101);
    EXPECT_EQ(ble.modelId, 101);
    EXPECT_EQ(ble.layoutName, "k1");
    EXPECT_EQ(ble.connectedPicture, keyboard.connectedPicture);
    EXPECT_EQ(cable.vendorId, 0x36B0) << "lower-case hex";
    EXPECT_EQ(ble.vendorId, 0x36B0) << "upper-case hex";
    EXPECT_EQ(cable.productId, 0x3001) << "0x prefix";
    EXPECT_EQ(cable.name, "P1");
    EXPECT_EQ(ble.name, "") << "each mode sets the product name anew";
    EXPECT_EQ(ble.link, kLinkBluetooth);
    EXPECT_EQ(ble.description, "ble");
    EXPECT_EQ(ble.interfacePattern, "0005:36B0:3021");

    EXPECT_EQ(catalogue.keyboards[1].modelId, 150) << "a keyboard without modes still gets a record";
    // Comparing addresses shows that the lookup returns the list element itself and not a copy, so
    // the pointer is good only while the keyboards list stays unchanged.
    EXPECT_EQ(catalogue.FindKeyboard(150), &catalogue.keyboards[1]);
    EXPECT_EQ(catalogue.FindKeyboard(999), nullptr);
}

TEST_F(CatalogueTest, MissingAttributesAndBadNumbersReadAsEmptyOrZero) {
    // "abc", "zz" and an empty pid are not numbers. Each reads as 0 and the load still succeeds.
    ASSERT_TRUE(Load(R"(<config><device.info><keyboard name="X" device_type="abc">
        <mode vid="zz" pid=""/></keyboard></device.info><software/></config>)"));
    EXPECT_EQ(catalogue.keyboards[0].modelId, 0);
    EXPECT_EQ(catalogue.keyboards[0].layoutName, "");
    EXPECT_EQ(catalogue.modes[0].vendorId, 0);
    EXPECT_EQ(catalogue.modes[0].productId, 0);
    // An empty software element is enough to set the present flag, while the absent language.info
    // leaves hasLanguageInfo false.
    EXPECT_TRUE(catalogue.software.present);
    EXPECT_EQ(catalogue.software.website, "");
    EXPECT_FALSE(catalogue.hasLanguageInfo);
}

TEST_F(CatalogueTest, LanguagesSoftwareAndModelTraits) {
    ASSERT_TRUE(Load(R"(<config>
        <device.info><keyboard name="S" device_type="160" screen="lcd" music_light="1" model_folder="k68"/>
                     <keyboard name="M" device_type="102" screen="matrix"/></device.info>
        <language.info default_lan="2052"><lan value="1033"/><lan value="1028"/></language.info>
        <software name="KIVO HUB" version="1.2.3.4"><website url="https://w"/><upgrade url="https://u/"/></software>
      </config>)"));
    EXPECT_EQ(catalogue.defaultLanguage, 2052);
    // A std::map sorts by key, so 1028 comes first although the XML lists 1033 first. The default,
    // 2052, is not added to the list when the file does not list it.
    EXPECT_EQ(catalogue.languages, (std::map<int, bool>{{1028, true}, {1033, true}}));
    EXPECT_EQ(catalogue.software.name, "KIVO HUB");
    EXPECT_EQ(catalogue.software.version, "1.2.3.4");
    EXPECT_EQ(catalogue.software.website, "https://w");
    EXPECT_EQ(catalogue.software.upgrade, "https://u/");
    EXPECT_EQ(catalogue.keyboards[0].screen, ScreenKind::Lcd);
    EXPECT_TRUE(catalogue.keyboards[0].musicLight);
    EXPECT_EQ(catalogue.keyboards[0].modelFolder, "k68");
    EXPECT_EQ(catalogue.keyboards[1].screen, ScreenKind::Matrix);
    EXPECT_FALSE(catalogue.keyboards[1].musicLight);
    // Without a model_folder the model number serves as the folder name, so device_type 102 gives
    // "102".
    EXPECT_EQ(catalogue.keyboards[1].modelFolder, "102");
}

TEST_F(CatalogueTest, TraitAttributes) {
    // light_bars holds five items of the form first-last:count. "bad" has no numbers and 9-3 runs
    // backwards, so three remain. In tabs, "x" is dropped in the same way, and the items after it
    // are still read.
    ASSERT_TRUE(Load(R"(<config><device.info>
        <keyboard name="A" device_type="1" music_light="cable" knob="1" music_entries="82"
                  light_bars="300-308:87 bad 310-333:96 9-3:1 332-340:120" tabs="4 x 5 8"
                  firmware_tool="firmwares/tool" firmware_minimum="116" firmware_link="0"
                  whole_layer_firmware="115"/>
        <keyboard name="B" device_type="2" music_light="yes"/>
      </device.info></config>)"));
    const KeyboardRecord& a = catalogue.keyboards[0];
    EXPECT_TRUE(a.musicLight);
    // "cable" sets both flags: music lighting is on, and it needs the cable.
    EXPECT_TRUE(a.musicNeedsCable);
    EXPECT_TRUE(a.knob);
    EXPECT_EQ(a.musicStreamEntries, 82);
    EXPECT_EQ(a.lightBars, (std::vector<LightBar>{{300, 308, 87}, {310, 333, 96}, {332, 340, 120}}))
        << "malformed and reversed bars are skipped";
    EXPECT_EQ(a.tabs, (std::vector<int>{4, 5, 8}));
    EXPECT_EQ(a.firmwareTool, "firmwares/tool");
    EXPECT_EQ(a.firmwareMinimum, "116");
    EXPECT_EQ(a.wholeLayerFirmware, "115");
    struct Row {
        int tab;
        bool shown;
    };
    // The list is 4, 5, 8, yet tab 0 must show as well. Tabs 1 and 6 are hidden.
    for (const Row row : {Row{0, true}, Row{1, false}, Row{4, true}, Row{6, false}, Row{8, true}}) {
        SCOPED_TRACE(row.tab);
        EXPECT_EQ(a.ShowsTab(row.tab), row.shown);
    }
    const KeyboardRecord& b = catalogue.keyboards[1];
    EXPECT_FALSE(b.musicLight) << "only \"1\" and \"cable\" turn music lighting on";
    EXPECT_FALSE(b.knob);
    EXPECT_TRUE(b.lightBars.empty());
    EXPECT_TRUE(b.ShowsTab(7)) << "no tab list shows every tab";
    EXPECT_FALSE(b.ShowsTab(6)) << "but the screen tab only for a keyboard with an LCD";
    EXPECT_FALSE(b.ShowsTab(2)) << "and the matrix tab only for one with a matrix screen";
}

TEST_F(CatalogueTest, MalformedOrMissingFileNamesFileAndOffset) {
    // The keyboard element is never closed, so parsing fails, and no half-read keyboard may be
    // left in the catalogue.
    EXPECT_FALSE(Load("<config><device.info><keyboard name=\"x\"></config>"));
    EXPECT_TRUE(catalogue.keyboards.empty());
    EXPECT_NE(error.find("config.xml"), std::string::npos) << error;
    EXPECT_NE(error.find("offset"), std::string::npos) << error;

    // The error string still holds the previous message, so the check looks for "nope.xml", which
    // only a newly written message can contain.
    EXPECT_FALSE(LoadCatalogue((env.Root() / "nope.xml").string(), "/", catalogue, &error));
    EXPECT_NE(error.find("nope.xml"), std::string::npos) << error;
}

TEST(ShippedCatalogue, ListsEveryModelWithUsableLinks) {
    Catalogue catalogue;
    std::string error;
    ASSERT_TRUE(LoadCatalogue(KIVO_DATA_DIR "/config.xml", KIVO_DATA_DIR, catalogue, &error)) << error;
    EXPECT_EQ(catalogue.software.name, "KIVO HUB");
    EXPECT_EQ(catalogue.software.version, "1.0.0.0");
    EXPECT_EQ(catalogue.software.upgrade.rfind("https://", 0), 0u);
    EXPECT_EQ(catalogue.languages, (std::map<int, bool>{{1028, true}, {1033, true}, {2052, true}}));
    // The lookups below dereference the result directly, so a missing model has to end the test
    // here.
    ASSERT_NE(catalogue.FindKeyboard(101), nullptr);
    ASSERT_NE(catalogue.FindKeyboard(102), nullptr);
    ASSERT_NE(catalogue.FindKeyboard(103), nullptr);
    EXPECT_EQ(catalogue.FindKeyboard(102)->screen, ScreenKind::Matrix);
    // The traits the program used to derive from model numbers.
    EXPECT_TRUE(catalogue.FindKeyboard(101)->musicNeedsCable);
    EXPECT_EQ(catalogue.FindKeyboard(101)->lightBars,
              (std::vector<LightBar>{{300, 308, 87}, {310, 333, 96}, {332, 340, 120}}));
    EXPECT_EQ(catalogue.FindKeyboard(102)->lightBars, (std::vector<LightBar>{{300, 326, 80}}));
    EXPECT_EQ(catalogue.FindKeyboard(102)->musicStreamEntries, 107);
    EXPECT_EQ(catalogue.FindKeyboard(102)->firmwareMinimum, "116");
    EXPECT_EQ(catalogue.FindKeyboard(102)->firmwareTool, "firmwares/kivo_r21_0116");
    for (int model : {101, 102, 103, 160})
        EXPECT_EQ(catalogue.FindKeyboard(model)->wholeLayerFirmware, model == 102 ? "115" : "") << model;
    EXPECT_TRUE(catalogue.FindKeyboard(103)->knob);
    EXPECT_EQ(catalogue.FindKeyboard(103)->musicStreamEntries, 82);
    EXPECT_FALSE(catalogue.FindKeyboard(160)->ShowsTab(1)) << "the LCD keyboard has no lighting tabs";
    EXPECT_TRUE(catalogue.FindKeyboard(160)->ShowsTab(6)) << "but its screen tab";
    for (int model : {101, 102, 103, 160})
        EXPECT_EQ(catalogue.FindKeyboard(model)->knob, model == 103) << model;
    // At least one model numbered 150 to 180 must have an LCD; the others in that range are free
    // to differ.
    bool hasLcdModel = false;
    for (const auto& keyboard : catalogue.keyboards)
        hasLcdModel |=
            keyboard.modelId >= 150 && keyboard.modelId <= 180 && keyboard.screen == ScreenKind::Lcd;
    EXPECT_TRUE(hasLcdModel);
    for (const auto& mode : catalogue.modes) {
        SCOPED_TRACE(mode.description + " of " + std::to_string(mode.modelId));
        EXPECT_EQ(mode.vendorId, 0x36B0);
        EXPECT_NE(mode.productId, 0);
        char expected[32];
        // Rebuilds the pattern from the parsed ids: product 0x3001 gives "0003:36B0:3001" by cable
        // and "0005:36B0:3001" over Bluetooth. A pattern in the data that disagrees with its own
        // pid, or uses lower-case hex, fails.
        std::snprintf(expected, sizeof expected, "%04X:36B0:%04X", mode.link == kLinkBluetooth ? 5 : 3,
                      mode.productId);
        EXPECT_EQ(mode.interfacePattern, expected) << "upper-case, as on the Linux device path";
    }
}

} // namespace
} // namespace kivo
