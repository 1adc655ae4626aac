#include "audio/KeyboardAudio.h"

#include "audio/PulseLibrary.h"

#include "platform/DebugOutput.h"
#include "platform/ThreadPriority.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

namespace kivo {

namespace {

using Clock = std::chrono::steady_clock;
// One pass's worth of sound per fragment: nearly every pass finds new sound, and none comes in
// bursts. The output device runs at the latency we ask for, so smaller fragments wake the sound
// server and the player more often for a few milliseconds less delay: at 10 ms they used three
// times the CPU and other threads' timers were late more often. Larger ones leave passes empty.
constexpr pa_usec_t kFragmentUsec = pa_usec_t{KeyboardAudio::kPassIntervalMs} * 1000;
// Bounds how long a busy server can keep a pass, and with it the lock; what is left over waits for
// the next pass.
constexpr int kMaxDispatchPerPass = 256;

// Millisecond tick (wraps after 49 days like the system tick the beat detector expects).
uint32_t TickMs() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

} // namespace

// Everything that talks to the sound server. Lives on the capture thread; every callback is
// dispatched from Service(), which runs under KeyboardAudio's lock.
struct KeyboardAudio::Pulse {
    // Why a lookup was started. DeviceChanged is the one reason that lets UseEndpoint keep a
    // running stream.
    enum class Lookup { Initial, DeviceChanged, AfterFailure };

    // Names are copied, because the library's sink description is valid only during its callback.
    struct Endpoint {
        std::string name; // kDefaultEndpointName or kFallbackEndpointName
        std::string sink;
        std::string monitor;
        int rate = 0;
    };

    KeyboardAudio& owner;
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    bool connected = false;
    bool contextDead = false;
    bool streamDead = false;
    bool reportedNoServer = false;
    bool retriedAfterFailure = false;
    int failedTries = 0;       // connection attempts in a row that found no server
    uint64_t connectTries = 0; // every attempt
    Clock::time_point reconnectAt{};
    Clock::time_point openingSince{}; // the last connect or stream open began
    uint64_t lookupSerial = 0;        // replies of an older lookup are ignored
    Endpoint endpoint;

    explicit Pulse(KeyboardAudio& o) : owner(o) {}

    ~Pulse() {
        CloseStream();
        CloseContext();
        if (loop)
            PulseApi()->mainloop_free(loop);
    }

    Pulse(const Pulse&) = delete;
    Pulse& operator=(const Pulse&) = delete;

    bool Capturing() const { return stream && PulseApi()->stream_get_state(stream) == PA_STREAM_READY; }

    void Connect() {
        ++connectTries;
        if (!loop) {
            // The client library is loaded with the first demand.
            const PulseLibrary* pa = PulseApi();
            loop = pa ? pa->mainloop_new() : nullptr;
            if (!loop) {
                ReportNoServer(pa ? "cannot create a main loop" : "libpulse cannot be loaded");
                ScheduleRetry();
                return;
            }
        }
        contextDead = false;
        openingSince = Clock::now();
        context = PulseApi()->context_new(PulseApi()->mainloop_get_api(loop), "KIVO HUB");
        if (!context) {
            ReportNoServer("cannot create a client context");
            ScheduleRetry();
            return;
        }
        PulseApi()->context_set_state_callback(context, &Pulse::OnContextState, this);
        // Never start a sound server of our own: without one, capture simply stays off.
        if (PulseApi()->context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            ReportNoServer(PulseApi()->strerror(PulseApi()->context_errno(context)));
            CloseContext();
            ScheduleRetry();
        }
    }

    // No server now: the next attempt waits longer each time, and tells the owner.
    void ScheduleRetry() {
        ++failedTries;
        reconnectAt = Clock::now() + std::chrono::milliseconds(KeyboardAudio::ReconnectDelayMs(failedTries));
        owner.NoteServer(false);
    }

