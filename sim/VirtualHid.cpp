/*
 * Implements the HID backend, device and notifier interfaces in memory. A write on an open handle
 * passes through the faults of its link to the virtual keyboard's firmware; the reply is stamped
 * with the time it becomes readable and queued for the handles open on that node, where Read waits
 * for it. Backend, handles and notifiers share one State, so handles and notifiers may outlive the
 * backend. Its data is guarded by `lock`, while event callbacks run under `notifyLock` after
 * `lock` has been released, which lets them call the backend again.
 */
#include "sim/VirtualHid.h"

#include "platform/Paths.h"
#include "sim/KeyboardMemory.h"
#include "sim/LayoutFactory.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

namespace kivo::sim {

namespace {

using Clock = std::chrono::steady_clock;

// Input queue of one open handle, each report paired with the time from which it may be read. Read
// looks only at the front, so reports come out in the order of delivery even when a later one is
// ready sooner.
struct Queue {
    std::deque<std::pair<Clock::time_point, std::vector<uint8_t>>> items;
    // Stays set once set: further reads and writes on the handle return -1.
    bool cancelled = false;
};

// One plugged HID interface with its faults; both vanish when the link is pulled. The vendor
// interface speaks the 0xAA protocol, while a boot-keyboard interface takes writes but never
// answers them.
struct Interface {
    std::string node;
    std::string interfacePath;
    int keyboard = 0;
    int link = 0;
    uint16_t productId = 0;
    uint16_t usagePage = 0xFF60;
    uint16_t usage = 0x61;
    // Counts the report ID byte: 65 is the ID plus 64 bytes of payload.
    size_t reportLength = 65;
    std::chrono::microseconds latency{1000};
    std::string productString;
    std::string companion; // the boot-keyboard interface plugged with this link
    bool vendor = true;
    // faults
    int refuse = 0;
    // Negative: a request is refused whatever its command, except 0xD0.
    int refuseCommand = -1;
    int drop = 0;
    int notifyInstead = 0;
    int misecho = 0;
    // Added to the delay of the next reply, then cleared.
    int hangMs = 0;
    // -1 is off; 0 makes the next write pull the link.
    int unplugAfter = -1;
    int sleepAfter = -1; // receiver: its keyboard falls asleep after this many more requests
    bool productIdZero = false;
    // While above 0, refusals, drops, notifications and wrong echoes are held back.
    int faultsAfter = 0;
    bool denied = false;
    // Vendor and product ID the receiver reports in place of the model's own.
    std::optional<std::pair<uint16_t, uint16_t>> behind;
    // When the newest reply becomes readable; the next one is timed from there.
    Clock::time_point lastReady{};
    // Weak, because the handle owns its queue. A closed handle leaves an expired entry, which
    // Deliver skips.
    std::vector<std::weak_ptr<Queue>> queues;
    std::deque<WireRecord> wire; // the newest records, at most the backend's limit
};

// Appends to a bounded record, dropping the oldest first.
void Keep(std::deque<WireRecord>& wire, WireRecord record, size_t limit) {
    wire.push_back(std::move(record));
    while (wire.size() > limit)
        wire.pop_front();
}

// Sleep belongs to the keyboard but shows only on receiver links; over cable or Bluetooth it keeps
// answering.
struct KeyboardEntry {
    std::unique_ptr<VirtualKeyboard> firmware;
    bool asleep = false;
    std::filesystem::path memoryFile; // empty: nothing kept
};

} // namespace

// Shared by the backend, its handles and its notifiers. A callback may take `lock` while
// `notifyLock` is held, so `notifyLock` must not be requested while holding `lock`: two threads
// doing it in opposite order would block each other for good.
struct VirtualHidBackend::State {
    mutable std::mutex lock;
    std::condition_variable changed;
    std::map<int, KeyboardEntry> keyboards;
    std::map<std::string, Interface> interfaces;              // plugged only
    std::map<std::string, std::deque<WireRecord>> pulledWire; // records of pulled links
    size_t wireLimit = kDefaultWireRecords;
    // Starts at 1 because AddKeyboard returns 0 for an unknown model.
    int nextKeyboard = 1;
    std::filesystem::path memoryFolder;
    int nextNode = 0;
    std::chrono::microseconds defaultLatency{1000};

