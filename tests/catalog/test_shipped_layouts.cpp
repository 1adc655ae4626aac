// Every layout file we ship, checked against the catalogue and what the keyboards expect.

#include "catalog/Catalogue.h"
#include "catalog/KeyCodes.h"
#include "catalog/KeyValue.h"
#include "catalog/KeyboardLayout.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>

namespace kivo {
namespace {

constexpr int kWindowWidth = 1400;
constexpr int kWindowHeight = 788;
constexpr int kUnit = 50; // pixels per key unit in the shipped pictures
constexpr int kInset = 3; // cap inset per side

struct Shipped {
    int modelId = 0;
    std::string name;
    KeyboardLayout layout;
    KeyboardRecord keyboard; // the catalogue's traits of the model
};

std::vector<Shipped> LoadShipped() {
    Catalogue catalogue;
    std::string error;
    const std::string data = KIVO_DATA_DIR;
    EXPECT_TRUE(LoadCatalogue(data + "/config.xml", data, catalogue, &error)) << error;
    std::vector<Shipped> shipped;
    for (const auto& keyboard : catalogue.keyboards) {
        Shipped entry{keyboard.modelId, keyboard.layoutName, {}, keyboard};
        const auto path = std::filesystem::path(data) / "layouts" / (keyboard.layoutName + ".xml");
        EXPECT_TRUE(LoadLayout(path, entry.layout, &error)) << "model " << keyboard.modelId << ": " << error;
        shipped.push_back(std::move(entry));
    }
    return shipped;
}

std::set<int> KeyLeds(const KeyboardLayout& layout, bool withKnob) {
    std::set<int> leds;
    for (const auto& key : layout.keys)
        if (withKnob || key.code != kKeyCodeKnob)
            leds.insert(key.lightIndex);
    return leds;
}

std::set<int> Range(int first, int last) {
    std::set<int> values;
    for (int v = first; v <= last; ++v)
        values.insert(v);
    return values;
}

int KeyCount(const KeyboardLayout& layout) {
    return static_cast<int>(std::count_if(layout.keys.begin(), layout.keys.end(),
                                          [](const LayoutKey& key) { return key.code != kKeyCodeKnob; }));
}

TEST(ShippedLayoutsTest, EveryModelHasASoundLayout) {
    const auto shipped = LoadShipped();
    ASSERT_EQ(shipped.size(), 4u);
    for (const auto& [modelId, name, layout, keyboard] : shipped) {
        SCOPED_TRACE(name);
        for (const auto& problem : CheckLayout(layout))
            ADD_FAILURE() << problem;

        // The picture fits the page area of the main window.
        EXPECT_GE(layout.xpos, 0);
        EXPECT_LE(layout.xpos + layout.width, kWindowWidth);
        EXPECT_LE(layout.ypos + layout.height, kWindowHeight);

        // The Fn key exists everywhere and keeps its function on the Fn layers.
        ASSERT_NE(layout.FindKey(kKeyCodeFn), nullptr);
        EXPECT_TRUE(layout.fnLocked.contains(kKeyCodeFn));

        // Real key caps: standard widths, one height, rows on a common baseline.
        const std::set<int> widths = {100, 125, 150, 175, 200, 225, 275, 625}; // hundredths of a unit
        for (const auto& key : layout.keys) {
            SCOPED_TRACE(key.name);
            const int hundredths = (key.rect.width + 2 * kInset) * 100 / kUnit;
            // Half-pixel unit edges round either way: allow one pixel.
            const bool standard = std::any_of(widths.begin(), widths.end(),
                                              [hundredths](int w) { return std::abs(hundredths - w) <= 2; });
            EXPECT_TRUE(standard) << hundredths;
            EXPECT_EQ(key.rect.height, kUnit - 2 * kInset);
        }

        // The grid covers every place and no more columns than the widest row needs.
        int maxRow = 0, maxColumn = 0;
        for (const auto& key : layout.keys) {
            maxRow = std::max(maxRow, key.row);
            maxColumn = std::max(maxColumn, key.column);
        }
        EXPECT_EQ(layout.rowCount, maxRow + 1);
        EXPECT_EQ(layout.colCount, maxColumn + 1);

        // The keyboard names each key by its factory value; that must give back the layout's code,
        // and its LED table must light the key's LED.
        const auto ledTable = LedTableOf(layout);
        for (const auto& key : layout.keys) {
            if (key.code == kKeyCodeKnob)
                continue;
            EXPECT_EQ(KeyCodeOfDefaultValue(DefaultKeyValue(key.code)), key.code) << key.name;
            EXPECT_EQ(ledTable[static_cast<size_t>(key.keyIndex)], key.lightIndex) << key.name;
        }

        // Key LEDs are numbered without gaps from 0.
        const auto leds = KeyLeds(layout, true);
        EXPECT_EQ(leds, Range(0, static_cast<int>(layout.keys.size()) - 1));
    }
}

TEST(ShippedLayoutsTest, ModelSpecificContents) {
    for (const auto& [modelId, name, layout, keyboard] : LoadShipped()) {
        SCOPED_TRACE(name);
        std::map<int, int> codeToLed, ledToCode;
        AddPseudoLedCodes(keyboard.lightBars, codeToLed, ledToCode);
        // Light-bar items name their LED by the code the LED table read gives it.
        EXPECT_EQ(layout.lightItems.size(), ledToCode.size());
        for (const auto& light : layout.lightItems)
            EXPECT_EQ(ledToCode[light.lightIndex], light.code) << "LED " << light.lightIndex;
        const int items = static_cast<int>(layout.keys.size() + layout.lightItems.size());
        int maxLed = 0;
        for (const auto& key : layout.keys)
            maxLed = std::max(maxLed, key.lightIndex);
        for (const auto& light : layout.lightItems)
            maxLed = std::max(maxLed, light.lightIndex);
        EXPECT_LT(maxLed, MusicStreamEntries(keyboard.musicStreamEntries, items))
            << "every LED fits the music stream";

        switch (modelId) {
        case 101:
            EXPECT_EQ(KeyCount(layout), 87);
            EXPECT_EQ(KeyLeds(layout, true), Range(0, 86));
            EXPECT_EQ(layout.lightItems.size(), 42u);
            EXPECT_EQ(MusicStreamEntries(keyboard.musicStreamEntries, items), 129);
            EXPECT_EQ(layout.screen.kind, "");
            break;
        case 102:
            EXPECT_LE(KeyCount(layout), 80);
            EXPECT_EQ(KeyLeds(layout, true), Range(0, KeyCount(layout) - 1));
            EXPECT_EQ(layout.lightItems.size(), 27u);
            EXPECT_EQ(layout.screen.kind, "matrix");
            EXPECT_EQ(layout.screen.rows, 7);
            EXPECT_EQ(layout.screen.columns, 7);
            break;
        case 103: {
            const LayoutKey* knob = layout.FindKey(kKeyCodeKnob);
            ASSERT_NE(knob, nullptr);
            EXPECT_EQ(&layout.keys[14], knob) << "the system page addresses the knob as item 14";
            EXPECT_EQ(knob->lightIndex, 81);
            EXPECT_EQ(KeyCount(layout), 81);
            EXPECT_EQ(KeyLeds(layout, false), Range(0, 80));
            // The knob's three actions take three positions no key uses.
            std::set<int> positions;
            for (const auto& key : layout.keys)
                if (key.code != kKeyCodeKnob)
                    positions.insert(key.keyIndex);
            for (int action = 0; action < 3; ++action) {
                EXPECT_LT(knob->keyIndex + action, kKeyPositions);
                EXPECT_FALSE(positions.contains(knob->keyIndex + action)) << action;
            }
            EXPECT_TRUE(layout.lightItems.empty());
            break;
        }
        case 160:
            EXPECT_EQ(KeyCount(layout), 68);
            EXPECT_EQ(layout.screen.kind, "lcd");
            EXPECT_TRUE(layout.lightItems.empty());
            break;
        default:
            ADD_FAILURE() << "a model without expectations: " << modelId;
        }
        if (modelId != 103) {
            EXPECT_EQ(layout.FindKey(kKeyCodeKnob), nullptr) << "only model 103 has the knob";
        }
        if (modelId != 101 && modelId != 102) {
            EXPECT_TRUE(keyboard.lightBars.empty());
        }
    }
}

} // namespace
} // namespace kivo
