/*
 * Lists and opens HID interfaces through hidapi, and works out from a report descriptor how long
 * their reports are. Enumeration stores the usage page and usage seen for a path; opening looks
 * that pair up, reads the descriptor from sysfs and takes the lengths of the matching collection.
 * Enumerating and opening therefore belong on the same backend object, whose mutex guards the
 * stored pairs. The lengths travel with the opened handle, while the descriptor parser itself
 * touches neither devices nor shared state.
 */
#include "platform/HidBackend.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <unistd.h>
#include <utility>

namespace kivo {

namespace {

// Takes each wchar_t as a whole code point, which fits Linux, where it is 32 bits wide. A null
// pointer gives an empty string, so a device without a product string needs no special case.
std::string Narrow(const wchar_t* text) {
    std::string out;
    if (text == nullptr)
        return out;
    // Product strings are plain text; encode each code point as UTF-8.
    for (; *text != 0; ++text) {
        auto c = static_cast<uint32_t>(*text);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes carry 4 + 6 + 6 bits: U+20AC becomes E2 82 AC.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// hidraw exposes the interface's descriptor in sysfs next to the node.
std::vector<uint8_t> ReadSysfsDescriptor(const std::string& devicePath) {
    std::vector<uint8_t> bytes;
    const std::string node = std::filesystem::path(devicePath).filename().string();
    // "/dev/hidraw3" gives the node "hidraw3". Any other kind of path returns no bytes, which the
    // parser rejects, so Open() stays with the default lengths.
    if (node.rfind("hidraw", 0) != 0)
        return bytes;
    std::ifstream in("/sys/class/hidraw/" + node + "/device/report_descriptor", std::ios::binary);
    if (!in)
        return bytes;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return bytes;
}

// Owns the hidapi handle and closes it on destruction, so no second object may hold the same one.
// The lengths are fixed when the device is opened.
class HidapiDevice final : public HidDevice {
public:
    HidapiDevice(hid_device* handle, size_t inLength, size_t outLength)
        : handle_(handle), inLength_(inLength), outLength_(outLength) {}
    ~HidapiDevice() override { hid_close(handle_); }

    int Write(std::span<const uint8_t> report) override {
        // An empty span has no report id byte to send, so it counts as a failure without reaching
        // hidapi.
        if (report.empty())
            return -1;
        return hid_write(handle_, report.data(), report.size());
    }
    int Read(std::span<uint8_t> buffer, int timeoutMs) override {
        if (buffer.empty())
            return -1;
        // hidapi's results already fit the interface: 0 on time-out, -1 on failure, and a negative
        // time-out blocks.
        return hid_read_timeout(handle_, buffer.data(), buffer.size(), timeoutMs);
    }
    size_t InputReportLength() const override { return inLength_; }
    size_t OutputReportLength() const override { return outLength_; }

private:
    hid_device* handle_;
    size_t inLength_;
    size_t outLength_;
};

class HidapiBackend final : public HidBackend {
public:
    HidapiBackend() {
        // A function-local static is initialised once, even with several threads constructing
        // backends. Later backends reuse the result, a failure included, and hid_exit is
        // registered only after a successful hid_init.
        static const bool ready = [] {
            if (hid_init() != 0)
                return false;
            std::atexit([] { hid_exit(); });
            return true;
        }();
        ready_ = ready;
    }

    std::vector<HidDeviceInfo> Enumerate() override {
        std::vector<HidDeviceInfo> list;
        if (!ready_)
            return list;
        std::lock_guard guard(lock_);
        // Vendor 0 and product 0 match every device.
        hid_device_info* all = hid_enumerate(0, 0);
        for (hid_device_info* d = all; d != nullptr; d = d->next) {
            HidDeviceInfo info;
            info.path = d->path != nullptr ? d->path : "";
            info.vendorId = d->vendor_id;
            info.productId = d->product_id;
            info.productString = Narrow(d->product_string);
            info.releaseNumber = d->release_number;
            info.usagePage = d->usage_page;
            info.usage = d->usage;
            info.interfaceNumber = d->interface_number;
            // Overwrites an older pair, so a node name reused by another device gets its new usage
            // at the next enumeration.
            usages_[info.path] = {info.usagePage, info.usage};
            list.push_back(std::move(info));
        }
        // The entries of `list` hold their own copies of the strings, so hidapi's list can go.
        hid_free_enumeration(all);
        return list;
    }

    std::unique_ptr<HidDevice> Open(const std::string& path, std::string* error, OpenFault* fault) override {
        // Clears what an earlier call left, so the caller can reuse one variable.
        if (fault != nullptr)
            *fault = OpenFault::None;
        if (!ready_) {
            if (fault != nullptr)
                *fault = OpenFault::Other;
            if (error != nullptr)
                *error = "resolve DLL functions";
            return nullptr;
        }
        // hidapi's own error text does not say why an open failed; ask the node directly.
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            // Saved at once, because the string building below may change errno.
            const int code = errno;
            if (fault != nullptr)
                *fault = code == EACCES || code == EPERM ? OpenFault::Permission
                         : code == EBUSY                 ? OpenFault::Busy
                                                         : OpenFault::Other;
            if (error != nullptr)
                *error = std::string("cannot open ") + path + ": " + std::strerror(code);
            return nullptr;
        }
        ::close(fd);
        // The probe's descriptor is closed by now, so it cannot get in the way of hidapi's own
        // open. That open can still fail, for example when the device is unplugged in between,
        // hence the second check.
        hid_device* handle = hid_open_path(path.c_str());
        if (handle == nullptr) {
            if (fault != nullptr)
                *fault = OpenFault::Other;
            if (error != nullptr)
                *error = "cannot open " + path;
            return nullptr;
        }
        // Stands in for a path that this backend has not enumerated.
        std::pair<uint16_t, uint16_t> usage{0xFF60, 0x61};
        {
            std::lock_guard guard(lock_);
            if (auto it = usages_.find(path); it != usages_.end())
                usage = it->second;
        }
        size_t in = kDefaultReportLength;
        size_t out = kDefaultReportLength;
        const std::vector<uint8_t> descriptor = ReadSysfsDescriptor(path);
        if (!ReportLengthsFromDescriptor(descriptor, usage.first, usage.second, in, out)) {
            in = kDefaultReportLength;
            out = kDefaultReportLength;
        }
        // From here the device object owns the handle.
        return std::make_unique<HidapiDevice>(handle, in, out);
    }

private:
    bool ready_ = false;
    // Guards usages_. Enumerate() holds it during the whole scan, so enumerations on one backend
    // run one after another; Open() takes it just for the lookup.
    std::mutex lock_;
    std::map<std::string, std::pair<uint16_t, uint16_t>> usages_; // path -> usage page, usage
};

} // namespace

// Each call makes a backend with its own, at first empty, map of usages.
std::unique_ptr<HidBackend> CreateHidapiBackend() {
    return std::make_unique<HidapiBackend>();
}

bool UsePreciseTimers() {
#if defined(__linux__)
    return prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0; // 1 ns: 0 would mean "the default"
#else
    return false;
#endif
}

// Walks the descriptor item by item, sums the bits of each report per top-level collection and id,
// then takes the longest report. The outputs get their defaults first and are written again only
// after a complete parse, so an early `return false` leaves the defaults standing.
bool ReportLengthsFromDescriptor(std::span<const uint8_t> descriptor, uint16_t usagePage, uint16_t usage,
                                 size_t& inputLength, size_t& outputLength) {
    inputLength = kDefaultReportLength;
    outputLength = kDefaultReportLength;
    if (descriptor.empty())
        return false;

    // Global items stay in force across main items until changed; push and pop save and restore
    // the whole set.
    struct Globals {
        uint32_t usagePage = 0;
        uint32_t reportSize = 0;
        uint32_t reportCount = 0;
        uint32_t reportId = 0;
    };
    Globals globals;
    std::vector<Globals> stack;
    // Only the first usage since the last main item is kept, as that one names a collection.
    uint32_t firstUsage = 0;
    bool haveUsage = false;
    int depth = 0;
    // Stays -1 until a collection opens, and keeps its value after that collection closes.
    int collection = -1;                                    // index of the current top-level collection
    std::vector<std::pair<uint32_t, uint32_t>> collections; // usage page, usage
    // (collection, report id) -> bits; one map for input, one for output
    std::map<std::pair<int, uint32_t>, uint64_t> inBits, outBits;

    size_t i = 0;
    while (i < descriptor.size()) {
        const uint8_t prefix = descriptor[i];
        if (prefix == 0xFE) { // long item: size byte, tag byte, data
            if (i + 1 >= descriptor.size())
                return false;
            // Three header bytes plus the data: a size byte of 4 moves on by 7.
            i += 3 + descriptor[i + 1];
            continue;
        }
        // The low two bits encode 0, 1, 2 or 4 data bytes. For the item 06 60 FF the prefix gives
        // size 2, type 1 and tag 0, and the little-endian data gives usage page 0xFF60.
        size_t size = prefix & 0x03;
        if (size == 3)
            size = 4;
        if (i + 1 + size > descriptor.size())
            return false;
        uint32_t value = 0;
        for (size_t b = 0; b < size; ++b)
            value |= static_cast<uint32_t>(descriptor[i + 1 + b]) << (8 * b);
        const int type = (prefix >> 2) & 0x03;
        const int tag = prefix >> 4;
        i += 1 + size;

        if (type == 1) { // global
            switch (tag) {
            case 0:
                globals.usagePage = value;
                break;
            case 7:
                globals.reportSize = value;
                break;
            case 8:
                globals.reportId = value;
                break;
            case 9:
                globals.reportCount = value;
                break;
            case 10:
                stack.push_back(globals);
                break;
            case 11:
                // A pop without a push means the descriptor is malformed.
                if (stack.empty())
                    return false;
                globals = stack.back();
                stack.pop_back();
                break;
            default:
                break;
            }
        } else if (type == 2) { // local
            if (tag == 0 && !haveUsage) {
                firstUsage = value;
                haveUsage = true;
            }
        } else if (type == 0) { // main
            if (tag == 10) {    // collection
                // Nested collections only raise the depth; their fields count towards the
                // top-level one.
                if (depth == 0) {
                    uint32_t page = globals.usagePage;
                    uint32_t use = firstUsage;
                    if (size == 4 || firstUsage > 0xFFFF) { // extended usage carries its page
                        page = firstUsage >> 16;
                        use = firstUsage & 0xFFFF;
                    }
                    collections.emplace_back(page, use);
                    collection = static_cast<int>(collections.size()) - 1;
                }
                ++depth;
            } else if (tag == 12) { // end collection
                if (depth == 0)
                    return false;
                --depth;
            } else if (tag == 8 || tag == 9) { // input, output
                // Widened before multiplying, so two 32-bit factors cannot overflow.
                const uint64_t bits = static_cast<uint64_t>(globals.reportSize) * globals.reportCount;
                auto& map = tag == 8 ? inBits : outBits;
                // One report may be described by several items, so their bits add up: 8 fields of
                // 1 bit and 7 of 8 bits make 64.
                map[{collection, globals.reportId}] += bits;
            }
            // Without this reset the first usage of the descriptor would name every later
            // collection too.
            haveUsage = false; // locals end with every main item
            firstUsage = 0;
        }
    }
    if (collections.empty())
        return false;

    // -1 lets the reports of all collections compete below. With duplicates the first match wins.
    int wanted = -1;
    for (size_t c = 0; c < collections.size(); ++c) {
        if (collections[c].first == usagePage && collections[c].second == usage) {
            wanted = static_cast<int>(c);
            break;
        }
    }
    // Rounds up to whole bytes and adds the id: 512 bits give 64 + 1 = 65, and 9 bits give 2 + 1 =
    // 3. A direction without any report bits gives 0, not the default length.
    auto longest = [&](const std::map<std::pair<int, uint32_t>, uint64_t>& map) -> size_t {
        uint64_t best = 0;
        for (const auto& [key, bits] : map) {
            if (wanted >= 0 && key.first != wanted)
                continue;
            best = std::max(best, bits);
        }
        if (best == 0)
            return 0;
        // The id byte is counted whether the descriptor uses ids or not (implicit id 0).
        return static_cast<size_t>((best + 7) / 8) + 1;
    };
    inputLength = longest(inBits);
    outputLength = longest(outBits);
    return true;
}

} // namespace kivo
