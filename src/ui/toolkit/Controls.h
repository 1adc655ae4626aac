#pragma once

// The simple controls, created by class name (the class name is the C++ name):
//
//     auto* title = dlg->CreateControlAs<kivo::MText>("MText", 37, {}, "KIVO HUB");
//     title->SetFont("Roboto-Bold", 32, true);
//
// Every method may be called from any thread (see MControl). Clicks and selection changes
// reach the dialog's OnMessage with kNotifyClick; the wparam carries the new state where a
// control has one (documented per class). Skin pictures that are missing are drawn in the
// built-in dark style.

#include "ui/toolkit/MControl.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kivo {

template <class T> struct ControlClassName; // ui/toolkit/ControlClass.h

// Text label. Passive to the mouse. CreateControl text: the title.
class MText : public MControlFont {
public:
    AccessInfo Describe() const override;

protected:
    void Paint(QPainter& painter, const PaintInfo& info) override;
    bool IsMouseTransparent() const override { return true; }
};

// A skin picture. Passive to the mouse. CreateControl text: the picture.
class MPicture : public MControl {
public:
    // 0 natural size at the top-left; 1 stretched; 2 centred, scaled down to fit keeping its
    // proportions; 3 stretched keeping `param` pixels of each corner unscaled.
    void SetShowMode(int mode, int param = 0);
    int GetShowMode() const;
    int GetShowParam() const;
    // Size of one frame of the picture file ({0, 0} when it is missing). Any thread.
    Size GetImageSize() const;
    AccessInfo Describe() const override;

protected:
    void SetCreateText(const std::string& text) override { SetImage(text, 1); }
    void Paint(QPainter& painter, const PaintInfo& info) override;
    bool IsMouseTransparent() const override { return true; }
    // Built-in drawing when the picture is missing.
    virtual void PaintMissing(QPainter& painter, const PaintInfo& info);

private:
    int mode_ = 1;
    int param_ = 0;
};

// An animated GIF (from the skin folder or an absolute path). CreateControl text: the file.
// A missing "loading" animation is drawn as a spinner. It plays only while it is on screen.
class CGifPicture : public MPicture {
public:
    ~CGifPicture() override;
    void SetGif(const std::string& file) { SetImage(file, 1); }
    void Play();
    void Stop();
    bool IsRunning() const;

protected:
    void OnCreated(QWidget* widget) override;
    void ApplyState(QWidget* widget) override;
    void Paint(QPainter& painter, const PaintInfo& info) override;
    void OnDestroy() override;
    // The movie keeps its own time, and it pauses while the window is not on screen.
    bool NeedsTicks() const override { return false; }
    bool AnimatesOnScreen() const override { return true; }

private:
    bool running_ = true;      // guarded by the lock
    struct Player;             // UI-thread side (QMovie, spinner timer)
    Player* player_ = nullptr; // UI thread only
};

// Push button with a title. Picture frames: normal, hover, pressed, disabled.
// Notifies kNotifyClick.
class MButton : public MControlFont {
public:
    MButton();
    AccessInfo Describe() const override;

protected:
    void Paint(QPainter& painter, const PaintInfo& info) override;
    void OnClicked(Point pos) override;
    bool TakesFocus() const override { return true; }
    // Fill of the built-in style.
    virtual bool IsHighlighted() const { return false; }
};

// Toggle button: a click flips it (wparam: 1 on, 0 off).
class MButton3 : public MButton {
public:
    void SetCheck(bool checked);
    bool GetCheck() const;
    AccessInfo Describe() const override;

protected:
    void OnClicked(Point pos) override;
    bool IsHighlighted() const override { return GetCheck(); }

private:
    bool checked_ = false;
};

// A button that is only a picture (the window buttons). CreateControl text: the picture;
// an optional title (SetTitle) is drawn over it. A missing picture draws an icon named after
// the file ("close", "min", "setting", "skins", "website", "return", "add", ...).
// Notifies kNotifyClick.
class CImageButton : public MControlFont {
public:
    CImageButton();
    AccessInfo Describe() const override;

protected:
    bool TakesFocus() const override { return true; }
    void SetCreateText(const std::string& text) override { SetImage(text, 1); }
    void Paint(QPainter& painter, const PaintInfo& info) override;
    void OnClicked(Point pos) override;
};

// Button with a background picture, an icon and a title. Notifies kNotifyClick.
class CIconButton : public MControlFont {
public:
    CIconButton();
    void SetIcon(const std::string& skinFile);
    std::string GetIcon() const;
    AccessInfo Describe() const override;

protected:
    bool TakesFocus() const override { return true; }
    void Paint(QPainter& painter, const PaintInfo& info) override;
    void OnClicked(Point pos) override;

private:
    std::string icon_;
};

