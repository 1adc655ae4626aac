// The update check and download against a local server with a key made here: the happy path
// runs the installer; every bad answer is refused with its result, runs nothing and leaves no
// file behind; and on the device worker a silent server holds up neither the keyboard nor a stop.
#include "update/UpdateFlow.h"

#include "catalog/Catalogue.h"
#include "core/CommandIds.h"
#include "core/DeviceWorker.h"
#include "device/SimFixture.h"
#include "device/protocol/InfoProtocol.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "update/UpdateSource.h"
#include "update/UpdateTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace kivo::update {
namespace {

namespace fs = std::filesystem;
using test::ZipEntry;

constexpr const char* kInstalled = "1.0.1.0";
constexpr const char* kOffered = "1.0.3.0";

// Waits for `done` (a condition another thread or process brings about); false after ~20 s.
template <class Predicate> bool WaitFor(Predicate done) {
    // 4000 rounds of 5 ms give the 20 seconds; time spent in the predicate comes on top. The
    // predicate may do work as well as look: Run pumps the flow from inside it.
    for (int i = 0; i < 4000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One more look after the last sleep, so a condition met during that sleep still counts.
    return done();
}

// Gives each test its own folders, server and signing key, and records what the flow reports. The
// flow calls back into this object through its hooks, so a flow must be gone before the fixture
// is.
class UpdateFlowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Running()) << "python3 update_server.py did not start"; }

    // The server's folder `base` ("" the root, or one of its misbehaving prefixes).
    UpdateSource Source() {
        // Takes no lock itself: the source hook already holds it, and std::mutex can't be locked
        // twice by one thread.
        UpdateSource source;
        // A base that starts with "http" is used whole, which lets a row name another host;
        // otherwise it is a folder on the local server.
        source.baseUrl = base.rfind("http", 0) == 0 ? base : server.Url(base);
        source.keys = {key.Public()};
        source.installedVersion = kInstalled;
        source.tempFolder = temp;
        source.versionLimits.lowSpeedSeconds = silentSeconds;
        // Copied after the silence limit is set, so the signature request gives up on a silent
        // server as soon as the version request does.
        source.signatureLimits = source.versionLimits;
        // 64 << 20 is 67,108,864 bytes. The zip bomb row expects BadArchive, not DownloadFailed,
        // so its packed size has to fit within this.
        source.archiveLimits.maxBytes = 64 << 20;
        source.archiveLimits.lowSpeedSeconds = silentSeconds;
        return source;
    }
    // With an empty helper path the flow uses its own download helper; the helper test passes a
    // script instead.
    std::unique_ptr<UpdateFlow> MakeFlow(const fs::path& helper = {}) {
        UpdateFlow::Hooks hooks;
        hooks.helper = helper;
        // A hook and not a fixed value, because tests move the base between the check and the
        // download, and the download has to use the new one.
        hooks.source = [this] {
            std::lock_guard guard(lock);
            return Source();
        };
        // Results are appended in order, so a test can compare the whole history and catch a
        // result that is reported twice or not wanted.
        hooks.notify = [this](UpdateResult result) {
            std::lock_guard guard(lock);
            results.push_back(result);
        };
        hooks.progress = [this](int percent) {
            std::lock_guard guard(lock);
            progress.push_back(percent);
        };
        return std::make_unique<UpdateFlow>(std::move(hooks));
    }
    void SetBase(const std::string& folder) {
        std::lock_guard guard(lock);
        base = folder;
    }
    // Returns a copy made under the lock, so the caller can compare it while a worker thread adds
    // more.
    std::vector<UpdateResult> Results() {
        std::lock_guard guard(lock);
        return results;
    }
    // Pumps `flow` on this thread until its transfer has ended.
    static bool Run(UpdateFlow& flow) {
        // Pumps before it looks, so a flow that is already idle gets one pump and returns true at
        // once. Not for a flow that a device worker pumps.
        return WaitFor([&flow] {
            flow.Pump();
            return !flow.Active();
        });
    }

    // An installer that notes where it ran.
    std::string Installer() const { return "#!/bin/sh\npwd > '" + marker.string() + "'\n"; }
    // Puts a release on the server: the version text, the archive and its signature.
    void Publish(const std::vector<ZipEntry>& entries) {
        server.Put("version", std::string(kOffered) + "\n");
        const std::string name = ArchiveName(kOffered);
        const std::string bytes = test::MakeZip(server.Root() / name, entries);
        // The signature covers the exact bytes of the whole archive, so a test that replaces the
        // archive must sign it again unless a bad signature is the point.
        server.Put(name + ".sig", key.Sign(bytes));
    }
    std::vector<ZipEntry> GoodEntries() const {
        // The installer has to stay the first entry: the refusal rows take it as GoodEntries()[0]
        // and add one bad entry to it.
        return {{InstallerName(kOffered), Installer(), ZipEntry::Kind::File, 0755},
                {"data/readme.txt", "hello"}};
    }
    // Nothing was started, and nothing is left in or beside the temp folder.
    void ExpectNothingRunAndNothingLeft() {
        EXPECT_FALSE(fs::exists(marker)) << "the installer ran";
        EXPECT_TRUE(test::ListTree(temp).empty()) << ::testing::PrintToString(test::ListTree(temp));
        // An entry named ../../escape, unpacked in a folder inside temp, would land here beside
        // temp, so listing temp alone would miss it.
        EXPECT_EQ(test::ListTree(data), std::vector<std::string>{"temp"});
        // The target of the row whose archive entry has an absolute path.
        EXPECT_FALSE(fs::exists(env.Root() / "abs"));
    }

    // Declared first because the server's root and the paths below are built from it; members are
    // set up in this order and destroyed in reverse.
    test::TempEnv env;
    test::LocalServer server{env.Root() / "www"};
    test::TestKey key;
    fs::path data = env.Root() / "data-folder";
    fs::path temp = data / "temp";
    fs::path marker = env.Root() / "installer-ran";
    // Guards base, results and progress, which the test thread shares with the worker thread when
    // the flow runs on one.
    std::mutex lock;
    std::string base;
    // Seconds of silence after which a transfer gives up. Source reads it, so set it before the
    // flow starts a transfer.
    long silentSeconds = 2;
    std::vector<UpdateResult> results;
    std::vector<int> progress;
};

