/*
 * Streams the newest picture to the keyboard in slices short enough to let other commands run in
 * between. Show stores a picture under the lock and raises the flags; the worker asks Wanted and
 * then calls Step, which encodes a new picture once the last one is out and sends one slice of LED
 * pages or the matrix frame. After a failed transfer the rest of that picture is dropped.
 */
#include "core/DirectLights.h"

#include "core/DeviceWorker.h"
#include "core/MusicStream.h"
#include "device/DeviceManager.h"
#include "device/ReportFrame.h"
#include "device/protocol/InfoProtocol.h"
#include "device/protocol/StreamCodec.h"

#include <algorithm>

namespace kivo {

DirectLights::DirectLights(AppContext& context, DeviceManager& devices)
    : context_(context), devices_(devices) {}

void DirectLights::Register(DeviceWorker& worker) {
    worker.AddIdleStep([this] { return Wanted(); }, [this] { Step(); }, kPeriodMs);
}

void DirectLights::Show(DirectPicture picture) {
    {
        std::lock_guard guard(lock_);
        model_.store(picture.model);
        newest_ = std::move(picture);
        ++newestNumber_;
    }
    picturesShown_.fetch_add(1);
    // Raised after the picture is stored, so a worker that sees the flag finds this picture or a
    // newer one.
    dirty_.store(true);
    active_.store(true);
    context_.queue.Wake();
}

void DirectLights::Stop() {
    active_.store(false);
    dirty_.store(false);
    context_.queue.Wake();
}

bool DirectLights::Wanted() const {
    if (!active_.load() || !context_.keyboardOnline.load() || model_.load() != context_.currentModel.load())
        return false;
    return dirty_.load() || sent_ < ledFrame_.size() || !matrixSent_;
}

void DirectLights::TakeNewest() {
    std::lock_guard guard(lock_);
    ledFrame_ = protocol::MusicFrame(newest_.leds, newest_.entries);
    matrixFrame_ = newest_.matrix ? protocol::MatrixFrame(*newest_.matrix) : std::vector<uint8_t>{};
    sendingNumber_ = newestNumber_;
    sent_ = 0;
    // A picture without a matrix part counts as sent there from the start, so its LED pages alone
    // complete it.
    matrixSent_ = matrixFrame_.empty();
    firstReportDone_ = false;
}

void DirectLights::Step() {
    const std::shared_ptr<HidDevice> device = devices_.SelectCurrentHandle();
    if (!device)
        return;
    // The flag is cleared before the picture is taken: one handed over meanwhile is not lost.
    const bool finished = sent_ >= ledFrame_.size() && matrixSent_;
    // The exchange runs only when both frames are out; during a half-sent picture the flag stays
    // up and the newer one waits, so two pictures are not mixed.
    if (finished && dirty_.exchange(false))
        TakeNewest();
    if (sent_ >= ledFrame_.size() && matrixSent_)
        return;
    if (context_.streamBeginNeeded.exchange(false))
        (void)protocol::BeginTransaction(devices_);

    const Clock::time_point began = Clock::now();
    bool ok = true;
    int pages = 1;
    if (sent_ < ledFrame_.size()) {
        const size_t pageSize = PageSizeFor(device->OutputReportLength());
        const size_t left = ledFrame_.size() - sent_;
        // Rounds up: 130 bytes left in pages of 56 give (130 + 55) / 56 = 3 pages, and the minimum
        // below trims the slice to 130 bytes.
        const int leftPages = static_cast<int>((left + pageSize - 1) / pageSize);
        pages = StreamSlicePages(reportMs_.load(), kSliceBudgetMs, leftPages);
        const size_t length = std::min(left, static_cast<size_t>(pages) * pageSize);
        ok = devices_.TransferPagesCheckedAt(protocol::kMusicFrameCommand, sent_,
                                             std::span(ledFrame_).subspan(sent_, length),
                                             DeviceManager::Drain::WhenUnsettled);
        sent_ = ok ? sent_ + length : ledFrame_.size();
    } else {
        ok = devices_.TransferPagesCheckedAt(protocol::kCommandMatrixFrame, 0, matrixFrame_,
                                             DeviceManager::Drain::WhenUnsettled);
        matrixSent_ = true;
    }
    const Clock::time_point ended = Clock::now();
    if (!ok) {
        // This picture is lost; the next one opens a new transaction first.
        context_.streamBeginNeeded.store(true);
        sent_ = ledFrame_.size();
        matrixSent_ = true;
        return;
    }
    if (!firstReportDone_) {
        firstReportDone_ = true;
        if (firstReportListener_)
            firstReportListener_(sendingNumber_);
    }
    const double perReport = std::chrono::duration<double, std::milli>(ended - began).count() / pages;
    const double smoothed = reportMs_.load();
    // The first measurement is taken whole, later ones weigh a fifth: 1.0 ms followed by 2.0 ms
    // gives 1.2 ms. The next slice is sized from it.
    reportMs_.store(smoothed > 0 ? 0.8 * smoothed + 0.2 * perReport : perReport);
    if (sent_ >= ledFrame_.size() && matrixSent_)
        framesSent_.fetch_add(1);
}

} // namespace kivo
