/*
 * Wraps a HID backend so that its enumerations, opens, writes and reads are passed through and
 * written to a text log. WithWireLog opens the file and builds a LoggedBackend, whose Open wraps
 * the device it gets in a LoggedDevice. Backend and devices share one WireLog through shared_ptr,
 * so a device may outlive the backend and still log; the file closes when the last of them goes.
 * Reports of the commands listed in the options are counted and summed up instead of written out,
 * unless a full trace is asked for.
 */
#include "platform/HidWireLog.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace kivo {

namespace {

// Owns the file it is given and closes it. Times in the log are milliseconds since this object was
// made, on the steady clock, so changes to the system time do not disturb them. lock_ guards both
// the file and the counts.
class WireLog {
public:
    WireLog(std::FILE* file, WireLogOptions options)
        : file_(file), options_(std::move(options)), start_(std::chrono::steady_clock::now()) {}
    ~WireLog() {
        std::lock_guard guard(lock_);
        // Writes out the counts still waiting for their summary, which would otherwise be lost
        // with the object.
        for (auto& [key, count] : streams_)
            WriteSummary(key, count);
        std::fclose(file_);
    }

    // A report: its line, or a count towards its stream's summary line. `idBytes` is 1 for
    // written reports (the report id comes first), 0 for reads.
    void Report(const char* direction, const std::string& device, std::span<const uint8_t> bytes,
                size_t idBytes, const std::string& note = {}) {
        // The size check keeps both indexes in range. A written report 00 AA 10 has idBytes 1, so
        // the marker is read at index 1 and the command 10 at index 2; the same report read back
        // as AA 10 has idBytes 0 and uses indexes 0 and 1.
        if (!options_.fullTrace && bytes.size() > idBytes + 1 && bytes[idBytes] == 0xAA) {
            const uint8_t command = bytes[idBytes + 1];
            for (uint8_t stream : options_.streamCommands)
                if (stream == command) {
                    Count(device, command, direction[0] == 'W');
                    return;
                }
        }
        Line(direction, device, bytes, note);
    }

    void Line(const char* direction, const std::string& device, std::span<const uint8_t> bytes,
              const std::string& note = {}) {
        // The text is put together before the lock is taken, so other threads wait only for the
        // file write.
        std::string text = std::to_string(Milliseconds()) + " " + direction + " " + device;
        char hex[4];
        for (uint8_t byte : bytes) {
            std::snprintf(hex, sizeof hex, " %02X", byte);
            text += hex;
        }
        if (!note.empty())
            text += " " + note;
        text += '\n';
        std::lock_guard guard(lock_);
        std::fputs(text.c_str(), file_);
        // Flushed line by line, so the log is complete up to the last line if the process ends
        // abruptly.
        std::fflush(file_);
    }

private:
    struct StreamCount {
        long long since = 0; // ms of the first report counted
        int written = 0, read = 0;
    };
    using StreamKey = std::pair<std::string, uint8_t>;

    long long Milliseconds() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     start_)
            .count();
    }
    // Summaries are driven by reports, not by a timer. With reports at 5000, 5400 and 6000 ms, the
    // third makes the difference 1000 and writes a line counting three since 5000; the next report
    // starts a new period. A stream that falls silent keeps its count until its next report or the
    // destructor.
    void Count(const std::string& device, uint8_t command, bool written) {
        const long long now = Milliseconds();
        std::lock_guard guard(lock_);
        StreamCount& count = streams_[{device, command}];
        if (count.written + count.read == 0)
            count.since = now;
        (written ? count.written : count.read) += 1;
        if (now - count.since >= 1000) {
            WriteSummary({device, command}, count);
            count = {};
        }
    }
    // Under lock_.
    void WriteSummary(const StreamKey& key, const StreamCount& count) {
        // Entries stay in the map after their count is reset, so the destructor can meet empty
        // ones; they get no line.
        if (count.written + count.read == 0)
            return;
        char text[160];
        std::snprintf(text, sizeof text, "%lld S %s stream %02X: %d written, %d read since %lld\n",
                      Milliseconds(), key.first.c_str(), key.second, count.written, count.read, count.since);
        std::fputs(text, file_);
        std::fflush(file_);
    }

    std::FILE* file_;
    WireLogOptions options_;
    std::chrono::steady_clock::time_point start_;
    std::mutex lock_;
    std::map<StreamKey, StreamCount> streams_; // under lock_
};

