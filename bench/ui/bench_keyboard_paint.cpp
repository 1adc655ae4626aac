// One repaint of the keyboard picture as the music page shows it: a 102 (K80 Matrix) layout in
// per-key colour mode, new colours on every key each frame, painted at the page's size into an
// offscreen image. The music page repaints it about 30 times a second; this is the worst case of
// such a repaint, every key in a new colour (a frame usually changes far fewer).
#include "catalog/KeyboardLayout.h"
#include "platform/Paths.h"
#include "ui/KeyboardView.h"
#include "ui/toolkit/ComplexControls.h"
#include "ui/toolkit/KeyboardCtrl.h"
#include "ui/toolkit/MDialog.h"
#include "ui/toolkit/ToolkitQt.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <vector>

namespace kivo {
namespace {

class PictureDialog : public MDialog {
public:
    KeyboardCtrl* keyboard = nullptr;

protected:
    void InitUI(const Rect&) override {
        keyboard = CreateControlAs<KeyboardCtrl>("KeyboardCtrl", 1, {0, 0, 1100, 420});
    }
};

void BM_KeyboardPicturePaint(benchmark::State& state) {
    SetProgramFolder(KIVO_DATA_DIR);
    RegisterComplexControls();
    KeyboardLayout layout;
    if (!LoadLayout(LayoutFilePath("kivo_k80m"), layout, nullptr)) {
        state.SkipWithError("no layout");
        return;
    }
    PictureDialog dialog;
    if (!dialog.Create(nullptr, "Bench", kStylePopup, 0, Rect{0, 0, 1100, 420}) || !dialog.keyboard) {
        state.SkipWithError("no dialog");
        return;
    }
    ShowKeyboardLayout(*dialog.keyboard, layout);
    dialog.keyboard->SetMode(kKeyboardModePerKey);
    QWidget* widget = toolkit_detail::WidgetOf(dialog.keyboard);
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<Color> colours(kKeyPositions);
    uint32_t frame = 0;
    for (auto _ : state) {
        ++frame;
        for (size_t i = 0; i < colours.size(); ++i)
            colours[i] = Rgb(uint8_t(frame * 3 + i * 7), uint8_t(frame * 5 + i), uint8_t(200 - i));
        dialog.keyboard->SetLedColors(colours);
        widget->render(&image);
    }
    dialog.DestroyWindow();
}
BENCHMARK(BM_KeyboardPicturePaint)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kivo
