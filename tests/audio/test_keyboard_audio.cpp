// Capture against a real sound server: the private PulseAudio daemon with null sinks that
// ./kivo test starts. Outside ./kivo test, tests that need it are skipped when none runs.
#include "audio/KeyboardAudio.h"
#include "audio/NimbusEngine.h"
#include "audio/Visualizer.h"
#include "platform/DebugOutput.h"
#include "support/TempEnv.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <numbers>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// posix_spawnp takes the environment as an argument; passing environ gives the tools the same
// variables as the test process, among them the server address.
extern char** environ;

namespace kivo {
namespace {

using namespace std::chrono_literals;

// Asks the predicate at least once, even with a limit of 0, then every 10 ms. The steady clock
// keeps the limit right when the wall clock is changed. False means the time ran out, so callers
// wrap it in ASSERT_TRUE or EXPECT_TRUE.
template <typename Pred> bool WaitUntil(Pred pred, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// --- running the server's tools without a shell ----------------------------------------------
pid_t Spawn(const std::vector<std::string>& args, int stdoutFd = -1) {
    // The pointers lead into the strings of args, which must stay alive and unchanged until
    // posix_spawnp returns. args needs at least the program name, and the list must end with a
    // null pointer.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With a descriptor the tool's output goes there; without one it is dropped, so that
    // background players do not write into the test log. Error output is dropped either way.
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A signal can interrupt waitpid without the child having ended, hence the repeat on EINTR. A
// child killed by a signal has no exit code and gives -1, which is what a player stopped by
// TearDown may return.
int Wait(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a command to its end; its exit code (-1 when it could not run) and its output.
int RunTool(const std::vector<std::string>& args, std::string* output = nullptr) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    const pid_t pid = Spawn(args, pipeFds[1]);
    // The parent must close its own write end before reading. While any write end is open, read
    // does not report the end of the data and the loop below would hang.
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    // Reads to the end before waiting: a tool with more output than the pipe holds would block in
    // write, and waiting for it first would never finish.
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    if (pid < 0)
        return -1;
    if (output)
        *output = text;
    return Wait(pid);
}

// False both when the server does not answer and when pactl cannot be started, since RunTool then
// gives -1.
bool ServerAvailable() {
    return RunTool({"pactl", "info"}) == 0;
}

std::string DefaultSink() {
    // Stays empty when pactl fails, which SetUp treats as an error. The line end is stripped so
    // that the name can be compared and extended with ".monitor".
    std::string out;
    RunTool({"pactl", "get-default-sink"}, &out);
    out.erase(std::remove_if(out.begin(), out.end(), [](char c) { return c == '\n' || c == '\r'; }),
              out.end());
    return out;
}

std::vector<std::string> Sinks() {
    std::string out;
    RunTool({"pactl", "list", "short", "sinks"}, &out);
    std::vector<std::string> names;
    size_t at = 0;
    while (at < out.size()) {
        const size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // The name is the second tab-separated column: "1<tab>ci_sink2<tab>module..." gives
        // "ci_sink2". If no second tab follows, the length becomes huge and substr takes the rest
        // of the line.
        const size_t tab = line.find('\t');
        if (tab != std::string::npos)
            names.push_back(line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1));
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return names;
}

// The latency the server configured for `source`, in microseconds, from pactl's listing; -1
// when it is not listed.
long ConfiguredLatencyUs(const std::string& source) {
    std::string out;
    // LC_ALL=C keeps pactl's listing in English, because the words searched for below are
    // translated in other locales.
    if (RunTool({"env", "LC_ALL=C", "pactl", "list", "sources"}, &out) != 0)
        return -1;
    // The line end belongs to the search text, so that a source whose name merely begins with the
    // wanted one does not match.
    const size_t name = out.find("Name: " + source + "\n");
    if (name == std::string::npos)
        return -1;
    // The next "Name: " bounds this source's entry; a "configured " behind it belongs to another
    // source. For the last source next is npos, which is larger than any position, so the bound
    // then excludes nothing. strtol stops at the space before the unit.
    const size_t next = out.find("Name: ", name + 1);
    const size_t key = out.find("configured ", name);
    if (key == std::string::npos || key > next)
        return -1;
    return std::strtol(out.c_str() + key + std::strlen("configured "), nullptr, 10);
}

// How many recording streams this process has open on the server, as the server lists them.
int OurRecordingStreams() {
    std::string out;
    if (RunTool({"env", "LC_ALL=C", "pactl", "list", "source-outputs"}, &out) != 0)
        return -1;
    const std::string ours = "application.process.id = \"" + std::to_string(getpid()) + "\"";
    int count = 0;
    for (size_t at = out.find(ours); at != std::string::npos; at = out.find(ours, at + 1))
        ++count;
    return count;
}

// A 16-bit stereo WAV file with a sine.
void WriteTone(const std::string& path, int frequency, float seconds, float amplitude) {
    const int rate = 48000, channels = 2;
    const auto frames = static_cast<uint32_t>(seconds * rate);
    const uint32_t dataBytes = frames * channels * 2;
    std::ofstream out(path, std::ios::binary);
    // The numbers are written in the machine's own byte order, which matches the WAV format on
    // little-endian machines.
    const auto u32 = [&](uint32_t v) {
        out.write(reinterpret_cast<const char*>(&v), 4);
    };
    const auto u16 = [&](uint16_t v) {
        out.write(reinterpret_cast<const char*>(&v), 2);
    };
    out.write("RIFF", 4);
    // 36 is the size of the header after this field: 4 bytes for WAVE, 24 for the format chunk
    // with its own header, and 8 for the data chunk's header. A tone of 8 s has 384000 frames of 4
    // bytes, so 1536000 data bytes.
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * channels * 2);
    u16(channels * 2);
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    for (uint32_t i = 0; i < frames; ++i) {
        // amplitude must stay within 0 to 1, or the product leaves the 16-bit range. Both channels
        // get the same sample, so averaging them gives the sine back at full strength.
        const auto s = static_cast<int16_t>(
            amplitude * 32767.0f * std::sin(2.0f * std::numbers::pi_v<float> * frequency * i / rate));
        u16(static_cast<uint16_t>(s));
        u16(static_cast<uint16_t>(s));
    }
}

// Only one test at a time may move the server's default sink or listen to it.
class ServerLock {
public:
    ServerLock() {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const std::string path = std::string(runtime ? runtime : "/tmp") + "/kivo-audio-tests.lock";
        // The lock belongs to the open file, so a child that inherited the descriptor would keep
        // it held after this process closed it. O_CLOEXEC prevents that for the spawned players.
        // flock waits until another holder, also one in another process, lets go.
        fd_ = open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            flock(fd_, LOCK_EX);
    }
    ~ServerLock() {
        if (fd_ >= 0)
            close(fd_); // releases the lock
    }
    // A copy would share the descriptor, and the first destructor to run would release the lock
    // for both.
    ServerLock(const ServerLock&) = delete;
    ServerLock& operator=(const ServerLock&) = delete;

private:
    int fd_ = -1;
};

// Records what the consumers were given, under its own lock like a toolkit control.
struct Recorder : MatrixAudioConsumer, NimbusAudioConsumer, WaveConsumer {
    std::mutex lock;
    int matrixCalls = 0, nimbusCalls = 0, waveCalls = 0, passCalls = 0;
    // percent and level start at -1, so that a consumer that was never called differs from one
    // that was told of silence, which is 0.
    int bandsCount = 0, waveCount = 0, percent = -1;
    float masterVolume = 0, level = -1, waveMaxAbs = 0;

    void SetAudioData(const float*, int count) override {
        std::lock_guard guard(lock);
        ++matrixCalls;
        bandsCount = count;
    }
    void SetMasterVolume(float volume) override {
        std::lock_guard guard(lock);
        masterVolume = volume;
    }
    void SetInputWave(const float*, int) override {}
    void SetExternalAudioData(float l, float, float, int p, float) override {
        std::lock_guard guard(lock);
        ++nimbusCalls;
        level = l;
        percent = p;
    }
    void SetFFTSpectrum(const std::array<float, 32>&, const std::array<float, 64>&) override {}
    void SetBeatData(bool, float, float, float, float, float) override {}
    void FeedWave(const float* values, int count) override {
        std::lock_guard guard(lock);
        ++waveCalls;
        waveCount = count;
        // Reset for each feed, so the value is the peak of the latest wave and old loud passes do
        // not linger in it.
        waveMaxAbs = 0;
        for (int i = 0; i < count; ++i)
            waveMaxAbs = std::max(waveMaxAbs, std::fabs(values[i]));
    }
    void CapturePassed() override {
        std::lock_guard guard(lock);
        ++passCalls;
    }
    // Locked reads for the test thread, because the calls above can arrive from the capture thread
    // at the same time.
    int NimbusCalls() {
        std::lock_guard guard(lock);
        return nimbusCalls;
    }
    int PassCalls() {
        std::lock_guard guard(lock);
        return passCalls;
    }
};

// With equal values the first index wins, so silence gives 0.
template <size_t N> int ArgMax(const std::array<float, N>& values) {
    return static_cast<int>(std::max_element(values.begin(), values.end()) - values.begin());
}

// Gives each test the server to itself and puts it back afterwards. SetUp takes the lock and notes
// the default sink; PlayTone and AddSink note what they start, and TearDown undoes it. The lock is
// a member, so it is released only when the fixture is destroyed, after TearDown has restored the
// server.
class CaptureWithServer : public testing::Test {
protected:
    void SetUp() override {
        if (!ServerAvailable()) {
            // KIVO_TEST_TMP marks a run where a server is expected, so a missing one fails there
            // and is skipped elsewhere. Both ways end SetUp with the members empty, and TearDown
            // then has nothing to undo.
            if (std::getenv("KIVO_TEST_TMP"))
                FAIL() << "no sound server reachable, although ./kivo test starts one";
            GTEST_SKIP() << "no PulseAudio server reachable: start one as test-services.md shows "
                            "(./kivo test does this itself)";
        }
        // Taken before the default sink is read; otherwise the name noted could be the temporary
        // default of another test.
        lock_ = std::make_unique<ServerLock>();
        originalDefault_ = DefaultSink();
        ASSERT_FALSE(originalDefault_.empty());
    }

    void TearDown() override {
        // The players go first, so that none still plays into a sink being unloaded. One that has
        // already finished stays a zombie until Wait collects it, so its pid cannot have passed to
        // another process and the signal does no harm.
        for (pid_t pid : players_) {
            kill(pid, SIGTERM);
            Wait(pid);
        }
        if (!loadedModule_.empty())
            RunTool({"pactl", "unload-module", loadedModule_});
        // Checked last, because unloading a sink that was the default makes the server choose
        // another one.
        if (!originalDefault_.empty() && DefaultSink() != originalDefault_)
            RunTool({"pactl", "set-default-sink", originalDefault_});
    }

    // Plays a tone into one sink in the background (until it ends or the test does).
    void PlayTone(const std::string& sink, int frequency, float seconds) {
        // The number of players so far makes the file name unique, so a second tone does not
        // overwrite a file still being played. WriteTone closes the file on return, before paplay
        // opens it.
        const std::string path = (env_.Root() / ("tone" + std::to_string(players_.size()) + ".wav")).string();
        WriteTone(path, frequency, seconds, 0.5f);
        const pid_t pid = Spawn({"paplay", "--device=" + sink, path});
        ASSERT_GT(pid, 0) << "paplay could not be started";
        players_.push_back(pid);
    }

    // Adds a null sink for this test only (removed again by TearDown); false when refused.
    bool AddSink(const std::string& name, int rate) {
        std::string out;
        if (RunTool({"pactl", "load-module", "module-null-sink", "sink_name=" + name,
                     "rate=" + std::to_string(rate)},
                    &out) != 0)
            return false;
        // pactl prints the index of the new module, which unload-module needs. Only one index is
        // kept, so a test can have one added sink at a time.
        loadedModule_ = out.substr(0, out.find('\n'));
        return !loadedModule_.empty();
    }

    test::TempEnv env_;
    std::unique_ptr<ServerLock> lock_;
    std::string loadedModule_;
    std::string originalDefault_;
    std::vector<pid_t> players_;
};

TEST_F(CaptureWithServer, SilenceThenAToneOnTheDefaultSink) {
    KeyboardAudio audio;
    Recorder recorder;
    audio.SetMatrixScreen(&recorder);
    audio.SetNimbusEffect(&recorder);
    audio.SetVisualizer(&recorder);
    audio.SetWanted(true);
    ASSERT_TRUE(audio.StartCapture());

    // The first data of an idle null sink can take a second or two.
    ASSERT_TRUE(WaitUntil([&] {
        const auto s = audio.GetStatus();
        return s.capturing && s.blocks >= 3;
    })) << "no audio arrived from the default sink's monitor";
    KeyboardAudio::Status status = audio.GetStatus();
    EXPECT_EQ(status.endpointName, KeyboardAudio::kDefaultEndpointName);
    EXPECT_EQ(status.sinkName, originalDefault_);
    EXPECT_EQ(status.monitorSource, originalDefault_ + ".monitor");
    EXPECT_GT(status.sampleRate, 0);
    EXPECT_EQ(status.analysisRate, static_cast<float>(status.sampleRate) / kFramesPerValue);
    // Silence: level 0, and the loudness gain does not move.
    EXPECT_EQ(status.level, 0.0f);
    EXPECT_EQ(status.loudnessGain, 1.0f);
    {
        std::lock_guard guard(recorder.lock);
        EXPECT_GT(recorder.nimbusCalls, 0);
        EXPECT_EQ(recorder.percent, 0);
    }

    PlayTone(originalDefault_, 1000, 8.0f);
    ASSERT_TRUE(WaitUntil([&] { return audio.GetStatus().level > 0.5f; })) << "the tone was not heard";
    const uint64_t blocks = audio.GetStatus().blocks;
    ASSERT_TRUE(WaitUntil([&] { return audio.GetStatus().blocks >= blocks + 4; }));
    status = audio.GetStatus();
    EXPECT_EQ(status.level, 1.0f);
    // 1 kHz among the analysis's 12000 values a second: bin 170.7 of 2048.
    const int peak = ArgMax(status.spectrum);
    EXPECT_TRUE(peak == 170 || peak == 171) << "spectrum peak at bin " << peak;
    EXPECT_EQ(ArgMax(status.bands32), 17);
    EXPECT_NE(status.loudnessGain, 1.0f);
    {
        std::lock_guard guard(recorder.lock);
        EXPECT_EQ(recorder.percent, 100);
        EXPECT_EQ(recorder.level, 1.0f);
        EXPECT_EQ(recorder.bandsCount, 7);
        EXPECT_EQ(recorder.masterVolume, 1.0f);
        EXPECT_EQ(recorder.waveCount, kWaveValues);
        EXPECT_GT(recorder.waveMaxAbs, 100.0f); // about 0.5 * 540
    }

    audio.StopCapture();
    status = audio.GetStatus();
    EXPECT_FALSE(status.running);
    EXPECT_EQ(status.level, 0.0f);
    EXPECT_EQ(status.bands7[0], 0.0f);
}

TEST_F(CaptureWithServer, FollowsTheDefaultSink) {
    std::string other;
    for (const std::string& sink : Sinks())
        if (sink != originalDefault_ && other.empty())
            other = sink;
    ASSERT_FALSE(other.empty()) << "the server needs a second sink (ci_sink2)";

    KeyboardAudio audio;
    audio.SetWanted(true);
    ASSERT_TRUE(audio.StartCapture());
    ASSERT_TRUE(WaitUntil([&] {
        const auto s = audio.GetStatus();
        return s.capturing && s.sinkName == originalDefault_;
    }));

    ASSERT_EQ(RunTool({"pactl", "set-default-sink", other}), 0);
    ASSERT_TRUE(WaitUntil([&] {
        const auto s = audio.GetStatus();
        return s.capturing && s.sinkName == other;
    })) << "the capture did not move to "
        << other;
    EXPECT_EQ(audio.GetStatus().monitorSource, other + ".monitor");
    EXPECT_EQ(audio.GetStatus().endpointName, KeyboardAudio::kDefaultEndpointName);

    // A tone played only into the new default sink is heard.
    PlayTone(other, 1000, 8.0f);
    EXPECT_TRUE(WaitUntil([&] { return audio.GetStatus().level > 0.5f; }))
        << "a tone on " << other << " was not heard";
    audio.StopCapture();
}

// A 44.1 kHz output device: the capture runs at its rate and the loudness weights follow; when
// that device goes away the capture moves to the server's next default, back at 48 kHz.
TEST_F(CaptureWithServer, FollowsTheRateAndARemovedSink) {
    const std::string sink = "kivo_test_44k";
    ASSERT_TRUE(AddSink(sink, 44100));
    ASSERT_EQ(RunTool({"pactl", "set-default-sink", sink}), 0);

    KeyboardAudio audio;
    audio.SetWanted(true);
    ASSERT_TRUE(audio.StartCapture());
    ASSERT_TRUE(WaitUntil([&] {
        const auto s = audio.GetStatus();
        return s.capturing && s.sinkName == sink;
    }));
    EXPECT_EQ(audio.GetStatus().sampleRate, 44100);
    EXPECT_EQ(audio.GetStatus().analysisRate, 44100.0f / kFramesPerValue);

    ASSERT_EQ(RunTool({"pactl", "unload-module", loadedModule_}), 0);
    loadedModule_.clear();
    ASSERT_TRUE(WaitUntil([&] {
        const auto s = audio.GetStatus();
        return s.capturing && !s.sinkName.empty() && s.sinkName != sink;
    })) << "the capture did not move on after its sink was removed";
    const KeyboardAudio::Status status = audio.GetStatus();
    EXPECT_EQ(status.sinkName, DefaultSink());
    EXPECT_EQ(status.analysisRate, static_cast<float>(status.sampleRate) / kFramesPerValue);
    audio.StopCapture();
}

// The output device runs at the latency the capture asks for. One pass of it keeps the sound
// server and the player from waking more often than the capture reads, and sound still comes
// in time for every pass.
TEST_F(CaptureWithServer, AsksTheOutputForOnePassOfLatency) {
    KeyboardAudio audio;
    audio.SetWanted(true);
    ASSERT_TRUE(audio.StartCapture());
    ASSERT_TRUE(WaitUntil([&] {
        const auto s = audio.GetStatus();
        return s.capturing && s.blocks >= 1;
    }));
    const std::string monitor = audio.GetStatus().monitorSource;
    long configured = -1;
    ASSERT_TRUE(WaitUntil([&] {
        configured = ConfiguredLatencyUs(monitor);
        return configured > 0;
    })) << "pactl does not list a configured latency for "
        << monitor;
    constexpr long kPassUs = KeyboardAudio::kPassIntervalMs * 1000L;
    EXPECT_GE(configured, kPassUs);
    EXPECT_LE(configured, 2 * kPassUs);
    audio.StopCapture();
}

// Nothing listens: no stream is open on the server and the thread sleeps without a timer.
// Demand opens the monitor; once it ends, the stream and the connection are closed again; a
// consumer that comes back within the grace period keeps the open stream.
TEST_F(CaptureWithServer, TheStreamIsOpenOnlyWhileSomethingListens) {
    KeyboardAudio audio;
    ASSERT_TRUE(audio.StartCapture());
    ASSERT_TRUE(WaitUntil([&] { return audio.GetStatus().asleep; })) << "the idle thread keeps waking";
    KeyboardAudio::Status status = audio.GetStatus();
    EXPECT_FALSE(status.serverConnected);
    EXPECT_EQ(status.connectTries, 0u);
    EXPECT_EQ(status.passes, 0u);
    EXPECT_EQ(OurRecordingStreams(), 0);

    audio.SetWanted(true);
    ASSERT_TRUE(WaitUntil([&] { return audio.GetStatus().capturing; }));
    EXPECT_EQ(OurRecordingStreams(), 1);
    EXPECT_FALSE(audio.GetStatus().asleep);

    // A page switch hands the sound from one feature to the next: the stream stays.
    audio.SetWanted(false);
    audio.SetWanted(true);
    const uint64_t passes = audio.GetStatus().passes;
    ASSERT_TRUE(
        WaitUntil([&] { return audio.GetStatus().passes >= passes + KeyboardAudio::kReleaseAfterMs / 10; }));
    EXPECT_TRUE(audio.GetStatus().capturing);
    EXPECT_EQ(audio.GetStatus().connectTries, 1u);

    audio.SetWanted(false);
    ASSERT_TRUE(WaitUntil([&] { return audio.GetStatus().asleep; }))
        << "capture stayed open with no consumer";
    status = audio.GetStatus();
    EXPECT_FALSE(status.capturing);
    EXPECT_FALSE(status.serverConnected);
    EXPECT_TRUE(status.running);
    EXPECT_TRUE(WaitUntil([] { return OurRecordingStreams() == 0; })) << "the server still lists our stream";

    // Demand that returns is served again, by a new connection.
    audio.SetWanted(true);
    ASSERT_TRUE(WaitUntil([&] { return audio.GetStatus().capturing; }));
    EXPECT_EQ(audio.GetStatus().connectTries, 2u);
    EXPECT_EQ(OurRecordingStreams(), 1);
    audio.StopCapture();
    EXPECT_TRUE(WaitUntil([] { return OurRecordingStreams() == 0; }));
}

TEST(CaptureReconnect, WaitsLongerAfterEachMissingServer) {
    struct Row {
        int failedTries, delayMs;
    };
    for (const Row row : {Row{0, 0}, Row{1, 1000}, Row{2, 2000}, Row{3, 4000}, Row{4, 8000}, Row{5, 16000},
                          Row{6, 30000}, Row{7, 30000}, Row{1000, 30000}}) {
        SCOPED_TRACE(testing::Message() << row.failedTries << " failed tries");
        EXPECT_EQ(KeyboardAudio::ReconnectDelayMs(row.failedTries), row.delayMs);
    }
}

// No sound server at all: nothing is tried until a feature listens; then one attempt, the
// user is told once, and the thread waits for the next attempt a second later instead of
// running passes. When demand ends nothing more is tried.
TEST(CaptureWithoutServer, TriesOnDemandOnlyAndSaysSoOnce) {
    const char* old = std::getenv("PULSE_SERVER");
    const std::string oldServer = old ? old : "";
    const bool hadDebug = std::getenv("KIVO_DEBUG") != nullptr;
    setenv("PULSE_SERVER", "unix:/nonexistent/kivo-no-sound-server/native", 1);
    setenv("KIVO_DEBUG", "1", 1);
    testing::internal::CaptureStderr();

    Recorder recorder;
    std::mutex toldLock;
    std::vector<bool> told;
    {
        KeyboardAudio audio;
        audio.SetNimbusEffect(&recorder);
        audio.SetVisualizer(&recorder);
        audio.SetServerListener([&](bool running) {
            std::lock_guard guard(toldLock);
            told.push_back(running);
        });
        ASSERT_TRUE(audio.StartCapture());
        ASSERT_TRUE(WaitUntil([&] { return audio.GetStatus().asleep; }));
        EXPECT_EQ(audio.GetStatus().connectTries, 0u);
        EXPECT_FALSE(audio.GetStatus().serverMissing);

        audio.SetWanted(true);
        ASSERT_TRUE(WaitUntil([&] { return audio.GetStatus().serverMissing; }));
        KeyboardAudio::Status status = audio.GetStatus();
        EXPECT_TRUE(status.running);
        EXPECT_FALSE(status.serverConnected);
        EXPECT_FALSE(status.asleep); // waiting for the next attempt, with a deadline
        EXPECT_GE(status.failedTries, 1);
        EXPECT_GT(status.retryInMs, 0);
        EXPECT_LE(status.retryInMs, KeyboardAudio::kLongestReconnectMs);
        // No server, no passes: the thread does not wake every 16 ms to look.
        EXPECT_EQ(status.passes, 0u);

        audio.SetWanted(false);
        ASSERT_TRUE(WaitUntil([&] { return audio.GetStatus().asleep; }));
        status = audio.GetStatus();
        EXPECT_EQ(status.retryInMs, -1);
        EXPECT_LE(status.connectTries, 2u);
        audio.StopCapture();
        EXPECT_FALSE(audio.GetStatus().running);
    }
    const std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_EQ(recorder.NimbusCalls(), 0);
    EXPECT_EQ(recorder.PassCalls(), 0);
    {
        std::lock_guard guard(toldLock);
        EXPECT_EQ(told, std::vector<bool>{false});
    }
    if (old)
        setenv("PULSE_SERVER", oldServer.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
    if (!hadDebug)
        unsetenv("KIVO_DEBUG");
    if (DebugEnabled()) { // read once per process: only when this test ran first
        size_t count = 0;
        for (size_t at = trace.find("no sound server"); at != std::string::npos;
             at = trace.find("no sound server", at + 1))
            ++count;
        EXPECT_EQ(count, 1u) << trace;
    }
}

// The whole music path on a real server: capture, Visualizer and effect engine in the music
// mode with a white foreground over a black background, keys along the bottom grid row.
TEST_F(CaptureWithServer, MusicKeysAreDarkInSilenceAndLightUpWithATone) {
    Visualizer visualizer;
    visualizer.SetForeMode(VisualizerStyle::kWhite);
    visualizer.SetBackMode(VisualizerStyle::kBlack);
    NimbusEngine engine(&visualizer);
    NimbusLayout layout;
    layout.rowCount = 6;
    layout.colCount = 16;
    for (int c = 0; c < 16; ++c)
        layout.items.push_back({0x04 + c, c, 5, c, false});
    engine.SetLayout(layout);
    engine.SetNimbusMode(nimbus::kMusic);
    KeyboardAudio audio;
    audio.SetVisualizer(&visualizer);
    audio.SetNimbusEffect(&engine);
    ASSERT_TRUE(visualizer.Start());
    visualizer.SetEnabled(true);
    audio.SetWanted(true);
    ASSERT_TRUE(audio.StartCapture());

    const auto keys = [&engine] {
        engine.Tick(16);
        std::vector<uint32_t> colours;
        engine.ReadLatest([&](const NimbusFrame& frame) { colours = frame.colours; });
        return colours;
    };
    ASSERT_TRUE(WaitUntil([&] {
        const auto s = audio.GetStatus();
        return s.capturing && s.blocks >= 3;
    })) << "no audio arrived from the default sink's monitor";
    const uint64_t frames = visualizer.FramesRendered();
    ASSERT_TRUE(WaitUntil([&] { return visualizer.FramesRendered() >= frames + 3; }));
    EXPECT_EQ(keys(), std::vector<uint32_t>(16, 0)) << "silence lights keys";

    PlayTone(originalDefault_, 300, 8.0f);
    std::vector<uint32_t> lit;
    ASSERT_TRUE(WaitUntil([&] {
        lit = keys();
        return std::count(lit.begin(), lit.end(), 0xFDFDFDu) > 0;
    })) << "the tone lit no key in the foreground colour";
    for (uint32_t colour : lit)
        EXPECT_TRUE(colour == 0 || colour == 0xFDFDFD) << std::hex << colour;
    audio.StopCapture();
    visualizer.Stop();
}

} // namespace
} // namespace kivo
