#pragma once

#include "ui/PageHost.h"
#include "update/UpdateFlow.h"

#include <functional>
#include <memory>
#include <optional>

namespace kivo {

class UpdateProcessDlg;

// The software update as the user meets it (no tab of its own). The start-up check and the
// settings page's button queue the check (command 30); a newer version is offered in a message
// box and, once accepted, downloaded under the progress dialog (command 31), whose Cancel stops
// the download at the worker's next period (the helper process is killed, its file removed) while
// the window stays live behind it. When the installer has been verified and started, the
// program ends. A refused download is always told; a failed check, like the "up to date"
// answer, only when the user asked (the settings page is shown).
// The network work runs on the device worker (update::UpdateFlow); its results come back as the
// update notice (msg::kNotice with msg::kNoticeUpdate, lparam an update::UpdateResult) and its
// progress as msg::kDownloadProgress.
//
// Threads: UI thread.
class UpdatePage : public KeyboardPage {
public:
    // Texts of the failure messages (title 516).
    static constexpr int kTextCheckFailed = 540;
    static constexpr int kTextDownloadFailed = 541;
    static constexpr int kTextNotVerified = 542;
    static constexpr int kTextBadArchive = 543;
    static constexpr int kTextStartFailed = 544;
    static constexpr int kTitle = 516;
    // "A newer version (v%s) is available...": the offer of a packaged copy, which the
    // system's package manager updates.
    static constexpr int kTextPackagedNewer = 1405;

    using SourceLoader = std::function<update::UpdateSource()>;

    // `source` says where updates come from; empty: the settings and the catalogue
    // (update::LoadUpdateSource), read afresh for every check.
    explicit UpdatePage(SourceLoader source = {});
    ~UpdatePage() override;

    void Attach(PageHost& host) override;

    // The handler of the update notice: what the worker's check or download ended with.
    void ShowUpdateResult(update::UpdateResult result);

    update::UpdateFlow& Flow() { return *flow_; }
    // Whether this copy came from the system's package manager (then it never downloads or
    // runs an installer). Worked out from the installed files unless set (tests).
    void SetPackaged(bool packaged) { packaged_ = packaged; }
    // The progress dialog while a download runs, else nullptr.
    UpdateProcessDlg* ProgressDialog() const { return progress_; }

private:
    void OfferUpdate();
    void RunDownload();
    void TellDownloadResult(update::UpdateResult result);
    bool UserAsked() const;
    void Tell(int textId);

    PageHost* host_ = nullptr;
    SourceLoader source_;
    std::unique_ptr<update::UpdateFlow> flow_;
    UpdateProcessDlg* progress_ = nullptr;
    int downloadResult_ = 0; // set when the worker's result ends the progress dialog
    std::optional<bool> packaged_;
    bool busy_ = false; // an offer or a download is under way
};

} // namespace kivo