    // Recursive, so that a callback may plug or unplug a link, which notifies again on the same
    // thread.
    std::recursive_mutex notifyLock; // held while callbacks run, so Stop() waits for them
    std::map<int, DeviceNotifier::Callback> notifiers;
    int nextNotifier = 1;

    // Call without holding `lock`.
    void Notify(const std::vector<DeviceEvent>& events) {
        std::lock_guard guard(notifyLock);
        for (const DeviceEvent& event : events) {
            for (auto& [id, callback] : notifiers)
                callback(event);
        }
    }

    // Needs `lock`. The pointer survives insertions, since std::map does not move its elements,
    // but not the removal of its interface.
    Interface* Find(const std::string& node) {
        auto it = interfaces.find(node);
        return it == interfaces.end() ? nullptr : &it->second;
    }

    // Builds the 0xAA 0xD0 status frame, with the keyboard's IDs low byte first: vendor 0x36B0
    // puts 0xB0 at byte 9 and 0x36 at byte 10. The product ID is the one the model has on its
    // cable, not the receiver's. Needs `lock`.
    std::vector<uint8_t> ReceiverFrame(const Interface& iface) {
        std::vector<uint8_t> frame(iface.reportLength - 1, 0);
        const KeyboardEntry& kb = keyboards.at(iface.keyboard);
        const bool online = !kb.asleep;
        uint16_t vid = kVendorId;
        uint16_t pid = kb.firmware->Model().cablePid;
        if (iface.behind) {
            vid = iface.behind->first;
            pid = iface.behind->second;
        }
        // Checked after `behind`, so zero wins over IDs set there. A sleeping keyboard still shows
        // its IDs.
        if (iface.productIdZero && online)
            vid = pid = 0;
        frame[0] = 0xAA;
        frame[1] = 0xD0;
        frame[9] = static_cast<uint8_t>(vid & 0xFF);
        frame[10] = static_cast<uint8_t>(vid >> 8);
        frame[11] = static_cast<uint8_t>(pid & 0xFF);
        frame[12] = static_cast<uint8_t>(pid >> 8);
        frame[13] = online ? 4 : 0;
        return frame;
    }

    // The keyboard stops answering behind its receivers, which say so at once (lock held).
    void FallAsleep(int keyboard) {
        KeyboardEntry& kb = keyboards.at(keyboard);
        // Keeps the receivers from announcing the same change twice.
        if (kb.asleep)
            return;
        // Must come before the frames are built, as ReceiverFrame reads it for the online byte.
        kb.asleep = true;
        for (auto& [node, iface] : interfaces)
            if (iface.keyboard == keyboard && iface.link == kSimReceiver && iface.vendor)
                Deliver(iface, ReceiverFrame(iface), Clock::now());
    }

    // Needs `lock`. Logs the report once and gives each open handle its own copy. With no handle
    // open the report is logged but nobody can read it later. Readers are woken at once and wait
    // out the time until `ready` themselves.
    void Deliver(Interface& iface, std::vector<uint8_t> report, Clock::time_point ready) {
        Keep(iface.wire, {WireRecord::Direction::FromDevice, report}, wireLimit);
        for (auto& weak : iface.queues) {
            if (auto queue = weak.lock())
                queue->items.emplace_back(ready, report);
        }
        changed.notify_all();
    }

