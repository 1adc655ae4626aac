#pragma once

#include "catalog/Catalogue.h"
#include "core/AppContext.h"
#include "platform/DeviceNotifier.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kivo {

class DeviceManager;
class DeviceWorker;

// The main window as the connection logic sees it: the device list rows, the battery, the two
// views, the page tabs and the layout. Most calls come from the device worker, so each must
// only store state for the UI thread (toolkit setters) and never wait for it.
class ConnectionView {
public:
    virtual ~ConnectionView() = default;
    virtual void ClosePopups() = 0;
    // Connected: device list and tabs shown, disconnected picture hidden. Disconnected: tabs,
    // battery and device list hidden, the picture shown.
    virtual void ShowConnectedView() = 0;
    virtual void ShowDisconnectedView() = 0;
    // Device list rows (CDeviceList): every row offline, then one row's state and battery.
    virtual void ClearDeviceStates() = 0;
    virtual void SetDeviceState(int model, int link, int online) = 0;
    virtual void SetDeviceBattery(int model, int link, int level, int charging) = 0;
    virtual void SetSelectDevice(int model) = 0;
    virtual int SelectedDevice() const = 0;
    // The model's layout file into the keyboard pictures (`layoutName` may be empty).
    virtual void LoadLayout(int model, const std::string& layoutName) = 0;
    // Tabs of the main tab control, by tab id.
    virtual void SetTabVisible(int tab, bool visible) = 0;
    virtual bool IsTabVisible(int tab) const = 0;
    virtual void SelectTab(int tab) = 0;
    // The home page layout (69) is shown.
    virtual bool IsPageLayoutShown() const = 0;
};

// Device events and connection state: turns arrivals, removals, receiver notifications and
// the user's choice of model into worker commands, and after every rebuild derives the current
// model, link, online state, views and tabs. It also makes sure the model's data (profiles,
// device information) is loaded once per change of the model or of its links.
//
// Threads: UpdateUSBDevice on the notifier's thread; OnReceiverMessage and
// OnDeviceSelectionChanged on the UI thread (they only queue commands and set flags); the rest
// on the device worker.
class ConnectionState {
public:
    // Makes the context's current model the manager's too (one value for both), until the
    // connection state goes. `catalogue` is the program's and must outlive it (not copied).
    ConnectionState(AppContext& context, DeviceManager& devices, ConnectionView& view,
                    const Catalogue& catalogue);
    ConnectionState(AppContext&, DeviceManager&, ConnectionView&, const Catalogue&&) = delete;
    ~ConnectionState();

    // Registers commands 1-5 with the worker and the receiver poll as its last idle step.
    void RegisterCommands(DeviceWorker& worker);
    // Work run by commands 4 and 5 (profiles, device data), added by the pages. Before Start.
    void AddModelLoader(std::function<void()> loader) { modelLoaders_.push_back(std::move(loader)); }
    // Work run once by command 1 after the first rebuild (audio). Before Start.
    void AddFirstStartStep(std::function<void()> step) { firstStartSteps_.push_back(std::move(step)); }
    // Work run right after a device change or a new model dropped every queued command (on the
    // worker or the UI thread): work that queues itself again (an upload's next slice) ends
    // itself cleanly instead of being lost. Before Start.
    void AddQueueDroppedStep(std::function<void()> step) { queueDroppedSteps_.push_back(std::move(step)); }

    // A HID interface came or went. Arrival: the first mode whose pattern occurs in the
    // upper-cased path names the model; when the node is the vendor interface, command 2.
    // Removal: the first present mode whose pattern occurs clears its flag, command 3.
    void UpdateUSBDevice(const DeviceEvent& event);
    // msg::kReceiverNotify: cmd::kDeviceArrived when the keyboard behind the receiver is online,
    // else cmd::kDeviceRemoved.
    void OnReceiverMessage(long lParam);
    // The user picked `model` in the device list. A selection that names the current model
    // (the program's own selection echoed back) changes nothing, and neither does one while a
    // screen upload runs (it would go on into the other keyboard). Returns whether command 4
    // was queued.
    bool OnDeviceSelectionChanged(int model);

    // --- worker ---
    // The main window's side of a rebuild, then apply selection.
    // `followPresent`: when the remembered model is absent, select a present one (device events);
    // off for the user's own choice (command 4).
    void RebuildAndApply(bool followPresent);
    void ApplySelection();
    // Idle: one receiver notification, if any, applied.
    void PollNotifications();
    // Queues command 5 when the online model's data has not been loaded for this model and set
    // of links yet.
    void QueueModelDataIfDue();
    // The model's data could not be loaded (its database could not be opened or read, or gave
    // no profile): look again every kRetryMs and load it once the database can be used. Any
    // thread.
    void RetryModelDataLater();
    static constexpr int kRetryMs = 1000;
    // Worker: the current model's database opens and its profiles can be read (and, with none
    // stored yet, written). Opens it again when the last open failed.
    bool ModelDatabaseUsable();
    // The model's layout and database, and the tabs it has. Opening another model's database
    // sets the context's loadingModel (and clears currentProfile) until its loaders have run.
    void LoadModel(int model);

    // The profile loader filled the list with `model`'s profiles: pages may act on them (clears
    // the context's loadingModel when it names `model`). Any thread.
    void ModelProfilesLoaded(int model);

    // Commands.
    void FirstStart();
    void DeviceChanged(bool arrival);
    void ModelChosen();
    void ReloadModelData();

    // Mode records with their present flags (copies).
    std::vector<KeyboardRecord> Modes() const;

private:
    // Drops every queued command and runs the queue-dropped steps.
    void DropQueue();
    std::string LoadKey() const;
    int ChooseSelection(int remembered, bool followPresent) const;
    void SetModelTabs(int model);
    void AdjustConnectedTabs(int model, int link);
    void SelectTab(int tab);
    void RunModelLoaders();
    void RetryModelDataNow();

    AppContext& context_;
    DeviceManager& devices_;
    ConnectionView& view_;
    const Catalogue& catalogue_;   // the program's; outlives the connection state
    mutable std::mutex modesLock_; // guards present_ (read by UpdateUSBDevice)
    std::vector<int> present_;     // per catalogue mode: seen at the last rebuild
    std::vector<std::function<void()>> modelLoaders_;
    std::vector<std::function<void()>> firstStartSteps_;
    std::vector<std::function<void()>> queueDroppedSteps_;
    DeviceWorker* worker_ = nullptr;
    // Worker only.
    bool firstStartDone_ = false;
    std::atomic<bool> retryModelData_{false};
    static constexpr int kMaxRetryBeats = 30; // of kRetryMs
    int retryBeats_ = 0;                      // worker
    std::atomic<int> retryEvery_{1};          // beats between tries; LoadModel resets it
    std::string loadedKey_;
    std::mutex loadLock_;  // LoadModel runs on the UI thread (selection) and the worker
    int layoutModel_ = -1; // guarded by loadLock_
};

// True when `pattern` is not empty and occurs in `upperPath` (case-sensitive: patterns are
// written in upper case). Any thread.
bool PatternMatches(const std::string& pattern, const std::string& upperPath);

} // namespace kivo
