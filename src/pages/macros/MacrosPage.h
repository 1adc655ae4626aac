#pragma once

#include "core/MacroRecorder.h"
#include "core/MacroUploader.h"
#include "ui/KeyCapture.h"
#include "ui/PageHost.h"
#include "ui/toolkit/MacroLists.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace kivo {

class DeviceManager;
class InputHook;
struct InputEvent;

// The macro page (layout 72, tab 5): the macro list, the step list with its editor and menus,
// the delay settings; every change is stored at once and the macro area is sent again
// (command 11). Also the profile file export (profile menu 602) and import (button 55).
class MacrosPage : public KeyboardPage {
public:
    static constexpr int kIdTitle = 205;
    static constexpr int kIdStepsTitle = 207;
    static constexpr int kIdMacroList = 209;
    static constexpr int kIdNewMacro = 210;
    static constexpr int kIdDeleteMacro = 211;
    static constexpr int kIdSettingsTitle = 213;
    static constexpr int kIdHelpFirst = 216; // 216-219
    static constexpr int kIdStepList = 220;
    static constexpr int kIdInsertButton = 221;
    static constexpr int kIdDeleteStep = 222;
    static constexpr int kIdClearSteps = 223;
    static constexpr int kIdEditorBack = 225;
    static constexpr int kIdRecord = 226;
    static constexpr int kIdDelayLabel = 227;
    static constexpr int kIdDelayFirst = 228; // 228-230: delay modes 0-2
    static constexpr int kIdFixedDelay = 232;
    static constexpr int kIdFixedDelayUnit = 233;
    static constexpr int kIdKindLabel = 234;
    static constexpr int kIdStepKind = 235;
    static constexpr int kIdStepValue = 236;
    static constexpr int kIdMouseButton = 237;
    static constexpr int kIdValueLabel = 238;
    static constexpr int kIdMoveUp = 239;
    static constexpr int kIdMoveDown = 240;
    static constexpr int kIdStatus = 241; // what the keyboard cannot play or hold

    // Menu commands: insert menu (1710) and step menu (1711).
    static constexpr int kCmdInsertKeyPress = 100;
    static constexpr int kCmdDelay = 101;
    static constexpr int kCmdCopyStep = 102;
    static constexpr int kCmdPaste = 103;
    static constexpr int kCmdKeyDown = 105;
    static constexpr int kCmdKeyUp = 106;
    static constexpr int kCmdMouseClick = 107;

    explicit MacrosPage(DeviceManager& devices);
    ~MacrosPage() override;

    void Attach(PageHost& host) override;
    void InitUI(PageHost& host) override;
    void UISize(PageHost& host, const Rect& client) override;
    void RefreshTexts(PageHost& host) override;
    int Tab() const override;
    void OnLeavePage(PageHost& host) override;
    void OnWindowHidden(PageHost& host) override;

    // Recording: the record button starts and stops it; the captured keys and buttons arrive
    // as messages 1692 and 1693.
    void OnRecordButton();
    void StopRecording();
    bool IsRecording() const { return recorder_.Recording(); }
    void AddRecordedStep(const InputEvent& event);

    // Handlers (UI thread), public for tests.
    void LoadMacroPage();
    void LoadMacroSteps(int macroId);
    void OnNewMacro();
    void OnDeleteMacro();
    void OnMacroSelected();
    void OnMacroRenamed(int index);
    void OnDelayMode(int id);
    void OnFixedDelayEdited();
    void OnStepSelected();
    void OnStepMore(int index);
    void OnStepKind();
    void OnStepValueEdited();
    // Clicking a key step's edit: the keys pressed anywhere become that step's key until the
    // user turns to something else.
    bool IsCapturingStepKey() const { return stepKey_.Running(); }
    void OnMouseButtonPicked();
    void OnMoveStepUp();
    void OnMoveStepDown();
    void OnDeleteStep();
    void OnClearSteps();
    void OnInsertMenu();
    // A menu entry (both menus share the numbering of their commands).
    void OnMenuCommand(int command);
    void SaveMacroSettings();
    void SaveSteps();

    int SelectedMacro() const;
    MacroUploader& Uploader() { return *uploader_; }

    // Test hook: the message box.
    std::function<void(const std::string& title, const std::string& text)> tell;

private:
    void Tell(int titleId, const std::string& text);
    void ShowEditor(bool shown);
    void InsertSteps(std::vector<RecordItem> items);
    void ApplyToPair(int index, const RecordItem& changed);
    void ApplyToSelectedPair(const RecordItem& changed);
    void ShowStatus();
    void SendMacrosAndLayers(bool layers);
    void EnableForRecording(bool enabled);
    // Whether the step list with `extra` steps, and the release of every key still held,
    // fits in the keyboard's macro area.
    // The step list shows the recorder's draft.
    void ShowRecordedDraft();

    DeviceManager& devices_;
    PageHost* host_ = nullptr;
    std::unique_ptr<MacroUploader> uploader_;
    std::unique_ptr<RecordItem> clipboard_;

    std::unique_ptr<InputHook> hook_;
    // Keys and buttons pressed in this recording and not yet released: (step type, code).
    MacroRecorder recorder_;
    // Capturing a key step's key: the macro and the step (its place and what it held) that
    // were selected when the capture started.
    KeyCapture stepKey_{kIdStepValue, this};
    int captureMacro_ = 0;
    int captureIndex_ = -1;
    RecordItem captureStep_;
    bool CanCaptureStepKey();
    void OnStepKeyCaptureStarting();
    void OnStepKeyCaptureStarted(InputHook::Result result);
    void OnStepKeyCaptured(const CapturedKey& key);
    void SetSelectedStepKey(int vk);
};

} // namespace kivo
