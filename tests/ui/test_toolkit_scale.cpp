// Windows drawn smaller than designed (a screen smaller than the main window): the window
// system sees scaled geometry, the program keeps its design units for layout, painting, the
// mouse and screen places.

#include "ui/ToolkitTestSupport.h"

#include "ui/toolkit/ComplexControls.h"
#include "ui/toolkit/KeyboardCtrl.h"
#include "ui/toolkit/Manager.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>
#include <tuple>

namespace kivo::test {
namespace {

// Sets the scale for one test and puts it back, so no other test runs scaled.
struct ScaleGuard {
    explicit ScaleGuard(double scale) { Manager::SetUiScale(scale); }
    ~ScaleGuard() { Manager::SetUiScale(1.0); }
};

// Paints its left half red and the rest blue, in its own units, and keeps what it was told.
class HalfProbe : public MControl {
public:
    Rect paintedRect;
    std::vector<MouseInfo> mouse;
    std::vector<Point> clicks;

protected:
    void Paint(QPainter& painter, const PaintInfo& info) override {
        paintedRect = info.rect;
        const int half = info.rect.Width() / 2;
        painter.fillRect(QRect(0, 0, half, info.rect.Height()), Qt::red);
        painter.fillRect(QRect(half, 0, info.rect.Width() - half, info.rect.Height()), Qt::blue);
    }
    void OnMouse(const MouseInfo& m) override { mouse.push_back(m); }
    void OnClicked(Point pos) override { clicks.push_back(pos); }
};

bool RegisterProbe() {
    static const bool registered =
        RegisterControlClass("HalfProbe", [] { return std::make_unique<HalfProbe>(); });
    return registered;
}

TEST(ToolkitScale, ControlsKeepDesignUnitsWhileTheWindowSystemSeesThemScaled) {
    ASSERT_TRUE(RegisterProbe());
    ScaleGuard scale(0.8);
    RecordingDialog dlg;
    HalfProbe* probe = nullptr;
    MControl *left = nullptr, *right = nullptr;
    dlg.build = [&](RecordingDialog& d, const Rect&) {
        probe = d.CreateControlAs<HalfProbe>("HalfProbe", 90, {100, 50, 300, 90});
        // Edges that round different ways (26.4 and 53.6) still meet.
        left = d.CreateControl("CArea", 91, {0, 200, 33, 210});
        right = d.CreateControl("CArea", 92, {33, 200, 67, 210});
    };
    ASSERT_TRUE(dlg.CreateShown(500, 300));
    ASSERT_TRUE(probe && left && right);

    EXPECT_EQ(W(&dlg)->size(), QSize(400, 240));
    EXPECT_EQ(dlg.GetClientRect(), (Rect{0, 0, 500, 300}));
    ASSERT_FALSE(dlg.sizes.empty());
    EXPECT_EQ(dlg.sizes.back(), (Rect{0, 0, 500, 300})) << "pages lay out in design units";
    EXPECT_EQ(probe->GetRect(), (Rect{100, 50, 300, 90}));
    EXPECT_EQ(W(probe)->geometry(), QRect(80, 40, 160, 32));
    EXPECT_EQ(W(left)->geometry().right() + 1, W(right)->geometry().left());

    // Painted in its own units: red ends at design x 100, on screen at 80 + 80.
    const QImage shot = W(&dlg)->grab().toImage();
    EXPECT_EQ(probe->paintedRect, (Rect{0, 0, 200, 40}));
    EXPECT_EQ(QColor(shot.pixel(80 + 76, 56)), QColor(Qt::red));
    EXPECT_EQ(QColor(shot.pixel(80 + 84, 56)), QColor(Qt::blue)) << "painted at its design size, not scaled";
    EXPECT_EQ(QColor(shot.pixel(80 + 158, 70)), QColor(Qt::blue)) << "the whole widget is painted";

    // The mouse reaches the control in design units.
    probe->mouse.clear();
    QTest::mouseClick(W(probe), Qt::LeftButton, {}, QPoint(120, 24));
    ASSERT_EQ(probe->clicks.size(), 1u);
    EXPECT_EQ(probe->clicks[0], (Point{150, 30}));
    ASSERT_FALSE(probe->mouse.empty());
    EXPECT_EQ(probe->mouse.front().pos, (Point{150, 30}));
    EXPECT_TRUE(probe->mouse.front().inside);
    // Its last scaled pixel is still inside.
    QTest::mouseClick(W(probe), Qt::LeftButton, {}, QPoint(159, 31));
    ASSERT_EQ(probe->clicks.size(), 2u);
    EXPECT_TRUE(dlg.GetClientRect().Contains(probe->clicks[1]));
}

TEST(ToolkitScale, ClicksAndTypingFindTheRightPartOfAScaledControl) {
    ScaleGuard scale(0.8);
    RecordingDialog dlg;
    MTabCtrl* tabs = nullptr;
    MEdit* edit = nullptr;
    dlg.build = [&](RecordingDialog& d, const Rect&) {
        tabs = d.CreateControlAs<MTabCtrl>("MTabCtrl", 68, {20, 100, 261, 501});
        tabs->SetItemSize(241, 50);
        tabs->SetMargins(0, 0, 0, 0);
        for (int id = 0; id < 8; ++id)
            tabs->InsertTab(id, "Tab " + std::to_string(id), "", 0);
        edit = d.CreateControlAs<MEdit>("MEdit", 70, {300, 100, 500, 140}, "");
        edit->SetFont("Roboto-Medium", 20);
    };
    ASSERT_TRUE(dlg.CreateShown(600, 560));
    ASSERT_TRUE(tabs && edit);

    // Tab 4 lies at design y 200..250 in the control: 160..200 on screen. Taken unscaled the
    // same point (y 180) would be tab 3.
    QTest::mouseClick(W(tabs), Qt::LeftButton, {}, QPoint(96, 180));
    EXPECT_EQ(tabs->GetCurTab(), 4);
    QTest::mouseClick(W(tabs), Qt::LeftButton, {}, QPoint(96, 315)); // design 394: the last
    EXPECT_EQ(tabs->GetCurTab(), 7);

    // The edit's own Qt field fits its scaled box and writes in a scaled font.
    auto* field = W(edit)->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(W(edit)->rect().contains(field->geometry())) << field->geometry().width();
    EXPECT_EQ(field->font().pixelSize(), 16);
    field->setFocus();
    QTest::keyClicks(field, "fits");
    EXPECT_EQ(edit->GetTitle(), "fits");
}

TEST(ToolkitScale, ScreenPlacesAreDesignUnitsAndMovingKeepsTheClientSize) {
    ScaleGuard scale(0.8);
    RecordingDialog dlg;
    ASSERT_TRUE(dlg.Create(nullptr, "Test", kStylePopup, 0, Rect{100, 60, 600, 360}));
    dlg.ShowWindow(kShowDefault);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(W(&dlg)));
    EXPECT_EQ(W(&dlg)->geometry(), QRect(80, 48, 400, 240));
    EXPECT_EQ(dlg.GetWindowRect(), (Rect{100, 60, 600, 360}));
    EXPECT_EQ(dlg.ClientToScreen({10, 20}), (Point{110, 80}));

