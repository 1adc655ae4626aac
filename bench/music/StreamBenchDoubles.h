#pragma once

// Stand-ins the stream benchmarks share: a backend that tells who is listening which command
// each written report carries, and a main window that is never shown.
#include "core/ConnectionState.h"
#include "platform/HidBackend.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kivo::bench {

// Wraps the virtual keyboards' backend; `onWrite` hears the command byte (report byte 2) of
// every report written, on the writing thread.
class WriteWatchingBackend final : public HidBackend {
public:
    using Listener = std::function<void(uint8_t command)>;
    WriteWatchingBackend(std::shared_ptr<HidBackend> inner, Listener onWrite)
        : inner_(std::move(inner)), onWrite_(std::move(onWrite)) {}
    std::vector<HidDeviceInfo> Enumerate() override { return inner_->Enumerate(); }
    std::unique_ptr<HidDevice> Open(const std::string& path, std::string* error, OpenFault* fault) override {
        auto device = inner_->Open(path, error, fault);
        return device ? std::make_unique<Device>(std::move(device), onWrite_) : nullptr;
    }

private:
    class Device final : public HidDevice {
    public:
        Device(std::unique_ptr<HidDevice> inner, const Listener& onWrite)
            : inner_(std::move(inner)), onWrite_(onWrite) {}
        int Write(std::span<const uint8_t> report) override {
            if (report.size() > 2)
                onWrite_(report[2]);
            return inner_->Write(report);
        }
        int Read(std::span<uint8_t> buffer, int timeoutMs) override {
            return inner_->Read(buffer, timeoutMs);
        }
        size_t InputReportLength() const override { return inner_->InputReportLength(); }
        size_t OutputReportLength() const override { return inner_->OutputReportLength(); }
        void Cancel() override { inner_->Cancel(); }

    private:
        std::unique_ptr<HidDevice> inner_;
        Listener onWrite_;
    };
    std::shared_ptr<HidBackend> inner_;
    Listener onWrite_;
};

// The main window of a benchmark that has none: nothing shown, no page layout in front.
class HiddenWindow final : public ConnectionView {
public:
    void ClosePopups() override {}
    void ShowConnectedView() override {}
    void ShowDisconnectedView() override {}
    void ClearDeviceStates() override {}
    void SetDeviceState(int, int, int) override {}
    void SetDeviceBattery(int, int, int, int) override {}
    void SetSelectDevice(int) override {}
    int SelectedDevice() const override { return 0; }
    void LoadLayout(int, const std::string&) override {}
    void SetTabVisible(int, bool) override {}
    bool IsTabVisible(int) const override { return true; }
    void SelectTab(int) override {}
    bool IsPageLayoutShown() const override { return false; }
};

} // namespace kivo::bench