    // Decides what a request gets back; no value means silence. A refusal comes before the
    // firmware is asked, so a refused request changes nothing in the keyboard. Dropped, replaced
    // and altered replies come after it, so there the request has taken effect although the answer
    // is lost or wrong. Needs `lock`.
    std::optional<std::vector<uint8_t>> Reply(Interface& iface, std::span<const uint8_t> payload) {
        // Eight bytes are the minimum because byte 7 carries the status in replies.
        if (!iface.vendor || payload.size() < 8 || payload[0] != 0xAA)
            return std::nullopt;
        const uint8_t command = payload[1];
        const size_t payloadSize = iface.reportLength - 1;
        // Read before the countdown: with faultsAfter = 2 the first two requests are answered
        // normally and the third is the first that can fail.
        const bool faulty = iface.faultsAfter == 0;
        if (!faulty)
            --iface.faultsAfter;
        // 0xD0 is exempt: it asks for the receiver's status, and a receiver answers it without the
        // keyboard.
        if (faulty && iface.refuse > 0 && command != 0xD0 &&
            (iface.refuseCommand < 0 || iface.refuseCommand == command)) {
            --iface.refuse;
            std::vector<uint8_t> refusal(payloadSize, 0);
            // The refusal repeats the first five request bytes and carries 0x0F in byte 7, where
            // an accepted request has 0x55.
            std::copy_n(payload.begin(), 5, refusal.begin());
            refusal[7] = 0x0F;
            return refusal;
        }
        KeyboardEntry& kb = keyboards.at(iface.keyboard);
        std::optional<std::vector<uint8_t>> reply;
        if (iface.link == kSimReceiver) {
            if (command == 0xD0) {
                reply = ReceiverFrame(iface);
            } else if (!kb.asleep) {
                // Skipped while the keyboard sleeps, which leaves `reply` empty, so the reader
                // runs into its timeout.
                reply = kb.firmware->Handle(payload, payloadSize);
                if (reply && command == 0x10) {
                    // The receiver names the keyboard it talks to in its begin reply.
                    std::vector<uint8_t> frame = ReceiverFrame(iface);
                    (*reply)[9] = 0xB0;
                    (*reply)[10] = 0x36;
                    (*reply)[11] =
                        iface.behind ? frame[11] : static_cast<uint8_t>(kb.firmware->Model().cablePid);
                    (*reply)[12] =
                        iface.behind ? frame[12] : static_cast<uint8_t>(kb.firmware->Model().cablePid >> 8);
                }
            }
        } else {
            reply = kb.firmware->Handle(payload, payloadSize);
        }
        // Saves only after a command that changes memory and was accepted. This happens before the
        // reply can be dropped, so the file matches the keyboard even if the program never hears
        // back. A failed save is printed and does not alter the reply.
        if (reply && !kb.memoryFile.empty() && ChangesMemory(command) && (*reply)[7] == 0x55 &&
            !SaveMemoryFile(*kb.firmware, kb.memoryFile))
            std::fprintf(stderr, "kivo: the virtual keyboard cannot keep its memory in %s\n",
                         kb.memoryFile.string().c_str());
        if (!reply || !faulty)
            return reply;
        // One fault is spent per reply, in this order: with one drop and one notification pending,
        // the first reply is lost and the second replaced.
        if (iface.drop > 0) {
            --iface.drop;
            return std::nullopt;
        }
        if (iface.notifyInstead > 0) {
            --iface.notifyInstead;
            return ReceiverFrame(iface);
        }
        // Raises byte 2 by one, so the reply differs from the firmware's own in that byte; 0xFF
        // wraps to 0.
        if (iface.misecho > 0) {
            --iface.misecho;
            (*reply)[2] = static_cast<uint8_t>((*reply)[2] + 1);
        }
        return reply;
    }

    // Removes a link and its companion; returns the removal events. Caller holds `lock`.
    std::vector<DeviceEvent> Pull(const std::string& node) {
        // Stays empty when the node is not plugged, which Unplug reports as false.
        std::vector<DeviceEvent> events;
        Interface* iface = Find(node);
        if (iface == nullptr)
            return events;
        // Copied because the interface that holds it is erased in the loop below. It is empty for
        // a boot-keyboard interface, so pulling that node by itself leaves the vendor interface
        // plugged.
        const std::string companion = iface->companion;
        if (VirtualKeyboard& firmware = *keyboards.at(iface->keyboard).firmware; firmware.lcd)
            firmware.lcd->LinkLost(); // an upload is tied to the link it came over
        for (const std::string& name : {node, companion}) {
            Interface* gone = Find(name);
            if (gone == nullptr)
                continue;
            events.push_back({DeviceEvent::Kind::Removal, gone->interfacePath, gone->node});
            // The log moves out of the interface before it is erased, so Wire can still return it.
            auto& kept = pulledWire[name];
            for (WireRecord& record : gone->wire)
                Keep(kept, std::move(record), wireLimit);
            interfaces.erase(name);
        }
        // Wakes waiting readers, which no longer find their node and return -1.
        changed.notify_all();
        return events;
    }
};

namespace {

// One open handle. It keeps the node's name instead of a pointer and looks the interface up on
// each read and write, so a pulled link gives -1 and not a dangling pointer.
class VirtualDevice final : public HidDevice {
public:
    VirtualDevice(std::shared_ptr<VirtualHidBackend::State> state, std::string node, size_t reportLength)
        : state_(std::move(state)), node_(std::move(node)), reportLength_(reportLength),
          queue_(std::make_shared<Queue>()) {
        // If the link was pulled after Open checked it, the queue is not registered and reads and
        // writes return -1.
        std::lock_guard guard(state_->lock);
        if (Interface* iface = state_->Find(node_))
            iface->queues.push_back(queue_);
    }