    // Places whose scaled pixels round differently never make the client a pixel wider, and
    // a place read back is a place that puts the window where it is.
    const size_t layouts = dlg.sizes.size();
    for (const Point place : {Point{33, 17}, Point{34, 18}, Point{51, 3}, Point{0, 0}}) {
        SCOPED_TRACE(std::to_string(place.x) + "," + std::to_string(place.y));
        ASSERT_TRUE(dlg.PlaceAt(place));
        const QPoint at = W(&dlg)->pos();
        EXPECT_EQ(at, QPoint(int(std::lround(place.x * 0.8)), int(std::lround(place.y * 0.8))));
        EXPECT_EQ(dlg.GetClientRect(), (Rect{0, 0, 500, 300}));
        const Rect back = dlg.GetWindowRect();
        EXPECT_EQ(back.Width(), 500);
        ASSERT_TRUE(dlg.PlaceAt({back.left, back.top}));
        EXPECT_EQ(W(&dlg)->pos(), at);
    }
    EXPECT_EQ(dlg.sizes.size(), layouts) << "no new layout for a move";

    // The offscreen screen is 800 x 800 (1000 x 1000 design): a place a little past its edge
    // is taken and the window nudged wholly inside; one far past it is refused.
    ASSERT_TRUE(dlg.PlaceAt({525, 740}));
    EXPECT_EQ(dlg.GetWindowRect(), Rect::FromSize(500, 700, 500, 300));
    EXPECT_EQ(W(&dlg)->geometry(), QRect(400, 560, 400, 240));
    EXPECT_FALSE(dlg.PlaceAt({900, 900}));
    EXPECT_EQ(dlg.GetWindowRect(), Rect::FromSize(500, 700, 500, 300));
}

TEST(ToolkitScale, AWindowLargerThanItsScreenIsCutToItAndScrollsToWhatTheUserWants) {
    ASSERT_TRUE(RegisterProbe());
    RecordingDialog dlg;
    HalfProbe* corner = nullptr;
    MControl* button = nullptr;
    MEdit* edit = nullptr;
    dlg.build = [&](RecordingDialog& d, const Rect&) {
        corner = d.CreateControlAs<HalfProbe>("HalfProbe", 90, {1000, 1000, 1100, 1100});
        button = d.CreateControl("MButton", 91, {20, 1050, 120, 1090}, "Far down");
        edit = d.CreateControlAs<MEdit>("MEdit", 92, {1000, 20, 1150, 60}, "");
    };
    ASSERT_TRUE(dlg.CreateAt(1200, 1100));
    ASSERT_TRUE(corner && button);
    // The offscreen screen is 800 x 800.
    ASSERT_TRUE(dlg.LimitToWorkArea());
    dlg.ShowWindow(kShowDefault);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(W(&dlg)));
    EXPECT_EQ(W(&dlg)->size(), QSize(800, 800));
    EXPECT_EQ(dlg.GetClientRect(), (Rect{0, 0, 1200, 1100})) << "pages still lay out the whole window";
    EXPECT_EQ(dlg.sizes.back(), (Rect{0, 0, 1200, 1100}));
    EXPECT_EQ(W(corner)->geometry(), QRect(1000, 1000, 100, 100));

