// Round trips on the virtual keyboard at 1 ms per report (a full-speed interrupt endpoint).
// "ratio" is the measured time over what the exchange must cost anyway: the pace, the 1 ms drain
// read and one report latency per page. Near 1 means the transport adds almost nothing.
#include "device/DeviceManager.h"
#include "sim/VirtualHid.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace kivo;

struct Rig {
    std::shared_ptr<sim::VirtualHidBackend> backend = std::make_shared<sim::VirtualHidBackend>();
    DeviceManager manager{backend};
    Rig() {
        backend->SetDefaultLatency(std::chrono::milliseconds(1));
        manager.RegisterEntry(0x36B0, 0x3002, "", 102, 0);
        manager.SetSleeper([](int) {}); // no pause before the open; pacing below is real
        backend->Plug(backend->AddKeyboard(102), sim::kSimCable);
        manager.RebuildDeviceList();
        manager.SetCurrentModel(102);
        manager.SetSleeper({});
        (void)manager.SelectCurrentHandle();
    }
};

template <typename Exchange> void Measure(benchmark::State& state, double expectedMs, Exchange exchange) {
    Rig rig;
    using Clock = std::chrono::steady_clock;
    double total = 0;
    int64_t failures = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!exchange(rig.manager))
            ++failures;
        total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    const double perIteration = total / static_cast<double>(state.iterations());
    state.counters["ms"] = perIteration;
    state.counters["expected_ms"] = expectedMs;
    state.counters["ratio"] = perIteration / expectedMs;
    state.counters["failures"] = static_cast<double>(failures);
}

void BM_SendRequest(benchmark::State& state) {
    // pace 2 + drain 1 + 1 report
    Measure(state, 2 + 1 + 1, [](DeviceManager& m) {
        std::vector<uint8_t> payload(65, 0);
        payload[0] = 0xAA;
        payload[1] = 0x10;
        return m.SendRequest(payload);
    });
}

void BM_TransferPages384(benchmark::State& state) {
    // pace 2 + drain 1 + 7 pages
    Measure(state, 2 + 1 + 7, [](DeviceManager& m) {
        std::vector<uint8_t> data(384, 0);
        return m.TransferPages(0x1A, data);
    });
}

void BM_TransferPagesChecked214(benchmark::State& state) {
    // no pace; drain 1 + 4 pages
    Measure(state, 1 + 4, [](DeviceManager& m) {
        std::vector<uint8_t> frame(214, 0x42);
        return m.TransferPagesChecked(0x2E, frame);
    });
}

BENCHMARK(BM_SendRequest)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TransferPages384)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TransferPagesChecked214)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
