// The shared colour picker on a small fake host (Qt's offscreen platform): the colour rules the
// light, music, matrix and screen pages share, each pick told once, and the keyboard path.
#include "ui/ColourPicker.h"

#include "core/FrameIds.h"
#include "pages/FakeHost.h"
#include "sim/VirtualHid.h"
#include "support/TempEnv.h"
#include "ui/toolkit/CirclePalette.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/LcdControls.h"
#include "ui/toolkit/ToolkitQt.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo {
namespace {

enum Id : int {
    kLabel = 900,
    kCurrent,
    kColourful,
    kWheel,
    kBar,
    kRgbLabel,
    kRgbEdit = kRgbLabel + 3,
    kSwatch = kRgbEdit + 3, // 3 swatches
};
constexpr Color kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;

ColourPicker::Parts RoundParts() {
    ColourPicker::Parts parts;
    parts.label = kLabel;
    parts.current = kCurrent;
    parts.colourful = kColourful;
    parts.wheel = kWheel;
    parts.rgbLabelFirst = kRgbLabel;
    parts.rgbEditFirst = kRgbEdit;
    parts.swatchFirst = kSwatch;
    parts.swatchColours = {kRed, kGreen, kBlue};
    parts.swatchGroup = "TEST_SWATCHES";
    return parts;
}

ColourPicker::Parts SquareParts() {
    ColourPicker::Parts parts;
    parts.wheel = kWheel;
    parts.bar = kBar;
    parts.wheelKind = ColourPicker::Wheel::Square;
    parts.rgbLabelFirst = kRgbLabel;
    parts.rgbEditFirst = kRgbEdit;
    parts.swatchFirst = kSwatch;
    parts.swatchKind = ColourPicker::Swatches::Editable;
    parts.swatchColours = {kRed, kGreen, kBlue};
    parts.swatchGroup = "TEST_SWATCHES";
    return parts;
}

// A page that holds only a picker and keeps what it heard.
class PickerPage : public KeyboardPage {
public:
    explicit PickerPage(ColourPicker::Parts parts)
        : picker(std::move(parts), [this](const ColourChoice& choice) { heard.push_back(choice); }) {}
    void Attach(PageHost& host) override { picker.Attach(host); }
    void InitUI(PageHost& host) override {
        if (auto* layout = host.FindControlAs<MTabLayout>(frame::kLayoutLight))
            picker.Create(*layout);
    }
    void UISize(PageHost& host, const Rect&) override {
        const auto place = [&host](int id, const Rect& rect) {
            if (MControl* control = host.FindControl(id))
                control->SetRect(rect);
        };
        place(kWheel, {20, 20, 200, 200});
        place(kBar, {20, 204, 200, 220});
        for (int i = 0; i < 3; ++i) {
            place(kRgbEdit + i, {220, 20 + i * 40, 290, 50 + i * 40});
            place(kSwatch + i, {20 + i * 40, 230, 50 + i * 40, 260});
        }
        place(kColourful, {220, 140, 380, 170});
        place(kCurrent, {220, 180, 250, 210});
    }

    ColourPicker picker;
    std::vector<ColourChoice> heard;
};

class ColourPickerTest : public ::testing::Test {
protected:
    void Open(ColourPicker::Parts parts) {
        page = std::make_unique<PickerPage>(std::move(parts));
        host = std::make_unique<test::FakeHost>(catalogue, devices);
        ASSERT_TRUE(host->Open(*page));
    }
    ~ColourPickerTest() override { host.reset(); }

    std::vector<std::string> Edits() {
        std::vector<std::string> titles;
        for (int i = 0; i < 3; ++i)
            titles.push_back(host->FindControlAs<MEdit>(kRgbEdit + i)->GetTitle());
        return titles;
    }
    void Type(int index, const std::string& text) {
        host->FindControlAs<MEdit>(kRgbEdit + index)->SetTitle(text);
        Notify(kRgbEdit + index, kNotifyEditChanged, 0);
    }
    void Notify(int id, int code, WParam wparam) { host->Send(id, code, wparam); }
    void Key(int id, Qt::Key key) { QTest::keyClick(toolkit_detail::WidgetOf(host->FindControl(id)), key); }
    CColorButton& Swatch(int index) { return *host->FindControlAs<CColorButton>(kSwatch + index); }
    CCheckButton& Tick() { return *host->FindControlAs<CCheckButton>(kColourful); }
    const ColourChoice& Last() { return page->heard.back(); }