// Text that acts as a button (links). Notifies kNotifyClick.
class CTextButton : public MControlFont {
public:
    // Text colours for the normal, hover, pressed and disabled states (0: the default).
    void SetColors(Color normal, Color hover, Color pressed, Color disabled);
    AccessInfo Describe() const override;

protected:
    bool TakesFocus() const override { return true; }
    void Paint(QPainter& painter, const PaintInfo& info) override;
    void OnClicked(Point pos) override;

private:
    Color colors_[4] = {0, 0, 0, 0};
};

// A round "?" that shows its tooltip; a click notifies kNotifyClick.
class CHelpButton : public MControlFont {
public:
    AccessInfo Describe() const override;

protected:
    bool TakesFocus() const override { return true; }
    void Paint(QPainter& painter, const PaintInfo& info) override;
    void OnClicked(Point pos) override;
};

// A filled rectangle (separators, row backgrounds). Passive. CreateControl text: unused.
class CArea : public MControl {
public:
    void SetColor(Color color) { SetBkColor(color); }
    Color GetColor() const { return GetBkColor(); }
    void SetBorderColor(Color color);

protected:
    void Paint(QPainter& painter, const PaintInfo& info) override;
    bool IsMouseTransparent() const override { return true; }
    virtual int Radius() const { return 0; }

private:
    Color border_ = 0;
};

// A filled rectangle with rounded corners (radius 8 unless set).
class CRoundArea : public CArea {
public:
    void SetRadius(int radius);
    int GetRadius() const;

protected:
    int Radius() const override { return GetRadius(); }

private:
    int radius_ = 8;
};

// Item of the list-like controls.
struct ListItem {
    std::string text;
    std::intptr_t data = 0;
    std::string icon;    // skin picture, optional
    std::string tooltip; // optional
    bool visible = true;
};

// Base of the controls that hold a list of items with one selected (drop-down list, tab row).
class MListControl : public MControlFont {
public:
    // Returns the new item's index.
    int AddItem(const std::string& text, std::intptr_t data = 0);
    // Inserts before `index` (clamped to the list); returns the index used.
    int InsertItem(int index, const std::string& text, std::intptr_t data = 0);
    bool DeleteItem(int index);
    void ResetContent();
    int GetCount() const;
    // -1 clears the selection. Returns false for an index out of range.
    bool SetCurSel(int index);
    int GetCurSel() const;
    // Selects the first item carrying `data`; false (selection unchanged) when none does.
    bool SelectByData(std::intptr_t data);
    std::intptr_t GetItemData(int index) const; // 0 out of range
    std::string GetItemText(int index) const;   // "" out of range
    bool SetItemText(int index, const std::string& text);
    std::vector<ListItem> GetItems() const;
    // A list: its value is the selected item's text.
    AccessInfo Describe() const override;

protected:
    // UI thread. Moves the selection as an arrow (back: Left/Up, on: Right/Down), Home or End
    // asks, over visible items, and notifies kNotifyClick (wparam: index, lparam: item data)
    // as a click on the item would. False when the key does not move it.
    bool SelectByKey(KeyAction key);
    // Applies `change` to item `index` under the lock; false when out of range. `repaint`:
    // whether the change shows.
    template <class Change> bool ChangeItem(int index, Change change, bool repaint = true) {
        {
            auto lock = Lock();
            if (index < 0 || index >= int(items_.size()))
                return false;
            change(items_[index]);
        }
        if (repaint)
            StateChanged();
        return true;
    }

    // Guarded by Lock().
    std::vector<ListItem> items_;
    int cur_ = -1;
};

// Drop-down list. Picture: the closed box. Choosing an entry notifies kNotifyClick
// (wparam: index, lparam: item data). The title is shown while nothing is selected.
class MComboBox : public MListControl {
public:
    MComboBox();
    bool SetItemIcon(int index, const std::string& skinFile);
    AccessInfo Describe() const override;

protected:
    void Paint(QPainter& painter, const PaintInfo& info) override;
    void OnClicked(Point pos) override;
    // Space/Enter opens the list; the arrows choose the previous or next entry at once.
    bool TakesFocus() const override { return true; }
    bool OnKey(KeyAction key) override;
};

