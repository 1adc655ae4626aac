#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kivo {

// One HID interface as enumeration reports it.
struct HidDeviceInfo {
    std::string path; // what Open() takes (a /dev/hidraw node on Linux)
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string productString;  // UTF-8
    uint16_t releaseNumber = 0; // bcdDevice
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    int interfaceNumber = -1;
};

// Report lengths include the report-id byte, as the keyboard family's protocol counts them
// (65 for a 64-byte report).
constexpr size_t kDefaultReportLength = 65;

// An open HID interface. One thread at a time may use a handle (the device worker);
// Cancel() may be called from any thread.
class HidDevice {
public:
    virtual ~HidDevice() = default;

    // Writes one output report (byte 0 is the report id). Returns the number of bytes written,
    // or -1 on failure (device gone, I/O error).
    virtual int Write(std::span<const uint8_t> report) = 0;
    // Reads one input report into `buffer` (without the report-id byte for devices that use
    // none), waiting at most `timeoutMs` (negative: forever). Returns the number of bytes read,
    // 0 on time-out, -1 on failure.
    virtual int Read(std::span<uint8_t> buffer, int timeoutMs) = 0;
    // Input and output report lengths including the report-id byte.
    virtual size_t InputReportLength() const = 0;
    virtual size_t OutputReportLength() const = 0;
    // Wakes a blocked read so that it returns; later I/O may fail. Any thread.
    virtual void Cancel() {}
};

// Enumeration and opening of HID interfaces. All HID traffic of the program goes through one
// of these: hidapi on a real system, the virtual keyboard family in tests and the demo.
// Why an interface could not be opened.
enum class OpenFault { None, Permission, Busy, Other };

class HidBackend {
public:
    virtual ~HidBackend() = default;

    // Every HID interface present now, in the system's order. Empty when there are none or
    // enumeration fails. Any thread.
    virtual std::vector<HidDeviceInfo> Enumerate() = 0;
    // Opens the interface at `path`. Returns nullptr on failure; then `error` (when given)
    // holds a short reason and `fault` (when given) tells a permission problem and a node
    // held by another program apart from the others. Any thread.
    virtual std::unique_ptr<HidDevice> Open(const std::string& path, std::string* error = nullptr,
                                            OpenFault* fault = nullptr) = 0;
};

// The hidapi (hidraw) backend. hid_init runs once on creation; when it fails every Open()
// fails with hidapi's own text. The returned object is not a singleton, but hid_exit runs only
// at process exit. Any thread.
std::unique_ptr<HidBackend> CreateHidapiBackend();

// Lets the calling thread's timed waits (sleeps, read time-outs) end at their deadline. By
// default Linux may wake a thread up to 50 us late so that wake-ups can be batched; an exchange
// waits on its pace, its drain time-out and one reply per report, and at 1 ms per report those
// late wake-ups add up to a tenth of the traffic time. Affects the calling thread only (the
// device worker); returns false where the system keeps its default.
bool UsePreciseTimers();

// Input and output report lengths (including the report-id byte) of the top-level collection
// with `usagePage`/`usage` in a HID report descriptor; when no collection matches, of the
// largest report of any collection. A report with an id counts the id byte; a descriptor
// without ids gets one byte added for the implicit id 0. Returns false when the descriptor is
// empty or malformed, leaving both lengths at kDefaultReportLength. Pure; any thread.
[[nodiscard]] bool ReportLengthsFromDescriptor(std::span<const uint8_t> descriptor, uint16_t usagePage,
                                               uint16_t usage, size_t& inputLength, size_t& outputLength);

} // namespace kivo
