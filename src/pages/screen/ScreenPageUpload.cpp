// The screen page's requests to the keyboard: showing a slot, uploading an animation, sending
// a GIF file, importing one, emptying a slot. Each hands its job to the worker (or a decode
// job) and waits in a dialog that the worker ends, on success and on failure alike. Uploads
// show their progress with a Cancel that stops them; the window's event loop runs meanwhile.
#include "core/AppContext.h"
#include "core/CommandIds.h"
#include "pages/screen/LEDWaitDlg2.h"
#include "pages/screen/ScreenPage.h"
#include "pages/screen/ScreenPictures.h"
#include "pages/screen/ScreenTransfers.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"
#include "ui/dialogs/MessageBox.h"
#include "ui/dialogs/WaitDlg.h"
#include "ui/toolkit/Desktop.h"
#include "ui/toolkit/LcdControls.h"

#include <filesystem>
#include <string>

namespace kivo {

namespace {

constexpr int kTextSlotHoldsFewer = 867;
constexpr int kTextThanTheAnimation = 868;
constexpr int kTextTooManyFrames = 832;
constexpr int kTextOnlyThoseThatFit = 833;
constexpr int kTextImportTitle = 834;
constexpr int kTextNoFrames = 847;
constexpr int kTextUploadTitle = 848;
constexpr int kTextBadPicture = 896;
constexpr int kTextClearSlot = 1252;
constexpr int kTextSendFailed = 1254;
constexpr int kTextNoScreen = 1255;
constexpr int kTextClearAsk = 1256;

} // namespace

int ScreenPage::ChosenSlot() const {
    const auto* slots = host_ ? host_->FindControlAs<LCDViewCtrl>(kIdSlots) : nullptr;
    return slots ? std::max(0, slots->GetCurSel()) : 0;
}

std::shared_ptr<screen::TransferJob> ScreenPage::NewJob() const {
    auto job = std::make_shared<screen::TransferJob>();
    job->slot = ChosenSlot();
    if (library_) {
        job->places = library_->Places();
        job->size = library_->Size();
        job->slotCount = library_->SlotCount();
        job->slotCapacity = library_->SlotCapacity();
    }
    return job;
}

bool ScreenPage::RunTransfer(const std::shared_ptr<screen::TransferJob>& job,
                             const std::function<void(const std::shared_ptr<MDialog>& shown)>& start,
                             const std::shared_ptr<LEDWaitDlg2>& dialog) {
    WaitDialogHost& wait = host_->WaitHost();
    // These dialogs outlast the commands that run between an upload's slices (a key write ends
    // "the wait dialog" when done): only their own command, or a dropped queue, ends them.
    std::shared_ptr<MDialog> shown = dialog;
    if (!shown) {
        auto small = std::make_shared<WaitDlg>();
        if (!small->Open(host_->Window().GetSafeHwnd()))
            return false;
        shown = small;
    }
    const bool opened = wait.Open(shown, WaitDialogHost::EndedBy::ItsOwnWork);
    if (!opened)
        return false;
    // Started only once the dialog is there: the worker may end it at once.
    start(shown);
    // The window's event loop runs on while the dialog is up: repaints, timers, the tray.
    if (wait.Run() != kIdOk)
        job->cancelled.store(true); // closed before the worker was done: stop the upload
    return true;
}

bool ScreenPage::RunCommand(int command, const std::shared_ptr<screen::TransferJob>& job,
                            const std::shared_ptr<LEDWaitDlg2>& dialog) {
    return RunTransfer(
        job,
        [this, command, &job](const std::shared_ptr<MDialog>&) {
            transfers_->Submit(command, job);
            host_->Context().queue.Enqueue(command);
        },
        dialog);
}

std::shared_ptr<LEDWaitDlg2> ScreenPage::OpenUploadDialog(const std::shared_ptr<screen::TransferJob>& job) {
    LEDWaitDlg2::Texts texts = LEDWaitDlg2::CurrentTexts();
    // Cancel only asks: the worker stops after the slice in flight, aborts the keyboard's open
    // upload and then ends the dialog, so what the page shows afterwards is what the keyboard holds.
    const std::weak_ptr<screen::TransferJob> asked = job;
    const auto cancel = [this, asked] {
        if (const auto job = asked.lock())
            job->cancelled.store(true);
        RecordUploadDialog();
    };
    auto dialog = uploadDoneCloseMs_ < 0
                      ? std::make_shared<LEDWaitDlg2>(std::move(texts), cancel)
                      : std::make_shared<LEDWaitDlg2>(std::move(texts), cancel, uploadDoneCloseMs_);
    if (!dialog->Open(host_->Window().GetSafeHwnd()))
        return nullptr;
    progressShown_.clear();
    statusShown_.clear();
    uploadDialog_ = dialog;
    RecordUploadDialog();
    return dialog;
}

void ScreenPage::RecordUploadDialog() {
    const std::shared_ptr<LEDWaitDlg2> dialog = uploadDialog_.lock();
    if (!dialog)
        return;
    const int percent = dialog->Progress();
    if (progressShown_.empty() || progressShown_.back() != percent)
        progressShown_.push_back(percent);
    std::string status = dialog->Status();
    if (statusShown_.empty() || statusShown_.back() != status)
        statusShown_.push_back(std::move(status));
}

void ScreenPage::ReportTransfer(const screen::TransferJob& job) {
    switch (job.outcome.load()) {
    case screen::TransferJob::Outcome::Done:
        ShowSlotPicture(job);
        return;
    case screen::TransferJob::Outcome::Cancelled:
        return; // as the user asked: the slot keeps what it had, and so does its picture
    case screen::TransferJob::Outcome::Pending:
    case screen::TransferJob::Outcome::Failed:
        break;
    }
    // A file that is no picture is the file's fault, not the keyboard's.
    if (job.pictureRejected.load()) {
        (void)host_->AskUserText(Text(kTextBadPicture) + "\n" +
                                     std::filesystem::path(job.file).filename().string(),
                                 kTextUploadTitle, kMessageBoxOk);
        return;
    }
    const int text = job.error.load() == LcdUploadError::NoScreen ? kTextNoScreen : kTextSendFailed;
    (void)host_->AskUser(text, kTextUploadTitle, kMessageBoxOk);
}

void ScreenPage::ShowSlotPicture(const screen::TransferJob& job) {
    auto* slotList = host_->FindControlAs<LCDViewCtrl>(kIdSlots);
    if (!slotList || job.slot < 0 || job.slot >= slotList->SlotCount())
        return;
    LcdSlotItem item = slotList->GetSlots()[static_cast<size_t>(job.slot)];
    item.picture = job.slotPicture;
    (void)slotList->SetSlot(job.slot, item);
}

void ScreenPage::OnSlotChosen(int index) {
    OnSlotSelected(index);
    auto job = NewJob();
    job->slot = index;
    transfers_->Submit(cmd::kScreenShowSlot, job);
    host_->Context().queue.Enqueue(cmd::kScreenShowSlot);
}

void ScreenPage::UploadLayer() {
    if (!host_ || !library_ || !ConfirmUnsaved() || currentLayer_ <= 0)
        return;
    std::vector<LedFrameRecord> frames = library_->Frames(currentLayer_);
    const int count = static_cast<int>(frames.size());
    if (count == 0) {
        (void)host_->AskUser(kTextNoFrames, kTextUploadTitle, kMessageBoxOk);
        return;
    }
    if (count > slotCapacity_ &&
        host_->AskUserText(Text(kTextTooManyFrames) + std::to_string(count) + Text(kTextOnlyThoseThatFit),
                           kTextUploadTitle, kMessageBoxYesNo) != kIdOk)
        return;
    const std::filesystem::path folder = library_->FolderOf(currentLayer_);
    for (LedFrameRecord& frame : frames)
        frame.file_name = folder.empty() ? "" : (folder / frame.file_name).string();

    auto job = NewJob();
    job->frames = std::move(frames);
    const std::shared_ptr<LEDWaitDlg2> dialog = OpenUploadDialog(job);
    if (!dialog)
        return;
    const bool ran = RunCommand(cmd::kScreenUpload, job, dialog);
    uploadDialog_.reset();
    if (ran)
        ReportTransfer(*job);
}

void ScreenPage::OnUploadProgress(int percent) {
    if (const std::shared_ptr<LEDWaitDlg2> dialog = uploadDialog_.lock())
        dialog->SetProgress(percent);
    RecordUploadDialog();
}

void ScreenPage::OnUploadDone() {
    // None when it was closed from outside meanwhile: then nothing is left to tell.
    const std::shared_ptr<LEDWaitDlg2> dialog = uploadDialog_.lock();
    if (!dialog)
        return;
    dialog->ShowDone(); // it closes by itself a moment later
    RecordUploadDialog();
}

void ScreenPage::SendGif() {
    if (!host_ || !ConfirmUnsaved() || currentLayer_ <= 0)
        return;
    const std::string file = ShowOpenFileDialog(&host_->Window(), Text(kTextUploadTitle), "LED (*.gif)");
    if (!file.empty())
        SendGifFile(file);
}

void ScreenPage::SendGifFile(const std::string& path) {
    // Not while other work waits: the request is dropped, as a second click would be.
    if (!host_ || !library_ || !host_->Context().queue.Empty())
        return;
    auto job = NewJob();
    job->file = path;
    // Decoded by a decode job while the dialog shows, then uploaded like an animation.
    const std::shared_ptr<LEDWaitDlg2> dialog = OpenUploadDialog(job);
    if (!dialog)
        return;
    const bool ran = RunTransfer(
        job,
        [this, &job](const std::shared_ptr<MDialog>& shown) {
            transfers_->SendGif(job, [shown] { shown->DoOK(); });
        },
        dialog);
    uploadDialog_.reset();
    if (ran)
        ReportTransfer(*job);
}

void ScreenPage::ImportGif() {
    if (!host_ || !ConfirmUnsaved())
        return;
    const std::string file =
        ShowOpenFileDialog(&host_->Window(), Text(kTextImportTitle), "LED File (*.gif;*.png;*.jpg;*.jpeg)");
    if (!file.empty())
        (void)ImportGifFile(file);
}

bool ScreenPage::ImportGifFile(const std::string& path) {
    if (!host_ || !library_ || !host_->Context().queue.Empty())
        return false;
    auto job = NewJob();
    job->file = path;
    // Told before anything is stored: the import keeps only the frames a slot holds.
    if (const int frames = screen::FrameCount(path); frames > job->slotCapacity)
        (void)host_->AskUserText(Text(kTextSlotHoldsFewer) + std::to_string(job->slotCapacity) +
                                     Text(kTextThanTheAnimation) + std::to_string(frames) +
                                     Text(kTextOnlyThoseThatFit),
                                 kTextImportTitle, kMessageBoxOk);
    if (!RunTransfer(job, [this, &job](const std::shared_ptr<MDialog>& shown) {
            transfers_->Import(job, [shown] { shown->DoOK(); });
        }))
        return false;
    // The worker names the animation it added; on a failure there is none (never an older one).
    LedLayerRecord layer;
    const int id = job->importedId.load();
    if (id <= 0 || !KeyboardDB::Instance().GetLedLayer(id, layer)) {
        (void)host_->AskUserText(Text(kTextBadPicture) + "\n" +
                                     std::filesystem::path(path).filename().string(),
                                 kTextImportTitle, kMessageBoxOk);
        return false;
    }
    AddLibraryItem(layer);
    if (LCDViewList* list = LibraryList())
        SelectLayerAt(list->FindLayer(id));
    return true;
}

void ScreenPage::ClearSlot() {
    if (!host_ || !host_->Confirm(kTextClearAsk, kTextClearSlot))
        return;
    auto job = NewJob();
    if (RunCommand(cmd::kScreenClearSlot, job))
        ReportTransfer(*job);
}

} // namespace kivo
