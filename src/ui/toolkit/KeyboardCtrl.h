#pragma once

// The keyboard picture of the main window and the Fn-layer choice next to it. The device
// worker sets key colours and key captions directly, so every method may be called from any
// thread (see MControl).

#include "ui/toolkit/MControl.h"

#include <memory>
#include <string>
#include <vector>

namespace kivo {

// One key of the picture.
struct KeyItem {
    int code = 0; // key code (a keyboard usage, 240 Fn, 255 the knob)
    std::string name;
    std::string desc; // tooltip
    std::string icon;
    Rect rect;           // in picture coordinates
    int ledIndex = -1;   // LED of the key; -1: none
    Color color = 0;     // current colour, 0x00BBGGRR
    std::string caption; // what the key is assigned to (empty: its own function)
    int category = 0;    // assignment category of the caption
    bool checked = false;
};

// Everything the picture shows of one model, replaced in one step.
struct KeyboardPicture {
    std::string image; // picture file (skin name or absolute path); built-in drawing when missing
    int width = 0;     // size of the picture the key rectangles refer to
    int height = 0;
    Color background = 0; // 0x00BBGGRR
    std::vector<KeyItem> keys;
};

// Display states of the picture.
inline constexpr int kKeyboardModeKeys = 101;   // custom keys: names and assignments, one selected key
inline constexpr int kKeyboardModeLight = 100;  // lighting: the light-mode colour on every key
inline constexpr int kKeyboardModePerKey = 103; // per-key colours, several keys selectable

// The keyboard picture: key caps drawn from the key rectangles with their names, the
// background colour, per-key colours, a selection and the key under the mouse. A click on a
// key notifies kNotifyClick, a right click kNotifySecondClick (wparam: the key code, lparam:
// the key item's index + 1, so that two items showing one code can be told apart). The key
// rectangles are scaled to the control keeping their proportions and centred in it.
class KeyboardCtrl : public MControlFont {
public:
    KeyboardCtrl();

    // Replaces the whole picture (keys, size, background) and clears the selection.
    void SetPicture(const KeyboardPicture& picture);

    // Step by step, as the layout load builds it.
    void AddKeyItem(const std::string& name, const std::string& desc, int code, const Rect& rect,
                    const std::string& icon, Color color, int ledIndex = -1);
    void SetWidthAndHeight(int width, int height);
    std::vector<KeyItem> GetKeyItems() const;
    int GetKeyCount() const;

    // Display state (kKeyboardMode*).
    void SetMode(int mode);
    int GetMode() const;
    // Colour of light-mode slot `slot` (0-7), shown on every key in kKeyboardModeLight.
    void SetLightModeColor(int slot, Color color);

    // Key colours. False when no key has `code`.
    bool SetKeyColor(int code, Color color);
    Color GetKeyColor(int code) const; // 0 for an unknown key
    void ResetAllItemsColor(Color color);
    // Colours indexed by LED (0x00BBGGRR); keys without an LED, or with one beyond the
    // array, keep their colour.
    void SetLedColors(const std::vector<Color>& colorsByLed);
    // Paints every checked key.
    void SetAllSelectColor(Color color);

    // Selection. In kKeyboardModePerKey several keys may be checked; otherwise checking a key
    // unchecks the others. The selected key is the last one picked (0: none).
    bool SetSelectKey(int code);
    int GetSelectKey() const;
    std::vector<int> GetCheckedKeys() const;
    // Unchecks every key and forgets the selected key.
    void ResetAllItemCheck();

    // Assignment shown on a key (custom-key page). False when no key has `code`.
    bool SetKeyItemInfo(int code, const std::string& caption, int category, const std::string& tooltip);
    // Every key's caption and category cleared.
    void ResetKeyInfo();
    // Gives item `index` (in drawing order) the key code `code` (the knob's two roles).
    bool SetKeyEncoder(int index, int code);

    // The key code under a point in control coordinates, or 0. Any thread.
    int KeyAt(Point pos) const;
    // Index of the key item under `pos` (control coordinates), or -1.
    int ItemAt(Point pos) const;
    // Where key `code` is drawn, in control coordinates (empty when unknown). Any thread.
    Rect KeyRect(int code) const;

    // The key the keyboard cursor is on (0: none yet). With the focus the arrows move it to
    // the nearest key that way, Home/End to the first/last key, and Space/Enter picks it as
    // a click would. Any thread.
    int GetFocusKey() const;
    // A table of keys to a screen reader; its value is the key under the cursor, its focus
    // child that key's item.
    AccessInfo Describe() const override;
    // How a screen reader reads key `code`: its name, then its assignment or its colour.
    std::string DescribeKey(int code) const;
    // Item `index` as a cell of that table: the key's label as its name, its assignment (keys
    // mode) or colour (per-key mode) as its value, checked when selected. Role Pane and no
    // name for an index that is not there. Any thread.
    AccessInfo DescribeKeyItem(int index) const;
    // The table's rows: item indexes from top to bottom, each row from left to right. A key
    // joins a row when its centre lies within half the height of the row's first key. Any thread.
    std::vector<std::vector<int>> KeyRows() const;

protected:
    void Paint(QPainter& painter, const PaintInfo& info) override;
    void OnMouse(const MouseInfo& mouse) override;
    bool TakesFocus() const override { return true; }
    bool DrawsFocusRing() const override { return true; }
    bool OnKey(KeyAction key) override;

private:
    struct Transform {
        double scale = 1;
        double dx = 0, dy = 0;
    };
    Transform TransformFor(const Rect& control, int width, int height) const;
    KeyItem* FindLocked(int code);
    const KeyItem* FindLocked(int code) const;
    void PickKey(int code, bool toggle);
    // What a colour change needs repainted: the changed keys' rectangles (picture
    // coordinates), read under the lock and repainted after it.
    struct Recolour {
        Size extent;
        bool shown = false; // colours are on screen (per-key mode)
        std::vector<Rect> keys;
    };
    Recolour RecolourLocked() const;
    void ColoursChanged(const Recolour& recolour);

    KeyboardPicture picture_; // guarded by the lock
    int mode_ = kKeyboardModeKeys;
    Color lightColors_[8] = {0x604E3A, 0, 0, 0, 0, 0, 0, 0};
    int selected_ = 0;
    int cursor_ = 0; // the keyboard cursor's key code
    struct PaintCache;
    std::shared_ptr<PaintCache> paint_; // UI thread
};

// The Fn-layer choice: a title over a column of layer buttons. A click on another layer
// selects it and notifies kNotifyClick (wparam: the layer's number).
class KeyLayerCtrl : public MControlFont {
public:
    KeyLayerCtrl();
    // Appends a layer button; returns its index.
    int AddLayer(const std::string& caption, int layer);
    void ClearLayers();
    int GetLayerCount() const;
    // Selects the button of `layer`; false when there is none.
    bool SetCurLayer(int layer);
    int GetCurLayer() const; // the selected layer's number, -1 when none
    // UI thread (tests). The rectangle of button `index` in control coordinates.
    Rect LayerRect(int index) const;

protected:
    void Paint(QPainter& painter, const PaintInfo& info) override;
    void OnClicked(Point pos) override;

private:
    struct Layer {
        std::string caption;
        int layer = 0;
    };
    Rect LayerRectFor(int index, int count, const Rect& control) const;
    std::vector<Layer> layers_;
    int cur_ = -1;
};

} // namespace kivo
