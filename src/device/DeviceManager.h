#pragma once

#include "catalog/Catalogue.h"
#include "device/ReportFrame.h"
#include "platform/HidBackend.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace kivo {

// Where DeviceManager posts its window messages (the main window): msg::kReceiverNotify for a
// receiver notification, lParam 1 when the keyboard behind the receiver is online, else 0. PostDeviceMessage
// is called from the device worker thread and must only queue the message.
class DeviceNotifySink {
public:
    virtual ~DeviceNotifySink() = default;
    virtual void PostDeviceMessage(int message, intptr_t wParam, intptr_t lParam) = 0;
};

// One supported (vendor, product[, product string]) and the model and link it stands for.
struct CatalogueEntry {
    int vendorId = 0;
    int productId = 0;
    std::string productName; // HID product string to require, or empty
    int modelId = 0;
    int link = 0; // 0 cable, 1 2.4 GHz receiver, 2 Bluetooth LE
};

// One open HID interface of a supported keyboard.
struct DeviceRecord {
    int index = 0;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string path;
    std::string reserved[3];
    std::shared_ptr<HidDevice> handle;
    int releaseNumber = 0;
    int modelId = 0; // for a receiver: the keyboard behind it (0 unknown)
    int link = 0;
    int online = 1;
    int battery = 100;
    int charging = 0;
};

// How a paged transfer treats the reports that come back for each page.
struct ReplyPolicy {
    // Reports passed over while the page's own reply is waited for.
    enum class Skip {
        LateReplies,   // well-formed replies that echo another command or page (and notifications)
        Notifications, // only notifications; every other report is this page's answer or a failure
    };
    enum class OnTimeout { Fail, Retry }; // a page without reply ends the transfer or uses up a try

    int timeoutMs = 200;
    Skip skip = Skip::LateReplies;
    OnTimeout onTimeout = OnTimeout::Fail;
    bool echoRequired = false; // an answer must echo the command and the page's offset

    // Ordinary paged reads and writes: a long wait, any late reply passed over, no second
    // chance without an answer.
    static const ReplyPolicy kPatient;
    // Streams and uploads: a short wait that uses up a try, only an echoing answer counts.
    static const ReplyPolicy kEchoed;
};

inline constexpr ReplyPolicy ReplyPolicy::kPatient{200, Skip::LateReplies, OnTimeout::Fail, false};
inline constexpr ReplyPolicy ReplyPolicy::kEchoed{36, Skip::Notifications, OnTimeout::Retry, true};

// The process-wide owner of the keyboards' HID interfaces: catalogue of supported ids,
// discovery, selection of the current handle and the report exchanges.
//
// Threads: the exchanges, discovery, queries and CloseAll run on the device worker only (one
// owner of device I/O). RegisterEntry, SetCurrentModel, DropCurrentHandle and the look-ups may be
// called from any thread; they take a short internal lock and do no I/O.
// A supported keyboard whose node is present but cannot be opened.
struct OpenProblem {
    std::string path;
    std::string product; // the interface's product string
    OpenFault fault = OpenFault::Permission;
    bool operator==(const OpenProblem&) const = default;
};

class DeviceManager {
public:
    // The process-wide instance over hidapi, created on first use.
    static DeviceManager& Instance();

    explicit DeviceManager(std::shared_ptr<HidBackend> backend);
    ~DeviceManager();
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    // --- set-up (before the worker starts) ---
    // Replaces the backend (e.g. the virtual keyboards in simulate mode); closes all devices.
    void SetBackend(std::shared_ptr<HidBackend> backend);
    HidBackend& Backend() const { return *backend_; }
    // How the manager waits (pacing, the pause before each open). Tests make it record only.
    void SetSleeper(std::function<void(int milliseconds)> sleeper);
    // Receiver of msg::kReceiverNotify (may be null).
    void SetNotifySink(DeviceNotifySink* sink) { sink_.store(sink); }
    // Told once per node when a supported keyboard is present but its node cannot be opened
    // for lack of permission. By default the text goes to stderr.
    void SetPermissionNotice(std::function<void(const std::string& message)> notice);
    // Supported keyboards present at the last enumeration whose node could not be opened for
    // lack of permission or because another program holds it. Any thread.
    std::vector<OpenProblem> OpenProblems() const;
    // Called (on the enumerating thread, without the manager's lock) whenever OpenProblems()
    // changes, also when a problem goes away. Set before the worker starts.
    void SetOpenProblemsListener(std::function<void()> listener) { problemsListener_ = std::move(listener); }

