/*
 * Decides which keyboard is current, whether it can be talked to and when its data has to be
 * loaded. Device events become commands for the worker, which rebuilds the device list, chooses a
 * model and applies it to the view through RebuildAndApply and ApplySelection. Registered loaders
 * then fetch the model's data, and a key built from model, paths and links keeps an unchanged
 * connection from being loaded again after a rebuild. modesLock_ guards the presence marks, and
 * loadLock_ guards the switch of database and layout, which both the UI and the worker can start.
 */
#include "core/ConnectionState.h"

#include "core/CommandIds.h"
#include "core/DeviceWorker.h"
#include "device/DeviceManager.h"
#include "platform/DebugOutput.h"
#include "platform/SettingsStore.h"
#include "storage/KeyboardDB.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace kivo {

namespace {

std::string UpperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The tab a connected keyboard falls back to: the first its catalogue entry shows.
int FirstShownTab(const KeyboardRecord* keyboard) {
    return keyboard && !keyboard->tabs.empty() ? keyboard->tabs.front() : frame::kTabLight;
}

} // namespace

// Only the path is upper-cased by the callers, so the pattern has to be in upper case already. An
// empty pattern is refused because find would report it in every path.
bool PatternMatches(const std::string& pattern, const std::string& upperPath) {
    return !pattern.empty() && upperPath.find(pattern) != std::string::npos;
}

// present_ holds one mark per catalogue mode and is indexed in step with catalogue_.modes.
ConnectionState::ConnectionState(AppContext& context, DeviceManager& devices, ConnectionView& view,
                                 const Catalogue& catalogue)
    : context_(context), devices_(devices), view_(view), catalogue_(catalogue),
      present_(catalogue.modes.size(), 0) {
    // One current model: the context's word is the manager's as well.
    devices_.ShareCurrentModel(&context_.currentModel);
}

ConnectionState::~ConnectionState() {
    devices_.StopSharingCurrentModel(&context_.currentModel);
}

void ConnectionState::RegisterCommands(DeviceWorker& worker) {
    using Gate = DeviceWorker::Gate;
    // Arrival, removal, first start and a chosen model run through Gate::Always because they are
    // what establishes the online state. Reloading data needs a keyboard that answers, hence
    // Gate::Online.
    worker_ = &worker;
    worker.SetOperation(cmd::kFirstStart, Gate::Always, [this] { FirstStart(); });
    worker.SetOperation(cmd::kDeviceArrived, Gate::Always, [this] { DeviceChanged(true); });
    worker.SetOperation(cmd::kDeviceRemoved, Gate::Always, [this] { DeviceChanged(false); });
    worker.SetOperation(cmd::kModelChosen, Gate::Always, [this] { ModelChosen(); });
    worker.SetOperation(cmd::kReloadModelData, Gate::Online, [this] { ReloadModelData(); });
    worker.SetReceiverPoll([this] { PollNotifications(); });
    // Only while a load failed: a database locked by another program at start, say, is used
    // as soon as the lock ends, without a restart.
    worker.AddBackgroundStep([this] { return retryModelData_.load(); }, [this] { RetryModelDataNow(); },
                             kRetryMs);
}

void ConnectionState::RetryModelDataNow() {
    // Each try that fails waits twice as long for the next (a full disk frees up slowly), up
    // to kMaxRetryBeats.
    if (++retryBeats_ < retryEvery_.load())
        return;
    retryBeats_ = 0;
    // Starting with retryEvery_ at 1 and retryBeats_ at 0, the tries fall on calls 1, 3 and 7, as
    // long as the cap is not reached. The wait doubles even when the keyboard turns out to be
    // offline; LoadModel sets it back to 1 for another model.
    retryEvery_.store(std::min(retryEvery_.load() * 2, kMaxRetryBeats));
    if (!context_.deviceAvailable.load() || !context_.keyboardOnline.load() || !ModelDatabaseUsable())
        return;
    // The flag goes down before the reload is queued. If that load fails too, RetryModelDataLater
    // has to raise it again.
    retryModelData_.store(false);
    (void)context_.queue.EnqueueUnique(cmd::kReloadModelData);
}

