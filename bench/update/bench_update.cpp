// The update client's two pauses of the device worker:
// - stop_ms: how long the worker's Stop waits while an update download trickles in (the worker
//   pumps the transfer between its commands, so this is one period at most);
// - the verification and unpacking of a finished archive (on the flow's helper thread, while the
//   progress dialog stands at 100%): ms for a 64 MiB archive (stored, incompressible), and per MiB.
#include "core/DeviceWorker.h"
#include "device/DeviceManager.h"
#include "sim/VirtualHid.h"
#include "update/HelperTransfer.h"
#include "update/SafeUnzip.h"
#include "update/Signature.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <zip.h>

// Both benchmarks build their input in a temporary folder from reproducible random bytes and time
// the measured part with their own steady clock, publishing the averages as counters. The stop
// benchmark serves its file from a child process over HTTP, lets a fresh worker on a virtual HID
// backend pump the download, then times Stop alone. The unpack benchmark writes and signs one
// archive up front, then times checking and extracting it again on each pass.
extern char** environ;

namespace {

using namespace kivo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// mkdtemp overwrites the X characters in place, so the pattern must be a writable array. An empty
// path means no folder was made.
fs::path TempFolder() {
    char pattern[] = "/tmp/kivo-bench-update.XXXXXX";
    return mkdtemp(pattern) ? fs::path(pattern) : fs::path();
}

// The fixed seed gives the same bytes on every run, so timings stay comparable. Each char keeps
// the low 8 bits of one draw.
std::string RandomBytes(std::size_t size) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// update_server.py serving `root` on 127.0.0.1.
struct Server {
    // Stays -1 unless the spawn succeeds. The destructor tests for this, because kill with -1
    // would signal every process the user may signal.
    pid_t pid = -1;
    int port = 0;
    // Blocks until the child prints its first line or closes its output. A port still 0 afterwards
    // tells the caller that the server is not usable.
    explicit Server(const fs::path& root) {
        int out[2];
        if (pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // argv needs writable char pointers, so these strings are non-const locals that outlive
        // the spawn call.
        std::string script = KIVO_SOURCE_DIR "/tests/update/update_server.py", folder = root.string(),
                    log = (root / "log").string(), python = "python3";
        char* argv[] = {python.data(), script.data(), folder.data(), log.data(), nullptr};
        // posix_spawnp returns an error number rather than -1, and pid is unspecified on failure,
        // hence the reset.
        if (posix_spawnp(&pid, "python3", &actions, nullptr, argv, environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its copy of the write end, or fgets would never see end of file if
        // the child died without printing.
        close(out[1]);
        if (FILE* in = fdopen(out[0], "r")) {
            char line[64] = {};
            // "PORT 8123" yields 8123; any other line leaves port at 0.
            if (std::fgets(line, sizeof line, in))
                std::sscanf(line, "PORT %d", &port);
            std::fclose(in);
        }
    }
    ~Server() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            // Reaps the child so that it does not remain a zombie.
            waitpid(pid, nullptr, 0);
        }
    }
};

void BM_StopMidDownload(benchmark::State& state) {
    const fs::path folder = TempFolder();
    std::ofstream(folder / "archive.zip", std::ios::binary) << RandomBytes(1 << 20);
    Server server(folder);
    if (server.port == 0) {
        state.SkipWithError("python3 update_server.py did not start");
        return;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/trickle/archive.zip";
    update::HttpLimits limits;
    // Twice the 1 MiB archive, so the cap leaves room for the whole file.
    limits.maxBytes = 2 << 20;
    double worst = 0, total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        AppContext context;
        DeviceManager devices(std::make_shared<sim::VirtualHidBackend>());
        WorkerHost host;
        DeviceWorker worker(context, devices, host);
        std::atomic<bool> flowing{false};
        // The flag latches once progress passes 10 percent, so Stop is timed with the transfer
        // under way.
        auto transfer = std::make_unique<update::HelperTransfer>(
            update::FindUpdateHelper(), url, folder / "copy.zip", limits,
            [&flowing](int percent) { flowing = flowing || percent > 10; });
        worker.AddBackgroundStep([&] { return !transfer->Done(); }, [&] { transfer->Pump(); });
        worker.Start();
        // The bytes flow through the download helper (10 s at most).
        for (int i = 0; i < 2000 && !flowing; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        state.ResumeTiming();
        const auto start = Clock::now();
        const bool stopped = worker.Stop();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        state.PauseTiming();
        if (!stopped)
            state.SkipWithError("the worker did not stop within its second");
        // Released only after Stop, because the background step dereferences this pointer.
        transfer.reset();
        worst = std::max(worst, ms);
        total += ms;
        state.ResumeTiming();
    }
    state.counters["stop_ms"] = total / static_cast<double>(state.iterations());
    state.counters["worst_stop_ms"] = worst;
    fs::remove_all(folder);
}
BENCHMARK(BM_StopMidDownload)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_VerifyAndUnpack64MiB(benchmark::State& state) {
    if (sodium_init() < 0) {
        state.SkipWithError("libsodium");
        return;
    }
    const fs::path folder = TempFolder();
    const fs::path archive = folder / "KIVO-HUB-9.0.zip";
    const std::string payload = RandomBytes(64u << 20);
    zipFile zip = zipOpen64(archive.c_str(), APPEND_STATUS_CREATE);
    // Method 0 and level 0 store the payload uncompressed.
    zipOpenNewFileInZip64(zip, "KIVO-HUB-9.0.run", nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0);
    zipWriteInFileInZip(zip, payload.data(), static_cast<unsigned>(payload.size()));
    zipCloseFileInZip(zip);
    // Closing writes the central directory, so the file must be closed before its bytes are read
    // and signed.
    zipClose(zip, nullptr);
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES], secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(publicKey, secretKey);
    std::string bytes(fs::file_size(archive), '\0');
    std::ifstream(archive, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                         bytes.size(), secretKey);
    update::PublicKey key{};
    std::copy(std::begin(publicKey), std::end(publicKey), key.begin());
    // The explicit length matters because a raw signature may contain zero bytes.
    const std::string sig(reinterpret_cast<const char*>(signature), sizeof signature);
    double total = 0;
    for (auto _ : state) {
        const fs::path out = folder / "out";
        fs::create_directories(out);
        const auto start = Clock::now();
        // Unpacking runs only after a valid signature, so a successful pass times both steps.
        const bool ok = update::VerifyFileSignature(archive, sig, {key}) == update::SignatureCheck::Valid &&
                        update::UnpackArchive(archive, out).error == update::UnpackError::None;
        total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!ok)
            state.SkipWithError("refused");
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
    }
    const double ms = total / static_cast<double>(state.iterations());
    state.counters["ms"] = ms;
    // The payload is 64 MiB, so 320 ms would give 5 ms per MiB.
    state.counters["ms_per_MiB"] = ms / 64;
    fs::remove_all(folder);
}
BENCHMARK(BM_VerifyAndUnpack64MiB)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