    void CloseContext() {
        if (!context)
            return;
        PulseApi()->context_set_state_callback(context, nullptr, nullptr);
        PulseApi()->context_set_subscribe_callback(context, nullptr, nullptr);
        PulseApi()->context_disconnect(context);
        PulseApi()->context_unref(context);
        context = nullptr;
        connected = false;
    }

    void CloseStream() {
        if (!stream)
            return;
        PulseApi()->stream_set_state_callback(stream, nullptr, nullptr);
        PulseApi()->stream_disconnect(stream);
        PulseApi()->stream_unref(stream);
        stream = nullptr;
        streamDead = false;
    }

    void ReportNoServer(const char* why) {
        if (reportedNoServer)
            return;
        reportedNoServer = true;
        DebugTrace("KeyboardAudio: no sound server (%s); music capture is off\n", why);
    }

    // Handles what the server sent since the last pass; may open or reopen the capture.
    void Service() {
        if (!loop)
            return;
        for (int i = 0; i < kMaxDispatchPerPass; ++i) {
            if (PulseApi()->mainloop_iterate(loop, 0, nullptr) <= 0)
                break;
        }
        if (contextDead) {
            contextDead = false;
            const bool wasConnected = connected;
            const char* why =
                context ? PulseApi()->strerror(PulseApi()->context_errno(context)) : "connection closed";
            CloseStream();
            endpoint = Endpoint{};
            if (wasConnected) {
                DebugTrace("KeyboardAudio: lost the sound server (%s)\n", why);
                failedTries = 0; // a server that went away may be back soon: 1 s first
            } else {
                ReportNoServer(why);
            }
            CloseContext();
            ScheduleRetry();
        }
        if (streamDead) {
            CloseStream();
            // A capture that dies is reopened on the current default sink once; if that fails
            // too, capture stays off until the default sink changes.
            if (!retriedAfterFailure) {
                retriedAfterFailure = true;
                LookUpDefaultSink(Lookup::AfterFailure);
            }
        }
    }

    void LookUpDefaultSink(Lookup why) {
        if (!context || !connected)
            return;
        ++lookupSerial;
        pendingLookup = why;
        if (pa_operation* op = PulseApi()->context_get_server_info(context, &Pulse::OnServerInfo, this))
            PulseApi()->operation_unref(op);
    }

    void UseEndpoint(const pa_sink_info& sink, const char* name) {
        Endpoint next;
        next.name = name;
        next.sink = sink.name ? sink.name : "";
        // PulseAudio names a sink's monitor after the sink, so "x" falls back to "x.monitor".
        next.monitor = sink.monitor_source_name ? sink.monitor_source_name : next.sink + ".monitor";
        next.rate = static_cast<int>(sink.sample_spec.rate);
        // A server change that leaves the default sink as it was (another default, a property)
        // must not interrupt a running capture.
        if (pendingLookup == Lookup::DeviceChanged && stream && next.sink == endpoint.sink)
            return;
        // Has to be stored first: OpenStream reads the monitor name and the rate from it.
        endpoint = next;
        owner.OpenEndpoint();
    }

    // The subscription stays active, so a later server change starts a new lookup.
    void NoEndpoint() {
        CloseStream();
        endpoint = Endpoint{};
        DebugTrace("KeyboardAudio: the sound server has no output device; nothing to capture\n");
    }