void ConnectionState::RetryModelDataLater() {
    retryModelData_.store(true);
    // retryModelData_ does not ring the doorbell itself, so a sleeping worker would not notice the
    // change without this.
    context_.queue.Wake();
}

bool ConnectionState::ModelDatabaseUsable() {
    KeyboardDB& db = KeyboardDB::Instance();
    if (!db.IsOpened()) {
        const KeyboardRecord* keyboard = catalogue_.FindKeyboard(context_.currentModel.load());
        if (!keyboard || !db.OpenForDevice(keyboard->name))
            return false;
    }
    // A negative count makes the database unusable for now. A count of 3, say, is enough by
    // itself, while 0 also needs the empty transaction to succeed.
    const int profiles = db.CountProfiles();
    // No profile yet: the defaults are made at the load, which needs the write lock.
    return profiles > 0 || (profiles == 0 && db.RunTransaction([] { return true; }));
}

std::vector<KeyboardRecord> ConnectionState::Modes() const {
    std::vector<KeyboardRecord> modes = catalogue_.modes;
    // Only the presence marks change after construction, so the catalogue copy is made outside the
    // lock and the marks are laid over it.
    std::lock_guard guard(modesLock_);
    for (size_t i = 0; i < modes.size(); ++i)
        modes[i].present = present_[i];
    return modes;
}

// --- events (UI / notifier threads) ---

void ConnectionState::UpdateUSBDevice(const DeviceEvent& event) {
    DebugTrace("UpdateUSBDevice \n");
    const std::string path = UpperCase(event.interfacePath);
    if (event.kind == DeviceEvent::Kind::Arrival) {
        int model = -1;
        {
            std::lock_guard guard(modesLock_);
            for (const KeyboardRecord& mode : catalogue_.modes) {
                if (PatternMatches(mode.interfacePattern, path)) {
                    model = mode.modelId;
                    break;
                }
            }
        }
        // Only the vendor interface counts; the keyboard's other interfaces come and go with it.
        if (model < 0 || !devices_.IsVendorInterface(event.deviceNode))
            return;
        // Both words are stored before the command is queued, so the worker finds them set when it
        // takes the command.
        context_.notifiedModel.store(model);
        context_.notifyKind.store(NotifyKind::Arrival);
        context_.queue.Enqueue(cmd::kDeviceArrived);
        return;
    }
    std::lock_guard guard(modesLock_);
    for (size_t i = 0; i < catalogue_.modes.size(); ++i) {
        const KeyboardRecord& mode = catalogue_.modes[i];
        if (!present_[i] || !PatternMatches(mode.interfacePattern, path))
            continue;
        // Clearing the mark makes further removal events for the same mode do nothing until a
        // rebuild finds it present again. One unplugged keyboard can report several interfaces.
        present_[i] = 0;
        context_.notifiedModel.store(mode.modelId);
        context_.notifyKind.store(NotifyKind::Removal);
        context_.queue.Enqueue(cmd::kDeviceRemoved);
        return;
    }
}

void ConnectionState::OnReceiverMessage(long lParam) {
    // No model is named here, so notifiedModel keeps whatever an earlier event stored.
    context_.queue.Enqueue(lParam == 1 ? cmd::kDeviceArrived : cmd::kDeviceRemoved);
}

void ConnectionState::DropQueue() {
    // The steps run after the queue is emptied, so a command they add survives.
    context_.queue.Clear();
    for (const auto& step : queueDroppedSteps_)
        step();
}

bool ConnectionState::OnDeviceSelectionChanged(int model) {
    if (model == context_.currentModel.load() || context_.screenUpload.load())
        return false;
    // The queue is dropped first because its commands were meant for the previous model.
    // kModelChosen is queued at the end, where this can no longer remove it.
    DropQueue();
    // Offline until the worker has rebuilt the list and found the new model's real state. This
    // holds back operations behind Gate::Online.
    context_.keyboardOnline.store(false);
    context_.musicStream.store(false);
    context_.matrixStream.store(false);
    (void)WriteDeviceType(model);
    devices_.SetCurrentModel(model);
    view_.ShowConnectedView();
    view_.SelectTab(context_.currentTab.load());
    LoadModel(model);
    context_.queue.Enqueue(cmd::kModelChosen);
    return true;
}

