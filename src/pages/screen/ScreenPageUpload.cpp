// The screen page's requests to the keyboard: showing a slot, uploading an animation, sending
// a GIF file, importing one, emptying a slot. Each hands its job to the worker (or a decode
// job), which tells the page when it has ended, on success and on failure alike. Uploads run
// in the background with a modeless dialog showing their progress and a Cancel that stops
// them, so the user goes on with other pages meanwhile; the short requests wait in the small
// wait dialog.
#include "core/AppContext.h"
#include "core/CommandIds.h"
#include "pages/screen/LEDWaitDlg2.h"
#include "pages/screen/ScreenPage.h"
#include "pages/screen/ScreenPictures.h"
#include "pages/screen/ScreenTransfers.h"
#include "platform/WindowMessages.h"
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
constexpr int kTextUploadRunning = 1561;
constexpr int kTextUploadInterrupted = 1562;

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
                             const std::function<void(const std::shared_ptr<MDialog>& shown)>& start) {
    WaitDialogHost& wait = host_->WaitHost();
    // It outlasts the commands of other pages that run meanwhile (a key write ends "the wait
    // dialog" when done): only its own command, or a dropped queue, ends it.
    auto small = std::make_shared<WaitDlg>();
    if (!small->Open(host_->Window().GetSafeHwnd()))
        return false;
    if (!wait.Open(small, WaitDialogHost::EndedBy::ItsOwnWork))
        return false;
    waiting_ = true;
    // Started only once the dialog is there: the worker may end it at once.
    start(small);
    // The window's event loop runs on while the dialog is up: repaints, timers, the tray.
    if (wait.Run() != kIdOk)
        job->cancelled.store(true); // closed before the worker was done
    waiting_ = false;
    return true;
}

bool ScreenPage::RunCommand(int command, const std::shared_ptr<screen::TransferJob>& job) {
    return RunTransfer(job, [this, command, &job](const std::shared_ptr<MDialog>&) {
        transfers_->Submit(command, job);
        host_->Context().queue.Enqueue(command);
    });
}

bool ScreenPage::StartUpload(const std::shared_ptr<screen::TransferJob>& job,
                             const std::function<void()>& start) {
    LEDWaitDlg2::Texts texts = LEDWaitDlg2::CurrentTexts();
    // Cancel only asks: the worker stops after the slice in flight, aborts the keyboard's open
    // upload and then tells the page, so what the page shows afterwards is what the keyboard holds.
    const std::weak_ptr<screen::TransferJob> asked = job;
    const auto cancel = [this, asked] {
        if (const auto job = asked.lock())
            job->cancelled.store(true);
        RecordUploadDialog();
    };
    auto dialog = uploadDoneCloseMs_ < 0
                      ? std::make_shared<LEDWaitDlg2>(std::move(texts), cancel)
                      : std::make_shared<LEDWaitDlg2>(std::move(texts), cancel, uploadDoneCloseMs_);
    // Closed once its done text has been read; destroyed later, never inside its own handler.
    const int serial = ++dialogSerial_;
    dialog->SetCloser(
        [this, serial] { (void)host_->PostToUI(msg::kLcdDialogClose, static_cast<WParam>(serial), 0); });
    if (!dialog->Open(host_->Window().GetSafeHwnd()))
        return false;
    CloseUploadDialog(); // the last one's, if its done text still showed
    dialog->Show();
    progressShown_.clear();
    statusShown_.clear();
    uploadDialog_ = dialog;
    running_ = job;
    RecordUploadDialog();
    // From now on, also while a GIF is decoded: what would disturb an upload waits for it.
    host_->Context().screenUpload.store(true);
    start();
    return true;
}

bool ScreenPage::RefusedWhileUploading() {
    if (!running_)
        return false;
    (void)host_->AskUser(kTextUploadRunning, kTextUploadTitle, kMessageBoxOk);
    return true;
}