    // Handles the request at once, so the keyboard's state has changed when this returns; only the
    // reply is held back for the latency. The first byte of `report` is the report ID. Returns the
    // full size, or -1 when the handle is cancelled, the link is gone or the report is empty.
    int Write(std::span<const uint8_t> report) override {
        // Collected under the lock and announced after it is released, as Notify requires.
        std::vector<DeviceEvent> pulled;
        int result = -1;
        {
            std::lock_guard guard(state_->lock);
            Interface* iface = state_->Find(node_);
            if (iface == nullptr || queue_->cancelled || report.empty())
                return -1;
            // With unplugAfter = 2, two writes pass while it counts down to 0; the third pulls the
            // link and returns -1 without reaching the firmware. `iface` is gone after Pull.
            if (iface->unplugAfter == 0) {
                pulled = state_->Pull(node_);
            } else {
                if (iface->unplugAfter > 0)
                    --iface->unplugAfter;
                Keep(iface->wire, {WireRecord::Direction::ToDevice, {report.begin(), report.end()}},
                     state_->wireLimit);
                // A report longer than the link's length is cut. The size is at least 1 here, so
                // the subtraction cannot wrap, and a lone ID byte gives an empty payload, which
                // gets no reply.
                const size_t payloadSize = std::min(report.size(), iface->reportLength) - 1;
                const std::span<const uint8_t> payload = report.subspan(1, payloadSize);
                if (auto reply = state_->Reply(*iface, payload)) {
                    // Input reports have a fixed size and no ID byte, so the reply is padded with
                    // zeros or cut.
                    reply->resize(iface->reportLength - 1, 0);
                    const Clock::time_point now = Clock::now();
                    // Counts from the previous reply if that is still pending, so quick requests
                    // queue up: at a latency of 1000 µs, two writes at time 0 become readable at
                    // 1000 and 2000 µs.
                    Clock::time_point ready = std::max(now, iface->lastReady) + iface->latency +
                                              std::chrono::milliseconds(iface->hangMs);
                    // Cleared only when a reply was delayed; a request without a reply leaves it
                    // for the next one.
                    iface->hangMs = 0;
                    iface->lastReady = ready;
                    state_->Deliver(*iface, std::move(*reply), ready);
                }
                // Comes after the delivery, so the last counted request is still answered: with
                // sleepAfter = 1 this write gets its reply and the next one none. Zero and below
                // never trigger.
                if (iface->sleepAfter > 0 && --iface->sleepAfter == 0)
                    state_->FallAsleep(iface->keyboard);
                result = static_cast<int>(report.size());
            }
        }
        if (!pulled.empty())
            state_->Notify(pulled);
        return result;
    }

    // Returns the bytes copied, 0 on timeout or -1 once the handle is cancelled or its link is
    // gone. A negative timeout waits without limit and 0 only polls. If the buffer is shorter than
    // the report, the rest of the report is discarded.
    int Read(std::span<uint8_t> buffer, int timeoutMs) override {
        std::unique_lock guard(state_->lock);
        const Clock::time_point deadline =
            timeoutMs < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // Checked before the queue, so reports still waiting are not handed out after the link
            // is pulled.
            if (state_->Find(node_) == nullptr || queue_->cancelled)
                return -1;
            const Clock::time_point now = Clock::now();
            if (!queue_->items.empty() && queue_->items.front().first <= now) {
                std::vector<uint8_t> report = std::move(queue_->items.front().second);
                queue_->items.pop_front();
                const size_t n = std::min(buffer.size(), report.size());
                std::copy_n(report.begin(), n, buffer.begin());
                return static_cast<int>(n);
            }
            if (now >= deadline)
                return 0;
            // Sleeps until the deadline or until the front report is ready, whichever is earlier.
            // A delivery, a cancel or a pulled link ends the wait sooner, and the loop then checks
            // all conditions afresh, which also covers spurious wake-ups.
            Clock::time_point wake = deadline;
            if (!queue_->items.empty())
                wake = std::min(wake, queue_->items.front().first);
            state_->changed.wait_until(guard, wake);
        }
    }

