#pragma once

#include "update/HelperTransfer.h"
#include "update/UpdateSource.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>

namespace kivo::update {

// How a check or a download ended; the UI thread gets it as the parameter of the update notice.
enum class UpdateResult : int {
    Newer = 1,            // a newer version is offered (LatestVersion)
    UpToDate = 2,         // nothing newer (also a withdrawn release or an older one)
    CheckFailed = 3,      // the server could not be asked, or its answer is not a version
    InstallerStarted = 4, // verified, unpacked and started: the program ends now
    DownloadFailed = 5,   // the archive could not be fetched
    NotVerified = 6,      // its signature is missing or no key accepts it
    BadArchive = 7,       // refused while unpacking, or without the installer
    StartFailed = 8,      // the installer could not be started
};

// The update check and download, run on the device worker. Each step only starts or moves on a
// network transfer (done by the download helper process, HelperTransfer) and returns at once;
// the worker pumps the transfer in progress once per period beside its keyboard commands, so a
// slow or silent server never holds the keyboard up and the worker stops on time whatever the
// network does. The signature is checked here, in the program, never taken on the helper's word.
//
// A download fetches "<base>/KIVO-HUB-<v>.zip" to the temp folder (through a temporary file),
// then "<archive>.sig", checks the Ed25519 signature over the whole archive, unpacks it into a
// fresh private folder, and starts "KIVO-HUB-<v>.run" from there, detached. Anything refused
// is removed again and nothing is run. The check and the unpacking (seconds for a large
// archive) run on a helper thread of their own, which Pump waits for without blocking.
//
// Threads: CheckForUpdate, DownloadUpdate and Pump on the worker (one thread); Cancel,
// ResetCancel, Active, LatestVersion and State on any thread.
class UpdateFlow {
public:
    struct Hooks {
        std::function<UpdateSource()> source;
        // The result of a check or a download. Worker thread; must not wait.
        std::function<void(UpdateResult)> notify;
        // Download progress in percent (HelperTransfer::Progress). Worker thread; must not wait.
        std::function<void(int)> progress;
        // Starts the verified installer; returns its process id, 0 on failure. Default:
        // SpawnDetached.
        std::function<int(const std::filesystem::path& program, const std::filesystem::path& folder)> launch;
        // The download helper; empty: FindUpdateHelper().
        std::filesystem::path helper;
    };

    explicit UpdateFlow(Hooks hooks);
    ~UpdateFlow();
    UpdateFlow(const UpdateFlow&) = delete;
    UpdateFlow& operator=(const UpdateFlow&) = delete;

    // Asks the server for its latest version; the result follows as Newer, UpToDate or
    // CheckFailed. Nothing happens without a server address, or while a transfer runs.
    void CheckForUpdate();
    // Fetches, verifies, unpacks and starts the version the last check offered.
    void DownloadUpdate();
    // Moves the transfer in progress on without waiting.
    void Pump();
    // Gives up the download in progress or queued (the user closed its dialog): its files are
    // removed and nothing is run or reported.
    void Cancel();
    // Clears an earlier Cancel; call it before queueing a new download.
    void ResetCancel();

    // A transfer is in progress (the worker should keep pumping).
    [[nodiscard]] bool Active() const { return active_.load(); }
    // The version the last check found ("" before one succeeded).
    [[nodiscard]] std::string LatestVersion() const;
    // 0 before a check, 1 when a newer version was found, 2 when not.
    [[nodiscard]] int State() const { return state_.load(); }

private:
    enum class Stage { Idle, Version, Archive, Signature, Install };
    // What the helper thread made of the archive.
    struct Prepared {
        enum class State { Ready, Refused, Cancelled } state = State::Refused;
        UpdateResult refusal = UpdateResult::BadArchive;
        std::filesystem::path folder, installer;
    };
    static Prepared PrepareInstaller(const std::filesystem::path& archive, const std::string& signature,
                                     const UpdateSource& source, const std::string& installerName,
                                     const std::atomic<bool>& cancelled);
    void Begin(Stage stage, std::unique_ptr<HelperTransfer> transfer);
    const std::filesystem::path& Helper();
    void End(UpdateResult result);
    void EndQuietly();
    void FinishCheck();
    void FinishArchive();
    void FinishSignature();
    void FinishInstall();
    void RemoveLeftovers() const;

    Hooks hooks_;
    std::atomic<bool> active_{false};
    std::atomic<bool> cancelled_{false};
    std::atomic<int> state_{0};
    mutable std::mutex latestLock_;
    std::string latest_;
    // Worker thread only.
    Stage stage_ = Stage::Idle;
    std::unique_ptr<HelperTransfer> transfer_;
    UpdateSource source_;
    std::filesystem::path archive_;
    std::future<Prepared> install_;
};

} // namespace kivo::update
