#pragma once

// The keyboard side of the screen page's requests: 24 send a GIF file to a slot, 25 show a
// slot, 26 upload a library animation to a slot, 29 empty a slot, and the GIF import. The UI
// thread hands each command its job (everything the worker needs, copied) with Submit and then
// queues the command; the worker takes the job when it runs the command, so a second request
// never changes what the first one sends.
//
// Pictures are decoded by a short-lived decode job of their own, never on the worker (whose
// commands would wait behind a large file) nor on the UI thread: a GIF sent straight is decoded
// first and then queued as an upload; an import needs no keyboard and never reaches the worker.
//
// Every command runs whatever the keyboard's state and checks it itself: a command that cannot
// run ends its dialog like one that is done, and its job says how it went. An upload runs in
// slices: while other commands wait, it lets them run between slices and queues itself again;
// a cancelled one stops after the slice in flight and is aborted on the keyboard. When a
// device change drops the queue (and with it the upload's next slice), the upload is aborted
// on the keyboard and ends as interrupted, never left open.
//
// Threads: Submit, SendGif, Import, AbortAfterWorkerStopped and the job's results on the UI
// thread; Run on the device worker; QueueDropped on any thread; the hooks on the worker or the
// decode job.

#include "core/LcdUploader.h"
#include "pages/screen/ScreenLibrary.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kivo {
struct AppContext;
class DeviceManager;
} // namespace kivo

namespace kivo::screen {

struct TransferJob {
    enum class Outcome { Pending, Done, Failed, Cancelled };

    int slot = 0;
    std::vector<LedFrameRecord> frames; // 26, and 24 once decoded: the frames, `file_name` a full path
    std::string file;                   // 24, 27: the user's GIF
    LibraryPlaces places;               // 24, 27: the model's library (27) and work folders
    ScreenSize size;
    int slotCount = 1;
    int slotCapacity = 256;

    // Set by the UI thread when the user cancels (or the dialog was closed before the worker
    // ended it): the upload stops after the slice in flight and is aborted on the keyboard;
    // a GIF still being decoded is not sent.
    std::atomic<bool> cancelled{false};
    // Written by the worker (or the decode job) before it ends the dialog.
    std::atomic<Outcome> outcome{Outcome::Pending};
    std::atomic<LcdUploadError> error{LcdUploadError::None};
    std::atomic<int> importedId{0};
    // 24, 26, 29 when done: the slot's new picture ("" when emptied), set before `outcome`.
    std::string slotPicture;
    std::atomic<PictureStatus> importStatus{PictureStatus::Unreadable};
    // 24, 27: the user's file is no picture the screen can show (nothing was sent).
    std::atomic<bool> pictureRejected{false};
    // 24, 26: a device change stopped the upload (it was aborted on the keyboard).
    std::atomic<bool> interrupted{false};
};

class ScreenTransfers {
public:
    struct Hooks {
        std::function<void(int percent)> progress; // an upload's progress changed (post it)
        // A request ended: its job says how. `done`: an upload of the upload dialog (24, 26) is
        // on the keyboard, and the dialog says so before it closes.
        std::function<void(bool done)> endDialog;
    };
    ScreenTransfers(DeviceManager& devices, AppContext& context, Hooks hooks);
    // Waits for a decode job still running.
    ~ScreenTransfers();

    // UI thread: the job of the next run of `command`, replacing one not taken yet.
    void Submit(int command, std::shared_ptr<TransferJob> job);
    // UI thread: decodes `job.file` to the screen's size in a decode job, then queues it as
    // command 24. A file that is no picture, or a cancel during the decoding, ends the request
    // through the `endDialog` hook (on the decode job).
    void SendGif(std::shared_ptr<TransferJob> job);
    // UI thread: imports `job.file` into the library in a decode job, then calls `endDialog`.
    void Import(std::shared_ptr<TransferJob> job, std::function<void()> endDialog);
    // Worker: runs `command` (24, 25, 26 or 29).
    void Run(int command);
    // Any thread, after the command queue was dropped: an upload in progress lost its next
    // slice; it is queued once more to be aborted and ended as interrupted.
    void QueueDropped();
    // UI thread, once the worker has stopped for good (the program quits): an upload still
    // open on the keyboard is aborted there, and the hooks are never called again.
    void AbortAfterWorkerStopped();
    // Any thread: a decode job is running (a new one would wait for it).
    bool Decoding() const { return decoding_.load(); }
    // Where a GIF sent straight to the keyboard is decoded.
    static std::filesystem::path SendFolder();

private:
    struct Active {
        int command = 0;
        std::shared_ptr<TransferJob> job;
        std::unique_ptr<LcdUploader> uploader;
        std::vector<LedFrameRecord> frames;
    };
    std::shared_ptr<TransferJob> Take(int command);
    void ShowSlot(TransferJob& job);
    // UI thread: runs `work` as the one decode job (after the previous one has ended).
    void StartDecodeJob(std::function<void()> work);
    // Decode job: the GIF of a job for command 24 into SendFolder.
    void DecodeForSending(const std::shared_ptr<TransferJob>& job);
    void EndDialog(bool done);
    void RunUpload(int command);
    bool StartUpload(Active& active);
    void Finish(bool done, LcdUploadError error);
    bool KeyboardReady() const;

    DeviceManager& devices_;
    AppContext& context_;
    std::mutex hooksLock_; // guards hooks_: cleared once the worker has stopped
    Hooks hooks_;
    std::mutex lock_; // guards jobs_
    std::map<int, std::shared_ptr<TransferJob>> jobs_;
    std::unique_ptr<Active> active_;    // worker only: the upload in progress
    std::atomic<int> activeCommand_{0}; // its command, 0 when none runs
    std::atomic<bool> dropped_{false};  // the queue was dropped under it
    std::thread decoder_;               // UI thread starts and joins it
    std::atomic<bool> decoding_{false}; // it runs
};

} // namespace kivo::screen
