// End to end on the virtual keyboard at 1 ms per report: the device-data read (commands 4/5),
// the profile apply (command 6) and one frame of the lighting page's live preview, database
// work included. "ratio" is the measured time over what the protocol must wait anyway: the
// pauses it really took (the pace before a paced exchange, a drain or reply read that timed
// out), plus 1 ms per report on the wire. Near 1 means nothing waits beyond that; an unpaced
// transfer (the live preview's checked read) is expected to take its wire time only.
#include "core/CommandIds.h"
#include "core/DeviceData.h"
#include "core/DeviceWorker.h"
#include "core/FrameIds.h"
#include "core/LightRules.h"
#include "device/DeviceManager.h"
#include "platform/Paths.h"
#include "sim/VirtualHid.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace kivo;

class QuietView : public DeviceDataView {
public:
    void SetFirmwareRow(const FirmwareRow&) override {}
    void SetMatrixTabVisible(bool) override {}
    void SetLightZoneTabs(bool, bool) override {}
    void SetBattery(int, int, int, int) override {}
    void PostNotice(int, int) override {}
};

class QuietPicture : public LightView {
public:
    void PaintAllKeys(Colour) override {}
    void PaintKeys(const std::vector<std::pair<int, Colour>>&) override {}
    std::vector<std::pair<int, int>> LayoutLeds() const override { return {}; }
};

// Counts the time reads spent waiting for nothing: a read that timed out waited its whole
// time-out (a drain of an empty queue, a reply that never came).
class WaitCountingBackend final : public HidBackend {
public:
    explicit WaitCountingBackend(std::shared_ptr<HidBackend> inner) : inner_(std::move(inner)) {}
    std::vector<HidDeviceInfo> Enumerate() override { return inner_->Enumerate(); }
    std::unique_ptr<HidDevice> Open(const std::string& path, std::string* error, OpenFault* fault) override {
        auto device = inner_->Open(path, error, fault);
        return device ? std::make_unique<Device>(std::move(device), waitedMs_) : nullptr;
    }
    double WaitedMs() const { return waitedMs_->load(); }
    void Reset() { waitedMs_->store(0); }

private:
    class Device final : public HidDevice {
    public:
        Device(std::unique_ptr<HidDevice> inner, std::shared_ptr<std::atomic<double>> waited)
            : inner_(std::move(inner)), waited_(std::move(waited)) {}
        int Write(std::span<const uint8_t> report) override { return inner_->Write(report); }
        int Read(std::span<uint8_t> buffer, int timeoutMs) override {
            const int n = inner_->Read(buffer, timeoutMs);
            if (n == 0 && timeoutMs > 0)
                waited_->store(waited_->load() + timeoutMs);
            return n;
        }
        size_t InputReportLength() const override { return inner_->InputReportLength(); }
        size_t OutputReportLength() const override { return inner_->OutputReportLength(); }
        void Cancel() override { inner_->Cancel(); }

    private:
        std::unique_ptr<HidDevice> inner_;
        std::shared_ptr<std::atomic<double>> waited_;
    };
    std::shared_ptr<HidBackend> inner_;
    std::shared_ptr<std::atomic<double>> waitedMs_ = std::make_shared<std::atomic<double>>(0);
};

struct Rig {
    std::shared_ptr<sim::VirtualHidBackend> backend = std::make_shared<sim::VirtualHidBackend>();
    std::shared_ptr<WaitCountingBackend> counting = std::make_shared<WaitCountingBackend>(backend);
    DeviceManager manager{counting};
    double pacedMs = 0; // the pauses the manager took (the worker's thread)
    AppContext context;
    QuietView view;
    DeviceData data{context, manager, view};
    std::string node;

    explicit Rig(int model) {
        const auto folder = std::filesystem::temp_directory_path() / "kivo-bench-app";
        std::filesystem::create_directories(folder);
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
        SetProgramFolder(KIVO_DATA_DIR);
        SetCurrentLanguage(1033);
        (void)PrepareDataFolder(nullptr);
        KeyboardDB& db = KeyboardDB::Instance();
        (void)db.DeleteDatabaseFile("bench-app");
        (void)db.OpenForDevice("bench-app");
        for (int n = 1; n <= 3; ++n) {
            ProfileRecord record;
            record.name = "Profile " + std::to_string(n);
            (void)db.AddProfile(record);
            db.InsertDefaultConfig(n);
        }
        (void)db.SetActiveProfile(1);
        context.currentProfile = 1;

        backend->SetDefaultLatency(std::chrono::milliseconds(1));
        manager.RegisterEntry(0x36B0, 0x3001, "", 101, 0);
        manager.RegisterEntry(0x36B0, 0x3002, "", 102, 0);
        manager.RegisterEntry(0x36B0, 0x3003, "", 103, 0);
        manager.SetSleeper([](int) {}); // no pause before the open; pacing below is real
        node = backend->Plug(backend->AddKeyboard(model), sim::kSimCable);
        manager.RebuildDeviceList();
        manager.SetCurrentModel(model);
        // Pacing below is real, and counted.
        manager.SetSleeper([this](int milliseconds) {
            pacedMs += milliseconds;
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        });
        (void)manager.SelectCurrentHandle();
    }
    void ClearWire() {
        backend->ClearWire();
        counting->Reset();
        pacedMs = 0;
    }
    ~Rig() { (void)KeyboardDB::Instance().Close(); }

