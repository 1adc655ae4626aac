// An animation of 30 frames (240 × 135 RGB565, 64,800 bytes each) uploaded to the virtual K68
// Screen on its cable at 1 ms per report, as the worker runs it with nothing else queued.
// "ratio" is the measured time over (reports written × 1 ms): what the link costs anyway. Near
// 1 means frames move at the link's rate; the goal is at most 1.1. "full_slot_s" is the time a
// full slot (256 frames) takes at the measured rate per frame.
#include "core/LcdUploader.h"
#include "device/DeviceManager.h"
#include "sim/VirtualHid.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace kivo;

constexpr int kFrames = 30;
constexpr int kSlotFrames = 256;

struct Rig {
    std::shared_ptr<sim::VirtualHidBackend> backend = std::make_shared<sim::VirtualHidBackend>();
    DeviceManager manager{backend};
    std::string node;
    Rig() {
        backend->SetDefaultLatency(std::chrono::milliseconds(1));
        backend->SetWireLimit(200000); // every report of the upload stays countable
        manager.RegisterEntry(0x36B0, 0x3060, "", 160, 0);
        manager.SetSleeper([](int) {}); // no pause before the open; pacing below is real
        node = backend->Plug(backend->AddKeyboard(160), sim::kSimCable);
        manager.RebuildDeviceList();
        manager.SetCurrentModel(160);
        manager.SetSleeper({});
        (void)manager.SelectCurrentHandle();
        backend->ClearWire();
    }
};

LcdUploadJob Frames(int count) {
    return {0, count, [](int index, const protocol::LcdCapability& capability, LcdFrame& frame) {
                frame.pixels.assign(capability.FrameBytes(), static_cast<uint8_t>(index * 7));
                frame.delay = 80;
                return true;
            }};
}

void BM_UploadThirtyFrames(benchmark::State& state) {
    Rig rig;
    using Clock = std::chrono::steady_clock;
    double totalMs = 0;
    double reports = 0;
    int64_t failures = 0;
    for (auto _ : state) {
        rig.backend->ClearWire();
        LcdUploader uploader(rig.manager, Frames(kFrames));
        const auto start = Clock::now();
        if (uploader.Run() != LcdUploadState::Done)
            ++failures;
        totalMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        reports += static_cast<double>(rig.backend->Received(rig.node).size());
    }
    const double iterations = static_cast<double>(state.iterations());
    const double perUploadMs = totalMs / iterations;
    const double reportsPerUpload = reports / iterations;
    state.counters["ms"] = perUploadMs;
    state.counters["reports"] = reportsPerUpload;
    state.counters["ratio"] = perUploadMs / reportsPerUpload;
    state.counters["full_slot_s"] = perUploadMs / kFrames * kSlotFrames / 1000.0;
    state.counters["failures"] = static_cast<double>(failures);
}

BENCHMARK(BM_UploadThirtyFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
