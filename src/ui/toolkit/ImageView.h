#pragma once

// The screen's frame editor: one picture of the screen's size, shown fitted into the control,
// drawn on with a pen, an eraser and text, with undo and an optional grid; and a preview mode
// that plays a list of pictures at their delays.
//
// Edits live in the editor's own files: after each edit the picture is written as a new PNG
// in the work folder (SetWorkFolder) and kNotifyImageEdited is sent; GetEditedFile names it.
// Undoing every edit brings back the picture as loaded (GetEditedFile is then what was loaded
// as edited, or ""). A right click notifies kNotifySecondClick. Every method may be called
// from any thread (see MControl).

#include "ui/toolkit/MControl.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace kivo {

// An edit of the picture happened (besides the common notifications of Types.h).
inline constexpr int kNotifyImageEdited = 32;

class ImageView : public MControl {
public:
    static constexpr int kDrawNone = 0;
    static constexpr int kDrawText = 100;
    static constexpr int kDrawPen = 102;
    static constexpr int kDrawEraser = 111;
    static constexpr int kUndoDepth = 30;

    ImageView();
    ~ImageView() override;

    // Size of the picture in pixels (default 240 × 135). Clears the picture.
    void SetScreenSize(int width, int height);
    // Where edited pictures are written (created when needed).
    void SetWorkFolder(const std::string& folder);

    // Shows the picture in `file` (fitted to the screen size when it differs) and forgets the
    // undo steps. `edited`: the file already holds edits of this frame. False, with an empty
    // frame shown, when it cannot be read.
    bool LoadImageFile(const std::string& file, bool edited = false);
    // An empty (black) frame, nothing loaded.
    void ClearImage();

    void SetDrawMode(int mode);
    void SetColorValue(Color colour); // 0x00BBGGRR
    Color GetColorValue() const;
    void SetShowGridLine(bool show);
    // Pixel size of AddText's letters (at least 1).
    void SetFontSize(int size);
    int GetFontSize() const;

    // Draws `text` centred on the picture in the drawing colour: an edit. False for "".
    bool AddText(const std::string& text);
    // A pen or eraser stroke through these picture points (as a drag does): an edit.
    bool Stroke(const std::vector<Point>& points);
    // Fills the whole picture with `colour` (0x00BBGGRR): an edit.
    void Fill(Color colour);
    // Undoes the last edit; false when there is none.
    bool RecoverCurEdit();
    // The file holding the shown picture with its edits, "" when unedited.
    std::string GetEditedFile() const;
    // Writes the picture with its edits now (edits are written as they happen; this is for a
    // caller that wants the file whatever happened). Returns the file, "" on failure.
    std::string SaveImageData();
    // The picture's colour at (x, y) as 0x00BBGGRR (tests, the colour picker).
    Color PixelAt(int x, int y) const;

    // Preview: the pictures to play, each shown for its delay, in a loop.
    void ClearPreview();
    void AddString(const std::string& file, int delay, int id);
    void SetPreviewMode(bool on);
    bool IsPreviewMode() const;
    // Index of the picture the preview shows.
    int PreviewIndex() const;
    // Advances the preview as if `elapsed` had passed (the timer calls it; tests may too).
    void AdvancePreview(std::chrono::milliseconds elapsed);

protected:
    void Paint(QPainter& painter, const PaintInfo& info) override;
    void OnMouse(const MouseInfo& mouse) override;
    void OnTimer() override;

private:
    struct State;
    // The picture point under a control point.
    Point ToPicture(Point pos) const;
    void BeginEdit();
    void StrokeSegment(Point from, Point to);
    void FinishEdit();

    std::unique_ptr<State> state_; // guarded by the lock
    bool dragging_ = false;        // UI thread only
    Point last_{};                 // UI thread only
    std::chrono::steady_clock::time_point lastTick_{};
};

} // namespace kivo
