// A lighting app's colours on their way to the keyboard: a TCP client sends UpdateLEDs to the
// SDK server, whose thread hands them to the direct stream, which the device worker sends to
// a virtual K87 over the cable at 1 ms per report. Reports:
//   BM_UpdateToWire   p50_ms, p99_ms: from the client's send to the first report of that
//                     picture on the wire (one update every 40 ms, so the stream is idle);
//                     frame_p50_ms, frame_p99_ms: to the end of its first slice (here the
//                     whole 5-report frame)
//   BM_FastClient     fps: pictures sent per second while the client sends 200 a second, at
//                     1 ms and 8 ms per report; ceiling_fps: one picture per 16 ms worker
//                     period, or what the link carries when that is less; of_ceiling: fps / it;
//                     backlog_ms: from the client's last update to its picture on the wire
//   BM_SixtyPerSecond cpu_pct: CPU time of the process (server, worker, client) / wall time,
//                     % of one core, at 60 updates a second
// KIVO_SDK_SECONDS changes the 5 s of the rate and CPU runs.
#include "bench/music/MusicBenchTools.h"
#include "bench/music/StreamBenchDoubles.h"
#include "catalog/Catalogue.h"
#include "catalog/KeyboardLayout.h"
#include "core/DeviceWorker.h"
#include "core/DirectLights.h"
#include "device/DeviceManager.h"
#include "platform/Paths.h"
#include "services/sdk/SdkControllers.h"
#include "services/sdk/SdkServer.h"
#include "sim/VirtualHid.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace kivo {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kModel = 101;

// The program's side for one keyboard: the controller from the shipped layout, its colours
// to the direct stream.
class BenchKeyboards final : public sdk::SdkKeyboards {
public:
    BenchKeyboards(DirectLights& direct, const KeyboardLayout& layout) : direct_(direct) {
        sdk::KeyboardFacts facts;
        facts.model = kModel;
        facts.name = "KIVO K87";
        facts.layout = layout;
        built_ = sdk::BuildController(facts);
    }
    std::vector<sdk::Controller> Controllers() override { return {built_.controller}; }
    bool SetLeds(uint32_t, uint32_t, const std::vector<sdk::Rgb>& colours) override {
        direct_.Show(sdk::PictureOf(kModel, built_, colours));
        return true;
    }
    bool SetMode(uint32_t, int32_t, const sdk::Mode&, uint32_t, sdk::ModeSave) override { return false; }
    bool SetCustomMode(uint32_t) override { return true; }
    std::vector<std::string> ProfileNames() override { return {}; }
    bool LoadProfile(const std::string&) override { return false; }
    bool SaveProfile(const std::string&) override { return false; }
    bool DeleteProfile(const std::string&) override { return false; }
    size_t Leds() const { return built_.controller.leds.size(); }

private:
    DirectLights& direct_;
    sdk::BuiltController built_;
};

