#include "platform/HidWireLog.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace kivo {

namespace {

class WireLog {
public:
    explicit WireLog(std::FILE* file) : file_(file), start_(std::chrono::steady_clock::now()) {}
    ~WireLog() { std::fclose(file_); }

    void Line(const char* direction, const std::string& device, std::span<const uint8_t> bytes,
              const std::string& note = {}) {
        const long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_)
                .count();
        std::string text = std::to_string(ms) + " " + direction + " " + device;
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
        std::fflush(file_);
    }

private:
    std::FILE* file_;
    std::chrono::steady_clock::time_point start_;
    std::mutex lock_;
};

class LoggedDevice final : public HidDevice {
public:
    LoggedDevice(std::unique_ptr<HidDevice> inner, std::shared_ptr<WireLog> log, std::string path)
        : inner_(std::move(inner)), log_(std::move(log)), path_(std::move(path)) {}

    int Write(std::span<const uint8_t> report) override {
        const int n = inner_->Write(report);
        log_->Line("W", path_, report, n < 0 ? "(failed)" : "");
        return n;
    }
    int Read(std::span<uint8_t> buffer, int timeoutMs) override {
        const int n = inner_->Read(buffer, timeoutMs);
        if (n > 0)
            log_->Line("R", path_, buffer.first(static_cast<size_t>(n)));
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
        std::string reason;
        std::unique_ptr<HidDevice> device = inner_->Open(path, &reason, fault);
        if (error != nullptr)
            *error = reason;
        if (!device) {
            log_->Line("O", path, {}, "(failed: " + reason + ")");
            return nullptr;
        }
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

std::shared_ptr<HidBackend> WithWireLog(std::shared_ptr<HidBackend> inner, const std::string& path,
                                        std::string* error) {
    if (!inner) {
        if (error != nullptr)
            *error = "no backend to log";
        return nullptr;
    }
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        if (error != nullptr)
            *error = "cannot create " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::make_shared<LoggedBackend>(std::move(inner), std::make_shared<WireLog>(file));
}

} // namespace kivo