// Forwards to the device it owns and logs after the call returns, so a line's time is that of
// completion, including any wait in the read.
class LoggedDevice final : public HidDevice {
public:
    LoggedDevice(std::unique_ptr<HidDevice> inner, std::shared_ptr<WireLog> log, std::string path)
        : inner_(std::move(inner)), log_(std::move(log)), path_(std::move(path)) {}

    int Write(std::span<const uint8_t> report) override {
        const int n = inner_->Write(report);
        log_->Report("W", path_, report, 1, n < 0 ? "(failed)" : "");
        return n;
    }
    int Read(std::span<uint8_t> buffer, int timeoutMs) override {
        const int n = inner_->Read(buffer, timeoutMs);
        // Only the bytes received are logged, not the whole buffer. A time-out (0) leaves no line,
        // so polling does not fill the log. A failure has no bytes to examine and goes straight to
        // Line.
        if (n > 0)
            log_->Report("R", path_, buffer.first(static_cast<size_t>(n)), 0);
        else if (n < 0)
            log_->Line("R", path_, {}, "(failed)");
        return n;
    }
    size_t InputReportLength() const override { return inner_->InputReportLength(); }
    size_t OutputReportLength() const override { return inner_->OutputReportLength(); }
    void Cancel() override { inner_->Cancel(); }

private:
    std::unique_ptr<HidDevice> inner_;
    std::shared_ptr<WireLog> log_;
    std::string path_;
};

// Shares the inner backend and hands the log on to the devices it opens.
class LoggedBackend final : public HidBackend {
public:
    LoggedBackend(std::shared_ptr<HidBackend> inner, std::shared_ptr<WireLog> log)
        : inner_(std::move(inner)), log_(std::move(log)) {}

    std::vector<HidDeviceInfo> Enumerate() override {
        std::vector<HidDeviceInfo> list = inner_->Enumerate();
        for (const HidDeviceInfo& info : list) {
            char note[160];
            std::snprintf(note, sizeof note, "%04X:%04X usage %04X:%04X \"%s\"", info.vendorId,
                          info.productId, info.usagePage, info.usage, info.productString.c_str());
            log_->Line("E", info.path, {}, note);
        }
        return list;
    }
    std::unique_ptr<HidDevice> Open(const std::string& path, std::string* error, OpenFault* fault) override {
        // The reason is collected here even when the caller passes no `error`, because the log
        // line needs it.
        std::string reason;
        std::unique_ptr<HidDevice> device = inner_->Open(path, &reason, fault);
        if (error != nullptr)
            *error = reason;
        if (!device) {
            log_->Line("O", path, {}, "(failed: " + reason + ")");
            return nullptr;
        }
        // The line records the input and output report lengths the device gives, id byte included.
        log_->Line("O", path, {},
                   "in " + std::to_string(device->InputReportLength()) + " out " +
                       std::to_string(device->OutputReportLength()));
        return std::make_unique<LoggedDevice>(std::move(device), log_, path);
    }

private:
    std::shared_ptr<HidBackend> inner_;
    std::shared_ptr<WireLog> log_;
};

} // namespace

// Returns nullptr, with `error` filled in when given, if there is no backend or the file cannot be
// created; the caller does not get the unlogged backend back. An existing file at `path` is
// emptied.
std::shared_ptr<HidBackend> WithWireLog(std::shared_ptr<HidBackend> inner, const std::string& path,
                                        std::string* error, WireLogOptions options) {
    if (!inner) {
        if (error != nullptr)
            *error = "no backend to log";
        return nullptr;
    }
    // "e": close-on-exec, so a program we start never inherits the log.
    std::FILE* file = std::fopen(path.c_str(), "we");
    if (file == nullptr) {
        if (error != nullptr)
            *error = "cannot create " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::make_shared<LoggedBackend>(std::move(inner),
                                           std::make_shared<WireLog>(file, std::move(options)));
}

} // namespace kivo
