#include "pages/screen/ScreenTransfers.h"

#include "core/AppContext.h"
#include "core/CommandIds.h"
#include "device/protocol/InfoProtocol.h"
#include "device/protocol/LcdProtocol.h"
#include "platform/Paths.h"

#include <algorithm>
#include <system_error>

namespace kivo::screen {

namespace fs = std::filesystem;

ScreenTransfers::ScreenTransfers(DeviceManager& devices, AppContext& context, Hooks hooks)
    : devices_(devices), context_(context), hooks_(std::move(hooks)) {}

ScreenTransfers::~ScreenTransfers() {
    if (decoder_.joinable())
        decoder_.join();
}

void ScreenTransfers::EndDialog(bool done) {
    // Held while telling: once the worker has stopped, a decode job still running tells nobody.
    std::lock_guard guard(hooksLock_);
    if (hooks_.endDialog)
        hooks_.endDialog(done);
}

void ScreenTransfers::StartDecodeJob(std::function<void()> work) {
    // One at a time: the previous one has told its end, so it is (nearly) done.
    if (decoder_.joinable())
        decoder_.join();
    decoding_.store(true);
    decoder_ = std::thread([this, work = std::move(work)] {
        work();
        decoding_.store(false);
    });
}

void ScreenTransfers::SendGif(std::shared_ptr<TransferJob> job) {
    StartDecodeJob([this, job = std::move(job)] { DecodeForSending(job); });
}

void ScreenTransfers::DecodeForSending(const std::shared_ptr<TransferJob>& job) {
    // Decoded to the screen's size, frames capped at the slot's capacity.
    std::error_code ignored;
    fs::remove_all(SendFolder(), ignored);
    fs::create_directories(SendFolder(), ignored);
    DecodeLimits limits;
    limits.maxFrames = job->slotCapacity;
    const DecodedFrames decoded = DecodeFrames(job->file, SendFolder(), job->size, limits);
    if (decoded.status != PictureStatus::Ok || job->cancelled.load()) {
        if (decoded.status != PictureStatus::Ok) {
            job->importStatus.store(decoded.status);
            job->pictureRejected.store(true);
        }
        fs::remove_all(SendFolder(), ignored);
        job->outcome.store(decoded.status != PictureStatus::Ok ? TransferJob::Outcome::Failed
                                                               : TransferJob::Outcome::Cancelled);
        context_.screenUpload.store(false);
        EndDialog(false);
        return;
    }
    for (int i = 0; i < decoded.Count(); ++i)
        job->frames.push_back(LedFrameRecord{0, 0, "", decoded.delays[static_cast<size_t>(i)], i,
                                             (SendFolder() / (std::to_string(i) + ".png")).string()});
    Submit(cmd::kScreenSendGif, job);
    context_.queue.Enqueue(cmd::kScreenSendGif);
}

void ScreenTransfers::Import(std::shared_ptr<TransferJob> job, std::function<void()> endDialog) {
    StartDecodeJob([job = std::move(job), endDialog = std::move(endDialog)] {
        // A library object of its own over the same places: the page's stays the UI thread's.
        ScreenLibrary library(job->places, job->size, job->slotCount, job->slotCapacity);
        const ImportResult result = library.ImportAnimation(job->file);
        job->importStatus.store(result.status);
        job->importedId.store(result.ledId);
        job->outcome.store(result.ledId > 0 ? TransferJob::Outcome::Done : TransferJob::Outcome::Failed);
        endDialog();
    });
}

// One fixed folder is enough because a single upload is active at a time. Its files must last
// through all slices, since frames are read from disk only when they are due.
fs::path ScreenTransfers::SendFolder() {
    return DataFolder() / "temp" / "screen-send";
}

// Must come before the command is queued, or Run could find no job. A second job for the same
// command replaces one not yet taken.
void ScreenTransfers::Submit(int command, std::shared_ptr<TransferJob> job) {
    std::lock_guard guard(lock_);
    jobs_[command] = std::move(job);
}

// Removes the job as it hands it over, so null on a later run of an upload command means "continue
// the active one" rather than "start again".
std::shared_ptr<TransferJob> ScreenTransfers::Take(int command) {
    std::lock_guard guard(lock_);
    const auto found = jobs_.find(command);
    if (found == jobs_.end())
        return nullptr;
    std::shared_ptr<TransferJob> job = std::move(found->second);
    jobs_.erase(found);
    return job;
}

bool ScreenTransfers::KeyboardReady() const {
    return context_.deviceAvailable.load() && context_.keyboardOnline.load();
}

void ScreenTransfers::Run(int command) {
    switch (command) {
    case cmd::kScreenShowSlot:
        if (const auto job = Take(command))
            ShowSlot(*job);
        return;
    case cmd::kScreenSendGif:
    case cmd::kScreenUpload:
    case cmd::kScreenClearSlot:
        RunUpload(command);
        return;
    default:
        return;
    }
}

void ScreenTransfers::ShowSlot(TransferJob& job) {
    bool shown = false;
    if (KeyboardReady() && protocol::BeginTransaction(devices_)) {
        shown = protocol::ShowLcdSlot(devices_, job.slot);
        (void)protocol::EndTransaction(devices_);
        context_.streamBeginNeeded.store(true);
    }
    job.outcome.store(shown ? TransferJob::Outcome::Done : TransferJob::Outcome::Failed);
}

bool ScreenTransfers::StartUpload(Active& active) {
    TransferJob& job = *active.job;
    // 29 sends no frame at all: the slot is left empty.
    active.frames = job.frames;
    const int frames = static_cast<int>(active.frames.size());
    LcdUploadJob upload{
        job.slot, frames, [&active](int index, const protocol::LcdCapability& capability, LcdFrame& frame) {
            const auto at = static_cast<size_t>(index);
            if (at >= active.frames.size())
                return false;
            frame.pixels = ScreenPixels(active.frames[at].file_name, {capability.width, capability.height});
            frame.delay = active.frames[at].delay_time;
            return !frame.pixels.empty();
        }};
    active.uploader = std::make_unique<LcdUploader>(devices_, std::move(upload));
    active.uploader->SetProgressListener(hooks_.progress);
    return true;
}

void ScreenTransfers::QueueDropped() {
    // Requests the worker had not taken yet never will: they end as interrupted.
    for (const int waiting : {cmd::kScreenSendGif, cmd::kScreenUpload}) {
        if (const auto job = Take(waiting)) {
            job->interrupted.store(true);
            job->outcome.store(TransferJob::Outcome::Failed);
            context_.screenUpload.store(false);
            EndDialog(false);
        }
    }
    const int command = activeCommand_.load();
    if (command == 0)
        return;
    dropped_.store(true);
    context_.queue.EnqueueUnique(command);
}

void ScreenTransfers::AbortAfterWorkerStopped() {
    {
        std::lock_guard guard(hooksLock_);
        hooks_ = {};
    }
    if (active_ && active_->uploader && active_->uploader->State() == LcdUploadState::Running) {
        // Paused between slices: it is aborted as a cancel would.
        active_->uploader->Abandon(LcdUploadError::Cancelled);
    } else if (KeyboardReady() && protocol::BeginTransaction(devices_)) {
        // Cut short in its slice by the stop, whose transfers failed, its own abort too: the
        // keyboard may still hold the upload open. (An abort with none open changes nothing.)
        (void)protocol::AbortLcdUpload(devices_);
        (void)protocol::EndTransaction(devices_);
    }
    active_.reset();
    activeCommand_.store(0);
    context_.screenUpload.store(false);
}

void ScreenTransfers::RunUpload(int command) {
    if (dropped_.exchange(false) && active_) {
        // The device changed under the upload: it ends here, aborted on whatever answers now.
        active_->job->interrupted.store(true);
        if (active_->uploader)
            active_->uploader->Abandon(LcdUploadError::TransferFailed);
        // A request after it brings a command of its own (the page allows one at a time).
        return Finish(false, LcdUploadError::TransferFailed);
    }
    if (auto fresh = Take(command)) {
        // A new request replaces an upload whose continuation was dropped with the queue.
        if (active_ && active_->uploader)
            active_->uploader->Abandon();
        active_ = std::make_unique<Active>();
        active_->command = command;
        active_->job = std::move(fresh);
        activeCommand_.store(command);
        context_.screenUpload.store(true);
    }
    if (!active_ || active_->command != command) {
        // Nothing of this command to do (its job was taken by an earlier run). Emptying a slot
        // ends its wait; an upload's page waits for its own job only, so nothing is said.
        if (command == cmd::kScreenClearSlot)
            EndDialog(false);
        return;
    }
    if (active_->job->cancelled.load()) {
        // Cancelled while paused between slices (or before it began): nothing more goes out.
        if (active_->uploader)
            active_->uploader->Abandon(LcdUploadError::Cancelled);
        return Finish(false, LcdUploadError::Cancelled);
    }
    if (!KeyboardReady())
        return Finish(false, LcdUploadError::NoReply);
    if (!active_->uploader && !StartUpload(*active_))
        return Finish(false, LcdUploadError::BadFrame);
    // Other commands waiting (a key write, say) run between slices; the upload queues itself
    // behind them and goes on where it stopped. A cancel stops it after the slice in flight.
    TransferJob& job = *active_->job;
    const LcdUploadState state = active_->uploader->Run([this] { return !context_.queue.Empty(); },
                                                        [&job] { return job.cancelled.load(); });
    context_.streamBeginNeeded.store(true);
    if (state == LcdUploadState::Running) {
        context_.queue.Enqueue(command);
        return;
    }
    Finish(state == LcdUploadState::Done, active_->uploader->Error());
}

void ScreenTransfers::Finish(bool done, LcdUploadError error) {
    if (active_) {
        TransferJob& job = *active_->job;
        if (done) {
            // The slot list shows what the slot now holds: the first frame sent (and with a GIF
            // sent straight, before its decoded frames go).
            const std::vector<LedFrameRecord>& sent = active_->frames;
            const int count = std::min(static_cast<int>(sent.size()), job.slotCapacity);
            ScreenLibrary library(job.places, job.size, job.slotCount, job.slotCapacity);
            job.slotPicture = library.RecordSlotPicture(
                job.slot, sent.empty() ? fs::path() : fs::path(sent[0].file_name), count);
        }
        job.error.store(error);
        job.outcome.store(done                                 ? TransferJob::Outcome::Done
                          : error == LcdUploadError::Cancelled ? TransferJob::Outcome::Cancelled
                                                               : TransferJob::Outcome::Failed);
        if (active_->command == cmd::kScreenSendGif) {
            std::error_code ignored;
            fs::remove_all(SendFolder(), ignored);
        }
        // Emptying a slot waits in the small wait dialog, which has nothing to tell.
        const bool told = done && active_->command != cmd::kScreenClearSlot;
        active_.reset();
        activeCommand_.store(0);
        context_.screenUpload.store(false);
        return EndDialog(told);
    }
    EndDialog(false);
}

} // namespace kivo::screen
