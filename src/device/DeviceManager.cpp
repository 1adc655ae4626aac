/*
 * Finds the supported keyboards and receivers, keeps a record with an open handle for each, and
 * carries requests to the current one. RebuildDeviceList fills the records through
 * EnumerateDevice; SelectCurrentHandle then picks the handle for the current model, and
 * SendRequest, SendFastRequest and the paged transfers write and read through it. lock_ guards the
 * records, the catalogue entries and the chosen handle, and is released before device reads and
 * writes, which work on shared handles instead. settled_ remembers the device whose last transfer
 * left no reply outstanding, so every other exchange clears it first.
 */
#include "device/DeviceManager.h"

#include "catalog/Catalogue.h"
#include "platform/DebugOutput.h"
#include "platform/WindowMessages.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace kivo {

namespace {

constexpr int kReplyTimeoutMs = ReplyPolicy::kPatient.timeoutMs;
constexpr int kFastReplyTimeoutMs = 2;
constexpr int kDrainTimeoutMs = 1;
// The receiver keeps its notifications queued until read: the poll only looks (no wait).
constexpr int kNotifyPollTimeoutMs = 0;
constexpr int kOpenPauseMs = 200;
constexpr int kReceiverQueryPauseMs = 10;
constexpr int kPaceDirect = 2;
constexpr int kPaceReceiver = 6;
constexpr size_t kFastReportLength = 65;
constexpr size_t kMaxPathLength = 1023;

size_t ReadLength(const HidDevice& device) {
    // Never read into less than a whole payload; a short report simply fills less of it.
    return std::max<size_t>(device.InputReportLength(), frame::kPayloadSize + 1);
}

// Stands in for bytes past the end of a short report, so a field such as byte 13 reads as 0 there.
uint8_t ByteOr0(std::span<const uint8_t> bytes, size_t index) {
    return index < bytes.size() ? bytes[index] : 0;
}

// Every exchange waits on several short deadlines (pace, drain, one reply per report); the
// thread that runs them must not be woken late at each of them.
void KeepTimersPrecise() {
    // A thread_local initialiser runs once on each thread, so the request is made by every thread
    // that reads or sleeps here and later calls cost almost nothing.
    thread_local const bool precise = UsePreciseTimers();
    (void)precise;
}

int TimedRead(HidDevice& device, std::span<uint8_t> buffer, int timeoutMs) {
    KeepTimersPrecise();
    return device.Read(buffer, timeoutMs);
}

} // namespace

DeviceManager& DeviceManager::Instance() {
    // Built on the first call; the language makes concurrent first calls wait for that one
    // construction.
    static DeviceManager instance{std::shared_ptr<HidBackend>(CreateHidapiBackend())};
    return instance;
}

DeviceManager::DeviceManager(std::shared_ptr<HidBackend> backend) : backend_(std::move(backend)) {}

DeviceManager::~DeviceManager() {
    CloseAll();
}

void DeviceManager::SetBackend(std::shared_ptr<HidBackend> backend) {
    // The records hold handles opened through the old backend, so they go before it is replaced.
    CloseAll();
    backend_ = std::move(backend);
}

void DeviceManager::SetSleeper(std::function<void(int)> sleeper) {
    sleeper_ = std::move(sleeper);
}

void DeviceManager::SetPermissionNotice(std::function<void(const std::string&)> notice) {
    permissionNotice_ = std::move(notice);
}

