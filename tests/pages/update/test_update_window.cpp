// The software update in the whole window, with its real worker, against a local server and a
// key given in the settings file: offered, downloaded with progress, verified, started, and the
// program asked to end; a download cancelled from its dialog; a tampered archive refused on
// screen; a silent server holding up neither the start nor the device read.
#include "pages/update/UpdatePage.h"

#include "core/FrameIds.h"
#include "pages/settings/SettingsPage.h"
#include "platform/Paths.h"
#include "support/WindowFixture.h"
#include "ui/ToolkitTestSupport.h"
#include "ui/dialogs/UpdateProcessDlg.h"
#include "update/UpdateTestSupport.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <random>
#include <set>

namespace kivo {
namespace {

namespace fs = std::filesystem;
using test::Pump;
using test::ZipEntry;

constexpr const char* kOffered = "1.0.3.0"; // the shipped catalogue says 1.0.0.0

class UpdateWindow : public test::WindowFixture {
protected:
    UpdateWindow() {
        EXPECT_TRUE(server.Running());
        UseServer("");
        page = window->FindPage<UpdatePage>();
        // The fixture's windows ask no server at start-up; this one does.
        window->Worker().SetOperation(cmd::kUpdateCheck, DeviceWorker::Gate::Always,
                                      [this] { page->Flow().CheckForUpdate(); });
    }
    void UseServer(const std::string& folder) {
        test::WriteFile(SettingsFilePath(),
                        "update_url=" + server.Url(folder) + "\nupdate_public_key=" + key.Base64() + "\n");
    }
    // A release whose installer notes that it ran; `tamper` flips a byte after signing, and a
    // payload of `noise` random bytes makes the archive that much larger.
    void Publish(bool tamper, size_t noise = 0) {
        std::string payload(2 << 20, 'k');
        std::mt19937 random(7);
        for (size_t i = 0; i < noise; ++i)
            payload[i] = static_cast<char>(random());
        server.Put("version", std::string(kOffered) + "\n");
        const std::string name = update::ArchiveName(kOffered);
        std::string bytes =
            test::MakeZip(server.Root() / name,
                          {{update::InstallerName(kOffered),
                            "#!/bin/sh\necho ran > '" + marker.string() + "'\n", ZipEntry::Kind::File, 0755},
                           {"payload.bin", payload}});
        server.Put(name + ".sig", key.Sign(bytes));
        if (tamper) {
            bytes[bytes.size() / 3] ^= 0x01;
            server.Put(name, bytes);
        }
    }
    // Whether the window was asked to end: a pending end makes ShowModal return at once; else
    // the run is ended from here after a moment.
    bool AskedToEnd() {
        QTimer::singleShot(2000, [] { MWindow::EndAllModal(kIdOk); });
        return window->ShowModal() == kIdCancel;
    }

    fs::path root = ConfigHome().parent_path();
    test::LocalServer server{root / "www"};
    test::TestKey key;
    fs::path marker = root / "installer-ran";
    UpdatePage* page = nullptr;
};

TEST_F(UpdateWindow, StartUpOffersTheNewerVersionAndRunsItsVerifiedInstaller) {
    Publish(false);
    window->answer = kIdOk;
    // The progress the dialog shows while it is open.
    std::set<std::string> shown;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (UpdateProcessDlg* dialog = page->ProgressDialog())
            if (auto* status = dialog->GetControlAs<MText>(UpdateProcessDlg::kIdStatus))
                shown.insert(status->GetTitle());
    });
    watch.start(1);
    ASSERT_TRUE(Create());
    ASSERT_TRUE(Pump([&] { return test::ReadFile(marker) == "ran\n"; })) << "the installer ran";
    watch.stop();
    EXPECT_EQ(window->questions, 1) << "only the offer";
    EXPECT_EQ(window->lastMessage, "Latest version:v1.0.3.0, do you want to update now?");
    shown.erase("Downloading: 0%"); // set by the page itself
    EXPECT_FALSE(shown.empty()) << "progress messages reached the dialog";
    EXPECT_TRUE(shown.count("Download complete. Checking the update...")) << "the whole archive came";
    EXPECT_TRUE(AskedToEnd());
}

