/*
 * Runs an update check or a download as a small state machine that repeated Pump calls move along.
 * A check has one stage, Version; a download goes from Archive to Signature to Install, each
 * finish step starting the next, and a run ends through End or EndQuietly. The network stages live
 * in transfer_, while Install lives in the future install_, whose thread works on copies and
 * shares only the cancel flag. A download needs an earlier check that left state_ at 1 and a
 * version in latest_; active_ keeps two runs from overlapping.
 */
#include "update/UpdateFlow.h"

#include "platform/DebugOutput.h"
#include "platform/Process.h"
#include "update/UrlRules.h"
#include "update/Version.h"

#include <chrono>
#include <cstdlib>
#include <system_error>

namespace kivo::update {

namespace fs = std::filesystem;

namespace {

// A release that was withdrawn; servers that still name it are not offering an update.
constexpr const char* kWithdrawnVersion = "1.0.2.0";
// Longest version text taken from the server.
constexpr std::size_t kMaxVersionLength = 10;
// Shared by MakePrivateFolder and RemoveLeftovers, so a folder left behind by an earlier run is
// found again by its name.
constexpr const char* kInstallFolderPrefix = "install-";

// A new folder only this user can enter, inside `parent`; empty on failure.
fs::path MakePrivateFolder(const fs::path& parent) {
    // mkdtemp writes a unique suffix over the six X characters in this buffer and creates the
    // folder with mode 0700, so the pattern holds the real path afterwards.
    std::string pattern = (parent / (std::string(kInstallFolderPrefix) + "XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        return {};
    return pattern;
}

void Remove(const fs::path& path) {
    // With an error_code, file system errors do not throw, so clean-up cannot cut its caller
    // short.
    std::error_code ec;
    fs::remove_all(path, ec);
}

} // namespace

UpdateFlow::UpdateFlow(Hooks hooks) : hooks_(std::move(hooks)) {
    if (!hooks_.launch)
        hooks_.launch = [](const fs::path& program, const fs::path& folder) {
            return SpawnDetached(program.string(), folder.string());
        };
}

UpdateFlow::~UpdateFlow() {
    // An unfinished transfer closes its connection and removes its ".part" file; an unpacking
    // in progress stops at its next piece.
    cancelled_.store(true);
    transfer_.reset();
    // get() waits for the thread, which reads cancelled_ by reference and so must end before this
    // object does. The future is valid only while FinishInstall has not taken the result, so the
    // folder of a started installer is left alone.
    if (install_.valid())
        Remove(install_.get().folder);
    // The archive is already complete under its final name here, so dropping the signature's
    // transfer does not remove it.
    if (stage_ == Stage::Signature)
        Remove(archive_);
}

std::string UpdateFlow::LatestVersion() const {
    std::lock_guard guard(latestLock_);
    return latest_;
}

const fs::path& UpdateFlow::Helper() {
    // A found path is kept; while none is found it stays empty and the next transfer searches
    // again.
    if (hooks_.helper.empty())
        hooks_.helper = FindUpdateHelper();
    return hooks_.helper;
}

void UpdateFlow::Begin(Stage stage, std::unique_ptr<HelperTransfer> transfer) {
    stage_ = stage;
    // Destroys the previous transfer, so its error and body must be read before Begin is called.
    transfer_ = std::move(transfer);
    active_.store(true);
}

void UpdateFlow::End(UpdateResult result) {
    // Cleared before the hook runs, so a hook that starts a new check or download is not turned
    // away by active_.
    EndQuietly();
    if (hooks_.notify)
        hooks_.notify(result);
}

void UpdateFlow::EndQuietly() {
    transfer_.reset();
    stage_ = Stage::Idle;
    active_.store(false);
}

// --- check ---

void UpdateFlow::CheckForUpdate() {
    if (active_.load())
        return; // one transfer at a time; the one running reports for both
    source_ = hooks_.source ? hooks_.source() : UpdateSource{};
    if (source_.baseUrl.empty())
        return;
    {
        std::lock_guard guard(latestLock_);
        latest_.clear();
    }
    // The earlier offer is dropped first; if this check fails, the state stays 0 and
    // DownloadUpdate refuses.
    state_.store(0);
    const std::string url = JoinUrl(source_.baseUrl, "version");
    Begin(Stage::Version, std::make_unique<HelperTransfer>(Helper(), url, source_.versionLimits));
    Pump();
}

void UpdateFlow::FinishCheck() {
    if (transfer_->Error() != HttpError::None) {
        End(UpdateResult::CheckFailed);
        return;
    }
    const std::string version = TrimVersionText(transfer_->Body());
    // It becomes part of a file name and a URL: dotted decimal numbers only.
    if (version.size() > kMaxVersionLength || !IsVersionText(version)) {
        DebugTrace("The update server's version text is not a version; ignored\n");
        End(UpdateResult::CheckFailed);
        return;
    }
    if (version == kWithdrawnVersion || CompareVersions(source_.installedVersion, version) <= 0) {
        state_.store(2);
        End(UpdateResult::UpToDate);
        return;
    }
    {
        std::lock_guard guard(latestLock_);
        latest_ = version;
    }
    // Set after latest_, so a thread that sees 1 finds the version already stored.
    state_.store(1);
    DebugTrace("Update offered: %s (installed %s)\n", version.c_str(), source_.installedVersion.c_str());
    End(UpdateResult::Newer);
}

// --- download ---

void UpdateFlow::RemoveLeftovers() const {
    // Archives, unfinished files and install folders of earlier attempts.
    std::error_code ec;
    for (fs::directory_iterator it(source_.tempFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // ".KIVO-HUB-..." : an unfinished download of a copy that ended mid-way.
        const bool ours = name.rfind("KIVO-HUB-", 0) == 0 || name.rfind(".KIVO-HUB-", 0) == 0 ||
                          name.rfind(kInstallFolderPrefix, 0) == 0;
        if (ours)
            Remove(it->path());
    }
}

void UpdateFlow::DownloadUpdate() {
    if (active_.load())
        return;
    if (cancelled_.load())
        return; // given up before it began
    const std::string version = LatestVersion();
    if (state_.load() != 1 || version.empty()) {
        End(UpdateResult::DownloadFailed);
        return;
    }
    // Loaded again, so the address, keys and limits in force now apply, not those of the check.
    source_ = hooks_.source ? hooks_.source() : UpdateSource{};
    std::error_code ec;
    fs::create_directories(source_.tempFolder, ec);
    if (ec || source_.baseUrl.empty()) {
        End(UpdateResult::DownloadFailed);
        return;
    }
    fs::permissions(source_.tempFolder, fs::perms::owner_all, ec);
    // Must come after source_ is loaded, for its folder, and before the transfer starts, because
    // the new archive's name matches the same prefixes.
    RemoveLeftovers();
    const std::string name = ArchiveName(version);
    archive_ = source_.tempFolder / name;
    auto transfer = std::make_unique<HelperTransfer>(Helper(), JoinUrl(source_.baseUrl, name), archive_,
                                                     source_.archiveLimits, hooks_.progress,
                                                     [this] { return cancelled_.load(); });
    Begin(Stage::Archive, std::move(transfer));
    Pump();
}

void UpdateFlow::FinishArchive() {
    if (transfer_->Error() != HttpError::None) {
        End(UpdateResult::DownloadFailed);
        return;
    }
    const std::string url = JoinUrl(source_.baseUrl, archive_.filename().string() + ".sig");
    // active_ stays true between stages, and the archive waits on disk until its signature has
    // arrived.
    Begin(Stage::Signature, std::make_unique<HelperTransfer>(Helper(), url, source_.signatureLimits,
                                                             [this] { return cancelled_.load(); }));
}

void UpdateFlow::FinishSignature() {
    // Both are taken out first because the reset below destroys the transfer that holds them.
    const HttpError error = transfer_->Error();
    const std::string signature = transfer_->Body();
    transfer_.reset();
    if (error != HttpError::None) {
        Remove(archive_);
        End(UpdateResult::NotVerified);
        return;
    }
    // From here Pump polls install_ instead of a transfer; active_ stays true so that the worker
    // keeps pumping.
    stage_ = Stage::Install;
    // std::async copies its arguments, so the thread never touches source_ or archive_ while the
    // worker uses them.
    install_ = std::async(std::launch::async, &UpdateFlow::PrepareInstaller, archive_, signature, source_,
                          InstallerName(LatestVersion()), std::cref(cancelled_));
}

// Helper thread: only its arguments and the cancel flag.
UpdateFlow::Prepared UpdateFlow::PrepareInstaller(const fs::path& archive, const std::string& signature,
                                                  const UpdateSource& source,
                                                  const std::string& installerName,
                                                  const std::atomic<bool>& cancelled) {
    // Starts as Refused with BadArchive, so a return that sets neither field reports that.
    Prepared prepared;
    // The signature covers the packed file, so it is checked before any of the archive is parsed.
    const SignatureCheck check = VerifyFileSignature(archive, signature, source.keys);
    if (check != SignatureCheck::Valid) {
        DebugTrace("Update archive %s refused: signature %s\n", archive.filename().c_str(),
                   check == SignatureCheck::Malformed ? "malformed" : "not accepted");
        Remove(archive);
        prepared.refusal = UpdateResult::NotVerified;
        return prepared;
    }
    prepared.folder = MakePrivateFolder(source.tempFolder);
    if (prepared.folder.empty()) {
        Remove(archive);
        return prepared;
    }
    const UnpackResult unpacked = UnpackArchive(archive, prepared.folder, source.unpackLimits,
                                                [&cancelled] { return cancelled.load(); });
    Remove(archive);
    // The folder stays named in the result; FinishInstall or the destructor removes it.
    if (unpacked.error == UnpackError::Cancelled) {
        prepared.state = Prepared::State::Cancelled;
        return prepared;
    }
    if (unpacked.error != UnpackError::None) {
        DebugTrace("Update archive refused: %s (%s)\n", UnpackErrorName(unpacked.error),
                   unpacked.entry.c_str());
        Remove(prepared.folder);
        prepared.folder.clear();
        return prepared;
    }
    prepared.installer = prepared.folder / installerName;
    std::error_code ec;
    // symlink_status does not follow links, so a link under the installer's name is refused, as
    // are a folder and a missing file.
    if (!fs::is_regular_file(fs::symlink_status(prepared.installer, ec))) {
        DebugTrace("Update archive holds no %s\n", installerName.c_str());
        Remove(prepared.folder);
        prepared.folder.clear();
        return prepared;
    }
    // Adds the owner's execute permission, without which the file could not be started.
    fs::permissions(prepared.installer, fs::perms::owner_all, ec);
    if (ec) {
        Remove(prepared.folder);
        prepared.folder.clear();
        prepared.refusal = UpdateResult::StartFailed;
        return prepared;
    }
    prepared.state = Prepared::State::Ready;
    return prepared;
}

void UpdateFlow::FinishInstall() {
    // A zero wait only asks whether the thread has finished; if not, the next Pump asks again.
    if (install_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return;
    const Prepared prepared = install_.get();
    // A refused result needs no clean-up here, as PrepareInstaller has already removed the archive
    // and any folder.
    if (prepared.state == Prepared::State::Refused) {
        End(prepared.refusal);
        return;
    }
    // Given up meanwhile: nothing is started.
    if (prepared.state == Prepared::State::Cancelled || cancelled_.load()) {
        Remove(prepared.folder);
        EndQuietly();
        return;
    }
    // The installer runs from this folder, so the folder is removed only when the start fails.
    if (hooks_.launch(prepared.installer, prepared.folder) == 0) {
        Remove(prepared.folder);
        End(UpdateResult::StartFailed);
        return;
    }
    DebugTrace("Installer %s started\n", prepared.installer.filename().c_str());
    End(UpdateResult::InstallerStarted);
}

// --- the transfer in progress ---

void UpdateFlow::Pump() {
    if (stage_ == Stage::Install) {
        FinishInstall();
        return;
    }
    if (!transfer_ || !transfer_->Pump())
        return;
    // A version check does not heed cancelled_. For a download, this catches a Cancel that arrives
    // just as a transfer completes, before the next stage begins.
    if (transfer_->Error() == HttpError::Cancelled || (stage_ != Stage::Version && cancelled_.load())) {
        if (stage_ != Stage::Version)
            Remove(archive_);
        EndQuietly();
        return;
    }
    switch (stage_) {
    case Stage::Version:
        FinishCheck();
        break;
    case Stage::Archive:
        FinishArchive();
        break;
    case Stage::Signature:
        FinishSignature();
        break;
    case Stage::Install:
    case Stage::Idle:
        break;
    }
}

void UpdateFlow::Cancel() {
    // Only sets the flag; the files are removed when the worker or the unpacking next looks at it.
    cancelled_.store(true);
}

void UpdateFlow::ResetCancel() {
    cancelled_.store(false);
}

} // namespace kivo::update
