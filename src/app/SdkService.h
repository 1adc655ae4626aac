#pragma once

// The SDK server inside the program: lighting apps that speak OpenRGB's protocol see each
// connected keyboard as a controller and drive it. This is the server's view of the program
// (SdkKeyboards) over the keyboard session: the connected keyboards, the light modes of the
// current profile, a mode choice stored as the user's would be, profiles; direct colours go to
// the keyboard through the live stream.
//
// Threads: construction, Attach, Start and Stop on the UI thread; the SdkKeyboards calls on the
// server's thread (they read the device list and the database, which lock themselves, and post
// anything that changes pages to the UI thread).

#include "core/DirectLights.h"
#include "services/sdk/SdkControllers.h"
#include "services/sdk/SdkKeyboards.h"
#include "services/sdk/SdkServer.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kivo {

class DeviceManager;
class KeyboardDlg;
struct Catalogue;

// Where the server listens and whether it runs, from the program settings: "sdk_server" (1: on),
// "sdk_address" (default 127.0.0.1), "sdk_port" (default 6742). KIVO_SDK_PORT overrides the
// port (0: any free one, for tests).
struct SdkSettings {
    bool enabled = false;
    sdk::ServerOptions options;
};
SdkSettings ReadSdkSettings();

class SdkService final : private sdk::SdkKeyboards {
public:
    SdkService(KeyboardDlg& window, const Catalogue& catalogue, DeviceManager& devices);
    ~SdkService() override;

    // Registers the direct stream with the worker and the device-list listener. Before the
    // window is created.
    void Attach();
    // Starts the server (a running one first stops); prints where it listens, with a warning
    // when that is beyond this machine. False with `error` when the port cannot be taken.
    bool Start(const sdk::ServerOptions& options, std::string* error);
    void Stop();
    // UI thread.
    bool Running() const { return server_ && server_->Running(); }
    uint16_t Port() const { return server_ ? server_->Port() : 0; }
    // Apps that stream colours now.
    int StreamingClients() const { return streaming_.load(); }
    // The user takes the lights back: the stream ends, the keyboard shows its own light mode
    // again, and the apps connected now are ignored until they reconnect.
    void TakeBackLights();

    DirectLights& Direct() { return direct_; }

private:
    // SdkKeyboards (server thread).
    std::vector<sdk::Controller> Controllers() override;
    bool SetLeds(uint32_t controller, uint32_t firstLed, const std::vector<sdk::Rgb>& colours) override;
    bool SetMode(uint32_t controller, int32_t index, const sdk::Mode& mode, uint32_t version,
                 sdk::ModeSave save) override;
    bool SetCustomMode(uint32_t controller) override;
    std::vector<std::string> ProfileNames() override;
    bool LoadProfile(const std::string& name) override;
    bool SaveProfile(const std::string& name) override;
    bool DeleteProfile(const std::string& name) override;

    struct Entry {
        int model = 0;
        sdk::BuiltController built;
        std::vector<sdk::LightModeFacts> modes;
        int brightnessMax = 0, speedMax = 0;
    };
    // The connected keyboards' controllers, rebuilt from the device list (lock_ held).
    void Rebuild();
    sdk::KeyboardFacts FactsOf(int model, int link);
    // The colours of `entry` to the stream when its keyboard is the current one (lock_ held).
    void ShowColours(const Entry& entry, const std::vector<sdk::Rgb>& colours);
    // Runs `work` on the UI thread.
    void Post(std::function<void()> work);
    void RunPosted();
    std::string ConnectedKey() const;
    int ProfileIndexOf(const std::string& name) const;

    KeyboardDlg& window_;
    const Catalogue& catalogue_;
    DeviceManager& devices_;
    DirectLights direct_;
    // Set and cleared on the UI thread; read under the lock by the device-list listener, which
    // runs on whichever thread noticed the change.
    std::mutex serverLock_;
    std::unique_ptr<sdk::SdkServer> server_;
    int subscription_ = 0;
    std::atomic<int> streaming_{0};

    std::mutex lock_; // guards everything below
    std::vector<Entry> entries_;
    std::map<int, std::vector<sdk::Rgb>> colours_; // by model
    std::map<int, KeyboardLayout> layouts_;        // by model, loaded once
    std::string connectedKey_;

    std::mutex postLock_;
    std::deque<std::function<void()>> posted_;
};

} // namespace kivo