// A signing key from the settings file is taken for a test server on this machine only: on any
// other server the release keys alone decide.
TEST(UpdateSourceSettings, OwnSigningKeyOnlyForALoopbackServer) {
    test::TempEnv env;
    SetProductName("KIVO HUB");
    const std::string key = test::TestKey().Base64();
    struct Row {
        const char* url;
        size_t keys;
    };
    // The last host merely begins with the loopback address and belongs to another domain, so
    // comparing the start of the name would wrongly accept the key.
    const Row rows[] = {
        {"http://127.0.0.1:8000/updates/", BuiltInKeys().size() + 1},
        {"https://update.example.com/software-upgrade/", BuiltInKeys().size()},
        {"https://127.0.0.1.example.com/", BuiltInKeys().size()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        test::WriteFile(SettingsFilePath(),
                        std::string("update_url=") + row.url + "\nupdate_public_key=" + key + "\n");
        const UpdateSource source = LoadUpdateSource(SoftwareInfo{});
        EXPECT_EQ(source.baseUrl, row.url);
        // Counting is enough: the settings key adds one to the built-in keys when accepted and
        // nothing when ignored.
        EXPECT_EQ(source.keys.size(), row.keys);
    }
}

TEST_F(UpdateFlowTest, NewerSignedReleaseIsOfferedDownloadedVerifiedAndStarted) {
    Publish(GoodEntries());
    auto flow = MakeFlow();
    flow->CheckForUpdate();
    ASSERT_TRUE(Run(*flow));
    EXPECT_EQ(Results(), std::vector<UpdateResult>{UpdateResult::Newer});
    EXPECT_EQ(flow->LatestVersion(), kOffered);
    // The state is 1 after an offer; other tests expect 2 when up to date and 0 after a failed
    // check.
    EXPECT_EQ(flow->State(), 1);

    flow->DownloadUpdate();
    ASSERT_TRUE(Run(*flow));
    EXPECT_EQ(Results(), (std::vector<UpdateResult>{UpdateResult::Newer, UpdateResult::InstallerStarted}));
    // InstallerStarted says that the process began, not that it finished. The shell creates the
    // marker before pwd writes to it, so wait for content and not just for the file.
    ASSERT_TRUE(WaitFor([&] { return !test::ReadFile(marker).empty(); })) << "the installer ran";
    // It ran in its own private folder, the only thing left in the temp folder.
    const std::vector<std::string> left = test::ListTree(temp);
    // The four are the private folder, the installer, the data folder and its readme; the archive
    // and its signature are gone.
    ASSERT_EQ(left.size(), 4u) << ::testing::PrintToString(left);
    // rfind with position 0 tests for a prefix. The folder sorts ahead of what is in it, so it is
    // entry 0.
    EXPECT_EQ(left[0].rfind("install-", 0), 0u);
    EXPECT_EQ(test::ReadFile(marker), (temp / left[0]).string() + "\n");
    // Mode 0700: other users can neither read the unpacked files nor swap them before the
    // installer runs.
    EXPECT_EQ(fs::status(temp / left[0]).permissions(), fs::perms::owner_all);
    EXPECT_EQ(progress.back(), 100);
    // One slash between the address and each name.
    const std::string log = server.Log();
    EXPECT_NE(log.find("GET /version\n"), std::string::npos) << log;
    // The line end in the pattern matters: without it, the request for the .zip.sig file would
    // match too.
    EXPECT_NE(log.find("GET /KIVO-HUB-1.0.3.0.zip\n"), std::string::npos) << log;
    EXPECT_NE(log.find("GET /KIVO-HUB-1.0.3.0.zip.sig\n"), std::string::npos) << log;
}

TEST_F(UpdateFlowTest, TheProgramItselfNeverLoadsLibcurl) {
    Publish(GoodEntries());
    auto flow = MakeFlow();
    flow->CheckForUpdate();
    ASSERT_TRUE(Run(*flow));
    ASSERT_EQ(Results(), std::vector<UpdateResult>{UpdateResult::Newer});
    // The kernel lists here each file mapped into this process. It is read after a finished check,
    // because a library loaded on demand would not show up earlier.
    EXPECT_EQ(test::ReadFile("/proc/self/maps").find("libcurl"), std::string::npos)
        << "the check ran in the download helper";
}

// A download helper that is missing, dies, or says what it should not: the check or download
// ends with a clear result, nothing is run and no file is left.
TEST_F(UpdateFlowTest, AHelperThatFailsEndsTheTransferCleanly) {
    // Read the request; answer the version check itself, so the download is what it botches.
    const std::string readRequest = "#!/bin/sh\nread magic; read mode; read url; read limits\n";
    const std::string offerVersion =
        "case \"$url\" in */version) printf 'done 0 200 8\\n1.0.3.0\\n'; exit 0;; esac\n";
    struct Row {
        const char* name;
        std::string script; // "" : no helper at all
        bool failsTheCheck; // else it answers the check and fails the download
    };
    // Each script breaks one promise: a body of 3 bytes where 8 were announced, or 4096 claimed
    // with nothing written to descriptor 3, where the download goes. The last one sleeps 30
    // seconds, longer than WaitFor waits, so it passes only if closed output ends the transfer
    // without waiting for the helper to exit.
    const std::vector<Row> rows = {
        {"no helper installed", "", true},
        {"prints garbage", readRequest + "echo hello\n", true},
        {"killed before it answers", readRequest + "kill -9 $$\n", true},
        {"exits without an answer", readRequest + "exit 3\n", true},
        {"more body than a version may have", readRequest + "printf 'done 0 200 5000\\n'\n", true},
        {"a body cut short", readRequest + "printf 'done 0 200 8\\n1.0'\n", true},
        {"dies mid-download",
         readRequest + offerVersion +
             "printf 'progress 0\\nprogress 2\\nprogress 8\\nprogress 10\\nprogress 40\\n'\n"
             "echo partial >&3\nkill -9 $$\n",
         false},
        {"claims bytes it never wrote", readRequest + offerVersion + "printf 'done 0 200 4096\\n'\n", false},
        {"garbage mid-download", readRequest + offerVersion + "printf 'progress 10\\n\\001\\002\\n'\n",
         false},
        {"closes its output and hangs", readRequest + offerVersion + "exec >&-\nexec sleep 30\n", false},
    };
    const fs::path helper = env.Root() / "helper.sh";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Removed in each round, so the row without a script really has no helper and no row runs
        // the script of the one before.
        fs::remove(helper);
        if (!row.script.empty()) {
            test::WriteFile(helper, row.script);
            fs::permissions(helper, fs::perms::owner_all);
        }
        results.clear();
        progress.clear();
        auto flow = MakeFlow(helper);
        flow->CheckForUpdate();
        ASSERT_TRUE(Run(*flow));
        if (row.failsTheCheck) {
            EXPECT_EQ(Results(), std::vector<UpdateResult>{UpdateResult::CheckFailed});
            EXPECT_EQ(flow->State(), 0);
            continue;
        }
        ASSERT_EQ(Results(), std::vector<UpdateResult>{UpdateResult::Newer});
        flow->DownloadUpdate();
        ASSERT_TRUE(Run(*flow));
        EXPECT_EQ(Results().back(), UpdateResult::DownloadFailed);
        // Some scripts report no progress at all, so an empty list is fine; 100 would claim a
        // download that failed.
        EXPECT_TRUE(progress.empty() || progress.back() < 100) << "never reported complete";
        ExpectNothingRunAndNothingLeft();
    }
}