    // Opens the monitor of `endpoint`; false when nothing could be opened.
    bool OpenStream() {
        CloseStream();
        openingSince = Clock::now();
        if (!context || !connected || endpoint.monitor.empty())
            return false;
        pa_sample_spec spec{};
        spec.format = PA_SAMPLE_FLOAT32NE;
        spec.rate = endpoint.rate > 0 ? static_cast<uint32_t>(endpoint.rate) : 48000;
        spec.channels = 1; // the server mixes the channels down for us
        if (!PulseApi()->sample_spec_valid(&spec)) {
            spec.rate = 48000;
            endpoint.rate = 48000;
        }
        stream = PulseApi()->stream_new(context, "KIVO HUB music capture", &spec, nullptr);
        if (!stream) {
            DebugTrace("KeyboardAudio: cannot create a capture stream (%s)\n",
                       PulseApi()->strerror(PulseApi()->context_errno(context)));
            return false;
        }
        PulseApi()->stream_set_state_callback(stream, &Pulse::OnStreamState, this);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(-1);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(PulseApi()->usec_to_bytes(kFragmentUsec, &spec));
        // Follow this sink only: if it goes away the stream fails instead of being moved to some
        // other source (a microphone), and the default-sink change reopens us properly. Do not
        // keep an idle output device awake just for us either.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE |
                                                          PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
        if (PulseApi()->stream_connect_record(stream, endpoint.monitor.c_str(), &attr, flags) < 0) {
            DebugTrace("KeyboardAudio: cannot open %s (%s)\n", endpoint.monitor.c_str(),
                       PulseApi()->strerror(PulseApi()->context_errno(context)));
            CloseStream();
            return false;
        }
        return true;
    }

