#pragma once

// The colour wheel of the light page: hue around the circle, saturation from the centre
// (white) to the rim, full value. A press or drag inside the wheel picks the colour under the
// mouse and notifies kNotifyColorChanged (wparam: the colour, 0x00BBGGRR), continuously while
// dragging. With the focus, Left/Right turn the hue and Up/Down move towards the rim or the
// centre, picking as a click does. Every method may be called from any thread (see MControl).

#include "ui/toolkit/MControl.h"

namespace kivo {

// The colour at (dx, dy) from the centre of a wheel of `radius`; points beyond the rim take
// the rim's colour. Any thread.
Color WheelColorAt(double dx, double dy, double radius);

class CirclePalette : public MControl {
public:
    void SetColor(Color color);
    Color GetColor() const;
    // The colour under a point in control coordinates (the rim's beyond it). UI thread (tests).
    Color ColorAt(Point pos) const;

protected:
    void Paint(QPainter& painter, const PaintInfo& info) override;
    void OnMouse(const MouseInfo& mouse) override;
    bool TakesFocus() const override { return true; }
    bool OnKey(KeyAction key) override;
    bool DrawsFocusRing() const override { return true; }

private:
    void PickAt(Point pos);
    Color color_ = 0x000000FF; // guarded by Lock()
    Point marker_{-1, -1};     // guarded by Lock(); -1: none
    bool dragging_ = false;    // UI thread only
};

} // namespace kivo