    size_t InputReportLength() const override { return reportLength_; }
    size_t OutputReportLength() const override { return reportLength_; }

    // Can run while another thread sits in Read, because the wait there releases `lock`.
    void Cancel() override {
        std::lock_guard guard(state_->lock);
        queue_->cancelled = true;
        state_->changed.notify_all();
    }

private:
    std::shared_ptr<VirtualHidBackend::State> state_;
    std::string node_;
    size_t reportLength_;
    std::shared_ptr<Queue> queue_;
};

class VirtualNotifier final : public DeviceNotifier {
public:
    explicit VirtualNotifier(std::shared_ptr<VirtualHidBackend::State> state) : state_(std::move(state)) {}
    ~VirtualNotifier() override { Stop(); }

    // Fails without a callback or when already started. ID 0 stands for "not started", which is
    // why nextNotifier begins at 1.
    bool Start(Callback callback) override {
        if (id_ != 0 || !callback)
            return false;
        std::lock_guard guard(state_->notifyLock);
        id_ = state_->nextNotifier++;
        state_->notifiers[id_] = std::move(callback);
        return true;
    }
    // Does nothing further on a second call, so the destructor can follow an explicit Stop.
    void Stop() override {
        std::lock_guard guard(state_->notifyLock);
        if (id_ != 0)
            state_->notifiers.erase(id_);
        id_ = 0;
    }
    std::string Source() const override { return "virtual"; }

private:
    std::shared_ptr<VirtualHidBackend::State> state_;
    int id_ = 0;
};

} // namespace

VirtualHidBackend::VirtualHidBackend() : state_(std::make_shared<State>()) {}

// Woken readers return -1. No removal events are sent, and the State lives on until the last
// handle or notifier lets go of it.
VirtualHidBackend::~VirtualHidBackend() {
    std::lock_guard guard(state_->lock);
    state_->interfaces.clear(); // open handles now fail instead of talking to nobody
    state_->changed.notify_all();
}

int VirtualHidBackend::AddKeyboard(int modelId) {
    const ModelTraits* model = FindModel(modelId);
    if (model == nullptr)
        return 0;
    // The shipped layout files are what the program reads too; the built-in table only stands
    // in when they cannot be found.
    FactoryData factory;
    if (!FactoryDataFromFiles(modelId, ProgramFolder(), factory))
        factory = BuiltInFactoryData(*model);
    // The overload takes `lock` itself, so the layout files have been read without holding it.
    return AddKeyboard(modelId, std::move(factory));
}

int VirtualHidBackend::AddKeyboard(int modelId, FactoryData factory) {
    const ModelTraits* model = FindModel(modelId);
    if (model == nullptr)
        return 0;
    std::lock_guard guard(state_->lock);
    // IDs count up and are not reused.
    const int id = state_->nextKeyboard++;
    KeyboardEntry& entry = state_->keyboards[id];
    entry.firmware = std::make_unique<VirtualKeyboard>(*model, std::move(factory));
    // The name combines ID and model: a model 102 added second uses keyboard-2-102.mem. A later
    // run thus finds the same memory only if it adds its keyboards in the same order.
    if (!state_->memoryFolder.empty()) {
        entry.memoryFile = state_->memoryFolder /
                           ("keyboard-" + std::to_string(id) + "-" + std::to_string(modelId) + ".mem");
        (void)LoadMemoryFile(*entry.firmware, entry.memoryFile); // a first start has no file yet
    }
    return id;
}

// Applies to keyboards added from now on; those already there keep their file or go without.
void VirtualHidBackend::SetMemoryFolder(const std::filesystem::path& folder) {
    std::lock_guard guard(state_->lock);
    state_->memoryFolder = folder;
}