void ScreenPage::OnTransferEnded(bool done) {
    if (!running_) {
        // A short request's wait dialog; an end left over from an ended upload ends nothing.
        if (waiting_)
            host_->WaitHost().EndAll();
        return;
    }
    if (running_->outcome.load() == screen::TransferJob::Outcome::Pending)
        return; // a run of the upload's command that had nothing to do
    const std::shared_ptr<screen::TransferJob> job = std::move(running_);
    host_->Context().screenUpload.store(false);
    if (done && uploadDialog_) {
        uploadDialog_->ShowDone(); // it closes by itself a moment later
        RecordUploadDialog();
    } else {
        CloseUploadDialog();
    }
    ReportTransfer(*job);
}

void ScreenPage::CloseUploadDialog() {
    if (!uploadDialog_)
        return;
    RecordUploadDialog();
    uploadDialog_->DestroyWindow();
    uploadDialog_.reset();
}

void ScreenPage::OnWorkerStopped(PageHost&) {
    // Quitting during an upload: nothing more is sent, and the keyboard's open upload is
    // aborted (the slot keeps its old animation).
    if (running_)
        transfers_->AbortAfterWorkerStopped();
    running_.reset();
    CloseUploadDialog();
}

void ScreenPage::RecordUploadDialog() {
    const std::shared_ptr<LEDWaitDlg2> dialog = uploadDialog_;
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
    if (job.interrupted.load()) {
        (void)host_->AskUser(kTextUploadInterrupted, kTextUploadTitle, kMessageBoxOk);
        return;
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
    // The keyboard shows the new animation once the upload is done.
    if (running_)
        return;
    auto job = NewJob();
    job->slot = index;
    transfers_->Submit(cmd::kScreenShowSlot, job);
    host_->Context().queue.Enqueue(cmd::kScreenShowSlot);
}

void ScreenPage::UploadLayer() {
    if (!host_ || !library_ || RefusedWhileUploading() || !ConfirmUnsaved() || currentLayer_ <= 0)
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
    (void)StartUpload(job, [this, job] {
        transfers_->Submit(cmd::kScreenUpload, job);
        host_->Context().queue.Enqueue(cmd::kScreenUpload);
    });
}

void ScreenPage::OnUploadProgress(int percent) {
    // Only while it runs: a late report never moves the dialog of a newer upload.
    if (running_ && uploadDialog_)
        uploadDialog_->SetProgress(percent);
    RecordUploadDialog();
}

void ScreenPage::SendGif() {
    if (!host_ || RefusedWhileUploading() || !ConfirmUnsaved() || currentLayer_ <= 0)
        return;
    const std::string file = ShowOpenFileDialog(&host_->Window(), Text(kTextUploadTitle), "LED (*.gif)");
    if (!file.empty())
        SendGifFile(file);
}

void ScreenPage::SendGifFile(const std::string& path) {
    // Not while other work waits: the request is dropped, as a second click would be.
    if (!host_ || !library_ || RefusedWhileUploading() || !host_->Context().queue.Empty())
        return;
    auto job = NewJob();
    job->file = path;
    // Decoded by a decode job while the dialog shows, then uploaded like an animation.
    (void)StartUpload(job, [this, job] { transfers_->SendGif(job); });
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
    // An import needs no keyboard: it goes ahead beside an upload (whose next slice waits in
    // the queue), but not beside a GIF still being decoded for sending.
    if (!host_ || !library_ || (!running_ && !host_->Context().queue.Empty()))
        return false;
    if (running_ && transfers_->Decoding()) {
        (void)RefusedWhileUploading();
        return false;
    }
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
    if (!host_ || RefusedWhileUploading() || !host_->Confirm(kTextClearAsk, kTextClearSlot))
        return;
    auto job = NewJob();
    if (RunCommand(cmd::kScreenClearSlot, job))
        ReportTransfer(*job);
}

} // namespace kivo