// One-line text edit. The title is its text. Picture: the frame. Notifies kNotifyEditChanged
// when the user changes the text, kNotifyEditEnd when editing ends (Enter, or the focus lost
// after the user changed the text; once per edit), kNotifyEditFocus when it gets the focus,
// kNotifyEditFocusOut when it loses it, and kNotifyEditActivate when it is clicked or, read-only,
// gets Enter/Space (a field that waits for a key starts then, not on a mere focus change).
class MEdit : public MControlFont {
public:
    MEdit();
    void SetReadOnly(bool readOnly);
    bool IsReadOnly() const;
    // Only the digits 0-9 can be typed.
    void SetNumberOnly(bool numberOnly);
    // At most `count` characters can be typed (0: no limit).
    void SetMaxChars(int count);
    // Grey text shown while the edit is empty.
    void SetPlaceholder(const std::string& text);
    // Named by its accessible name, tooltip or placeholder (its title is the text).
    AccessInfo Describe() const override;
    std::string AccessName() const override;

protected:
    void OnCreated(QWidget* widget) override;
    void ApplyState(QWidget* widget) override;
    void Paint(QPainter& painter, const PaintInfo& info) override;

private:
    bool readOnly_ = false;
    bool numberOnly_ = false;
    int maxChars_ = 0;
    std::string placeholder_;
    bool editedSinceEnd_ = false; // UI thread only
};

// Base of the controls that show a position in a range (slider, progress bar).
class MRangeControl : public MControl {
public:
    // Swapped when min > max; the position is clamped into the new range.
    void SetRange(int min, int max);
    int GetRangeMin() const;
    int GetRangeMax() const;
    // Clamped into the range.
    void SetPos(int pos);
    int GetPos() const;

protected:
    // Guarded by Lock().
    int min_ = 0;
    int max_ = 100;
    int pos_ = 0;
};

// Slider. A click or drag that changes the position notifies kNotifyClick (wparam: the
// position), continuously while dragging.
class MSlider : public MRangeControl {
public:
    AccessInfo Describe() const override;

protected:
    void Paint(QPainter& painter, const PaintInfo& info) override;
    void OnMouse(const MouseInfo& mouse) override;
    // The arrows move it by a twentieth of the range (at least 1), Home/End to the ends;
    // every move notifies as a click would.
    bool TakesFocus() const override { return true; }
    bool OnKey(KeyAction key) override;

private:
    void TrackTo(Point pos);
    bool dragging_ = false; // UI thread only
};

// Progress bar. Picture: two frames, the empty track and the filled part.
class MProgress : public MRangeControl {
public:
    using MRangeControl::SetRange;
    void SetRange(int max) { SetRange(0, max); }
    AccessInfo Describe() const override;

protected:
    void Paint(QPainter& painter, const PaintInfo& info) override;
};

// On/off switch with two pictures. A click flips it and notifies kNotifyClick (wparam: 1 on,
// 0 off). CreateControl text: "<on picture>|<off picture>" (either may be left out).
class CSwitchButton : public MControl {
public:
    void SetImages(const std::string& onFile, const std::string& offFile);
    void SetCheck(bool on);
    bool GetCheck() const;
    AccessInfo Describe() const override;

protected:
    void SetCreateText(const std::string& text) override;
    void Paint(QPainter& painter, const PaintInfo& info) override;
    void OnClicked(Point pos) override;
    bool TakesFocus() const override { return true; }

private:
    std::string onImage_;
    std::string offImage_;
    bool on_ = false;
};

// Check box with a title. Picture: the box, frames as for MControl::SetImage (2 states: off,
// on). A click flips it and notifies kNotifyClick (wparam: 1 checked, 0 not).
class CCheckButton : public MControlFont {
public:
    void SetCheck(bool checked);
    bool GetCheck() const;
    AccessInfo Describe() const override;

protected:
    void Paint(QPainter& painter, const PaintInfo& info) override;
    void OnClicked(Point pos) override;
    bool TakesFocus() const override { return true; }
    bool DrawsFocusRing() const override { return true; }

private:
    bool checked_ = false;
};

// Radio button. Checking one unchecks the others of its group in the same dialog (the group
// is a name; no group: it stands alone). A click checks it and notifies kNotifyClick. With a
// picture and no title the picture fills the control (direction buttons).
class CRadioButton : public MControlFont {
public:
    void SetGroup(const std::string& group);
    std::string GetGroup() const;
    void SetCheck(bool checked);
    bool GetCheck() const;
    AccessInfo Describe() const override;

protected:
    void Paint(QPainter& painter, const PaintInfo& info) override;
    void OnClicked(Point pos) override;
    bool TakesFocus() const override { return true; }

private:
    friend struct GroupAccess;
    std::string group_;
    bool checked_ = false;
};

// A colour swatch. With a group it is exclusive like a radio button and shows a ring when
// checked. A click checks it and notifies kNotifyClick (wparam: the colour).
class CColorButton : public MControl {
public:
    void SetColor(Color color);
    Color GetColor() const;
    void SetGroup(const std::string& group);
    std::string GetGroup() const;
    void SetCheck(bool checked);
    bool GetCheck() const;
    AccessInfo Describe() const override;

protected:
    void Paint(QPainter& painter, const PaintInfo& info) override;
    void OnClicked(Point pos) override;
    bool TakesFocus() const override { return true; }
    bool DrawsFocusRing() const override { return true; }

private:
    friend struct GroupAccess;
    Color color_ = 0x000000FF;
    std::string group_;
    bool checked_ = false;
};