    // --- catalogue ---
    // Appends one supported entry (catalogue order). Any thread.
    void RegisterEntry(int vendorId, int productId, const std::string& productName, int modelId, int link);
    // Registers every mode of the catalogue, in its order, and answers KeyboardOf from it. The
    // catalogue is not copied: it must outlive the manager's use of it (the program's one
    // catalogue lives as long as its window). A later registration replaces the traits. Any
    // thread.
    void RegisterCatalogue(const Catalogue& catalogue);
    void RegisterCatalogue(const Catalogue&& catalogue) = delete; // a temporary would not outlive it
    // The catalogue's record of `model` (a copy; a default record, without traits, for a model
    // the catalogue does not name). Any thread.
    KeyboardRecord KeyboardOf(int model) const;
    // True when an entry matches: ids alone for an entry without product name, ids and the exact
    // product string otherwise. Any thread.
    bool IsProduct(int vendorId, int productId, const std::string& productString) const;
    // Model / link of the first entry with these ids and no product name; 0 when none.
    int ModelOf(int vendorId, int productId) const;
    int LinkOf(int vendorId, int productId) const;

    // --- discovery (worker) ---
    // Rebuilds the record list from the present interfaces of usage page 0xFF60 / usage 0x61,
    // pausing 200 ms before each open. Returns the number of records.
    int EnumerateDevice();
    // True when `deviceNode` (a notifier's node) is present now and is the keyboards' vendor
    // interface (usage page 0xFF60, usage 0x61); arrivals of other interfaces are ignored.
    bool IsVendorInterface(const std::string& deviceNode) const;
    // Closes every device and empties the list (only after an enumeration).
    void CloseAll();
    // Drops the current handle, closes all, enumerates and sets the opened flag. Returns the
    // number of records.
    int RebuildDeviceList();

    // --- look-ups (any thread; copies) ---
    std::vector<DeviceRecord> Records() const;
    // False when there are no records; else all records (current model 0) or the current model's.
    bool RecordsOfCurrentModel(std::vector<DeviceRecord>& out) const;
    // Among the current model's records: 0 cable, else 1 receiver, else 2 Bluetooth, else -1.
    int CurrentLink() const;
    // Online flag of the first record with this model and link, or -1.
    int OnlineOf(int modelId, int link) const;
    // Level and charging of the first cable record of the model; false when there is none.
    bool BatteryOf(int modelId, int& level, int& charging) const;
    // Level and charging of the first record of the model on `link`; false when there is none.
    bool BatteryOn(int modelId, int link, int& level, int& charging) const;
    // Online flag of the first record with these ids and link, when `productName` is empty;
    // -1 otherwise or when none.
    int PresenceOf(int vendorId, int productId, const std::string& productName, int link) const;

    // --- selection ---
    // The cached handle, else the current model's first cable record (pace 2 ms), first
    // Bluetooth record (2 ms) or first online receiver record (6 ms); null when none.
    std::shared_ptr<HidDevice> SelectCurrentHandle();
    // Sets the current model and drops the cached handle (the device stays open). Any thread.
    void SetCurrentModel(int modelId);
    int CurrentModel() const;
    // Keeps the current model in `word` (the shared context's) instead of a word of its own,
    // so the program has one current model: a store into `word` is the manager's current
    // model too; a word that holds 0 takes the model current now. nullptr: a word of its own
    // again (holding 0). Set-up: no worker may be
    // exchanging meanwhile; `word` must outlive the sharing.
    void ShareCurrentModel(std::atomic<int>* word);
    // Ends the sharing only when `word` is the shared one.
    void StopSharingCurrentModel(std::atomic<int>* word);
    void DropCurrentHandle();
    int Pace() const;

    // --- receiver and battery queries on a given handle (worker; raw reads) ---
    // Asks which keyboard is behind a receiver. `status` keeps ids 0/0 unless a recognised
    // reply came; returns false without a handle or when the 0xD0 write fails.
    bool QueryReceiverLink(HidDevice* handle, bool useBegin, ReceiverStatus& status);
    // Begin, battery (0x30), end; level = byte 8, charging = byte 9 of the 0x30 reply when
    // one came. False only without a handle.
    bool QueryBattery(HidDevice* handle, int& level, int& charging);
    // Polls every receiver record with a 5 ms read. True when one returned data (copied into
    // `buffer`); a 0xD0 frame also updates that record and sets `modelId`.
    bool GetDeviceNotify(std::span<uint8_t> buffer, int& modelId);

