#pragma once

#include "catalog/FunctionTable.h"
#include "core/KeyAssignments.h"
#include "core/KeyWriter.h"
#include "ui/KeyCapture.h"
#include "ui/PageHost.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace kivo {

class DeviceManager;
class InputHook;
struct InputEvent;

// The custom-key page (layout 70, tab 4): the keyboard picture with each key's function on the
// chosen Fn layer, the function lists by category, the combination editor, the macro play
// mode, restoring defaults, and the knob's dialog. Picks are stored first, then written by
// the worker (commands 7, 8, 9).
class KeysPage : public KeyboardPage {
public:
    static constexpr int kIdCategoryTabs = 88;
    static constexpr int kIdFunctionList = 89;
    static constexpr int kIdMacroTitle = 90;
    static constexpr int kIdPlayModeFirst = 91; // 91-94: play modes 0-3
    static constexpr int kIdRepeatCount = 95;
    // The offer to switch knob mode on (text, title).
    static constexpr int kTextKnobModeOff = 1525;
    static constexpr int kTextKnobModeTitle = 300;
    static constexpr int kIdComboBoxFirst = 96;    // 96-98: framed boxes of the combination editor
    static constexpr int kIdComboFillerFirst = 99; // 99-101: their header strips
    static constexpr int kIdPlusFirst = 102;       // 102, 103: plus signs between the boxes
    static constexpr int kIdKeyLabel = 104;
    static constexpr int kIdModifierLabelFirst = 105; // 105, 106
    static constexpr int kIdModifierFirst = 107;      // 107-114: LCtrl ... RWin, mask bits 0x01-0x80
    static constexpr int kIdCaptureEdit = 115;
    static constexpr int kIdApplyCombination = 116;
    // The key of a combination, chosen from a list (an id of our own: 117-159 are the light
    // page's).
    static constexpr int kIdCaptureKeyList = 195;

    // Category of each function tab (data of the tab items), and the combination tab.
    static constexpr int kTabCombination = 13;

    KeysPage();
    ~KeysPage() override;

    void Attach(PageHost& host) override;
    void InitUI(PageHost& host) override;
    void UISize(PageHost& host, const Rect& client) override;
    void RefreshTexts(PageHost& host) override;
    int Tab() const override;
    void OnEnterPage(PageHost& host, TabChange change) override;
    void OnLeavePage(PageHost& host) override;
    void OnWindowHidden(PageHost& host) override;

    // The handlers (UI thread), public for tests.
    void OnLayerChanged();
    // `item`: the picture's item index (-1 unknown). The knob's item with knob mode off shows
    // code 74: the click offers to switch knob mode on, then opens the knob's dialog.
    void OnKeyPicked(int code, int notification, int item = -1);
    void OnCategoryTab(int category);
    void OnFunctionPicked(int index);
    void OnPlayModeRadio();
    void OnRepeatCountEdited();
    void OnCaptureKeyChosen(int index);
    // Clicking the capture edit: the next keys typed anywhere name the combination's key (and
    // reach no other application) until the user turns to something else.
    bool IsCapturing() const { return capture_.Running(); }
    void OnCaptureKey(const CapturedKey& key);
    // The key test strip (57) while the page is shown: a chip per key or button held.
    void OnKeyTestInput(const InputEvent& event);
    bool IsTestingKeys() const { return testing_; }
    void OnApplyCombination();
    void OnRestoreKey();
    void OnRestoreLayer();
    void OpenKnobDialog();
    // On a keyboard with a knob: asks to switch knob mode on; true when it now is.
    bool OfferKnobMode();

    // The stored assignments of the current profile on the current layer in the picture. Any
    // thread (database and toolkit setters only).
    void RefreshKeyView();

    int Layer() const { return layer_.load(); }
    int SelectedKey() const { return selectedKey_; }
    int CurrentCategory() const { return category_; }
    KeyWriter& Writer() { return *writer_; }
    // Test hook: runs the knob dialog instead of its modal loop (picks happen inside).
    std::function<int(class KnobConfigDlg&)> runKnobDialog;

private:
    int Profile() const;
    PictureKey KeyOf(int code) const;
    // Shows the selected key's function in the list of the current tab.
    void ShowSelectedAssignment();
    // Stores the record, shows it on its key and queues its write.
    void Assign(KeyAssignmentRecord record);
    void ApplyPlayMode();
    void FillFunctionList();
    void ShowFrameControls(bool shown);
    void SetVisible(int firstId, int lastId, bool visible);
    void ShowCombinationEditor(bool shown);
    bool OnKnobEdited(WParam action);

    PageHost* host_ = nullptr;
    KeyWriter* writer_ = nullptr; // the session's
    FunctionTable functions_;
    std::atomic<int> layer_{0};
    int selectedKey_ = 0;
    int category_ = 2;
    int capturedUsage_ = 0;
    std::string capturedCaption_;
    std::unique_ptr<InputHook> hook_; // the key test strip's
    KeyCapture capture_{kIdCaptureEdit, this};
    void OnCaptureStarting();
    void OnCaptureStarted(InputHook::Result result);
    bool testing_ = false;
    bool shown_ = false;
    void StartKeyTest();
    void StopKeyTest();
    void ShowKeyTestHint();
    bool OnHookMessage(InputEvent event);
};

} // namespace kivo