// --- worker ---

int ConnectionState::ChooseSelection(int remembered, bool followPresent) const {
    const std::vector<DeviceRecord> records = devices_.Records();
    const auto present = [&records](int model) {
        return model != 0 && std::any_of(records.begin(), records.end(),
                                         [model](const DeviceRecord& r) { return r.modelId == model; });
    };
    // With followPresent false the user's own choice stands, even for a keyboard that is not
    // connected.
    if (!followPresent || present(remembered))
        return remembered;
    // The remembered keyboard is absent: show the one that is here (the one just plugged first),
    // so its data loads without a click.
    if (const int notified = context_.notifiedModel.load(); present(notified))
        return notified;
    // Records with model 0 are passed over. If remembered model 5 is absent, no present model was
    // notified and the records hold models 0 and 8, the result is 8.
    for (const DeviceRecord& record : records)
        if (record.modelId != 0)
            return record.modelId;
    return remembered;
}

void ConnectionState::RebuildAndApply(bool followPresent) {
    context_.keyboardOnline.store(false);
    devices_.RebuildDeviceList();
    const int remembered = ReadDeviceType();
    const std::vector<DeviceRecord> records = devices_.Records();
    view_.ClearDeviceStates();
    for (const DeviceRecord& record : records) {
        view_.SetDeviceState(record.modelId, record.link, record.online);
        view_.SetDeviceBattery(record.modelId, record.link, record.battery, record.charging);
    }
    view_.SetSelectDevice(ChooseSelection(remembered, followPresent));
    {
        std::lock_guard guard(modesLock_);
        for (size_t i = 0; i < catalogue_.modes.size(); ++i) {
            const KeyboardRecord& mode = catalogue_.modes[i];
            // A negative presence means absent, 0 present but not online, and 1 online. The online
            // flag set here may come from any mode; when a device is available, ApplySelection
            // replaces it with the state of the selected model.
            const int presence = devices_.PresenceOf(mode.vendorId, mode.productId, {}, mode.link);
            present_[i] = presence >= 0 ? 1 : 0;
            if (presence == 1)
                context_.keyboardOnline.store(true);
        }
    }
    (void)WriteDeviceType(view_.SelectedDevice());
    // Stored before ApplySelection, which reads it first to choose between the disconnected view
    // and loading a model.
    context_.deviceAvailable.store(!records.empty());
    ApplySelection();
}

void ConnectionState::ApplySelection() {
    view_.ClosePopups();
    // With no interface open, the current model and its loaded layout are left as they are.
    if (!context_.deviceAvailable.load()) {
        view_.ShowDisconnectedView();
        SelectTab(frame::kTabHome);
        context_.currentLink.store(-1);
        context_.keyboardOnline.store(false);
        return;
    }
    const int model = view_.SelectedDevice();
    devices_.SetCurrentModel(model);
    (void)WriteDeviceType(model);
    LoadModel(model);

    // Asked only after SetCurrentModel, since the link belongs to the current model.
    const int link = devices_.CurrentLink();
    context_.currentLink.store(link);
    bool online = false;
    // A cable counts as online by itself. Over the receiver or Bluetooth the keyboard may be
    // asleep or out of reach, so OnlineOf has to be above 0; otherwise the disconnected view is
    // shown.
    if (link == kLinkCable)
        online = true;
    else if (link == kLinkReceiver || link == kLinkBluetooth)
        online = devices_.OnlineOf(model, link) > 0;
    context_.keyboardOnline.store(online);
    if (online) {
        view_.ShowConnectedView();
        AdjustConnectedTabs(model, link);
    } else {
        view_.ShowDisconnectedView();
        SelectTab(frame::kTabHome);
    }
    context_.notifyKind.store(NotifyKind::None);
    DebugTrace("Selection: model %d, link %d, online %d\n", model, link, online ? 1 : 0);
}

void ConnectionState::SelectTab(int tab) {
    context_.currentTab.store(tab);
    view_.SelectTab(tab);
}

