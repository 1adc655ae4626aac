#pragma once

// The picture of the keyboard's 7 x 7 matrix screen: 49 round LEDs, item i at row i / 7,
// column i % 7. It shows one of two things: its own items (the painted picture; a press or
// drag paints the LEDs under the mouse in the paint colour and, when the stroke ends, notifies
// kNotifyClick with the last index painted), or, while it is not editable, the newest frame
// of a frame reader (the preset engine), pulled on every timer tick. Every method may be
// called from any thread (see MControl): the worker reads and sets the items.

#include "ui/toolkit/MControl.h"

#include <array>
#include <cstdint>
#include <functional>

namespace kivo {

class MatrixScreen : public MControl {
public:
    static constexpr int kSide = 7;
    static constexpr int kItems = kSide * kSide;
    using Items = std::array<Color, kItems>;
    // Fills the colours (0x00BBGGRR by index) with the newest frame and returns its number
    // (0: none yet). Called on the UI thread on timer ticks while the control is shown.
    using FrameReader = std::function<uint64_t(Items& colours)>;

    // All items black, painting off.
    void Initialize();
    void SetItemColor(int index, Color colour); // indexes outside 0-48 are ignored
    Color GetItemColor(int index) const;        // 0 outside
    void SetItems(const Items& colours);
    Items GetItems() const;

    // Editable: the items are shown and the mouse paints them; else the reader's frames.
    void SetEditable(bool editable);
    bool IsEditable() const;
    void SetPaintColor(Color colour);
    Color PaintColor() const;
    void SetFrameReader(FrameReader reader);
    // Pulls the newest frame now and repaints when it is new (not while editable).
    void RefreshFrame();
    // The colours on screen now: the items, or the last frame pulled.
    Items ShownColours() const;

    // The item under a point in control coordinates, -1 for none. Any thread.
    int ItemAt(Point pos) const;

protected:
    void Paint(QPainter& painter, const PaintInfo& info) override;
    void OnMouse(const MouseInfo& mouse) override;
    void OnTimer() override { RefreshFrame(); }

private:
    void PaintAt(Point pos);

    Items items_{};          // guarded by Lock()
    Items frame_{};          // guarded by Lock()
    uint64_t shown_ = 0;     // guarded by Lock()
    bool editable_ = false;  // guarded by Lock()
    Color paint_ = 0x0000FF; // guarded by Lock()
    FrameReader reader_;     // guarded by Lock()
    bool stroke_ = false;    // UI thread only
    int lastPainted_ = -1;   // UI thread only
};

} // namespace kivo
