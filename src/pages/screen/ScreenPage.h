#pragma once

// The screen page (layout 77, tab 6) of keyboards with an LCD: the screen's slots, the
// library of animations, and the frame editor with its frame strip, tools, colours, delays,
// preview and saving. Files and rows are ScreenLibrary's; this page keeps the editing state
// (current animation and frame, unsaved edits) and asks before edits would be lost.
//
// Threads: UI thread.

#include "pages/screen/ScreenLibrary.h"
#include "ui/ColourPicker.h"
#include "ui/PageHost.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

class DeviceManager;
class ImageView;
class LEDWaitDlg2;
namespace screen {
class ScreenTransfers;
struct TransferJob;
} // namespace screen
class ImageViewList;
class LCDViewList;

class ScreenPage : public KeyboardPage {
public:
    static constexpr int kIdSlotHelp = 368;
    static constexpr int kIdSlots = 369;
    static constexpr int kIdLibrary = 371;
    static constexpr int kIdNewLayer = 372;
    static constexpr int kIdImportGif = 373;
    static constexpr int kIdDeleteLayer = 374;
    static constexpr int kIdEditorHelp = 378;
    static constexpr int kIdGrid = 379;
    static constexpr int kIdEditor = 380;
    static constexpr int kIdEditView = 381;
    static constexpr int kIdPreviewView = 383;
    static constexpr int kIdFrames = 384;
    static constexpr int kIdText = 387;
    static constexpr int kIdFontSize = 390;
    static constexpr int kIdAddText = 391;
    static constexpr int kIdAddPictures = 392;
    static constexpr int kIdCopyFrame = 393;
    static constexpr int kIdPen = 394;
    static constexpr int kIdEraser = 395;
    static constexpr int kIdDeleteFrame = 396;
    static constexpr int kIdUndo = 397;
    static constexpr int kIdPalette = 399;
    static constexpr int kIdPaletteBar = 400;
    static constexpr int kIdRgbLabelFirst = 401; // 401-403
    static constexpr int kIdRgbEditFirst = 404;  // 404-406: red, green, blue
    static constexpr int kIdSwatchFirst = 407;   // 407-412
    static constexpr int kIdClearSlot = 413;
    static constexpr int kIdSave = 414;
    static constexpr int kIdSendGif = 415;
    static constexpr int kIdUpload = 416;
    static constexpr int kSwatchCount = 6;

    // The delay dialog: given the frame's delay, the chosen delay and whether it is for every
    // frame, or nothing when cancelled. Tests replace it.
    struct DelayChoice {
        int delay = 0;
        bool allFrames = false;
    };
    using DelayDialog = std::function<std::optional<DelayChoice>(int frameDelay)>;

    explicit ScreenPage(DeviceManager& devices);
    ~ScreenPage() override;

    void Attach(PageHost& host) override;
    void InitUI(PageHost& host) override;
    void UISize(PageHost& host, const Rect& client) override;
    void RefreshTexts(PageHost& host) override;
    int Tab() const override;
    void OnEnterPage(PageHost& host, TabChange change) override;
    void OnLeavePage(PageHost& host) override;
    void OnWorkerStopped(PageHost& host) override;

    // Handlers, public for tests.
    // Clears the lists; imports the model's default animation into an empty library; lists
    // the animations, the slots and the swatch colours; shows the first animation.
    void LoadScreenLibrary();
    void LoadLayerFrames(int ledId);
    void OnSlotSelected(int index);
    void OnLayerSelected(int index);
    void NewLayer();
    void DeleteLayer();
    // A GIF, PNG or JPEG file as a new animation, imported by the worker (command 27) while
    // the wait dialog shows, then selected. False (with a message) when the file cannot be used.
    bool ImportGifFile(const std::string& path);

