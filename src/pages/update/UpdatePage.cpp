/*
 * Connects the worker's update check and download to message boxes and a progress dialog. Attach
 * builds the flow and registers its operations with the worker; results and percentages return as
 * posted messages, so the dialogs are touched on the UI thread. A newer version leads from
 * ShowUpdateResult through OfferUpdate to RunDownload, which waits in the dialog's own loop;
 * ShowUpdateResult, called again from inside that loop, records the result and ends it. The
 * members progress_, downloadResult_ and busy_ tie these nested calls together.
 */
#include "pages/update/UpdatePage.h"

#include "catalog/Catalogue.h"
#include "core/AppContext.h"
#include "core/CommandIds.h"
#include "core/DeviceWorker.h"
#include "core/FrameIds.h"
#include "platform/WindowMessages.h"
#include "storage/LanguageText.h"
#include "ui/dialogs/MessageBox.h"
#include "ui/dialogs/UpdateProcessDlg.h"
#include "update/UpdatePolicy.h"

namespace kivo {

using update::UpdateResult;

UpdatePage::UpdatePage(SourceLoader source) : source_(std::move(source)) {}

UpdatePage::~UpdatePage() = default;

void UpdatePage::Attach(PageHost& host) {
    host_ = &host;
    // The default loader keeps a reference to the host's catalogue, so the catalogue must live as
    // long as the flow that holds the loader.
    if (!source_)
        source_ = [&catalogue = host.GetCatalogue()] {
            return update::LoadUpdateSource(catalogue.software);
        };
    update::UpdateFlow::Hooks hooks;
    hooks.source = source_;
    hooks.notify = [&host](UpdateResult result) {
        (void)host.PostToUI(msg::kNotice, msg::kNoticeUpdate, static_cast<LParam>(result));
    };
    hooks.progress = [&host](int percent) {
        (void)host.PostToUI(msg::kDownloadProgress, 0, percent);
    };
    flow_ = std::make_unique<update::UpdateFlow>(std::move(hooks));

    DeviceWorker& worker = host.Worker();
    worker.SetOperation(cmd::kUpdateCheck, DeviceWorker::Gate::Always, [this] { flow_->CheckForUpdate(); });
    worker.SetOperation(cmd::kUpdateDownload, DeviceWorker::Gate::Always,
                        [this] { flow_->DownloadUpdate(); });
    worker.AddBackgroundStep([this] { return flow_->Active(); }, [this] { flow_->Pump(); });

    host.RouteMessage(msg::kNotice, [this](WParam wparam, LParam lparam) {
        if (wparam != msg::kNoticeUpdate)
            return false;
        ShowUpdateResult(static_cast<UpdateResult>(lparam));
        return true;
    });
    host.RouteMessage(msg::kDownloadProgress, [this](WParam, LParam lparam) {
        // A late message after the dialog closed finds none and changes nothing.
        if (progress_)
            progress_->SetPercent(static_cast<int>(lparam));
        return true;
    });
}

// Looks at the page when the result arrives, not when the check was queued: a user who has left
// the settings by then gets no message. A missing control counts as not shown.
bool UpdatePage::UserAsked() const {
    const MControl* settings = host_->FindControl(frame::kLayoutSettings);
    return settings && settings->IsVisible();
}

void UpdatePage::Tell(int textId) {
    (void)host_->AskUser(textId, kTitle, kMessageBoxOk);
}

void UpdatePage::ShowUpdateResult(UpdateResult result) {
    switch (result) {
    case UpdateResult::Newer:
        OfferUpdate();
        return;
    case UpdateResult::UpToDate:
        if (UserAsked())
            Tell(531);
        return;
    case UpdateResult::CheckFailed:
        if (UserAsked())
            Tell(kTextCheckFailed);
        return;
    default:
        // The end of a download: it closes the progress dialog, and the download's own loop
        // goes on from there. Without one the user has already given up on it.
        if (progress_) {
            // Stored before the dialog ends, because RunDownload reads it as soon as Run returns.
            // There 0 means "no result", so a download result must not have the value 0.
            downloadResult_ = static_cast<int>(result);
            progress_->DoOK();
        }
        return;
    }
}

void UpdatePage::OfferUpdate() {
    const std::string latest = flow_->LatestVersion();
    // The boxes and the progress dialog keep handling messages, so a second notice can arrive
    // while an offer is open; busy_ drops it until the whole download has been told.
    if (busy_ || latest.empty())
        return;
    busy_ = true;
    if (packaged_.value_or(update::ThisCopyIsPackaged())) {
        // The package manager owns the installed files: never download or run an installer.
        std::string text = Text(kTextPackagedNewer);
        // Filled in by hand, so a text without the mark is shown unchanged. With version 2.1,
        // "(v%s)" becomes "(v2.1)".
        if (const size_t at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, latest);
        (void)host_->AskUserText(text, kTitle, kMessageBoxOk);
    } else if (host_->AskUserText(Text(520) + ":v" + latest + ", " + Text(521), kTitle, kMessageBoxYesNo) ==
               kIdOk) {
        RunDownload();
    }
    busy_ = false;
}

void UpdatePage::RunDownload() {
    UpdateProcessDlg dialog;
    if (!dialog.Open(host_->Window().GetSafeHwnd())) {
        Tell(kTextDownloadFailed);
        return;
    }
    dialog.SetPercent(0);
    // The pointer, the cleared result and the reset cancel must all be in place before the command
    // is queued, so that the worker's messages find this dialog and an earlier cancel cannot
    // follow the reset.
    progress_ = &dialog;
    downloadResult_ = 0;
    flow_->ResetCancel();
    host_->Context().queue.Enqueue(cmd::kUpdateDownload);
    (void)dialog.Run();
    // The dialog lives on this stack frame; clearing the pointer first makes later progress and
    // result messages find none.
    progress_ = nullptr;
    dialog.DestroyWindow();
    if (downloadResult_ == 0) {
        // Closed before the download ended: by the user, or because the program is ending.
        flow_->Cancel();
        return;
    }
    TellDownloadResult(static_cast<UpdateResult>(downloadResult_));
}

void UpdatePage::TellDownloadResult(UpdateResult result) {
    switch (result) {
    case UpdateResult::InstallerStarted:
        // The installer runs on its own; the program ends the normal way.
        (void)host_->PostToUI(msg::kQuitRequest, 0, msg::kQuitRequestCode);
        return;
    case UpdateResult::NotVerified:
        Tell(kTextNotVerified);
        return;
    case UpdateResult::BadArchive:
        Tell(kTextBadArchive);
        return;
    case UpdateResult::StartFailed:
        Tell(kTextStartFailed);
        return;
    // Any other result, including one added to the enum later, gets the general download message.
    default:
        Tell(kTextDownloadFailed);
        return;
    }
}

} // namespace kivo
