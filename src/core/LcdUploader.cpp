/*
 * Sends one animation to a slot of the keyboard's screen, in slices that let other device work in
 * between. Run opens a transaction, begins the upload the first time, sends frames from where the
 * last call stopped, then commits and shows the slot. The frame index, header flag and byte offset
 * survive between calls and are what makes resuming possible. Each way out of Run after the
 * transaction is opened also ends it; a yield leaves the upload itself open on the keyboard, while
 * a failure aborts it.
 */
#include "core/LcdUploader.h"

#include "device/DeviceManager.h"
#include "device/protocol/InfoProtocol.h"
#include "device/protocol/LcdProtocol.h"

#include <algorithm>

namespace kivo {

LcdUploader::LcdUploader(DeviceManager& devices, LcdUploadJob job)
    : devices_(devices), job_(std::move(job)) {}

// With 20000 bytes in all and one slice of 4032 sent, 403200 / 20000 gives 20. A total of 0 is
// either an upload not begun or an empty one, and both show 0 until Done.
int LcdUploader::Percent() const {
    if (state_ == LcdUploadState::Done)
        return 100;
    if (total_ == 0)
        return 0;
    // Every byte sent is not yet the animation on the screen: 100 waits for the commit.
    return std::min(99, static_cast<int>(sent_ * 100 / total_));
}

// reported_ starts at -1, so the first call reports even 0 percent; after that equal values are
// swallowed.
void LcdUploader::Report() {
    const int percent = Percent();
    if (percent == reported_)
        return;
    reported_ = percent;
    if (progress_)
        progress_(percent);
}

// Expects to be called inside Run's transaction: the abort goes out first, then the transaction
// ends. started_ tells whether there is an upload to abort.
LcdUploadState LcdUploader::Fail(LcdUploadError error) {
    if (started_)
        (void)protocol::AbortLcdUpload(devices_);
    (void)protocol::EndTransaction(devices_);
    state_ = LcdUploadState::Failed;
    error_ = error;
    return state_;
}

// Used between two Runs, when no transaction is open, so it opens its own for the abort. If that
// cannot be opened the upload still counts as failed here. A finished upload is left as it is.
void LcdUploader::Abandon(LcdUploadError reason) {
    if (state_ != LcdUploadState::Running)
        return;
    if (started_ && protocol::BeginTransaction(devices_)) {
        (void)protocol::AbortLcdUpload(devices_);
        (void)protocol::EndTransaction(devices_);
    }
    state_ = LcdUploadState::Failed;
    error_ = reason;
}

bool LcdUploader::Start() {
    switch (protocol::ReadLcdCapability(devices_, capability_)) {
    case protocol::LcdCapabilityStatus::Ok:
        break;
    case protocol::LcdCapabilityStatus::NoScreen:
        error_ = LcdUploadError::NoScreen;
        return false;
    case protocol::LcdCapabilityStatus::NoReply:
        error_ = LcdUploadError::NoReply;
        return false;
    }
    // A job of 50 frames on a slot for 30 sends 30; a negative count becomes 0, which commits an
    // empty animation.
    count_ = std::clamp(job_.frames, 0, capability_.capacity);
    total_ = static_cast<size_t>(count_) * capability_.FrameBytes();
    if (job_.slot < 0 || job_.slot >= capability_.slotCount ||
        !protocol::BeginLcdUpload(devices_, job_.slot, count_)) {
        error_ = LcdUploadError::Refused;
        return false;
    }
    started_ = true;
    return true;
}

// Returns true both when all frames are out and when it yielded; `yielded` tells them apart. On
// false, error_ is already set for Run to pass to Fail.
bool LcdUploader::SendFrames(const std::function<bool()>& yield, const std::function<bool()>& cancelled,
                             bool& yielded) {
    const size_t frameBytes = capability_.FrameBytes();
    while (index_ < count_) {
        // The header goes out once per frame. After a yield inside a frame headed_ is still true,
        // so the kept pixels and offset_ are used and the source is not asked again.
        if (!headed_) {
            frame_ = {};
            if (!job_.source || !job_.source(index_, capability_, frame_) ||
                frame_.pixels.size() != frameBytes) {
                error_ = LcdUploadError::BadFrame;
                return false;
            }
            const int delay = protocol::LcdClampDelay(capability_, frame_.delay);
            if (!protocol::SendLcdFrameHeader(devices_, index_, delay,
                                              protocol::LcdFrameCrc(frame_.pixels))) {
                error_ = LcdUploadError::Refused;
                return false;
            }
            headed_ = true;
            offset_ = 0;
        }
        while (offset_ < frameBytes) {
            // A frame of 10000 bytes goes out as 4032, 4032 and 1936.
            const size_t length = std::min(kSliceBytes, frameBytes - offset_);
            if (!protocol::SendLcdFrameData(
                    devices_, offset_, std::span<const uint8_t>(frame_.pixels).subspan(offset_, length))) {
                error_ = LcdUploadError::TransferFailed;
                return false;
            }
            offset_ += length;
            sent_ += length;
            Report();
            // After the very last slice neither callback is asked: the upload goes straight on to
            // the commit.
            const bool lastSlice = offset_ == frameBytes && index_ + 1 == count_;
            if (lastSlice)
                break;
            if (cancelled && cancelled()) {
                error_ = LcdUploadError::Cancelled;
                return false;
            }
            if (yield && yield()) {
                yielded = true;
                return true;
            }
        }
        ++index_;
        headed_ = false;
        frame_ = {};
    }
    return true;
}

LcdUploadState LcdUploader::Run(const std::function<bool()>& yield, const std::function<bool()>& cancelled) {
    if (state_ != LcdUploadState::Running)
        return state_;
    // Asked before a transaction is opened, so a job cancelled while waiting causes no device
    // traffic.
    if (!started_ && cancelled && cancelled()) {
        // Nothing is open on the keyboard yet: nothing to send.
        state_ = LcdUploadState::Failed;
        error_ = LcdUploadError::Cancelled;
        return state_;
    }
    if (!protocol::BeginTransaction(devices_))
        return Fail(LcdUploadError::NoReply);
    if (!started_ && !Start())
        return Fail(error_);
    if (cancelled && cancelled())
        return Fail(LcdUploadError::Cancelled);
    bool yielded = false;
    if (!SendFrames(yield, cancelled, yielded))
        return Fail(error_);
    if (yielded) {
        (void)protocol::EndTransaction(devices_);
        return state_;
    }
    const protocol::LcdCommitReply commit = protocol::CommitLcdUpload(devices_, job_.slot);
    if (commit.result == protocol::LcdCommitResult::NoReply)
        return Fail(LcdUploadError::NoReply); // aborted, in case the keyboard still holds it
    if (commit.result != protocol::LcdCommitResult::Committed) {
        started_ = false; // a refused commit has dropped the upload already
        return Fail(LcdUploadError::CommitRefused);
    }
    // The new animation is in; a refused show only means the screen stays on another slot.
    (void)protocol::ShowLcdSlot(devices_, job_.slot);
    (void)protocol::EndTransaction(devices_);
    // Done is set before the report, because Percent() stays at 99 or below until then.
    state_ = LcdUploadState::Done;
    Report();
    return state_;
}

} // namespace kivo