    // --- exchanges (worker) ---
    // One request and reply. `payload` holds at least 64 bytes (0xAA, command, ...); byte 4 is
    // capped to the page size. On success the first 64 bytes are overwritten with the reply
    // (zero-filled past a short reply). False without a device, on a failed write or no reply.
    bool SendRequest(std::span<uint8_t> payload);
    // Like SendRequest without pacing and capping; writes 65 bytes, waits 2 ms for the reply.
    bool SendFastRequest(std::span<uint8_t> payload);
    // Moves data.size() bytes with `command` in pages (paced, 200 ms replies). On success
    // `data` holds the reply data of every page. False for no device, an empty transfer, a
    // write failure, a missing reply, or a page not accepted (0x55) within six tries.
    bool TransferPages(uint8_t command, std::span<uint8_t> data);
    // The same paging without pacing, 36 ms replies, and only replies that echo the command and
    // offset count; a time-out uses up a try.
    bool TransferPagesChecked(uint8_t command, std::span<uint8_t> data);
    // Whether a transfer first reads away a report left over from an earlier exchange (a late
    // reply, a notification). `WhenUnsettled` skips that 1 ms read when the last exchange was a
    // transfer on the same handle whose every report was answered at the first try: nothing
    // can be left over, and a stream or an upload saves a millisecond per call.
    enum class Drain { Always, WhenUnsettled };
    // TransferPagesChecked of one part of a larger transfer: `data` goes to the keyboard as
    // the bytes from `offset` on (the reports carry offset-based page offsets), so a stream can
    // send a frame in slices between other commands.
    bool TransferPagesCheckedAt(uint8_t command, size_t offset, std::span<uint8_t> data,
                                Drain drain = Drain::Always);
    // TransferPagesChecked along the caller's own pages (offsets and lengths within `data`, a
    // page may be empty) instead of pages sized by the report, for a format that fixes its own
    // paging. False as TransferPagesChecked, and for an empty plan.
    bool TransferPagesCheckedAlong(uint8_t command, std::span<uint8_t> data, std::span<const Page> pages);
    // A read that also recognises receiver notification frames (traced, posted as msg::kReceiverNotify).
    // Returns the read's result unchanged.
    int HIDReadTimeout(HidDevice* device, std::span<uint8_t> buffer, int timeoutMs);
    // Waits `milliseconds` through the sleeper (SetSleeper), so tests do not wait. Worker thread.
    void Sleep(int milliseconds) const;
    // While set, transfers end (false) at the next page instead of running to their end: a
    // worker being stopped is not held up by a long, slow transfer. Any thread.
    void SetTransfersCancelled(bool cancelled) { transfersCancelled_.store(cancelled); }

private:
    enum class Pacing { Paced, Unpaced };
    bool Transfer(uint8_t command, std::span<uint8_t> data, Pacing pacing, const ReplyPolicy& policy,
                  size_t base = 0, Drain drain = Drain::Always, std::span<const Page> plan = {});
    void DrainLeftovers(HidDevice* device);
    bool RawExchange(HidDevice* device, const std::vector<uint8_t>& payload, std::vector<uint8_t>& reply,
                     int timeoutMs);

    std::shared_ptr<HidBackend> backend_;
    std::atomic<bool> transfersCancelled_{false};
    // The handle whose last exchange left nothing unread (see Drain); worker only.
    std::weak_ptr<HidDevice> settled_;
    std::function<void(int)> sleeper_;
    std::function<void(const std::string&)> permissionNotice_;
    std::function<void()> problemsListener_;
    std::atomic<DeviceNotifySink*> sink_{nullptr};
    std::atomic<int> ownModel_{0};
    std::atomic<std::atomic<int>*> model_{&ownModel_}; // the current model's word

    mutable std::mutex lock_; // guards everything below
    std::vector<CatalogueEntry> entries_;
    const Catalogue* catalogue_ = nullptr; // the program's, for the keyboards' traits
    std::vector<DeviceRecord> records_;
    std::set<std::string> permissionToldFor_;
    std::vector<OpenProblem> problems_;
    std::shared_ptr<HidDevice> current_;
    int currentOf_ = 0; // the model current_ was chosen for
    int pace_ = 6;
    bool opened_ = false;
};

} // namespace kivo
