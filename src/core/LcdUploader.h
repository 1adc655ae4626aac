#pragma once

// One animation going into a slot of the keyboard's screen (docs/lcd-protocol.md): capability,
// begin, per frame a header and its pages, commit, show. A long upload runs in slices: Run
// returns between slices when other work is waiting, and the next Run goes on where it
// stopped, in a new command transaction.
//
// Threads: the device worker only (it does HID I/O); the progress callback runs there too.

#include "device/protocol/LcdCodec.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kivo {

class DeviceManager;

// One frame as the screen takes it: RGB565 LE pixels (width × height × 2 bytes) and its delay.
struct LcdFrame {
    std::vector<uint8_t> pixels;
    int delay = 0;
};
// Makes frame `index` for the screen `capability` describes; false when it cannot be made.
using LcdFrameSource =
    std::function<bool(int index, const protocol::LcdCapability& capability, LcdFrame& frame)>;

struct LcdUploadJob {
    int slot = 0;
    int frames = 0; // frames the source has; at most the slot's capacity are sent (0 empties the slot)
    LcdFrameSource source;
};

enum class LcdUploadState { Running, Done, Failed };

enum class LcdUploadError {
    None,
    NoReply,        // the keyboard did not answer (gone, not online)
    NoScreen,       // the keyboard has no screen
    Refused,        // a begin or header was refused
    BadFrame,       // a frame could not be made (or had the wrong size)
    TransferFailed, // frame pages not accepted, the link lost or the worker stopping
    CommitRefused,  // the keyboard found the animation incomplete or damaged
    Cancelled,      // the user stopped it; the keyboard's open upload was aborted
};

class LcdUploader {
public:
    // Bytes of frame data between two looks at the waiting work: 72 pages of 56 bytes, 168 of
    // 24, about 75 ms at 1 ms per report.
    static constexpr size_t kSliceBytes = 4032;

    LcdUploader(DeviceManager& devices, LcdUploadJob job);

    // Goes on with the upload until it is done or has failed, or until `yield()` (asked after
    // every slice) says other work waits: then the state is Running and the upload stays open
    // on the keyboard for the next Run. A failed upload is aborted on the keyboard (its slot
    // keeps the old animation). `cancelled()`, asked before the first slice and after every
    // slice, stops the upload there: it is aborted in the same transaction and fails with
    // Cancelled, so at most the slice in flight goes out after the request.
    LcdUploadState Run(const std::function<bool()>& yield = {}, const std::function<bool()>& cancelled = {});
    // Gives up an upload that is still running: aborts it on the keyboard in a transaction of
    // its own. The upload fails with `reason`.
    void Abandon(LcdUploadError reason = LcdUploadError::TransferFailed);

    LcdUploadState State() const { return state_; }
    LcdUploadError Error() const { return error_; }
    // Frame bytes sent so far and in all (known after the first Run).
    size_t BytesSent() const { return sent_; }
    size_t TotalBytes() const { return total_; }
    // 0-99 by bytes sent while it runs (the commit is still to come); 100 once done (also for
    // an empty upload).
    int Percent() const;
    // Called after every slice with the new percentage, when it changed.
    void SetProgressListener(std::function<void(int percent)> listener) { progress_ = std::move(listener); }
    // Frames the upload sends (after the first Run).
    int FramesToSend() const { return count_; }

private:
    bool Start();
    bool SendFrames(const std::function<bool()>& yield, const std::function<bool()>& cancelled,
                    bool& yielded);
    LcdUploadState Fail(LcdUploadError error);
    void Report();

    DeviceManager& devices_;
    LcdUploadJob job_;
    protocol::LcdCapability capability_;
    LcdUploadState state_ = LcdUploadState::Running;
    LcdUploadError error_ = LcdUploadError::None;
    bool started_ = false;
    int count_ = 0;
    int index_ = 0;       // the frame in progress
    bool headed_ = false; // its header was accepted
    LcdFrame frame_;
    size_t offset_ = 0; // its bytes sent
    size_t sent_ = 0;
    size_t total_ = 0;
    int reported_ = -1;
    std::function<void(int)> progress_;
};

} // namespace kivo