    // --- callbacks (dispatched inside Service) ---
    static void OnContextState(pa_context* c, void* userdata) {
        auto* self = static_cast<Pulse*>(userdata);
        switch (PulseApi()->context_get_state(c)) {
        case PA_CONTEXT_READY:
            self->connected = true;
            self->reportedNoServer = false;
            self->failedTries = 0;
            self->owner.NoteServer(true);
            DebugTrace("KeyboardAudio: connected to the sound server\n");
            PulseApi()->context_set_subscribe_callback(c, &Pulse::OnSubscription, self);
            if (pa_operation* op =
                    PulseApi()->context_subscribe(c, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
                PulseApi()->operation_unref(op);
            self->LookUpDefaultSink(Lookup::Initial);
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->contextDead = true;
            break;
        default:
            break;
        }
    }

    static void OnSubscription(pa_context*, pa_subscription_event_type_t type, uint32_t, void* userdata) {
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        // Fires for other server properties as well; UseEndpoint sorts out the changes that leave
        // the sink alone.
        if (facility == PA_SUBSCRIPTION_EVENT_SERVER && kind == PA_SUBSCRIPTION_EVENT_CHANGE)
            static_cast<Pulse*>(userdata)->owner.OnDefaultDeviceChanged();
    }

    // serial ties a reply to its lookup; done makes the first usable sink win and the rest of the
    // list be ignored.
    struct SinkQuery {
        Pulse* self;
        uint64_t serial;
        bool done = false;
    };

    static void OnServerInfo(pa_context* c, const pa_server_info* info, void* userdata) {
        auto* self = static_cast<Pulse*>(userdata);
        const uint64_t serial = self->lookupSerial;
        if (info && info->default_sink_name && *info->default_sink_name) {
            self->query = SinkQuery{self, serial};
            if (pa_operation* op = PulseApi()->context_get_sink_info_by_name(c, info->default_sink_name,
                                                                             &Pulse::OnDefaultSink, self))
                PulseApi()->operation_unref(op);
            return;
        }
        self->LookUpFallback(c, serial);
    }

    void LookUpFallback(pa_context* c, uint64_t serial) {
        query = SinkQuery{this, serial};
        if (pa_operation* op = PulseApi()->context_get_sink_info_list(c, &Pulse::OnFallbackSink, this))
            PulseApi()->operation_unref(op);
    }

    static void OnDefaultSink(pa_context* c, const pa_sink_info* info, int eol, void* userdata) {
        auto* self = static_cast<Pulse*>(userdata);
        if (self->query.serial != self->lookupSerial || self->query.done)
            return;
        // The library passes a sink with eol 0, then a closing call without one (eol above 0, or
        // below 0 on error). After a hit, done swallows that closing call.
        if (info) {
            self->query.done = true;
            self->UseEndpoint(*info, kDefaultEndpointName);
        } else if (eol != 0) {
            // The default sink vanished between the two questions: take any sink.
            self->LookUpFallback(c, self->query.serial);
        }
    }

    static void OnFallbackSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        auto* self = static_cast<Pulse*>(userdata);
        if (self->query.serial != self->lookupSerial || self->query.done)
            return;
        if (info) {
            self->query.done = true;
            self->UseEndpoint(*info, kFallbackEndpointName);
        } else if (eol != 0) {
            self->query.done = true;
            self->NoEndpoint();
        }
    }

    static void OnStreamState(pa_stream* s, void* userdata) {
        auto* self = static_cast<Pulse*>(userdata);
        switch (PulseApi()->stream_get_state(s)) {
        case PA_STREAM_READY:
            self->retriedAfterFailure = false;
            DebugTrace("KeyboardAudio: capturing %s at %d Hz (%s)\n", self->endpoint.monitor.c_str(),
                       self->endpoint.rate, self->endpoint.name.c_str());
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            self->streamDead = true;
            break;
        default:
            break;
        }
    }

    Lookup pendingLookup = Lookup::Initial;
    // Starts as done, so it accepts no reply until a lookup has filled it in.
    SinkQuery query{this, 0, true};
};

// -------------------------------------------------------------------------------------------------
KeyboardAudio::KeyboardAudio() = default;

// The thread uses the members, so it must have ended before they are destroyed.
KeyboardAudio::~KeyboardAudio() {
    StopCapture();
}

// True means that the thread runs, not that sound is being captured.
bool KeyboardAudio::StartCapture() {
    if (running_.exchange(true))
        return true;
    // Assigning to a std::thread that is still joinable would terminate the program.
    if (captureThread_.joinable())
        captureThread_.join();
    try {
        captureThread_ = std::thread(&KeyboardAudio::CaptureThreadMain, this);
    } catch (const std::system_error& e) {
        running_.store(false);
        DebugTrace("KeyboardAudio: cannot start the capture thread (%s)\n", e.what());
        return false;
    }
    return true;
}

void KeyboardAudio::StopCapture() {
    {
        // Cleared under wakeLock_, or the notification could fall between the thread's check and
        // its wait and the stop would take a whole interval longer.
        std::lock_guard wakeGuard(wakeLock_);
        running_.store(false);
    }
    wake_.notify_all();
    // lock_ must not be held here: the thread needs it to finish its pass and to destroy pulse_,
    // and the join would never return.
    if (captureThread_.joinable())
        captureThread_.join();
    std::lock_guard guard(lock_);
    meter_.Reset();
    // The next start publishes with a time step of 0 instead of the length of the break.
    havePublished_ = false;
}

// Consumers are called under this lock, so once a setter returns the previous consumer is no
// longer in use here and may be destroyed.
void KeyboardAudio::SetMatrixScreen(MatrixAudioConsumer* consumer) {
    std::lock_guard guard(lock_);
    matrixScreen_ = consumer;
}

void KeyboardAudio::SetNimbusEffect(NimbusAudioConsumer* consumer) {
    std::lock_guard guard(lock_);
    nimbusEffect_ = consumer;
}

void KeyboardAudio::SetVisualizer(WaveConsumer* consumer) {
    std::lock_guard guard(lock_);
    visualizer_ = consumer;
}

int KeyboardAudio::ReconnectDelayMs(int failedTries) {
    if (failedTries <= 0)
        return 0;
    int delay = kFirstReconnectMs;
    for (int i = 1; i < failedTries && delay < kLongestReconnectMs; ++i)
        delay *= 2;
    return std::min(delay, kLongestReconnectMs);
}

void KeyboardAudio::SetWanted(bool wanted) {
    {
        std::lock_guard wakeGuard(wakeLock_);
        if (wanted_.exchange(wanted) == wanted)
            return;
    }
    wake_.notify_all();
}

void KeyboardAudio::SetServerListener(std::function<void(bool)> listener) {
    std::lock_guard guard(lock_);
    serverListener_ = std::move(listener);
}

void KeyboardAudio::NoteServer(bool running) {
    const int known = running ? 1 : 0;
    if (serverKnown_ == known)
        return;
    serverKnown_ = known;
    if (serverListener_)
        serverListener_(running);
}

void KeyboardAudio::CaptureThreadMain() {
    NameCurrentThread("audio");
    // The server buffers what a late pass has not read yet; the device worker has no buffer.
    (void)LowerThreadPriority();
    {
        std::lock_guard guard(lock_);
        pulse_ = std::make_unique<Pulse>(*this);
        demandSeen_ = false;
    }
    while (running_.load()) {
        const bool wanted = wanted_.load();
        Clock::time_point next;
        {
            std::lock_guard guard(lock_);
            ++wakes_;
            next = RunOnce(Clock::now(), wanted);
        }
        // A change of demand or a stop ends any wait at once.
        const auto interrupted = [this, wanted] {
            return !running_.load() || wanted_.load() != wanted;
        };
        std::unique_lock wakeGuard(wakeLock_);
        if (next == Clock::time_point::max()) {
            asleep_.store(true);
            wake_.wait(wakeGuard, interrupted);
            asleep_.store(false);
        } else {
            wake_.wait_until(wakeGuard, next, interrupted);
        }
    }
    std::lock_guard guard(lock_);
    pulse_.reset();
}

Clock::time_point KeyboardAudio::RunOnce(Clock::time_point now, bool wanted) {
    constexpr auto kNever = Clock::time_point::max();
    if (wanted && !demandSeen_) {
        // Demand that returns tries at once, and the retry schedule starts over.
        pulse_->failedTries = 0;
        pulse_->reconnectAt = now;
    }
    if (!wanted && demandSeen_)
        releaseAt_ = now + std::chrono::milliseconds(kReleaseAfterMs);
    demandSeen_ = wanted;

    if (!wanted) {
        if (!pulse_->context)
            return kNever;
        if (now >= releaseAt_) {
            Release();
            return kNever;
        }
    } else if (!pulse_->context) {
        if (now < pulse_->reconnectAt)
            return pulse_->reconnectAt;
        pulse_->Connect();
        if (!pulse_->context)
            return pulse_->reconnectAt;
    }

    pulse_->Service();
    if (!pulse_->context) // the server went away or refused us
        return wanted ? pulse_->reconnectAt : kNever;
    if (now >= nextPassAt_) {
        CapturePass();
        ++passes_;
        if (visualizer_)
            visualizer_->CapturePassed();
        nextPassAt_ = now + std::chrono::milliseconds(kPassIntervalMs);
    }
    Clock::time_point next = nextPassAt_;
    if (!pulse_->Capturing() && now - pulse_->openingSince < std::chrono::milliseconds(kOpeningLimitMs))
        next = std::min(next, now + std::chrono::milliseconds(kOpeningPollMs));
    if (!wanted)
        next = std::min(next, releaseAt_);
    return next;
}

void KeyboardAudio::Release() {
    pulse_->CloseStream();
    pulse_->CloseContext();
    pulse_->endpoint = Pulse::Endpoint{};
    pulse_->retriedAfterFailure = false;
    meter_.Reset();
    havePublished_ = false;
    DebugTrace("KeyboardAudio: nothing listens; capture closed\n");
}

void KeyboardAudio::OnDefaultDeviceChanged() {
    pulse_->LookUpDefaultSink(Pulse::Lookup::DeviceChanged);
}

void KeyboardAudio::OpenEndpoint() {
    if (!pulse_->OpenStream())
        return;
    meter_.SetSampleRate(pulse_->endpoint.rate);
}

void KeyboardAudio::CapturePass() {
    pa_stream* stream = pulse_->stream;
    if (!stream || PulseApi()->stream_get_state(stream) != PA_STREAM_READY)
        return;
    const int gain = gain_.load();
    const uint32_t now = TickMs();
    meter_.BeginPass();
    for (;;) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (PulseApi()->stream_peek(stream, &data, &bytes) < 0) {
            DebugTrace("KeyboardAudio: capture read failed; reopening\n");
            OpenEndpoint();
            break;
        }
        if (bytes == 0)
            break;
        if (data) // null data is a hole in the stream: nothing to measure
            meter_.AddPacket(static_cast<const float*>(data), bytes / sizeof(float), 1, gain, now);
        PulseApi()->stream_drop(stream);
    }
    if (!meter_.PassHasValues())
        return;
    ++passesWithAudio_;
    PublishAudio(meter_.ComputeLevel());
    meter_.UpdateHistory();
}

void KeyboardAudio::PublishAudio(float level) {
    const uint32_t now = TickMs();
    const float dt = havePublished_ ? static_cast<float>(now - lastPublishTick_) / 1000.0f : 0.0f;
    havePublished_ = true;
    lastPublishTick_ = now;
    meter_.UpdateBands7(level, dt);

    const auto& wave = meter_.Wave();
    if (matrixScreen_) {
        matrixScreen_->SetAudioData(meter_.Bands7().data(), kSyntheticBands);
        matrixScreen_->SetMasterVolume(masterVolume_);
        matrixScreen_->SetInputWave(wave.data(), kWaveValues);
    }
    if (nimbusEffect_) {
        const BlockAnalysis& a = meter_.Analysis();
        const int percent = std::clamp(static_cast<int>(level * 100.0f), 0, 100);
        nimbusEffect_->SetExternalAudioData(level, meter_.Peak(), meter_.Average(), percent, meter_.Rms());
        nimbusEffect_->SetFFTSpectrum(a.Bands32(), a.Bands64());
        nimbusEffect_->SetBeatData(a.Beat(), a.BeatStrength(), a.Tempo(), a.Low(), a.Mid(), a.High());
    }
    if (visualizer_)
        visualizer_->FeedWave(wave.data(), kWaveValues);
}

KeyboardAudio::Status KeyboardAudio::GetStatus() const {
    std::lock_guard guard(lock_);
    Status s;
    s.running = running_.load();
    s.wanted = wanted_.load();
    s.asleep = asleep_.load();
    s.serverMissing = serverKnown_ == 0;
    s.wakes = wakes_;
    if (pulse_) {
        s.failedTries = pulse_->failedTries;
        s.connectTries = pulse_->connectTries;
        if (!pulse_->context && s.wanted && s.running) {
            const auto left = pulse_->reconnectAt - Clock::now();
            s.retryInMs = static_cast<int>(
                std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count()));
        }
        s.serverConnected = pulse_->connected;
        s.capturing = pulse_->Capturing();
        s.endpointName = pulse_->endpoint.name;
        s.sinkName = pulse_->endpoint.sink;
        s.monitorSource = pulse_->endpoint.monitor;
        s.sampleRate = pulse_->endpoint.rate;
    }
    s.passes = passes_;
    s.passesWithAudio = passesWithAudio_;
    s.blocks = meter_.Blocks();
    s.captureGain = gain_.load();
    s.level = meter_.Level();
    s.rms = meter_.Rms();
    s.peak = meter_.Peak();
    s.average = meter_.Average();
    s.bands7 = meter_.Bands7();
    s.wave = meter_.Wave();
    const BlockAnalysis& a = meter_.Analysis();
    s.loudnessGain = a.Loudness().Gain();
    s.analysisRate = a.Loudness().SampleRate();
    s.spectrum = a.Spectrum();
    s.bands32 = a.Bands32();
    s.bands64 = a.Bands64();
    s.beat = a.Beat();
    s.beatStrength = a.BeatStrength();
    s.tempo = a.Tempo();
    s.low = a.Low();
    s.mid = a.Mid();
    s.high = a.High();
    return s;
}

} // namespace kivo
