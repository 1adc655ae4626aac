/*
 * Sends the effect engine's frames, or a client's live colours, to the keyboard in slices of whole
 * pages, one slice per worker step. StartFrame encodes a frame into frame_, Step sends it from
 * sent_ onward, and NoteFrameDone counts it once its last byte is out. The time measured per
 * report sets the size of the next slice. Other threads reach this state through atomics and, for
 * the live colours, through liveLock_; the frame and its time points belong to the worker. The
 * shared streamBeginNeeded flag tells Step to open a transaction before its next pages.
 */
#include "core/MusicStream.h"

#include "audio/NimbusEngine.h"
#include "catalog/Catalogue.h"
#include "catalog/KeyboardLayout.h"
#include "catalog/LinkKind.h"
#include "core/CommandIds.h"
#include "core/ConnectionState.h"
#include "core/DeviceWorker.h"
#include "device/DeviceManager.h"
#include "device/ReportFrame.h"
#include "device/protocol/InfoProtocol.h"
#include "device/protocol/StreamCodec.h"

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

double MillisecondsBetween(std::chrono::steady_clock::time_point from,
                           std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// A stream that paused this long starts over with a new frame rather than finishing a stale one.
constexpr std::chrono::milliseconds kStaleFrame{100};

} // namespace

NimbusLayout NimbusLayoutOf(const KeyboardLayout& layout) {
    NimbusLayout nimbus;
    nimbus.rowCount = layout.rowCount;
    nimbus.colCount = layout.colCount;
    nimbus.items.reserve(layout.keys.size() + layout.lightItems.size());
    for (const LayoutKey& key : layout.keys)
        nimbus.items.push_back({key.code, key.lightIndex, key.row, key.column, false});
    // Light bars have no grid place, so row and column are -1 and the last field tells them from
    // keys.
    for (const LayoutKey& light : layout.lightItems)
        nimbus.items.push_back({light.code, light.lightIndex, -1, -1, true});
    return nimbus;
}

int StreamSlicePages(double reportMs, double budgetMs, int totalPages) {
    if (totalPages <= 0)
        return 0;
    // Written as a negation so that NaN also counts as not measured.
    if (!(reportMs > 0))
        return totalPages; // nothing measured yet: try the whole frame
    // 15 ms at 7 ms per report gives 2 pages; at 20 ms it gives 0, which the clamp raises to 1 so
    // that a slow link still moves on. The early return for no pages keeps the clamp's upper bound
    // at 1 or more.
    const int fit = static_cast<int>(std::floor(budgetMs / reportMs));
    return std::clamp(fit, 1, totalPages);
}

MusicStream::MusicStream(AppContext& context, DeviceManager& devices, const Catalogue& catalogue,
                         ConnectionView& view, NimbusEngine& engine)
    : context_(context), devices_(devices), catalogue_(catalogue), view_(view), engine_(engine) {}

void MusicStream::Register(DeviceWorker& worker) {
    RegisterCommands(worker);
    worker.AddIdleStep([this] { return StepWanted(); }, [this] { StepOrEnd(); }, kPeriodMs);
}

bool MusicStream::StepWanted() const {
    return Wanted() || streamed_.load();
}

void MusicStream::StepOrEnd() {
    if (Wanted())
        return Step();
    // Cleared before the callback, and also when the keyboard is offline, so that StepWanted turns
    // false and the ending is not repeated.
    streamed_.store(false);
    if (context_.keyboardOnline.load() && streamEnded_)
        streamEnded_();
}

bool MusicStream::ListensToMusic() const {
    // A client's live colours need no capture.
    return Wanted() && !LiveFrameActive() && engine_.Settings().mode != nimbus::kPicture;
}

void MusicStream::RegisterCommands(DeviceWorker& worker) {
    worker.SetOperation(cmd::kStreamNotice, DeviceWorker::Gate::Online, [this] { StreamNotice(); });
    // Asked after every body call: the demand follows the stream within one period, and at
    // rest (no stream) the check costs no wake-up of its own.
    worker.AddBackgroundStep(
        [this] { return context_.audioDemand.Holds(AudioUse::MusicStream) != ListensToMusic(); },
        [this] { context_.audioDemand.Hold(AudioUse::MusicStream, ListensToMusic()); });
}

void MusicStream::SetRateListener(std::function<void(double fps)> listener) {
    rateListener_ = std::move(listener);
}

void MusicStream::SetLiveFrame(std::vector<std::pair<int, protocol::Colour>> ledColours) {
    {
        // The colours are stored before the deadline moves, so a worker that sees the new deadline
        // also finds these colours.
        std::lock_guard guard(liveLock_);
        live_ = std::move(ledColours);
    }
    liveUntil_.store((Clock::now() + std::chrono::milliseconds(kLiveHoldMs)).time_since_epoch().count());
    context_.queue.Wake();
}

bool MusicStream::LiveFrameActive() const {
    return Clock::now().time_since_epoch().count() < liveUntil_.load();
}

bool MusicStream::Wanted() const {
    if (!context_.keyboardOnline.load())
        return false;
    // A client's live colours stream on any page; the effect only while its page's stream is on.
    if (!LiveFrameActive() && (!context_.musicStream.load() || view_.IsPageLayoutShown()))
        return false;
    // A model the catalogue does not know gets no stream, live colours included.
    const KeyboardRecord* keyboard = catalogue_.FindKeyboard(context_.currentModel.load());
    if (!keyboard || !keyboard->musicLight)
        return false;
    return !keyboard->musicNeedsCable || context_.currentLink.load() == kLinkCable;
}