TEST_F(UpdateWindow, CancelInTheProgressDialogStopsTheDownloadAndLeavesNoFile) {
    Publish(false, 256 << 10);
    UseServer("trickle/"); // 64 bytes every 20 ms: the archive would take over a minute
    window->answer = kIdOk;
    // The dialog runs modally: the click comes from a timer inside its run, once the archive's
    // bytes are arriving.
    bool clicked = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        UpdateProcessDlg* dialog = page->ProgressDialog();
        auto* status = dialog ? dialog->GetControlAs<MText>(UpdateProcessDlg::kIdStatus) : nullptr;
        // "Downloading: 10%" to "19%": the body is arriving (0, 2 and 8 come before it).
        if (!clicked && status && status->GetTitle().rfind("Downloading: 1", 0) == 0) {
            clicked = true;
            test::Click(dialog->GetControl(UpdateProcessDlg::kIdCancel));
        }
    });
    watch.start(5);
    ASSERT_TRUE(Create());
    ASSERT_TRUE(Pump([&] { return clicked; })) << server.Log();
    watch.stop();
    ASSERT_TRUE(Pump([&] { return page->ProgressDialog() == nullptr; })) << "the dialog closed";
    ASSERT_TRUE(Pump([&] { return !page->Flow().Active(); })) << "the download stopped";
    EXPECT_TRUE(server.WaitForLog("GONE /trickle/KIVO-HUB-1.0.3.0.zip")) << server.Log();
    EXPECT_TRUE(test::ListTree(DataFolder() / "temp").empty()) << "no half file left";
    EXPECT_EQ(server.Log().find(".sig"), std::string::npos) << "nothing more was fetched";
    EXPECT_EQ(window->questions, 1) << "only the offer: a cancel needs no message";
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(AskedToEnd());
}

TEST_F(UpdateWindow, TamperedArchiveIsRefusedOnScreenAndNothingRuns) {
    Publish(true);
    window->answer = kIdOk;
    ASSERT_TRUE(Create());
    ASSERT_TRUE(Pump([&] { return window->questions == 2; }));
    EXPECT_EQ(window->lastText, UpdatePage::kTextNotVerified);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(test::ListTree(DataFolder() / "temp").empty());
    EXPECT_FALSE(AskedToEnd());
}

TEST_F(UpdateWindow, UpToDateIsToldOnlyWhenAskedFromTheSettingsPage) {
    server.Put("version", "1.0.0.0");
    ASSERT_TRUE(Create());
    ASSERT_TRUE(Pump([&] { return server.Log().find("GET /version") != std::string::npos && Settle(); }));
    ASSERT_TRUE(Pump([&] { return !page->Flow().Active(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->questions, 0) << "the start-up check says nothing";

    Click(frame::kIdSettingButton);
    Click(SettingsPage::kIdCheckUpdate);
    ASSERT_TRUE(Pump([&] { return window->questions == 1; }));
    EXPECT_EQ(window->lastText, 531);
}

TEST_F(UpdateWindow, SilentServerHoldsUpNeitherTheDeviceReadNorTheStop) {
    UseServer("hang/");
    sim->Plug(sim->AddKeyboard(101), kLinkCable);
    sim->SetBattery(1, 42, false);
    ASSERT_TRUE(Create());
    ASSERT_TRUE(server.WaitForLog("GET /hang/version"));
    ASSERT_TRUE(Pump([&] { return window->StatusText().find("battery") != std::string::npos; }))
        << window->StatusText();
    EXPECT_TRUE(page->Flow().Active()) << "the check still waits for the server";
    window->DestroyWindow();
    EXPECT_TRUE(window->WorkerStopped());
}

} // namespace
} // namespace kivo