// Returns the node of the vendor interface, or an empty string when the keyboard or the link does
// not exist.
std::string VirtualHidBackend::Plug(int keyboard, int link, PlugOptions options) {
    std::vector<DeviceEvent> events;
    std::string node;
    {
        std::lock_guard guard(state_->lock);
        auto kb = state_->keyboards.find(keyboard);
        if (kb == state_->keyboards.end())
            return "";
        const ModelTraits& model = kb->second.firmware->Model();
        const uint16_t pid = link == kSimCable       ? model.cablePid
                             : link == kSimReceiver  ? model.receiverPid
                             : link == kSimBluetooth ? model.bluetoothPid
                                                     : 0;
        // Product ID 0 means the model lacks this link. Nine bytes are the report ID plus the
        // eight that Reply needs.
        if (pid == 0 || options.reportLength < 9)
            return "";
        auto make = [&](bool vendor) {
            Interface iface;
            // Numbers are not reused after unplugging, so a node's records in pulledWire cannot
            // mix with those of a later link.
            const int number = state_->nextNode++;
            iface.node = "/dev/vhidraw" + std::to_string(number);
            char path[160];
            // The first node, on the cable of model 101, ends in
            // 0003:36B0:3001.0001/HIDRAW/VHIDRAW0.
            std::snprintf(path, sizeof path, "/SYS/DEVICES/VIRTUAL/KIVO/%04X:%04X:%04X.%04X/HIDRAW/VHIDRAW%d",
                          link == kSimBluetooth ? 5 : 3, kVendorId, pid, number + 1, number);
            iface.interfacePath = path;
            iface.keyboard = keyboard;
            iface.link = link;
            iface.productId = pid;
            iface.vendor = vendor;
            iface.usagePage = vendor ? 0xFF60 : 0x0001;
            iface.usage = vendor ? 0x61 : 0x06;
            iface.reportLength = options.reportLength;
            const auto base = options.latencyUs >= 0 ? std::chrono::microseconds(options.latencyUs)
                                                     : state_->defaultLatency;
            // Only the default is doubled for a receiver: 1000 µs becomes 2000, while a latency
            // given in the options is used as it is.
            iface.latency = (link == kSimReceiver && options.latencyUs < 0) ? base * 2 : base;
            iface.productString = !options.productString.empty() ? options.productString
                                  : link == kSimReceiver         ? model.name + " Receiver"
                                                                 : model.name;
            return iface;
        };
        // Made first, so it gets the lower node number, although the boot interface's arrival is
        // announced before it.
        Interface vendorIface = make(true);
        // Copied now, since the interface is moved into the map further down.
        node = vendorIface.node;
        if (options.withKeyboardInterface) {
            Interface boot = make(false);
            // The link from vendor to boot interface lets Pull remove both together.
            vendorIface.companion = boot.node;
            events.push_back({DeviceEvent::Kind::Arrival, boot.interfacePath, boot.node});
            state_->interfaces.emplace(boot.node, std::move(boot));
        }
        events.push_back({DeviceEvent::Kind::Arrival, vendorIface.interfacePath, vendorIface.node});
        state_->interfaces.emplace(node, std::move(vendorIface));
    }
    state_->Notify(events);
    return node;
}

bool VirtualHidBackend::Unplug(const std::string& node) {
    std::vector<DeviceEvent> events;
    {
        std::lock_guard guard(state_->lock);
        events = state_->Pull(node);
    }
    state_->Notify(events);
    return !events.empty();
}

// Receivers send their status frame on a real change in either direction; setting the same state
// again sends nothing.
void VirtualHidBackend::SetAsleep(int keyboard, bool asleep) {
    std::lock_guard guard(state_->lock);
    auto kb = state_->keyboards.find(keyboard);
    if (kb == state_->keyboards.end() || kb->second.asleep == asleep)
        return;
    kb->second.asleep = asleep;
    for (auto& [node, iface] : state_->interfaces) {
        if (iface.keyboard == keyboard && iface.link == kSimReceiver && iface.vendor)
            state_->Deliver(iface, state_->ReceiverFrame(iface), Clock::now());
    }
}

// Sends no report; only the values in the firmware change.
void VirtualHidBackend::SetBattery(int keyboard, int level, bool charging) {
    WithKeyboard(keyboard, [&](VirtualKeyboard& kb) {
        kb.battery = std::clamp(level, 0, 100);
        kb.charging = charging;
    });
}