void ConnectionState::SetModelTabs(int model) {
    // A model missing from the catalogue gets every page tab except the matrix and screen ones.
    const KeyboardRecord* keyboard = catalogue_.FindKeyboard(model);
    for (int tab : frame::kPageTabs)
        view_.SetTabVisible(tab, keyboard ? keyboard->ShowsTab(tab)
                                          : tab != frame::kTabMatrix && tab != frame::kTabScreen);
}

// Runs after LoadModel has set the model's tabs, and narrows them for the link. With
// musicNeedsCable set and the receiver in use, the music tab is hidden, and a user who was on it
// lands on the fallback tab.
void ConnectionState::AdjustConnectedTabs(int model, int link) {
    const KeyboardRecord* keyboard = catalogue_.FindKeyboard(model);
    const int fallback = FirstShownTab(keyboard);
    int current = context_.currentTab.load();
    if (keyboard && !keyboard->ShowsTab(current))
        current = fallback;
    if (keyboard && keyboard->musicNeedsCable) {
        // Music lighting needs the cable's bandwidth.
        const bool music = link == kLinkCable && keyboard->ShowsTab(frame::kTabMusic);
        view_.SetTabVisible(frame::kTabMusic, music);
        if (!music && current == frame::kTabMusic)
            current = fallback;
    }
    if (!view_.IsTabVisible(current))
        current = fallback;
    SelectTab(current);
}

void ConnectionState::LoadModel(int model) {
    // OnDeviceSelectionChanged and the worker's ApplySelection can both arrive here. The lock
    // keeps the database, the layout and layoutModel_ changing together.
    std::lock_guard guard(loadLock_);
    const KeyboardRecord* keyboard = catalogue_.FindKeyboard(model);
    // The same model again only refreshes its tabs, so repeated rebuilds neither reopen the
    // database nor reload the layout.
    if (keyboard && model != layoutModel_) {
        retryEvery_.store(1); // another file: its first failure is tried again soon
        // Until its loaders ran, what the pages hold (the list, the profile id) is the other
        // model's.
        context_.loadingModel.store(model);
        context_.currentProfile.store(0);
        if (!KeyboardDB::Instance().OpenForDevice(keyboard->name))
            DebugTrace("Settings database of %s cannot be opened\n", keyboard->name.c_str());
        view_.LoadLayout(model, keyboard->layoutName);
        // Set even when the database did not open, since the layout is loaded either way.
        // ModelDatabaseUsable tries the open again later.
        layoutModel_ = model;
    }
    SetModelTabs(model);
}

void ConnectionState::PollNotifications() {
    std::array<uint8_t, 65> buffer{};
    int model = 0;
    if (!devices_.GetDeviceNotify(buffer, model))
        return;
    DebugTrace("device notify data: %02X %02X %02X %02X %02X %02X， dev_type：%d \n", buffer[0], buffer[1],
               buffer[8], buffer[9], buffer[10], buffer[13], model);
    // Other reports are ignored; only those that start with AA D0 carry the state read below.
    if (buffer[0] != 0xAA || buffer[1] != 0xD0)
        return;
    // A keyboard the catalogue does not know has no row and is never the current model.
    if (model == 0)
        return;
    const bool online = buffer[13] == 4;
    view_.SetDeviceState(model, kLinkReceiver, online ? 1 : 0);
    // A keyboard that left the receiver may now be on its cable, so that row is asked for afresh.
    if (!online)
        view_.SetDeviceState(model, kLinkCable, devices_.OnlineOf(model, kLinkCable) == 1 ? 1 : 0);

    if (model == context_.currentModel.load()) {
        if (online) {
            context_.keyboardOnline.store(true);
            SelectTab(frame::kTabHome);
            view_.ShowConnectedView();
            // A level of 0 is not passed on, so the view keeps the level it had.
            if (int level = 0, charging = 0; devices_.BatteryOf(model, level, charging) && level > 0)
                view_.SetDeviceBattery(model, kLinkCable, level, charging);
            // The receiver's row had the level of the rebuild made while the keyboard slept.
            if (int level = 0, charging = 0;
                devices_.BatteryOn(model, kLinkReceiver, level, charging) && level > 0)
                view_.SetDeviceBattery(model, kLinkReceiver, level, charging);
            if (const KeyboardRecord* keyboard = catalogue_.FindKeyboard(model);
                keyboard && keyboard->musicNeedsCable)
                view_.SetTabVisible(frame::kTabMusic, false);
            QueueModelDataIfDue();
            return;
        }
        const int link = devices_.CurrentLink();
        context_.currentLink.store(link);
        // If the receiver is still the current link, the view goes offline at once. The rebuild
        // that follows settles the state again, for instance when a cable has taken over.
        if (link == kLinkReceiver) {
            context_.keyboardOnline.store(false);
            view_.ShowDisconnectedView();
            SelectTab(frame::kTabHome);
        }
        // Makes ChooseSelection prefer this keyboard if the remembered one is absent.
        context_.notifiedModel.store(model);
        RebuildAndApply(true);
        QueueModelDataIfDue();
        return;
    }
    if (view_.IsPageLayoutShown()) {
        RebuildAndApply(true);
        QueueModelDataIfDue();
    }
}