int MusicStream::EntriesFor(size_t items) const {
    const KeyboardRecord* keyboard = catalogue_.FindKeyboard(context_.currentModel.load());
    return MusicStreamEntries(keyboard ? keyboard->musicStreamEntries : 0, static_cast<int>(items));
}

void MusicStream::StartFrame(Clock::time_point now) {
    // The first frame counts as one period. Later ones take the real time since the last frame,
    // live frames included, cut to 1000 ms: after a 5 s pause the effect moves on by one second,
    // not five.
    const int elapsed = lastTick_ == Clock::time_point{}
                            ? kPeriodMs
                            : static_cast<int>(std::min(MillisecondsBetween(lastTick_, now), 1000.0));
    lastTick_ = now;
    std::vector<std::pair<int, protocol::Colour>> colours;
    size_t items = 0;
    if (LiveFrameActive()) {
        {
            // Copied under the lock, so a client can hand in its next colours while this frame is
            // being encoded.
            std::lock_guard guard(liveLock_);
            colours = live_;
        }
        // Entries up to the highest LED given, where the model does not fix the count.
        for (const auto& [led, colour] : colours)
            items = std::max(items, static_cast<size_t>(std::max(led, 0)) + 1);
        // LED indices start at 0, so LEDs 3 and 20 give 21 items.
        frame_ = protocol::MusicFrame(colours, EntriesFor(items));
        sent_ = 0;
        return;
    }
    engine_.Tick(elapsed);
    // The item count covers the engine's whole frame, even if it has fewer colours; the loop stops
    // at the shorter list.
    engine_.ReadLatest([&](const NimbusFrame& frame) {
        items = frame.items.size();
        colours.reserve(items);
        for (size_t i = 0; i < items && i < frame.colours.size(); ++i)
            colours.emplace_back(frame.items[i].led, frame.colours[i]);
    });
    frame_ = protocol::MusicFrame(colours, EntriesFor(items));
    sent_ = 0;
}

void MusicStream::Step() {
    const std::shared_ptr<HidDevice> device = devices_.SelectCurrentHandle();
    if (!device)
        return;
    const Clock::time_point now = Clock::now();
    // Also true on the very first step, when frame_ is empty and sent_ is 0, and after a failed
    // transfer.
    if (sent_ >= frame_.size() || now - lastStep_ > kStaleFrame)
        StartFrame(now);
    lastStep_ = now;
    if (frame_.empty())
        return;
    // The exchange reads and clears the flag in one operation, so a request raised by another
    // thread in between is not lost.
    if (context_.streamBeginNeeded.exchange(false))
        (void)protocol::BeginTransaction(devices_);

    const size_t pageSize = PageSizeFor(device->OutputReportLength());
    const size_t left = frame_.size() - sent_;
    // Rounded up, as the last page may be part full: 200 bytes at 56 a page are 4 pages.
    const int leftPages = static_cast<int>((left + pageSize - 1) / pageSize);
    const int pages = StreamSlicePages(reportMs_.load(), sliceBudgetMs_, leftPages);
    // Slices are whole pages except at the frame's end, so sent_ stays on a page boundary for the
    // next slice.
    const size_t length = std::min(left, static_cast<size_t>(pages) * pageSize);

    const Clock::time_point began = Clock::now();
    // Frame after frame with nothing between them: no leftovers to drain.
    const bool sent = devices_.TransferPagesCheckedAt(protocol::kMusicFrameCommand, sent_,
                                                      std::span(frame_).subspan(sent_, length),
                                                      DeviceManager::Drain::WhenUnsettled);
    const Clock::time_point ended = Clock::now();
    if (!sent) {
        // This frame is lost; the next one opens a new transaction first.
        context_.streamBeginNeeded.store(true);
        sent_ = frame_.size();
        return;
    }
    // Some of the frame is left at this point, so pages is at least 1.
    const double perReport = MillisecondsBetween(began, ended) / pages;
    const double smoothed = reportMs_.load();
    // The first measurement is taken as it is; later ones move the value by a fifth: 7 ms followed
    // by 12 ms gives 8 ms.
    reportMs_.store(smoothed > 0 ? 0.8 * smoothed + 0.2 * perReport : perReport);
    sent_ += length;
    // Set after a single slice too: part of a frame already changes the lights, so the ending
    // callback is due.
    streamed_.store(true);
    if (sent_ >= frame_.size())
        NoteFrameDone(ended);
}

void MusicStream::NoteFrameDone(Clock::time_point now) {
    framesSent_.fetch_add(1);
    if (frameListener_)
        frameListener_(now);
    // Old entries leave only when another frame is done, so achievedFps_ keeps its last value
    // after the stream stops.
    done_.push_back(now);
    while (!done_.empty() && now - done_.front() > std::chrono::seconds(1))
        done_.pop_front();
    achievedFps_.store(static_cast<double>(done_.size()));
    if (rateListener_ && now - lastRateNote_ >= std::chrono::seconds(1)) {
        lastRateNote_ = now;
        rateListener_(achievedFps_.load());
    }
}

void MusicStream::StreamNotice() {
    if (musicPage_.load())
        return;
    if (!protocol::BeginTransaction(devices_))
        return;
    // Bytes not set below stay zero.
    std::array<uint8_t, 64> request{};
    request[0] = 0xAA;
    request[1] = protocol::kStreamNoticeCommand;
    request[4] = 56;
    (void)devices_.SendRequest(request);
}

} // namespace kivo