// `fn` runs with `lock` held, so it must not call the backend: the mutex is not recursive and the
// thread would block itself. For an unknown ID `fn` is not called.
void VirtualHidBackend::WithKeyboard(int keyboard, const std::function<void(VirtualKeyboard&)>& fn) {
    std::lock_guard guard(state_->lock);
    auto kb = state_->keyboards.find(keyboard);
    if (kb != state_->keyboards.end())
        fn(*kb->second.firmware);
}

std::vector<SimKeyboardState> VirtualHidBackend::Keyboards() const {
    std::lock_guard guard(state_->lock);
    std::vector<SimKeyboardState> list;
    for (const auto& [id, kb] : state_->keyboards)
        list.push_back({id, kb.firmware->Model().modelId, kb.asleep, kb.firmware->battery,
                        kb.firmware->charging, kb.firmware->Model().matrix, kb.firmware->MatrixShown()});
    return list;
}

std::vector<SimLinkState> VirtualHidBackend::Links() const {
    std::lock_guard guard(state_->lock);
    std::vector<SimLinkState> list;
    // Ordered by the node's text, so /dev/vhidraw10 comes before /dev/vhidraw2; Enumerate sorts by
    // number instead.
    for (const auto& [node, iface] : state_->interfaces)
        list.push_back({node, iface.keyboard, iface.link, iface.vendor});
    return list;
}

// Read when a link is plugged, so existing links keep their latency.
void VirtualHidBackend::SetDefaultLatency(std::chrono::microseconds latency) {
    std::lock_guard guard(state_->lock);
    state_->defaultLatency = latency;
}

// Replies already queued keep their time.
bool VirtualHidBackend::SetLatency(const std::string& node, std::chrono::microseconds latency) {
    std::lock_guard guard(state_->lock);
    Interface* iface = state_->Find(node);
    if (iface == nullptr)
        return false;
    iface->latency = latency;
    return true;
}

// Runs `body` under `lock` with `iface` pointing at the plugged interface; an unknown node is
// ignored silently. A comma in the body must stand inside parentheses, or the preprocessor takes
// it as a second argument.
#define KIVO_SIM_FAULT(body)                                                                                 \
    std::lock_guard guard(state_->lock);                                                                     \
    if (Interface* iface = state_->Find(node))                                                               \
    body

void VirtualHidBackend::RefusePages(const std::string& node, int times, int command) {
    KIVO_SIM_FAULT({
        iface->refuse = times;
        iface->refuseCommand = command;
    });
}
void VirtualHidBackend::DelayFaults(const std::string& node, int requests) {
    // Reply treats exactly 0 as "faults active", so a negative count would hold them back for
    // good.
    KIVO_SIM_FAULT({ iface->faultsAfter = std::max(0, requests); });
}
void VirtualHidBackend::DenyAccess(const std::string& node, bool denied) {
    // Only Open looks at this; handles already open go on working.
    KIVO_SIM_FAULT({ iface->denied = denied; });
}
void VirtualHidBackend::DropReplies(const std::string& node, int count) {
    KIVO_SIM_FAULT({ iface->drop = count; });
}
void VirtualHidBackend::AnswerWithNotification(const std::string& node, int count) {
    KIVO_SIM_FAULT({ iface->notifyInstead = count; });
}
void VirtualHidBackend::MisechoReplies(const std::string& node, int count) {
    KIVO_SIM_FAULT({ iface->misecho = count; });
}
void VirtualHidBackend::Hang(const std::string& node, int milliseconds) {
    KIVO_SIM_FAULT({ iface->hangMs = milliseconds; });
}
void VirtualHidBackend::UnplugAfterReports(const std::string& node, int reports) {
    KIVO_SIM_FAULT({ iface->unplugAfter = reports; });
}
void VirtualHidBackend::SleepAfterReports(const std::string& node, int reports) {
    KIVO_SIM_FAULT({ iface->sleepAfter = reports; });
}
void VirtualHidBackend::ReportProductIdZero(const std::string& node, bool enabled) {
    KIVO_SIM_FAULT({ iface->productIdZero = enabled; });
}
void VirtualHidBackend::SetKeyboardBehindReceiver(const std::string& node, uint16_t vendorId,
                                                  uint16_t productId) {
    KIVO_SIM_FAULT({ iface->behind = std::make_pair(vendorId, productId); });
}
void VirtualHidBackend::SendNotification(const std::string& node) {
    KIVO_SIM_FAULT({ state_->Deliver(*iface, state_->ReceiverFrame(*iface), Clock::now()); });
}