TEST_F(UpdateFlowTest, CheckAnswersThatAreNoNewerVersion) {
    // 10 << 20 digits, 10,485,760 bytes. Being all digits, the text is refused for its length and
    // not for a stray character.
    server.Put("big", std::string(10 << 20, '9'));
    // Shortens the row in which the server never answers.
    silentSeconds = 1;
    struct Row {
        const char* name;
        const char* version; // nullptr: no version file
        std::string base;
        UpdateResult result;
    };
    const Row rows[] = {
        {"404", nullptr, "", UpdateResult::CheckFailed},
        {"10 MB version text", nullptr, "big-", UpdateResult::CheckFailed},
        {"1.0 and a line end (older, once trimmed)", "1.0\n", "", UpdateResult::UpToDate},
        {"a path", "../../x", "", UpdateResult::CheckFailed},
        {"an HTML error page", "<html>oops</html>", "", UpdateResult::CheckFailed},
        {"older", "1.0.0.9", "", UpdateResult::UpToDate},
        {"the same", kInstalled, "", UpdateResult::UpToDate},
        {"the same in fewer parts", "1.0.1", "", UpdateResult::UpToDate},
        {"the withdrawn release", "1.0.2.0", "", UpdateResult::UpToDate},
        {"longer than ten characters", "1.0.10.1000", "", UpdateResult::CheckFailed},
        {"the server never answers", "1.0.3.0", "hang/", UpdateResult::CheckFailed},
        {"plain http to another host", "1.0.3.0", "http://192.0.2.1/", UpdateResult::CheckFailed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the version left by the row before; rows with a null version rely on it being
        // absent.
        fs::remove(server.Root() / "version");
        if (row.version)
            server.Put("version", row.version);
        // "big-": the 10 MB file is served as the version text.
        if (row.base == "big-")
            fs::copy_file(server.Root() / "big", server.Root() / "version");
        // "big-" is a mark in the table and no folder on the server, so it becomes the root here.
        SetBase(row.base == "big-" ? "" : row.base);
        results.clear();
        auto flow = MakeFlow();
        flow->CheckForUpdate();
        ASSERT_TRUE(Run(*flow));
        EXPECT_EQ(Results(), std::vector<UpdateResult>{row.result});
        EXPECT_EQ(flow->State(), row.result == UpdateResult::UpToDate ? 2 : 0);
        EXPECT_EQ(flow->LatestVersion(), "");
        // Nothing was offered, so there is nothing to download.
        flow->DownloadUpdate();
        // No pump comes between, so the refusal has to be reported from within DownloadUpdate
        // itself.
        EXPECT_EQ(Results().back(), UpdateResult::DownloadFailed);
        // The log spans all rows so far, so one archive request in any of them fails this.
        EXPECT_EQ(server.Log().find(".zip"), std::string::npos);
    }
}

TEST_F(UpdateFlowTest, RefusedDownloadsRunNothingAndLeaveNothing) {
    const std::string absolute = (env.Root() / "abs").string();
    // A valid key that Source does not list, so its signatures are well formed but must not count.
    test::TestKey other;
    struct Row {
        const char* name;
        std::function<void()> publish;
        std::string base; // where the archive is fetched from
        UpdateResult result;
    };
    const std::string archive = ArchiveName(kOffered);
    // Publish signs the archives with bad entries correctly, so they pass verification and must be
    // stopped while unpacking. The rows that expect NotVerified change the archive or the
    // signature after publishing.
    const std::vector<Row> rows = {
        {"archive 404", [&] { server.Put("version", kOffered); }, "", UpdateResult::DownloadFailed},
        {"archive cut short", [&] { Publish(GoodEntries()); }, "short/", UpdateResult::DownloadFailed},
        {"archive redirected to another host", [&] { Publish(GoodEntries()); }, "moved/localhost/",
         UpdateResult::DownloadFailed},
        {"an unfinished download of an earlier run",
         [&] {
             Publish(GoodEntries());
             // A leftover in temp from before this flow existed. The row's own download fails too,
             // so the leftover must go even when no download succeeds.
             test::WriteFile(temp / ".KIVO-HUB-1.0.3.0.zip.Ab12Cd", "half");
         },
         "short/", UpdateResult::DownloadFailed},
        {"a flipped byte",
         [&] {
             Publish(GoodEntries());
             std::string bytes = test::ReadFile(server.Root() / archive);
             // Flips a single bit and keeps the size, so the download completes and only the
             // signature can tell.
             bytes[bytes.size() / 2] ^= 0x20;
             server.Put(archive, bytes);
         },
         "", UpdateResult::NotVerified},
        {"signed by another key",
         [&] {
             Publish(GoodEntries());
             server.Put(archive + ".sig", other.Sign(test::ReadFile(server.Root() / archive)));
         },
         "", UpdateResult::NotVerified},
        {"no signature",
         [&] {
             Publish(GoodEntries());
             fs::remove(server.Root() / (archive + ".sig"));
         },
         "", UpdateResult::NotVerified},
        {"../../escape",
         [&] {
             Publish({GoodEntries()[0], {"../../escape", "out"}});
         },
         "", UpdateResult::BadArchive},
        {"/abs",
         [&] {
             Publish({GoodEntries()[0], {absolute, "out"}});
         },
         "", UpdateResult::BadArchive},
        {"symlink",
         [&] {
             Publish({{"bin", "/usr/bin", ZipEntry::Kind::Symlink}, GoodEntries()[0]});
         },
         "", UpdateResult::BadArchive},
        {"1 GB zip bomb",
         [&] {
             Publish(GoodEntries());
             const std::string bytes =
                 test::MakeZipBomb(env.Root() / "bomb.zip", 1'000'000'000, 1'000'000'000);
             // Replaces both the archive and its signature; with the old signature the row would
             // end at NotVerified and never reach the unpacking.
             server.Put(archive, bytes);
             server.Put(archive + ".sig", key.Sign(bytes));
         },
         "", UpdateResult::BadArchive},
        {"no installer inside",
         [&] {
             Publish({{"readme.txt", "hello"}});
         },
         "", UpdateResult::BadArchive},
        {"an installer that is no program",
         [&] {
             // Marked executable, but with neither a program format nor a #! line, so the system
             // refuses to start it after it has passed every earlier step.
             Publish({{InstallerName(kOffered), "not a program", ZipEntry::Kind::File, 0755}});
         },
         "", UpdateResult::StartFailed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts each row from an empty server, so an archive or signature from the row before
        // can't stand in for one that should be absent.
        fs::remove_all(server.Root());
        fs::create_directories(server.Root());
        row.publish();
        // The check has to succeed in each row, so it runs against the root; the row's misbehaving
        // folder is set afterwards, for the download alone.
        SetBase("");
        results.clear();
        auto flow = MakeFlow();
        flow->CheckForUpdate();
        ASSERT_TRUE(Run(*flow));
        ASSERT_EQ(Results(), std::vector<UpdateResult>{UpdateResult::Newer});
        SetBase(row.base);
        flow->DownloadUpdate();
        ASSERT_TRUE(Run(*flow));
        EXPECT_EQ(Results().back(), row.result);
        ExpectNothingRunAndNothingLeft();
    }
}

TEST_F(UpdateFlowTest, CancelledDownloadClosesItsConnectionAndReportsNothing) {
    Publish(GoodEntries());
    auto flow = MakeFlow();
    flow->CheckForUpdate();
    ASSERT_TRUE(Run(*flow));
    SetBase("trickle/");
    flow->DownloadUpdate();
    ASSERT_TRUE(WaitFor([&] {
        flow->Pump();
        // Locked only after Pump returns: the progress hook takes the same lock, and holding it
        // across the pump could block this thread on itself.
        std::lock_guard guard(lock);
        // More than 10 percent shows that archive data is arriving, so the cancel hits a transfer
        // in full swing.
        return !progress.empty() && progress.back() > 10;
    }));
    flow->Cancel();
    ASSERT_TRUE(Run(*flow));
    EXPECT_EQ(Results(), std::vector<UpdateResult>{UpdateResult::Newer})
        << "no result for a cancelled download";
    ExpectNothingRunAndNothingLeft();
    EXPECT_TRUE(server.WaitForLog("GONE /trickle/")) << server.Log();
    // A download queued before the user gave up does not begin; a new one begins again.
    flow->DownloadUpdate();
    // A cancel stays in force until ResetCancel, so this request leaves the flow idle.
    EXPECT_FALSE(flow->Active());
    flow->ResetCancel();
    flow->DownloadUpdate();
    EXPECT_TRUE(flow->Active());
}

// The flow on a running device worker, beside a virtual keyboard.
class UpdateOnWorker : public test::SimFixture {
protected:
    UpdateOnWorker() : worker(context, manager, host) {
        flow = flows.MakeFlow();
        // The update commands need no keyboard, hence Gate::Always; the keyboard command below is
        // gated on Online and needs the flags set at the end of this constructor.
        worker.SetOperation(cmd::kUpdateCheck, DeviceWorker::Gate::Always,
                            [this] { flow->CheckForUpdate(); });
        worker.SetOperation(cmd::kUpdateDownload, DeviceWorker::Gate::Always,
                            [this] { flow->DownloadUpdate(); });
        // The worker pumps the flow in small steps while it is active, which leaves it free to
        // take keyboard commands between them.
        worker.AddBackgroundStep([this] { return flow && flow->Active(); }, [this] { flow->Pump(); });
        // A keyboard command: the device information, read from the keyboard.
        worker.SetOperation(cmd::kReloadModelData, DeviceWorker::Gate::Online, [this] {
            protocol::DeviceInfo info;
            if (protocol::ReadDeviceInfo(manager, protocol::InfoVariant::Standard, info))
                keyboardAnswered = true;
        });
        PlugNew(101, 0);
        Discover(101);
        context.deviceAvailable = true;
        context.keyboardOnline = true;
    }
    // Stops the worker before any member goes: its callbacks use flow, which is declared after it
    // and so destroyed first.
    ~UpdateOnWorker() override { worker.Stop(); }

    // The test body of UpdateFlowTest gives the server, the key and the folders.
    class Flows : public UpdateFlowTest {
        // Overrides the pure virtual test body so that the fixture can be a plain member; the
        // using lines open its protected members to the tests.
        void TestBody() override {}

    public:
        using UpdateFlowTest::GoodEntries;
        using UpdateFlowTest::MakeFlow;
        using UpdateFlowTest::Publish;
        using UpdateFlowTest::Results;
        using UpdateFlowTest::server;
        using UpdateFlowTest::SetBase;
        using UpdateFlowTest::silentSeconds;
        using UpdateFlowTest::temp;
    };

    // Declared before flow and so destroyed after it, since the flow's hooks point into this
    // object.
    Flows flows;
    AppContext context;
    WorkerHost host;
    DeviceWorker worker;
    std::unique_ptr<UpdateFlow> flow;
    // Atomic because the worker thread sets it while the test thread polls it.
    std::atomic<bool> keyboardAnswered{false};
};

TEST_F(UpdateOnWorker, KeyboardAnswersWhileTheServerStaysSilent) {
    // WaitFor gives up after about 20 seconds, so the silence limit can't be what ends the check.
    flows.silentSeconds = 60; // far longer than this test
    flows.SetBase("hang/");
    ASSERT_TRUE(worker.Start());
    context.queue.Enqueue(cmd::kUpdateCheck);
    // Waits until the server has the request, so that the keyboard command is queued while the
    // check is truly under way.
    ASSERT_TRUE(flows.server.WaitForLog("GET /hang/version"));
    context.queue.Enqueue(cmd::kReloadModelData);
    ASSERT_TRUE(WaitFor([&] { return keyboardAnswered.load(); }));
    EXPECT_TRUE(flow->Active()) << "the check still waits for the server";
    EXPECT_TRUE(flows.Results().empty());
    // A stop while the check waits ends the worker at once; dropping the flow hangs up.
    EXPECT_TRUE(worker.Stop());
    // Only after the stop: until then the worker thread may still be pumping this flow.
    flow.reset();
    EXPECT_TRUE(flows.server.WaitForLog("GONE /hang/version")) << flows.server.Log();
}

TEST_F(UpdateOnWorker, StoppingMidDownloadStopsTheWorkerAndLeavesNoPart) {
    flows.Publish(flows.GoodEntries());
    ASSERT_TRUE(worker.Start());
    context.queue.Enqueue(cmd::kUpdateCheck);
    ASSERT_TRUE(WaitFor([&] { return !flows.Results().empty(); }));
    ASSERT_EQ(flows.Results(), std::vector<UpdateResult>{UpdateResult::Newer});
    // Moved after the check has answered, so that only the download is slow.
    flows.SetBase("trickle/");
    context.queue.Enqueue(cmd::kUpdateDownload);
    ASSERT_TRUE(flows.server.WaitForLog("TRICKLE /trickle/"));
    EXPECT_TRUE(worker.Stop()) << "stopped within its wait, not abandoned";
    // Stopping the worker leaves the transfer open; destroying the flow is what ends it and
    // removes the partial file.
    EXPECT_TRUE(flow->Active());
    flow.reset();
    EXPECT_TRUE(test::ListTree(flows.temp).empty()) << ::testing::PrintToString(test::ListTree(flows.temp));
    EXPECT_TRUE(flows.server.WaitForLog("GONE /trickle/")) << flows.server.Log();
    // Still just the Newer from the check: a download dropped with its flow reports no result.
    EXPECT_EQ(flows.Results().size(), 1u);
}

} // namespace
} // namespace kivo::update