std::string ConnectionState::LoadKey() const {
    if (!context_.deviceAvailable.load() || !context_.keyboardOnline.load())
        return {};
    const int model = context_.currentModel.load();
    std::string key = std::to_string(model);
    // Model 7 with one cable record at /dev/hidraw3 gives "7|/dev/hidraw3#0". Another path, link
    // or additional record changes the key and so makes a new load due.
    for (const DeviceRecord& record : devices_.Records())
        if (record.modelId == model)
            key += '|' + record.path + '#' + std::to_string(record.link);
    return key;
}

void ConnectionState::QueueModelDataIfDue() {
    const std::string key = LoadKey();
    if (key.empty()) {
        loadedKey_.clear(); // offline: load again once it is back
        return;
    }
    // loadedKey_ is not updated here but after the loaders have run. Until then repeated calls
    // still find a difference, and EnqueueUnique keeps them to one queued reload.
    if (key != loadedKey_)
        (void)context_.queue.EnqueueUnique(cmd::kReloadModelData);
}

void ConnectionState::RunModelLoaders() {
    // Read once, before the loaders run, so that a model chosen during the load is not marked as
    // loaded at the end.
    const int model = context_.currentModel.load();
    DebugTrace("Model data loading: model %d\n", model);
    for (const auto& loader : modelLoaders_)
        loader();
    ModelProfilesLoaded(model); // when no loader said so itself
}

// Clears loadingModel only while it still holds this model: if 5 finishes when the word already
// says 8, it stays 8.
void ConnectionState::ModelProfilesLoaded(int model) {
    // A switch to yet another model meanwhile has set its own.
    (void)context_.loadingModel.compare_exchange_strong(model, 0);
}

void ConnectionState::FirstStart() {
    if (firstStartDone_)
        return;
    firstStartDone_ = true;
    RebuildAndApply(true);
    // These steps run after the first rebuild, so they see the model and online state it found.
    for (const auto& step : firstStartSteps_)
        step();
    QueueModelDataIfDue();
}

void ConnectionState::DeviceChanged(bool arrival) {
    if (worker_)
        worker_->Sleep(200);
    // Dropped after the pause, so commands that arrived during it go too; the one rebuild below
    // covers further device events.
    DropQueue();
    if (context_.notifiedModel.load() == context_.currentModel.load())
        SelectTab(frame::kTabHome);
    DebugTrace(arrival ? "Trd_DeviceInstall \n" : "Trd_DeviceUnInstall \n");
    RebuildAndApply(true);
    QueueModelDataIfDue();
}

void ConnectionState::ModelChosen() {
    RebuildAndApply(false);
    // The loaders run without comparing keys, because the user's choice calls for a fresh load
    // even on an unchanged connection.
    RunModelLoaders();
    loadedKey_ = LoadKey();
}

void ConnectionState::ReloadModelData() {
    RunModelLoaders();
    // Recorded after the loaders, so the next rebuild of the same connection queues nothing. If
    // the keyboard went offline meanwhile, the key is empty and its return triggers a load.
    loadedKey_ = LoadKey();
}

} // namespace kivo