    test::TempEnv env;
    Catalogue catalogue;
    DeviceManager devices{std::make_shared<sim::VirtualHidBackend>()};
    std::unique_ptr<PickerPage> page;
    std::unique_ptr<test::FakeHost> host;
};

// Values outside 0-255 are clamped and the edit rewritten; a non-number reads as 0; an emptied
// edit is left empty while the user types.
TEST_F(ColourPickerTest, EditsAreClampedAndRewritten) {
    Open(RoundParts());
    struct Row {
        const char* typed;
        Color colour;      // with green 0 and blue 0
        const char* shown; // what the red edit shows afterwards
    };
    const Row rows[] = {{"128", 128, "128"}, {"300", 255, "255"}, {"007", 7, "7"},
                        {"", 0, ""},         {"abc", 0, "0"},     {"-4", 0, "0"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        page->heard.clear();
        Type(0, row.typed);
        ASSERT_EQ(page->heard.size(), 1u);
        EXPECT_TRUE(Last().colourPicked);
        EXPECT_EQ(Last().colour, row.colour);
        EXPECT_EQ(Edits()[0], row.shown);
        EXPECT_EQ(host->FindControlAs<CColorButton>(kCurrent)->GetColor(), row.colour);
    }
}

// Each source of a colour is told once and switches the colourful tick off; the next pick
// finds it off and says nothing about it.
TEST_F(ColourPickerTest, EveryPickSwitchesColourfulOffOnce) {
    Open(RoundParts());
    struct Row {
        const char* name;
        std::function<void()> pick;
        Color colour;
        std::vector<std::string> edits;
    };
    const Row rows[] = {
        {"wheel", [&] { Notify(kWheel, kNotifyColorChanged, 0x204080); }, 0x204080, {"128", "64", "32"}},
        {"swatch", [&] { Key(kSwatch + 1, Qt::Key_Space); }, kGreen, {"0", "255", "0"}},
        {"edits", [&] { Type(2, "9"); }, 0x0900FF, {"255", "0", "9"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        page->picker.Show(kRed, true);
        ASSERT_EQ(Edits(), (std::vector<std::string>{"255", "0", "0"})) << "colourful shows red";
        page->heard.clear();
        row.pick();
        ASSERT_EQ(page->heard.size(), 1u);
        EXPECT_EQ(Last().colour, row.colour);
        EXPECT_TRUE(Last().colourfulChanged);
        EXPECT_FALSE(Last().colourful);
        EXPECT_FALSE(Tick().GetCheck());
        EXPECT_EQ(Edits(), row.edits);
        row.pick();
        ASSERT_EQ(page->heard.size(), 2u);
        EXPECT_FALSE(Last().colourfulChanged);
    }
}

TEST_F(ColourPickerTest, TheTickAloneTellsThePageAndUntickingShowsTheColourAgain) {
    Open(RoundParts());
    page->picker.Show(0x336699, false);
    EXPECT_EQ(Edits(), (std::vector<std::string>{"153", "102", "51"}));
    Key(kColourful, Qt::Key_Space);
    ASSERT_EQ(page->heard.size(), 1u);
    EXPECT_FALSE(Last().colourPicked);
    EXPECT_TRUE(Last().colourful);
    EXPECT_EQ(Last().colour, 0x336699u);
    Key(kColourful, Qt::Key_Space);
    ASSERT_EQ(page->heard.size(), 2u);
    EXPECT_FALSE(Last().colourful);
    EXPECT_EQ(Edits(), (std::vector<std::string>{"153", "102", "51"}));
}

// The ring shows which fixed swatch gave the colour; once the wheel or the edits change it,
// or the page shows a stored colour, no swatch is the colour any more.
TEST_F(ColourPickerTest, TheSwatchRingLeavesWhenTheColourComesFromElsewhere) {
    Open(RoundParts());
    const std::function<void()> elsewhere[] = {
        [&] { Notify(kWheel, kNotifyColorChanged, 0x123456); },
        [&] { Type(1, "12"); },
        [&] { page->picker.Show(kBlue, false); },
    };
    for (const auto& change : elsewhere) {
        Key(kSwatch + 2, Qt::Key_Return);
        ASSERT_TRUE(Swatch(2).GetCheck());
        EXPECT_FALSE(Swatch(0).GetCheck());
        change();
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(Swatch(i).GetCheck()) << i;
    }
}

// The screen's swatches are the user's own: clicking one chooses it (its colour to draw with,
// nothing rewritten), and every pick from the field, the bar or the edits rewrites it.
TEST_F(ColourPickerTest, EditableSwatchesTakeEveryPickUntilAnotherIsChosen) {
    Open(SquareParts());
    EXPECT_EQ(Edits(), (std::vector<std::string>{"255", "0", "0"}));
    Key(kSwatch + 1, Qt::Key_Space);
    ASSERT_EQ(page->heard.size(), 1u);
    EXPECT_EQ(Last().colour, kGreen);
    EXPECT_EQ(Last().rewrittenSwatch, -1);
    EXPECT_EQ(host->FindControlAs<LCDPalette3>(kWheel)->GetColor(), kGreen);

    Notify(kBar, kNotifyColorChanged, 0x808080);
    EXPECT_EQ(Last().rewrittenSwatch, 1);
    EXPECT_EQ(Swatch(1).GetColor(), 0x808080u);
    EXPECT_EQ(host->FindControlAs<LCDPalette3>(kWheel)->GetColor(), 0x808080u) << "the bar moves the field";
    EXPECT_TRUE(Swatch(1).GetCheck()) << "the chosen swatch keeps its ring";

    Type(0, "1");
    EXPECT_EQ(Last().rewrittenSwatch, 1);
    EXPECT_EQ(Swatch(1).GetColor(), 0x808001u);
    EXPECT_EQ(Swatch(0).GetColor(), kRed) << "the others stay";
    EXPECT_EQ(Swatch(2).GetColor(), kBlue);
}

// Every part takes the keyboard focus and has a name for a screen reader; the wheel answers
// the arrows as a drag would.
TEST_F(ColourPickerTest, EveryPartTakesTheFocusAndHasAName) {
    Open(RoundParts());
    std::vector<int> ids{kWheel, kColourful, kCurrent};
    for (int i = 0; i < 3; ++i)
        ids.insert(ids.end(), {kRgbEdit + i, kSwatch + i});
    for (int id : ids) {
        SCOPED_TRACE(id);
        QWidget* widget = toolkit_detail::WidgetOf(host->FindControl(id));
        ASSERT_NE(widget, nullptr);
        // An edit's focus and name belong to the line edit inside it.
        if (auto* line = widget->findChild<QLineEdit*>())
            widget = line;
        EXPECT_NE(widget->focusPolicy() & Qt::TabFocus, 0);
        EXPECT_FALSE(widget->accessibleName().isEmpty());
    }
    auto* green = toolkit_detail::WidgetOf(host->FindControl(kRgbEdit + 1))->findChild<QLineEdit*>();
    ASSERT_NE(green, nullptr);
    EXPECT_EQ(green->accessibleName(), "Green");

    page->picker.Show(kBlue, false);
    Key(kSwatch + 0, Qt::Key_Space); // red, from a swatch: the wheel turns from there
    page->heard.clear();
    Key(kWheel, Qt::Key_Left);
    ASSERT_EQ(page->heard.size(), 1u);
    const ColorParts turned = SplitColor(Last().colour);
    EXPECT_EQ(turned.r, 255);
    EXPECT_GT(turned.g, 0) << "a turn towards yellow";
    EXPECT_EQ(turned.b, 0);
    Key(kWheel, Qt::Key_Down);
    ASSERT_EQ(page->heard.size(), 2u);
    EXPECT_GT(SplitColor(Last().colour).b, 0) << "towards the white centre";
}

} // namespace
} // namespace kivo