#undef KIVO_SIM_FAULT

// Returns a copy, oldest record first, for plugged and pulled nodes alike; a node that never
// existed gives an empty list.
std::vector<WireRecord> VirtualHidBackend::Wire(const std::string& node) const {
    std::lock_guard guard(state_->lock);
    std::vector<WireRecord> wire;
    if (auto it = state_->pulledWire.find(node); it != state_->pulledWire.end())
        wire.assign(it->second.begin(), it->second.end());
    if (auto it = state_->interfaces.find(node); it != state_->interfaces.end())
        wire.insert(wire.end(), it->second.wire.begin(), it->second.wire.end());
    return wire;
}

std::vector<std::vector<uint8_t>> VirtualHidBackend::Received(const std::string& node) const {
    std::vector<std::vector<uint8_t>> reports;
    // Wire takes `lock` itself, so this method must not hold it.
    for (WireRecord& record : Wire(node)) {
        if (record.direction == WireRecord::Direction::ToDevice)
            reports.push_back(std::move(record.bytes));
    }
    return reports;
}

void VirtualHidBackend::SetWireLimit(size_t records) {
    std::lock_guard guard(state_->lock);
    // At least 1, so the newest record survives. Plugged links are trimmed right away.
    state_->wireLimit = std::max<size_t>(records, 1);
    for (auto& [node, iface] : state_->interfaces)
        while (iface.wire.size() > state_->wireLimit)
            iface.wire.pop_front();
}

void VirtualHidBackend::ClearWire() {
    std::lock_guard guard(state_->lock);
    state_->pulledWire.clear();
    for (auto& [node, iface] : state_->interfaces)
        iface.wire.clear();
}

std::string VirtualHidBackend::InterfacePath(const std::string& node) const {
    std::lock_guard guard(state_->lock);
    auto it = state_->interfaces.find(node);
    return it == state_->interfaces.end() ? "" : it->second.interfacePath;
}

std::unique_ptr<DeviceNotifier> VirtualHidBackend::CreateNotifier() {
    return std::make_unique<VirtualNotifier>(state_);
}

std::vector<HidDeviceInfo> VirtualHidBackend::Enumerate() {
    std::lock_guard guard(state_->lock);
    std::vector<HidDeviceInfo> list;
    for (const auto& [node, iface] : state_->interfaces) {
        HidDeviceInfo info;
        info.path = node;
        info.vendorId = kVendorId;
        info.productId = iface.productId;
        info.productString = iface.productString;
        info.releaseNumber = state_->keyboards.at(iface.keyboard).firmware->Model().firmware;
        info.usagePage = iface.usagePage;
        info.usage = iface.usage;
        info.interfaceNumber = iface.vendor ? 1 : 0;
        list.push_back(std::move(info));
    }
    // Plugging order, like a fresh enumeration of the system.
    std::sort(list.begin(), list.end(), [](const HidDeviceInfo& a, const HidDeviceInfo& b) {
        // "/dev/vhidraw" has 12 characters, so the rest is the number, and 10 sorts after 2.
        return std::stoi(a.path.substr(12)) < std::stoi(b.path.substr(12));
    });
    return list;
}

std::unique_ptr<HidDevice> VirtualHidBackend::Open(const std::string& path, std::string* error,
                                                   OpenFault* fault) {
    // Reset first, so an unknown node is reported as None and only a denied one as Permission.
    if (fault != nullptr)
        *fault = OpenFault::None;
    size_t reportLength = 0;
    {
        std::lock_guard guard(state_->lock);
        Interface* iface = state_->Find(path);
        if (iface == nullptr) {
            if (error != nullptr)
                *error = "no such virtual device: " + path;
            return nullptr;
        }
        if (iface->denied) {
            if (error != nullptr)
                *error = "cannot open " + path + ": Permission denied";
            if (fault != nullptr)
                *fault = OpenFault::Permission;
            return nullptr;
        }
        // Copied out because the handle is created after `lock` is released: its constructor takes
        // the same mutex.
        reportLength = iface->reportLength;
    }
    return std::make_unique<VirtualDevice>(state_, path, reportLength);
}

} // namespace kivo::sim