    // The wheel scrolls down (and with Shift sideways); the controls move with the content.
    QWheelEvent down(QPointF(400, 400), W(&dlg)->mapToGlobal(QPointF(400, 400)), {}, QPoint(0, -480),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(W(&dlg), &down);
    QWheelEvent right(QPointF(400, 400), W(&dlg)->mapToGlobal(QPointF(400, 400)), {}, QPoint(0, -2400),
                      Qt::NoButton, Qt::ShiftModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(W(&dlg), &right);
    EXPECT_EQ(W(corner)->geometry(), QRect(600, 760, 100, 100)) << "sideways to the end, 240 down";
    EXPECT_EQ(dlg.ClientToScreen({1000, 1000}), (Point{600, 760}));

    // What shows there is the control, painted, and a click there reaches it.
    const QImage shot = W(&dlg)->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(620, 780)), QColor(Qt::red));
    EXPECT_EQ(QColor(shot.pixel(680, 780)), QColor(Qt::blue));
    QTest::mouseClick(W(corner), Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_EQ(corner->clicks.size(), 1u);
    EXPECT_EQ(corner->clicks[0], (Point{10, 10}));

    // Tab to a control out of sight brings it in.
    W(button)->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(W(&dlg)->rect().contains(W(button)->geometry())) << W(button)->geometry().x();
    auto* field = W(edit)->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    field->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(W(&dlg)->rect().contains(W(edit)->geometry())) << W(edit)->geometry().x();

    // A window that fits is left whole.
    RecordingDialog small;
    ASSERT_TRUE(small.CreateAt(600, 400));
    EXPECT_FALSE(small.LimitToWorkArea());
    EXPECT_EQ(W(&small)->size(), QSize(600, 400));
}

TEST(ToolkitScale, TheScaledKeyboardPictureIsHitAndDescribedWhereItsKeysShow) {
    RegisterComplexControls();
    ScaleGuard scale(0.5);
    RecordingDialog dlg;
    KeyboardCtrl* picture = nullptr;
    dlg.build = [&](RecordingDialog& d, const Rect&) {
        picture = d.CreateControlAs<KeyboardCtrl>("KeyboardCtrl", 1, {0, 0, 400, 400});
        KeyboardPicture keys;
        keys.width = keys.height = 400;
        for (const auto& [code, name, rect] :
             {std::tuple{41, "Esc", Rect{0, 0, 200, 200}}, std::tuple{5, "B", Rect{200, 200, 400, 400}}}) {
            KeyItem& key = keys.keys.emplace_back();
            key.code = code;
            key.name = name;
            key.rect = rect;
        }
        picture->SetPicture(keys);
    };
    ASSERT_TRUE(dlg.CreateShown(400, 400));
    ASSERT_TRUE(picture);
    ASSERT_EQ(W(picture)->size(), QSize(200, 200));

    // B lies in the lower right quarter on screen too: a click there picks it.
    QTest::mouseClick(W(picture), Qt::LeftButton, {}, QPoint(150, 150));
    EXPECT_EQ(picture->GetSelectKey(), 5);

    // A screen reader finds the cell where the key shows, and the key at that point.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(W(picture));
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->tableInterface(), nullptr);
    QAccessibleInterface* cell = table->tableInterface()->cellAt(1, 0); // B: the second row's first key
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(QAccessible::Name), "B");
    const QRect shown(W(picture)->mapToGlobal(QPoint(100, 100)), QSize(100, 100));
    EXPECT_TRUE(shown.contains(cell->rect().center())) << cell->rect().x() << "," << cell->rect().y();
    const QPoint centre = cell->rect().center();
    QAccessibleInterface* hit = table->childAt(centre.x(), centre.y());
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->text(QAccessible::Name), "B");
}

} // namespace
} // namespace kivo::test