    // What the protocol must wait since ClearWire: the pauses it took and the reads that
    // timed out, and 1 ms per report on the wire.
    double ExpectedMs() const {
        return pacedMs + counting->WaitedMs() + static_cast<double>(backend->Received(node).size());
    }
};

template <typename Operation> void Measure(benchmark::State& state, int model, Operation operation) {
    Rig rig(model);
    (void)rig.data.ReadDeviceData(); // the maps the writes need
    using Clock = std::chrono::steady_clock;
    double measured = 0, expected = 0;
    int64_t failures = 0;
    for (auto _ : state) {
        rig.ClearWire();
        const auto start = Clock::now();
        if (!operation(rig))
            ++failures;
        measured += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        expected += rig.ExpectedMs();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["ms"] = measured / iterations;
    state.counters["expected_ms"] = expected / iterations;
    state.counters["ratio"] = measured / expected;
    state.counters["failures"] = static_cast<double>(failures);
}

void BM_DeviceDataRead(benchmark::State& state) {
    Measure(state, static_cast<int>(state.range(0)), [](Rig& rig) { return rig.data.ReadDeviceData(); });
}

void BM_ApplyProfile(benchmark::State& state) {
    Measure(state, static_cast<int>(state.range(0)), [](Rig& rig) {
        rig.data.ApplyProfile();
        return true;
    });
}

// One live-preview frame: the checked read of the live colours, scaled and painted.
void BM_LivePreviewFrame(benchmark::State& state) {
    QuietPicture picture;
    Measure(state, static_cast<int>(state.range(0)), [&picture](Rig& rig) {
        LightRules rules(rig.context, rig.manager, rig.data, picture);
        return rules.ReadLiveColours();
    });
}

// A command queued while the worker runs the live preview: milliseconds from the queueing to
// the start of its operation, which sends its first report at once. One worker period is 16 ms.
void BM_CommandDuringLivePreview(benchmark::State& state) {
    Rig rig(102);
    (void)rig.data.ReadDeviceData();
    QuietPicture picture;
    LightRules rules(rig.context, rig.manager, rig.data, picture);
    WorkerHost host;
    DeviceWorker worker(rig.context, rig.manager, host);
    rules.Register(worker);
    using Clock = std::chrono::steady_clock;
    std::atomic<Clock::time_point::rep> started{0};
    worker.SetOperation(cmd::kWriteLightZone, DeviceWorker::Gate::Online, [&] {
        started = Clock::now().time_since_epoch().count();
        (void)rules.WriteZoneLight();
    });
    rig.context.deviceAvailable = true;
    rig.context.keyboardOnline = true;
    rig.context.currentPage = frame::kTabLight;
    rig.context.livePreview = true;
    (void)worker.Start();
    double total = 0, worst = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(37)); // somewhere inside a frame
        started = 0;
        const Clock::time_point queued = Clock::now();
        rig.context.queue.Enqueue(cmd::kWriteLightZone);
        while (started.load() == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        const double ms = std::chrono::duration<double, std::milli>(Clock::duration(started.load()) -
                                                                    queued.time_since_epoch())
                              .count();
        total += ms;
        worst = std::max(worst, ms);
    }
    (void)worker.Stop();
    state.counters["mean_ms"] = total / static_cast<double>(state.iterations());
    state.counters["worst_ms"] = worst;
}

} // namespace

BENCHMARK(BM_LivePreviewFrame)->Arg(101)->Arg(102)->Arg(103)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_CommandDuringLivePreview)->Unit(benchmark::kMillisecond)->Iterations(40)->UseRealTime();
BENCHMARK(BM_DeviceDataRead)->Arg(101)->Arg(102)->Arg(103)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ApplyProfile)->Arg(101)->Arg(102)->Arg(103)->Unit(benchmark::kMillisecond)->Iterations(10);