    // --- to the keyboard (commands 24-29; each dialog is ended by the worker) ---
    // An upload or a GIF sent straight runs in the background with its modeless dialog: the
    // rest of the window stays usable meanwhile, and the page refuses, with a word, whatever
    // would disturb it (a second upload, emptying a slot, deleting an animation); showing a
    // slot waits until it is done.
    // A slot was picked: the keyboard shows it (25).
    void OnSlotChosen(int index);
    // The current animation to the chosen slot (26) with the upload dialog; asks first when it
    // has more frames than the slot holds (then only those that fit are sent). Returns once
    // the upload has started.
    void UploadLayer();
    // An upload or a GIF sent straight is in progress (its dialog is open).
    bool UploadRunning() const { return running_ != nullptr; }
    // A GIF file chosen by the user straight to the chosen slot (24).
    void SendGif();
    void SendGifFile(const std::string& path);
    // Import GIF (373): the file dialog, then ImportGifFile.
    void ImportGif();
    // Empties the chosen slot on the keyboard (29), after asking.
    void ClearSlot();
    // The percentages the last upload dialog showed, in order (from the 1 it opens with).
    const std::vector<int>& UploadProgressShown() const { return progressShown_; }
    // The status lines the last upload dialog showed, in order.
    const std::vector<std::string>& UploadStatusShown() const { return statusShown_; }
    // The upload dialog while it is open (for tests that press its button), else nullptr.
    std::shared_ptr<LEDWaitDlg2> UploadDialog() const { return uploadDialog_; }
    // How long the upload dialog shows that it is done before it closes (tests shorten it).
    void SetUploadDoneCloseMs(int ms) { uploadDoneCloseMs_ = ms; }
    // The pictures as new frames: at the current frame's position when that is not the last
    // frame, otherwise at the end. Files that cannot be used are named in one message.
    void AddPictures(const std::vector<std::string>& files);
    void CopyFrame();
    void DeleteFrame();
    void OnAddText();
    void OnFontSize();
    void OnFrameClicked(int index);
    void EditDelay(int index);
    // A delay for the current frame or for every frame (limited to 30 ... 500 ms).
    void ApplyDelay(int delay, bool allFrames);
    void SetPreview(bool on);
    void OnEditorEvent(int code);
    // A command of the editor's right-click menu: undo, clear the frame, fill it with the
    // drawing colour (the others have no action).
    void OnEditMenu(int command);
    // Stores the frames; false (edits kept, message shown) when that fails.
    bool SaveLayer();
    // Before leaving an animation with unsaved edits: asks, saves or drops them. False when
    // the user wanted them saved and saving failed (stay on the animation).
    bool ConfirmUnsaved();
    // The colour picker's one callback: the drawing colour, and the swatch it rewrote.
    void OnColourChoice(const ColourChoice& choice);

    void SetDelayDialog(DelayDialog dialog) { delayDialog_ = std::move(dialog); }

    int CurrentLayer() const { return currentLayer_; }
    int CurrentFrame() const { return currentFrame_; }
    bool Dirty() const { return dirty_; }
    // Editing is allowed from library position slotCount on (the first ones are the slots'
    // own animations).
    bool EditingAllowed() const;
    screen::ScreenLibrary* Library() { return library_.get(); }
    // Where the editor writes edited pictures.
    static std::string WorkFolder();

private:
    int Profile() const;
    ImageView* Editor() const;
    ImageViewList* FrameList() const;
    LCDViewList* LibraryList() const;
    void SetEnabled(int id, bool enabled);
    void UpdateEditingControls();
    void ShowFrame(int index);
    void SelectLayerAt(int index);
    void AddLibraryItem(const LedLayerRecord& layer);
    void RefreshSwatches();
    std::string NewWorkFile(const std::string& extension);
    int ChosenSlot() const;
    // Runs the wait dialog and, once it is open, `start` (which hands the job to the worker or
    // a decode job; it is given the dialog to end), until the work ends it. False when the
    // dialog could not be opened (nothing started).
    bool RunTransfer(const std::shared_ptr<screen::TransferJob>& job,
                     const std::function<void(const std::shared_ptr<MDialog>& shown)>& start);
    // The same, handing `job` to the worker as `command`.
    bool RunCommand(int command, const std::shared_ptr<screen::TransferJob>& job);
    // Opens the upload dialog for `job` (its Cancel stops the job) and then runs `start`, which
    // hands the job on; the request goes on in the background. False when no dialog opened.
    bool StartUpload(const std::shared_ptr<screen::TransferJob>& job, const std::function<void()>& start);
    // True (after telling the user) while an upload runs: the request must wait.
    bool RefusedWhileUploading();
    // A request ended (posted by the worker or the decode job): the upload's dialog says so
    // and the page shows the result; else the wait dialog of a short request ends.
    void OnTransferEnded(bool done);
    void CloseUploadDialog();
    // A finished upload: the slot list shows the slot's new picture; a failed one: says so.
    void ReportTransfer(const screen::TransferJob& job);
    void ShowSlotPicture(const screen::TransferJob& job);
    void OnUploadProgress(int percent);
    void RecordUploadDialog();
    // The library as the worker needs it for an import or a GIF to decode.
    std::shared_ptr<screen::TransferJob> NewJob() const;

    DeviceManager& devices_;
    PageHost* host_ = nullptr;
    std::unique_ptr<screen::ScreenLibrary> library_;
    int loadedModel_ = 0;
    int currentLayer_ = 0;
    int currentFrame_ = -1;
    bool dirty_ = false;
    bool preview_ = false;
    static ColourPicker::Parts PickerParts();
    ColourPicker picker_{PickerParts(), [this](const ColourChoice& choice) {
                             OnColourChoice(choice);
                         }};
    int slotCapacity_ = 256;
    int workFiles_ = 0;
    DelayDialog delayDialog_;
    std::unique_ptr<screen::ScreenTransfers> transfers_;
    std::shared_ptr<screen::TransferJob> running_; // the upload in the background
    std::shared_ptr<LEDWaitDlg2> uploadDialog_;    // its dialog, until it has closed
    int dialogSerial_ = 0;                         // of the last upload dialog opened
    bool waiting_ = false;                         // a short request's wait dialog runs
    int uploadDoneCloseMs_ = -1;                   // the dialog's own default
    std::vector<int> progressShown_;
    std::vector<std::string> statusShown_;
};

} // namespace kivo
