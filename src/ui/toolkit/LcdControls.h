#pragma once

// The controls of the screen page: the slot list (LCDViewCtrl), the animation library
// (LCDViewList), the frame strip (ImageViewList) and the two colour pickers (LCDPalette2, a
// bar of fixed colours; LCDPalette3, hue across and light to dark down). Pictures are files,
// read when painted. Every method may be called from any thread (see MControl).

#include "ui/toolkit/MControl.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kivo {

// ---- slots ----------------------------------------------------------------------------------

struct LcdSlotItem {
    std::string caption; // "Slot 1"
    std::string detail;  // "Max. frames: 256"
    std::string picture; // full path of the slot's picture, or ""
    bool operator==(const LcdSlotItem&) const = default;
};

// The screen's slots side by side, one selected. A click on a slot selects it and notifies
// kNotifyClick (wparam: index).
class LCDViewCtrl : public MControlFont {
public:
    int AddSlot(const LcdSlotItem& item);
    bool SetSlot(int index, const LcdSlotItem& item);
    void ClearSlots();
    int SlotCount() const;
    std::vector<LcdSlotItem> GetSlots() const;
    bool SetCurSel(int index);
    int GetCurSel() const;
    // A list of slots, each an item named by its caption.
    AccessInfo Describe() const override;
    int AccessItemCount() const override { return SlotCount(); }
    AccessInfo DescribeAccessItem(int index) const override;
    Rect AccessItemRect(int index) const override;

protected:
    void Paint(QPainter& painter, const PaintInfo& info) override;
    void OnClicked(Point pos) override;
    // With the focus the arrows (Home, End) select a slot and notify as a click on it does.
    bool TakesFocus() const override { return true; }
    bool OnKey(KeyAction key) override;

private:
    std::vector<LcdSlotItem> slots_; // guarded by the lock
    int cur_ = -1;
};

// ---- the animation library --------------------------------------------------------------------

struct LcdLayerItem {
    int id = 0;          // the animation's id
    std::string name;    // shown under the picture
    std::string picture; // full path of its first frame, or ""
    int frames = 0;
    bool operator==(const LcdLayerItem&) const = default;
};

// The animations as tiles in rows, after an "add" tile. A click on an animation selects it
// and notifies kNotifyClick (wparam: index, lparam: id); a click on the add tile notifies
// kNotifyItemButton. The wheel scrolls the rows.
class LCDViewList : public MControlFont {
public:
    // The picture of the add tile (a skin file; missing: a drawn plus).
    void SetAddIcon(const std::string& skinFile);
    int AddLayer(const LcdLayerItem& item);
    bool RemoveLayer(int index);
    void ClearLayers();
    int LayerCount() const;
    bool GetLayer(int index, LcdLayerItem& item) const;
    std::vector<LcdLayerItem> GetLayers() const;
    // Index of the animation `id`, -1 when not listed.
    int FindLayer(int id) const;
    // A new first picture and frame count for the tile at `index`.
    bool SetFrameData(int index, const std::string& picture, int frames);
    bool SetCurSel(int index);
    int GetCurSel() const;
    // A list of the animations (the add tile is a click target only: the page has a button
    // for it), each an item named by its name.
    AccessInfo Describe() const override;
    int AccessItemCount() const override { return LayerCount(); }
    AccessInfo DescribeAccessItem(int index) const override;
    Rect AccessItemRect(int index) const override;

protected:
    void Paint(QPainter& painter, const PaintInfo& info) override;
    void OnClicked(Point pos) override;
    void OnMouse(const MouseInfo& mouse) override;
    bool WantsWheel() const override { return true; }
    // With the focus Left/Right step through the animations, Up/Down a row, Home/End to the
    // first and last; each selects it (scrolled into view) and notifies as a click does.
    bool TakesFocus() const override { return true; }
    bool OnKey(KeyAction key) override;

private:
    // The tile under `pos` in control coordinates: -2 none, -1 the add tile, else the index.
    int TileAt(Point pos) const;
    // Under the lock: the place of the animation `index` for a control `width` wide.
    Rect TileRect(int index, int width) const;
    std::vector<LcdLayerItem> layers_; // guarded by the lock
    std::string addIcon_;
    int cur_ = -1;
    int scroll_ = 0; // pixels
};

// ---- the frame strip --------------------------------------------------------------------------