// A page container. Controls created through it (CreateControl/CreateArea here) are placed
// in dialog coordinates like any other, notify the dialog, and are on screen only while the
// layout (and every layout around it) is visible. Paints nothing itself.
class MTabLayout : public MControl {
public:
    // UI thread. As MDialog::CreateControl, with the control inside this layout.
    MControl* CreateControl(const std::string& className, int id, const Rect& rect,
                            const std::string& text = {});
    MControl* CreateArea(const std::string& className, int id, const Rect& rect,
                         const std::string& text = {});
    template <class T>
    T* CreateControlAs(const std::string& className, int id, const Rect& rect, const std::string& text = {}) {
        return dynamic_cast<T*>(CreateControl(className, id, rect, text));
    }
    // UI thread. CreateControl / CreateArea of the class T is registered under
    // (ui/toolkit/ControlClass.h names them): the control, or nullptr.
    template <class T> T* Create(int id, const Rect& rect = {}, const std::string& text = {}) {
        return dynamic_cast<T*>(CreateControl(ControlClassName<T>::value, id, rect, text));
    }
    template <class T> T* CreatePassive(int id, const Rect& rect = {}, const std::string& text = {}) {
        return dynamic_cast<T*>(CreateArea(ControlClassName<T>::value, id, rect, text));
    }
    // Any thread. The controls created in this layout, in creation order.
    std::vector<MControl*> GetChildren() const;

protected:
    void ApplyState(QWidget* widget) override;
    bool IsMouseTransparent() const override { return true; }
    void Paint(QPainter& painter, const PaintInfo& info) override;

private:
    friend class MDialog;
    std::vector<MControl*> children_; // guarded by the lock
};

// The page tabs of the main window: items stacked top to bottom, each with an icon, a text
// and the id of the MTabLayout it shows. Picture: the item background (frames normal, hover,
// selected). A click selects a tab (its layout is shown, the other tabs' layouts hidden) and
// notifies kNotifyClick (wparam: the tab id).
class MTabCtrl : public MControlFont {
public:
    MTabCtrl();
    // Appends a tab. `flag1`/`flag2` are stored for the page code.
    void InsertTab(int tabId, const std::string& text, const std::string& icon, int layoutId, int flag1 = 0,
                   int flag2 = 0);
    // Selects `tabId` and shows its layout. False for an unknown or hidden tab.
    bool SelectTab(int tabId);
    int GetCurTab() const; // -1: none
    void SetTabVisible(int tabId, bool visible);
    bool IsTabVisible(int tabId) const;
    bool SetTabText(int tabId, const std::string& text);
    std::string GetTabText(int tabId) const;
    int GetTabLayout(int tabId) const; // 0: unknown tab
    std::vector<int> GetTabIds() const;
    // Size of one item (default 239 x 50).
    void SetItemSize(int width, int height);
    // Kept for skins; the built-in style places items by their size only.
    void SetMargins(int left, int right, int top, int bottom);
    // UI thread. Selects the next (`step` > 0) or previous visible tab, wrapping round, and
    // notifies as a click on it would (Ctrl+Tab, Ctrl+PgUp/PgDn). False without another tab.
    bool StepTab(int step);
    AccessInfo Describe() const override;

protected:
    void Paint(QPainter& painter, const PaintInfo& info) override;
    void OnClicked(Point pos) override;
    // Up/Down (and Left/Right) move to the neighbouring tab, Home/End to the first/last one.
    bool TakesFocus() const override { return true; }
    bool OnKey(KeyAction key) override;

private:
    struct Tab {
        int id = 0;
        std::string text;
        std::string icon;
        int layout = 0;
        int flag1 = 0;
        int flag2 = 0;
        bool visible = true;
    };
    int TabAt(Point pos) const;
    std::vector<Tab> tabs_;
    int cur_ = -1;
    int itemWidth_ = 239;
    int itemHeight_ = 50;
    int margins_[4] = {0, 0, 0, 0};
};

// A row of tabs (zone, category and mode tabs). A click on another item selects it and
// notifies kNotifyClick (wparam: index, lparam: item data).
class TabCtrlEx : public MListControl {
public:
    TabCtrlEx();
    // Hidden items take no room.
    bool SetItemVisible(int index, bool visible);
    bool IsItemVisible(int index) const;
    AccessInfo Describe() const override;

protected:
    void Paint(QPainter& painter, const PaintInfo& info) override;
    void OnClicked(Point pos) override;
    // The arrows select the neighbouring item, Home/End the first/last one.
    bool TakesFocus() const override { return true; }
    bool OnKey(KeyAction key) override;

private:
    int ItemAt(Point pos) const;
};

} // namespace kivo