void DeviceManager::Sleep(int milliseconds) const {
    if (milliseconds <= 0)
        return;
    // An installed sleeper takes the whole pause over: the thread itself does not sleep here. Zero
    // and negative pauses never reach it.
    if (sleeper_) {
        sleeper_(milliseconds);
        return;
    }
    KeepTimersPrecise();
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// ---------------------------------------------------------------- catalogue

void DeviceManager::RegisterEntry(int vendorId, int productId, const std::string& productName, int modelId,
                                  int link) {
    std::lock_guard guard(lock_);
    entries_.push_back({vendorId, productId, productName, modelId, link});
}

void DeviceManager::RegisterCatalogue(const Catalogue& catalogue) {
    // RegisterEntry takes lock_ for itself, so the guard below comes after the loop. Entries are
    // appended, not replaced.
    for (const KeyboardRecord& mode : catalogue.modes)
        RegisterEntry(mode.vendorId, mode.productId, mode.name, mode.modelId, mode.link);
    std::lock_guard guard(lock_);
    // Only the address is kept: the catalogue must outlive its use by KeyboardOf.
    catalogue_ = &catalogue;
}

KeyboardRecord DeviceManager::KeyboardOf(int model) const {
    std::lock_guard guard(lock_);
    // The record is handed out as a copy, made under the lock. An unknown model, or no catalogue
    // yet, gives a record with nothing but its modelId filled in.
    if (const KeyboardRecord* keyboard = catalogue_ ? catalogue_->FindKeyboard(model) : nullptr)
        return *keyboard;
    KeyboardRecord unknown;
    unknown.modelId = model;
    return unknown;
}

bool DeviceManager::IsProduct(int vendorId, int productId, const std::string& productString) const {
    std::lock_guard guard(lock_);
    // An entry without a product name accepts any product string; one with a name needs an exact
    // match as well as both ids.
    return std::any_of(entries_.begin(), entries_.end(), [&](const CatalogueEntry& entry) {
        return entry.vendorId == vendorId && entry.productId == productId &&
               (entry.productName.empty() || entry.productName == productString);
    });
}

int DeviceManager::ModelOf(int vendorId, int productId) const {
    std::lock_guard guard(lock_);
    // Only entries without a product name count here, and the first one registered wins. 0 means
    // no model, which is also what an unidentified keyboard behind a receiver gets.
    for (const CatalogueEntry& entry : entries_) {
        if (entry.vendorId == vendorId && entry.productId == productId && entry.productName.empty())
            return entry.modelId;
    }
    return 0;
}

int DeviceManager::LinkOf(int vendorId, int productId) const {
    std::lock_guard guard(lock_);
    for (const CatalogueEntry& entry : entries_) {
        if (entry.vendorId == vendorId && entry.productId == productId && entry.productName.empty())
            return entry.link;
    }
    return 0;
}

// ---------------------------------------------------------------- discovery

int DeviceManager::EnumerateDevice() {
    DebugTrace("EnumerateDevice!");
    // The new list is built aside without holding lock_, because opening and querying take long;
    // until the swap near the end, other threads go on seeing the present records.
    std::vector<DeviceRecord> list;
    std::vector<OpenProblem> problems;
    for (const HidDeviceInfo& info : backend_->Enumerate()) {
        // One device can show several HID interfaces; only the one with the vendor usage page and
        // usage takes these commands, so the others are never opened.
        if (!IsProduct(info.vendorId, info.productId, info.productString) ||
            info.usagePage != frame::kVendorUsagePage || info.usage != frame::kVendorUsage)
            continue;
        // Paid once per matching interface, opened or not: three of them cost at least 600 ms.
        Sleep(kOpenPauseMs);
        std::string error;
        OpenFault fault = OpenFault::None;
        std::unique_ptr<HidDevice> device = backend_->Open(info.path, &error, &fault);
        if (!device) {
            DebugTrace("EnumerateDevice: %s\n", error.c_str());
            // Other faults are only traced; these two are also kept for OpenProblems.
            if (fault == OpenFault::Permission || fault == OpenFault::Busy)
                problems.push_back({info.path, info.productString, fault});
            if (fault == OpenFault::Permission) {
                bool tell = false;
                {
                    std::lock_guard guard(lock_);
                    // insert reports true only for a path not yet in the set, so repeated
                    // enumerations tell of the same node once.
                    tell = permissionToldFor_.insert(info.path).second;
                }
                if (tell) {
                    const std::string message =
                        "A supported keyboard is present at " + info.path +
                        " but cannot be opened (permission denied). Install the udev rule "
                        "70-kivo-hub.rules into /etc/udev/rules.d/ and plug the keyboard in again.";
                    // lock_ is free again at this point, so a notice that calls OpenProblems can
                    // take it.
                    if (permissionNotice_)
                        permissionNotice_(message);
                    else
                        std::fprintf(stderr, "%s\n", message.c_str());
                }
            }
            continue;
        }
        DeviceRecord record;
        // Counts opened devices only, so it equals the record's place in the list.
        record.index = static_cast<int>(list.size());
        record.vendorId = info.vendorId;
        record.productId = info.productId;
        record.handle = std::move(device);
        record.releaseNumber = info.releaseNumber;
        record.modelId = ModelOf(info.vendorId, info.productId);
        record.link = LinkOf(info.vendorId, info.productId);
        // For any link but 0 the model comes from the identity in the receiver's answer and
        // replaces the one looked up from the USB ids above.
        if (record.link != 0) {
            ReceiverStatus status;
            status.online = record.online != 0;
            (void)QueryReceiverLink(record.handle.get(), false, status);
            // Online but unnamed: a second query tries the begin command, whose reply can carry
            // the product id.
            if (status.productId == 0 && status.online)
                (void)QueryReceiverLink(record.handle.get(), true, status);
            record.online = status.online ? 1 : 0;
            record.modelId = ModelOf(status.vendorId, status.productId);
        }
        // Battery is asked only of a keyboard that is online; otherwise the record keeps its
        // initial values.
        if (record.online == 1)
            (void)QueryBattery(record.handle.get(), record.battery, record.charging);
        record.path = info.path.substr(0, kMaxPathLength);
        list.push_back(std::move(record));
    }
    const int count = static_cast<int>(list.size());
    bool problemsChanged = false;
    {
        std::lock_guard guard(lock_);
        records_ = std::move(list);
        // Compared before problems_ is overwritten; the clean-up below also reads problems, so the
        // move has to stay last.
        problemsChanged = problems_ != problems;
        // A node that opens again (or is gone) is told about afresh should it fail once more.
        std::erase_if(permissionToldFor_, [&](const std::string& path) {
            return std::none_of(problems.begin(), problems.end(),
                                [&](const OpenProblem& problem) { return problem.path == path; });
        });
        problems_ = std::move(problems);
    }
    // Called after the guard's scope has ended, and only when the list differs from the previous
    // one, so a steady fault does not notify at each enumeration.
    if (problemsChanged && problemsListener_)
        problemsListener_();
    return count;
}

std::vector<OpenProblem> DeviceManager::OpenProblems() const {
    std::lock_guard guard(lock_);
    return problems_;
}

bool DeviceManager::IsVendorInterface(const std::string& deviceNode) const {
    // Enumerates anew instead of using the records, so a node that was never opened can be judged
    // too. A path not found gives false.
    for (const HidDeviceInfo& info : backend_->Enumerate()) {
        if (info.path == deviceNode)
            return info.usagePage == frame::kVendorUsagePage && info.usage == frame::kVendorUsage;
    }
    return false;
}

void DeviceManager::CloseAll() {
    // The records are swapped out under the lock and cancelled outside it. An exchange in progress
    // holds its own shared_ptr, so its HidDevice object lives until that exchange lets go.
    std::vector<DeviceRecord> closing;
    {
        std::lock_guard guard(lock_);
        opened_ = false;
        closing.swap(records_);
        current_.reset();
    }
    for (DeviceRecord& record : closing) {
        if (record.handle)
            record.handle->Cancel();
    }
    // Handles close as the records go.
}

int DeviceManager::RebuildDeviceList() {
    // The old handles are let go before the same nodes are opened again. opened_ becomes true even
    // when the count is 0: it tells that a search was made, not that something was found.
    DropCurrentHandle();
    CloseAll();
    const int count = EnumerateDevice();
    std::lock_guard guard(lock_);
    opened_ = true;
    return count;
}

// ---------------------------------------------------------------- look-ups

std::vector<DeviceRecord> DeviceManager::Records() const {
    std::lock_guard guard(lock_);
    return records_;
}

bool DeviceManager::RecordsOfCurrentModel(std::vector<DeviceRecord>& out) const {
    // Model 0 selects every record. False means that there are no records at all; a model without
    // a record of its own gives true and an empty list.
    const int model = CurrentModel();
    std::lock_guard guard(lock_);
    out.clear();
    if (records_.empty())
        return false;
    for (const DeviceRecord& record : records_) {
        if (model == 0 || record.modelId == model)
            out.push_back(record);
    }
    return true;
}

int DeviceManager::CurrentLink() const {
    std::vector<DeviceRecord> list;
    if (!RecordsOfCurrentModel(list))
        return -1;
    // The lowest link present wins, whether or not its record is online: with links 1 and 2 the
    // answer is 1.
    for (int link : {0, 1, 2}) {
        if (std::any_of(list.begin(), list.end(), [link](const DeviceRecord& r) { return r.link == link; }))
            return link;
    }
    return -1;
}

int DeviceManager::OnlineOf(int modelId, int link) const {
    std::lock_guard guard(lock_);
    // -1 means no such record, which callers can tell from a record that is present but offline
    // (0).
    for (const DeviceRecord& record : records_) {
        if (record.modelId == modelId && record.link == link)
            return record.online;
    }
    return -1;
}

bool DeviceManager::BatteryOf(int modelId, int& level, int& charging) const {
    std::lock_guard guard(lock_);
    for (const DeviceRecord& record : records_) {
        // Considers the record on link 0 only; BatteryOn takes the link as an argument. Both leave
        // level and charging untouched when they return false.
        if (record.modelId == modelId && record.link == 0) {
            level = record.battery;
            charging = record.charging;
            return true;
        }
    }
    return false;
}

bool DeviceManager::BatteryOn(int modelId, int link, int& level, int& charging) const {
    std::lock_guard guard(lock_);
    for (const DeviceRecord& record : records_) {
        if (record.modelId == modelId && record.link == link) {
            level = record.battery;
            charging = record.charging;
            return true;
        }
    }
    return false;
}

int DeviceManager::PresenceOf(int vendorId, int productId, const std::string& productName, int link) const {
    // A query by product name is answered with -1 before any record is looked at; the search below
    // goes by ids and link alone.
    if (!productName.empty())
        return -1;
    std::lock_guard guard(lock_);
    for (const DeviceRecord& record : records_) {
        if (record.vendorId == vendorId && record.productId == productId && record.link == link)
            return record.online;
    }
    return -1;
}

// ---------------------------------------------------------------- selection

std::shared_ptr<HidDevice> DeviceManager::SelectCurrentHandle() {
    const int model = CurrentModel();
    std::lock_guard guard(lock_);
    // The model's word may change without SetCurrentModel (it is shared): a handle chosen
    // for another model is chosen again.
    if (current_ && currentOf_ == model)
        return current_;
    // From here the choice is made afresh. When nothing fits, current_ stays empty, so the next
    // call searches again and can find a keyboard that has come online since.
    current_.reset();
    currentOf_ = model;
    auto ofModel = [model](const DeviceRecord& r) {
        return model == 0 || r.modelId == model;
    };
    auto first = [&](auto&& predicate) -> const DeviceRecord* {
        for (const DeviceRecord& record : records_) {
            if (ofModel(record) && predicate(record))
                return &record;
        }
        return nullptr;
    };
    const DeviceRecord* chosen = nullptr;
    // Order of preference: link 0, then link 2, then link 1, and that one only while its keyboard
    // is online. With an offline link 1 record and a link 2 record, link 2 is taken. pace_ follows
    // the choice and keeps its old value when there is none.
    if ((chosen = first([](const DeviceRecord& r) { return r.link == 0; })) != nullptr)
        pace_ = kPaceDirect;
    else if ((chosen = first([](const DeviceRecord& r) { return r.link == 2; })) != nullptr)
        pace_ = kPaceDirect;
    else if ((chosen = first([](const DeviceRecord& r) { return r.link == 1 && r.online == 1; })) != nullptr)
        pace_ = kPaceReceiver;
    if (chosen != nullptr)
        current_ = chosen->handle;
    return current_;
}

void DeviceManager::SetCurrentModel(int modelId) {
    // Stores into whichever word model_ points at, so under sharing the other users of that word
    // see the change. The reset below forces a new choice even if the model is the same as before.
    model_.load()->store(modelId);
    std::lock_guard guard(lock_);
    current_.reset();
}

int DeviceManager::CurrentModel() const {
    return model_.load()->load();
}

void DeviceManager::ShareCurrentModel(std::atomic<int>* word) {
    // A model chosen before the sharing began stays current when the word names none.
    int none = 0;
    // The exchange succeeds only on a word holding 0: with model 7 current here, a word of 0
    // becomes 7, while a word of 5 stays 5 and this manager follows it. The word has to live until
    // sharing stops or another word takes its place.
    if (word)
        (void)word->compare_exchange_strong(none, CurrentModel());
    model_.store(word ? word : &ownModel_);
    if (!word)
        ownModel_.store(0);
    DropCurrentHandle();
}

void DeviceManager::StopSharingCurrentModel(std::atomic<int>* word) {
    // A copy, because a failed compare_exchange overwrites its expected value. If model_ has moved
    // on to another word, the exchange fails and that newer sharing is left alone.
    std::atomic<int>* shared = word;
    if (word && model_.compare_exchange_strong(shared, &ownModel_)) {
        ownModel_.store(0);
        DropCurrentHandle();
    }
}

void DeviceManager::DropCurrentHandle() {
    std::lock_guard guard(lock_);
    current_.reset();
}

int DeviceManager::Pace() const {
    std::lock_guard guard(lock_);
    return pace_;
}

// ---------------------------------------------------------------- receiver and battery

bool DeviceManager::RawExchange(HidDevice* device, const std::vector<uint8_t>& payload,
                                std::vector<uint8_t>& reply, int timeoutMs) {
    // A reply that misses the time-out may arrive later, so the device no longer counts as settled
    // and the next transfer drains first.
    settled_.reset();
    const std::vector<uint8_t> report = BuildReport(payload, device->OutputReportLength());
    if (device->Write(report) <= 0)
        return false;
    reply.assign(ReadLength(*device), 0);
    const int n = TimedRead(*device, reply, timeoutMs);
    // Cut to the bytes really read, so callers can test the size before they index; empty after a
    // failed read.
    reply.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return n > 0;
}

bool DeviceManager::QueryReceiverLink(HidDevice* handle, bool useBegin, ReceiverStatus& status) {
    Sleep(kReceiverQueryPauseMs);
    if (handle == nullptr)
        return false;
    const auto pageSize = static_cast<uint8_t>(PageSizeFor(handle->OutputReportLength()));
    std::vector<uint8_t> reply;
    // A begin reply that names the product settles the matter, since only a present keyboard is
    // reported this way; without one, the receiver's status is asked for below.
    if (useBegin &&
        RawExchange(handle, CommandPayload(frame::kCommandBegin, pageSize), reply, kReplyTimeoutMs)) {
        uint16_t productId = 0;
        if (ParseBeginIdentity(reply, productId)) {
            status.vendorId = 0x36B0;
            status.productId = productId;
            status.online = true;
            return true;
        }
    }
    // An unread begin reply could otherwise be taken for the status reply.
    settled_.reset();
    std::vector<uint8_t> scratch(ReadLength(*handle), 0);
    (void)TimedRead(*handle, scratch, kDrainTimeoutMs);
    const std::vector<uint8_t> report =
        BuildReport(CommandPayload(frame::kCommandReceiver, pageSize), handle->OutputReportLength());
    if (handle->Write(report) <= 0)
        return false;
    reply.assign(ReadLength(*handle), 0);
    const int n = TimedRead(*handle, reply, kReplyTimeoutMs);
    if (n > 0) {
        // Parsed into a local, so an unreadable reply leaves the caller's status as it was. The
        // function returns true once the request was written; callers go by status, not by the
        // result.
        ReceiverStatus parsed;
        if (ParseReceiverStatus(std::span<const uint8_t>(reply.data(), static_cast<size_t>(n)), parsed))
            status = parsed;
    }
    return true;
}

// Wraps the battery command between begin and end, and sends the end even when the battery reply
// failed. True says only that there was a handle: a caller that must know whether a level arrived
// presets level to -1, as GetDeviceNotify does.
bool DeviceManager::QueryBattery(HidDevice* handle, int& level, int& charging) {
    if (handle == nullptr)
        return false;
    const auto pageSize = static_cast<uint8_t>(PageSizeFor(handle->OutputReportLength()));
    std::vector<uint8_t> reply;
    (void)RawExchange(handle, CommandPayload(frame::kCommandBegin, pageSize), reply, kReplyTimeoutMs);
    if (RawExchange(handle, CommandPayload(frame::kCommandBattery, pageSize), reply, kReplyTimeoutMs) &&
        reply.size() > 9) {
        level = reply[8];
        charging = reply[9];
    }
    (void)RawExchange(handle, CommandPayload(frame::kCommandEnd, pageSize), reply, kReplyTimeoutMs);
    return true;
}

bool DeviceManager::GetDeviceNotify(std::span<uint8_t> buffer, int& modelId) {
    // Handles are copied under the lock and polled without it: the queries below can take many
    // milliseconds, and the shared_ptr keeps each device object alive if the list is rebuilt
    // meanwhile.
    std::vector<std::pair<int, std::shared_ptr<HidDevice>>> receivers;
    {
        std::lock_guard guard(lock_);
        for (const DeviceRecord& record : records_) {
            if (record.link == 1 && record.handle)
                receivers.emplace_back(record.index, record.handle);
        }
    }
    if (buffer.empty())
        return false;
    std::span<uint8_t> target = buffer.first(std::min<size_t>(buffer.size(), 65));
    for (auto& [index, handle] : receivers) {
        const int n = TimedRead(*handle, target, kNotifyPollTimeoutMs);
        if (n <= 0)
            continue;
        const std::span<const uint8_t> report(target.data(), static_cast<size_t>(n));
        // Some other report was waiting: it is left in buffer, modelId is not changed, and the
        // poll ends here.
        if (!IsNotification(report))
            return true;
        DebugTrace("GetDeviceNotify 11 device notify data: %02X %02X %02X %02X %02X %02X \n", report[0],
                   report[1], ByteOr0(report, 8), ByteOr0(report, 9), ByteOr0(report, 10),
                   ByteOr0(report, 13));
        ReceiverStatus status;
        (void)ParseReceiverStatus(report, status);
        // -1 marks that no level was obtained; the record then keeps its old battery values.
        int level = -1, charging = -1;
        if (status.productId == 0 && status.online)
            (void)QueryReceiverLink(handle.get(), true, status);
        if (status.online) {
            // A keyboard that wakes has a level of its own: the record's was never asked while
            // it slept (or is from before the sleep).
            int newLevel = -1, newCharging = 0;
            (void)QueryBattery(handle.get(), newLevel, newCharging);
            if (newLevel >= 0) {
                level = newLevel;
                charging = newCharging;
            }
        }
        const int model = ModelOf(status.vendorId, status.productId);
        {
            std::lock_guard guard(lock_);
            for (DeviceRecord& record : records_) {
                // The list may have been rebuilt during the queries, and a new record can reuse
                // the same index. The handle must match too, or the result would land on another
                // device.
                if (record.index != index || record.handle != handle)
                    continue;
                record.online = status.online ? 1 : 0;
                record.modelId = model;
                if (level >= 0) {
                    record.battery = level;
                    record.charging = charging;
                }
            }
        }
        // One report per call: receivers later in the list wait for the next poll.
        modelId = model;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- exchanges

int DeviceManager::HIDReadTimeout(HidDevice* device, std::span<uint8_t> buffer, int timeoutMs) {
    if (device == nullptr)
        return -1;
    // Returns the byte count, or zero or less when nothing was read. A notification is announced
    // to the sink and still returned, so callers have to recognise it themselves.
    const int n = TimedRead(*device, buffer, timeoutMs);
    if (n <= 0)
        return n;
    const std::span<const uint8_t> report(buffer.data(), static_cast<size_t>(n));
    if (IsNotification(report)) {
        const uint8_t state = ByteOr0(report, 13);
        DebugTrace("HIDReadTimeout: %02X %02X %02X %02X %02X %02X \n", report[0], report[1],
                   ByteOr0(report, 8), ByteOr0(report, 9), ByteOr0(report, 10), state);
        // Loaded once, so the null test and the call use the same pointer even if the sink is
        // changed in between.
        if (DeviceNotifySink* sink = sink_.load())
            sink->PostDeviceMessage(msg::kReceiverNotify, 0, state == frame::kLinkOnline ? 1 : 0);
    }
    return n;
}

void DeviceManager::DrainLeftovers(HidDevice* device) {
    // Takes at most one waiting report, for up to 1 ms. It reads through HIDReadTimeout, so a
    // notification drained here still reaches the sink.
    std::vector<uint8_t> scratch(ReadLength(*device), 0);
    (void)HIDReadTimeout(device, scratch, kDrainTimeoutMs);
}

bool DeviceManager::SendRequest(std::span<uint8_t> payload) {
    const std::shared_ptr<HidDevice> device = SelectCurrentHandle();
    if (!device || payload.size() < frame::kPayloadSize)
        return false;
    // Comes after SelectCurrentHandle, which sets the pace for the link it chose: 2 ms, or 6 ms
    // through a receiver.
    Sleep(Pace());
    settled_.reset();
    DrainLeftovers(device.get());
    const auto pageSize = static_cast<uint8_t>(PageSizeFor(device->OutputReportLength()));
    // Changed in the caller's own buffer, so byte 4 stays lowered even when the request then
    // fails.
    if (payload[4] > pageSize)
        payload[4] = pageSize;
    const std::vector<uint8_t> report =
        BuildReport(payload.first(frame::kPayloadSize), device->OutputReportLength());
    if (device->Write(report) <= 0)
        return false;
    std::vector<uint8_t> reply(ReadLength(*device), 0);
    const int n = HIDReadTimeout(device.get(), reply, kReplyTimeoutMs);
    if (n <= 0)
        return false;
    // The reply replaces the request in place. Clearing first keeps request bytes from showing
    // through behind a short reply; on failure this point is not reached. Status and echo are not
    // checked here.
    std::fill_n(payload.begin(), frame::kPayloadSize, 0);
    std::copy_n(reply.begin(), std::min<size_t>(static_cast<size_t>(n), frame::kPayloadSize),
                payload.begin());
    return true;
}

bool DeviceManager::SendFastRequest(std::span<uint8_t> payload) {
    const std::shared_ptr<HidDevice> device = SelectCurrentHandle();
    if (!device || payload.size() < frame::kPayloadSize)
        return false;
    // Differs from SendRequest in that it neither pauses nor caps byte 4, uses a fixed report
    // length, and waits just 2 ms for the reply, so a slow answer counts as a failure and is left
    // for a later drain.
    settled_.reset();
    DrainLeftovers(device.get());
    const std::vector<uint8_t> report = BuildReport(payload.first(frame::kPayloadSize), kFastReportLength);
    if (device->Write(report) <= 0)
        return false;
    std::vector<uint8_t> reply(ReadLength(*device), 0);
    const int n = HIDReadTimeout(device.get(), reply, kFastReplyTimeoutMs);
    if (n <= 0)
        return false;
    std::fill_n(payload.begin(), frame::kPayloadSize, 0);
    std::copy_n(reply.begin(), std::min<size_t>(static_cast<size_t>(n), frame::kPayloadSize),
                payload.begin());
    return true;
}

bool DeviceManager::TransferPages(uint8_t command, std::span<uint8_t> data) {
    // Waits the link's pace once before the first page; the checked variants below start at once
    // and use the echo policy instead.
    return Transfer(command, data, Pacing::Paced, ReplyPolicy::kPatient);
}

bool DeviceManager::TransferPagesChecked(uint8_t command, std::span<uint8_t> data) {
    return Transfer(command, data, Pacing::Unpaced, ReplyPolicy::kEchoed);
}

bool DeviceManager::TransferPagesCheckedAt(uint8_t command, size_t offset, std::span<uint8_t> data,
                                           Drain drain) {
    return Transfer(command, data, Pacing::Unpaced, ReplyPolicy::kEchoed, offset, drain);
}

bool DeviceManager::TransferPagesCheckedAlong(uint8_t command, std::span<uint8_t> data,
                                              std::span<const Page> pages) {
    // The whole plan is checked before anything is sent, because Transfer cuts data by these
    // offsets without testing them.
    for (const Page& page : pages) {
        if (page.offset + page.length > data.size())
            return false;
    }
    // An empty plan is refused here, since Transfer would read it as a request to divide data by
    // itself.
    return !pages.empty() &&
           Transfer(command, data, Pacing::Unpaced, ReplyPolicy::kEchoed, 0, Drain::Always, pages);
}

namespace {

// A well-formed reply (0xAA, accepted or refused) that does not echo this request.
bool IsLateReply(std::span<const uint8_t> reply, uint8_t command, size_t offset) {
    // Needs at least one byte, which Transfer ensures by testing n first. Anything malformed is
    // not late: it goes on to the checks on the answer and uses up an attempt.
    const int status = ReplyStatus(reply);
    return reply[0] == 0xAA && !IsNotification(reply) &&
           (status == frame::kStatusAccepted || status == frame::kStatusRefused) &&
           !ReplyEchoes(reply, command, offset);
}

} // namespace

// Sends data page by page and gathers the replies' data, repeating a page until it is accepted or
// its tries run out. data is the source of every report and receives the result only after the
// last page, so a failed transfer leaves it unchanged, though the device may already have taken
// earlier pages.
bool DeviceManager::Transfer(uint8_t command, std::span<uint8_t> data, Pacing pacing,
                             const ReplyPolicy& policy, size_t base, Drain drain,
                             std::span<const Page> plan) {
    const std::shared_ptr<HidDevice> device = SelectCurrentHandle();
    if (!device || data.empty())
        return false;
    if (pacing == Pacing::Paced)
        Sleep(Pace());
    // Compares a weak reference: for a device that is gone, lock() gives null and cannot match.
    // The mark is cleared at once and set again only at the very end, so each early return leaves
    // the next transfer to drain.
    const bool settled = drain == Drain::WhenUnsettled && settled_.lock() == device;
    settled_.reset();
    if (!settled)
        DrainLeftovers(device.get());
    bool answeredAtOnce = true; // every page's first write got its own reply

    const size_t outLength = device->OutputReportLength();
    const int timeout = policy.timeoutMs;
    const auto passedOver = [&](std::span<const uint8_t> reply, size_t offset) {
        // The policy passes over either notifications or late replies, not both. What is not
        // passed over faces the echo and status checks below.
        return policy.skip == ReplyPolicy::Skip::Notifications ? IsNotification(reply)
                                                               : IsLateReply(reply, command, offset);
    };
    std::vector<uint8_t> result(data.size(), 0);
    std::vector<uint8_t> reply(ReadLength(*device), 0);
    // A caller's plan is used as given, gaps included; parts of data outside its pages come back
    // as 0, because result starts zeroed.
    const std::vector<Page> pages = plan.empty() ? PlanPages(data.size(), PageSizeFor(outLength))
                                                 : std::vector<Page>(plan.begin(), plan.end());
    for (const Page& page : pages) {
        if (transfersCancelled_.load())
            return false; // stopping: nothing is handed back half-read
        // base moves only the offset the device sees: with base 100, a page at offset 50 goes out
        // as 150 but is still read from and stored at 50 in data.
        const Page onWire{base + page.offset, page.length};
        const std::vector<uint8_t> report =
            BuildPageReport(command, onWire, data.subspan(page.offset, page.length), outLength);
        bool accepted = false;
        // Each attempt writes the page again, while the inner loop only reads again. With T =
        // kMaxTries, a page thus costs at most T writes and T * (T + 1) reads, each with its own
        // time-out.
        for (int attempt = 0; attempt < frame::kMaxTries && !accepted; ++attempt) {
            if (device->Write(report) <= 0)
                return false;
            std::fill(reply.begin(), reply.end(), 0);
            int n = HIDReadTimeout(device.get(), reply, timeout);
            // The late reply of an earlier request (one that timed out) names another command
            // or page: taking its data would store what was never read. Passed over, and this
            // page's reply waited for again.
            // A notification is never the answer either (it came unasked, e.g. while a stream
            // skipped the drain): the page's own reply may still follow.
            for (int late = 0; n > 0 && late < frame::kMaxTries &&
                               passedOver({reply.data(), static_cast<size_t>(n)}, onWire.offset);
                 ++late) {
                std::fill(reply.begin(), reply.end(), 0);
                n = HIDReadTimeout(device.get(), reply, timeout);
                answeredAtOnce = false;
            }
            if (n <= 0) {
                answeredAtOnce = false;
                // The policy decides whether silence ends the transfer or merely uses up an
                // attempt.
                if (policy.onTimeout == ReplyPolicy::OnTimeout::Fail)
                    return false;
                continue;
            }
            const std::span<const uint8_t> answer(reply.data(), static_cast<size_t>(n));
            // Still needed after the loop above, which stops after kMaxTries reads and may end on
            // a reply to another request.
            if (policy.echoRequired && !ReplyEchoes(answer, command, onWire.offset)) {
                answeredAtOnce = false;
                continue;
            }
            if (ReplyStatus(answer) != frame::kStatusAccepted) {
                answeredAtOnce = false;
                continue; // refused (0x0F) or not a status at all: try again
            }
            // A reply that ends within its header has no data; testing first keeps the unsigned
            // subtraction from wrapping. With less data than the page asks for, the rest of the
            // page stays 0.
            const size_t available =
                answer.size() > frame::kDataOffset ? answer.size() - frame::kDataOffset : 0;
            if (available > 0)
                std::copy_n(answer.begin() + frame::kDataOffset, std::min(page.length, available),
                            result.begin() + static_cast<std::ptrdiff_t>(page.offset));
            accepted = true;
        }
        // A page that was never accepted fails the whole transfer: carrying on would hand back
        // (or write) data shifted by a page.
        if (!accepted)
            return false;
    }
    std::copy(result.begin(), result.end(), data.begin());
    // Any time-out, repeat or passed-over reply may mean that one more is on its way. Only a run
    // without them lets the next Drain::WhenUnsettled transfer on this device skip the drain.
    if (answeredAtOnce)
        settled_ = device;
    return true;
}

} // namespace kivo