struct ImageViewItem {
    std::string file;       // the frame's picture (full path), "" for a frame not saved yet
    std::string editedFile; // its picture with the user's edits, or ""
    int delay = 100;        // ms
    int id = 0;             // the frame row's id, 0 for a new frame
    std::string name;
    // What the strip and the editor show: the edits when there are some.
    const std::string& Shown() const { return editedFile.empty() ? file : editedFile; }
    bool operator==(const ImageViewItem&) const = default;
};

// The frames of an animation in a row, numbered, each with its delay. A click selects a frame
// and notifies kNotifyClick (wparam: index); a double click notifies kNotifyItemButton
// (wparam: index). The wheel scrolls the row.
class ImageViewList : public MControlFont {
public:
    int AddImage(const ImageViewItem& item);
    // Inserts before `index` (clamped); returns the index used.
    int InsertImage(int index, const ImageViewItem& item);
    bool RemoveImage(int index);
    void ClearImages();
    int ImageCount() const;
    bool GetItem(int index, ImageViewItem& item) const;
    bool SetItem(int index, const ImageViewItem& item);
    std::vector<ImageViewItem> GetImageViewItems() const;
    // The selected frame scrolls into view.
    bool SetCurSel(int index);
    int GetCurSel() const;
    // A list of the frames, each an item named by its number, its delay as its value.
    AccessInfo Describe() const override;
    int AccessItemCount() const override { return ImageCount(); }
    AccessInfo DescribeAccessItem(int index) const override;
    Rect AccessItemRect(int index) const override;

protected:
    void Paint(QPainter& painter, const PaintInfo& info) override;
    void OnMouse(const MouseInfo& mouse) override;
    bool WantsWheel() const override { return true; }
    // With the focus the arrows (Home, End) select a frame and notify as a click does; Enter
    // asks for its delay as a double click does.
    bool TakesFocus() const override { return true; }
    bool OnKey(KeyAction key) override;

private:
    int ItemAt(Point pos) const;
    std::vector<ImageViewItem> items_; // guarded by the lock
    int cur_ = -1;
    int scroll_ = 0;
};

// ---- colour pickers ---------------------------------------------------------------------------

// Hue from left to right, white at the top through the full colour to black at the bottom. A
// press or drag picks the colour under the mouse and notifies kNotifyColorChanged (wparam:
// colour 0x00BBGGRR).
class LCDPalette3 : public MControl {
public:
    void SetColor(Color color);
    Color GetColor() const;
    // The colour at a point in control coordinates (clamped to the control). Any thread.
    Color ColorAt(Point pos) const;

protected:
    void Paint(QPainter& painter, const PaintInfo& info) override;
    void OnMouse(const MouseInfo& mouse) override;
    // Left/Right: the hue; Up/Down: lighter, darker.
    bool TakesFocus() const override { return true; }
    bool OnKey(KeyAction key) override;
    bool DrawsFocusRing() const override { return true; }

private:
    Color color_ = 0x000000FF;
    bool dragging_ = false; // UI thread only
};

// A bar of fixed colours; a click picks one and notifies kNotifyColorChanged (wparam: colour).
class LCDPalette2 : public MControl {
public:
    static std::vector<Color> Colors();
    // The colour at a point in control coordinates.
    Color ColorAt(Point pos) const;

protected:
    void Paint(QPainter& painter, const PaintInfo& info) override;
    void OnClicked(Point pos) override;
    // Left/Right step through the colours (picking them); Space/Enter picks the one shown.
    bool TakesFocus() const override { return true; }
    bool OnKey(KeyAction key) override;
    bool DrawsFocusRing() const override { return true; }

private:
    int keyIndex_ = -1; // UI thread: the colour the keys reached
};

// ---- a screen's picture ---------------------------------------------------------------------

// What a keyboard's screen shows: RGB565 pixels (little endian, row by row) drawn scaled to
// fit, centred, on black. Passive to the mouse.
class LcdScreenView : public MControl {
public:
    // A new picture of `width` × `height`; `pixels` must hold width × height × 2 bytes (else
    // the view shows black).
    void SetFrame(int width, int height, std::vector<uint8_t> pixels);
    void ClearFrame();

protected:
    void Paint(QPainter& painter, const PaintInfo& info) override;
    bool IsMouseTransparent() const override { return true; }

private:
    int width_ = 0; // guarded by the lock
    int height_ = 0;
    std::vector<uint8_t> pixels_;
};

} // namespace kivo