// The program's parts the path crosses, started once per benchmark.
struct Rig {
    explicit Rig(std::chrono::microseconds perReport = 1ms) {
        SetProgramFolder(KIVO_DATA_DIR);
        auto keyboards = std::make_shared<sim::VirtualHidBackend>();
        keyboards->SetDefaultLatency(perReport);
        keyboards->SetWireLimit(1000);
        (void)keyboards->Plug(keyboards->AddKeyboard(kModel), sim::kSimCable);
        devices = std::make_unique<DeviceManager>(
            std::make_shared<bench::WriteWatchingBackend>(keyboards, [this](uint8_t command) {
                if (command != 0x2E)
                    return;
                std::lock_guard guard(lock);
                streamWrites.push_back(Clock::now());
            }));
        Catalogue catalogue;
        std::string error;
        ok = LoadCatalogue(KIVO_DATA_DIR "/config.xml", KIVO_DATA_DIR, catalogue, &error) &&
             LoadLayout(LayoutFilePath("kivo_k87"), layout, &error);
        devices->RegisterCatalogue(catalogue);
        devices->RebuildDeviceList();
        devices->SetCurrentModel(kModel);
        direct = std::make_unique<DirectLights>(context, *devices);
        direct->SetFirstReportListener([this](uint64_t picture) {
            std::lock_guard guard(lock);
            firstReport[picture] = Clock::now();
        });
        worker = std::make_unique<DeviceWorker>(context, *devices, host);
        direct->Register(*worker);
        context.deviceAvailable = true;
        context.keyboardOnline = true;
        context.currentModel = kModel;
        context.currentLink = 0;
        context.streamBeginNeeded = true;
        keyboardsSide = std::make_unique<BenchKeyboards>(*direct, layout);
        sdk::ServerOptions options;
        options.port = 0;
        server = std::make_unique<sdk::SdkServer>(*keyboardsSide, options);
        ok = ok && server->Start(&error) && worker->Start();
        client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(server->Port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok = ok && connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        const int yes = 1;
        (void)setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    }
    ~Rig() {
        close(client);
        server->Stop();
        (void)worker->Stop();
    }
    // One UpdateLEDs with every LED in a colour of its own; returns when it is sent.
    void SendUpdate(uint32_t n) {
        const size_t leds = keyboardsSide->Leds();
        std::vector<uint8_t> body;
        const uint32_t size = static_cast<uint32_t>(6 + 4 * leds);
        for (int i = 0; i < 4; ++i)
            body.push_back(static_cast<uint8_t>(size >> (8 * i)));
        body.push_back(static_cast<uint8_t>(leds));
        body.push_back(static_cast<uint8_t>(leds >> 8));
        for (size_t i = 0; i < leds; ++i) {
            body.push_back(static_cast<uint8_t>(n));
            body.push_back(static_cast<uint8_t>(n >> 8));
            body.push_back(0x40);
            body.push_back(0);
        }
        const std::vector<uint8_t> packet = sdk::EncodePacket(0, sdk::packet::kUpdateLeds, body);
        (void)send(client, packet.data(), packet.size(), MSG_NOSIGNAL);
    }
    // Waits until the direct stream has taken `pictures` pictures.
    bool WaitShown(uint64_t pictures) {
        for (int i = 0; i < 2000 && direct->PicturesShown() < pictures; ++i)
            std::this_thread::sleep_for(1ms);
        return direct->PicturesShown() >= pictures;
    }
    // The first per-LED stream report written after `after`.
    std::optional<Clock::time_point> FirstStreamWriteAfter(Clock::time_point after) {
        std::lock_guard guard(lock);
        const auto found = std::upper_bound(streamWrites.begin(), streamWrites.end(), after);
        if (found == streamWrites.end())
            return std::nullopt;
        return *found;
    }
    std::optional<Clock::time_point> FirstReportOf(uint64_t picture) {
        std::lock_guard guard(lock);
        const auto found = firstReport.find(picture);
        if (found == firstReport.end())
            return std::nullopt;
        return found->second;
    }

    bool ok = false;
    AppContext context;
    WorkerHost host;
    KeyboardLayout layout;
    std::unique_ptr<DeviceManager> devices;
    std::unique_ptr<DirectLights> direct;
    std::unique_ptr<DeviceWorker> worker;
    std::unique_ptr<BenchKeyboards> keyboardsSide;
    std::unique_ptr<sdk::SdkServer> server;
    int client = -1;
    std::mutex lock;
    std::map<uint64_t, Clock::time_point> firstReport; // the first slice of each picture done
    std::vector<Clock::time_point> streamWrites;       // every per-LED stream report written
};

// Seconds of the rate and CPU runs: KIVO_SDK_SECONDS, else 5.
int RunSeconds() {
    const char* value = std::getenv("KIVO_SDK_SECONDS");
    const int seconds = value ? std::atoi(value) : 0;
    return seconds > 0 ? std::min(seconds, 120) : 5;
}

double Ms(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

void BM_UpdateToWire(benchmark::State& state) {
    Rig rig;
    if (!rig.ok) {
        state.SkipWithError("the rig did not start");
        return;
    }
    for (auto _ : state) {
        std::vector<double> firstReport, wholeFrame;
        for (uint32_t n = 1; n <= 150; ++n) {
            const Clock::time_point sent = Clock::now();
            rig.SendUpdate(n);
            if (!rig.WaitShown(n))
                break;
            std::this_thread::sleep_for(40ms); // the picture is out long before; the stream idles
            if (const auto first = rig.FirstStreamWriteAfter(sent))
                firstReport.push_back(Ms(*first - sent));
            if (const auto done = rig.FirstReportOf(rig.direct->PicturesShown()))
                wholeFrame.push_back(Ms(*done - sent));
        }
        state.counters["p50_ms"] = bench::Percentile(firstReport, 0.5);
        state.counters["p99_ms"] = bench::Percentile(firstReport, 0.99);
        state.counters["frame_p50_ms"] = bench::Percentile(wholeFrame, 0.5);
        state.counters["frame_p99_ms"] = bench::Percentile(wholeFrame, 0.99);
        state.counters["samples"] = static_cast<double>(firstReport.size());
    }
}
BENCHMARK(BM_UpdateToWire)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Sends updates at `perSecond` for the run's seconds; returns the wall time taken.
double Stream(Rig& rig, int perSecond, int seconds, uint32_t& n) {
    const Clock::time_point began = Clock::now();
    const auto gap = std::chrono::microseconds(1000000 / perSecond);
    Clock::time_point next = began;
    while (Clock::now() - began < std::chrono::seconds(seconds)) {
        rig.SendUpdate(++n);
        next += gap;
        std::this_thread::sleep_until(next);
    }
    return std::chrono::duration<double>(Clock::now() - began).count();
}

void BM_FastClient(benchmark::State& state) {
    const auto perReport = std::chrono::microseconds(state.range(0));
    Rig rig(perReport);
    if (!rig.ok) {
        state.SkipWithError("the rig did not start");
        return;
    }
    const int seconds = RunSeconds();
    for (auto _ : state) {
        uint32_t n = 0;
        const uint64_t framesBefore = rig.direct->FramesSent();
        const double wall = Stream(rig, 200, seconds, n);
        const double frames = static_cast<double>(rig.direct->FramesSent() - framesBefore);
        const Clock::time_point lastSent = Clock::now();
        (void)rig.WaitShown(n);
        std::optional<Clock::time_point> first;
        for (int i = 0; i < 1000 && !(first = rig.FirstReportOf(rig.direct->PicturesShown())); ++i)
            std::this_thread::sleep_for(1ms);
        // One picture per 16 ms worker period at most, and no more than the link carries: the
        // K87's 258-byte frame is 5 reports.
        const double linkFps = 1e6 / (5.0 * static_cast<double>(perReport.count()));
        const double ceiling = std::min(62.5, linkFps);
        state.counters["fps"] = frames / wall;
        state.counters["ceiling_fps"] = ceiling;
        state.counters["of_ceiling"] = frames / wall / ceiling;
        state.counters["updates_per_s"] = n / wall;
        state.counters["backlog_ms"] = first ? Ms(*first - lastSent) : -1;
    }
}
// 1 ms per report (a full-speed USB cable), 8 ms (a slow Bluetooth connection interval).
BENCHMARK(BM_FastClient)->Arg(1000)->Arg(8000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_SixtyPerSecond(benchmark::State& state) {
    Rig rig;
    if (!rig.ok) {
        state.SkipWithError("the rig did not start");
        return;
    }
    const int seconds = RunSeconds();
    for (auto _ : state) {
        uint32_t n = 0;
        const double cpuBefore = bench::CpuSeconds();
        const uint64_t framesBefore = rig.direct->FramesSent();
        const double wall = Stream(rig, 60, seconds, n);
        state.counters["cpu_pct"] = 100.0 * (bench::CpuSeconds() - cpuBefore) / wall;
        state.counters["fps"] = static_cast<double>(rig.direct->FramesSent() - framesBefore) / wall;
    }
}
BENCHMARK(BM_SixtyPerSecond)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace kivo
