// The update HTTP client against a local server: what it accepts, what it refuses, progress,
// and that a refused or abandoned download leaves no file behind.
#include "update/http/HttpClient.h"

#include "update/UpdateTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <random>
#include <sys/mount.h>
#include <sys/socket.h>

namespace kivo::update {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;

// Runs the download functions against a local Python server, started anew for each fixture test,
// so results come from real connections. A test puts files under the server's root and picks the
// server's behaviour by the first part of the URL path, such as short/, nolength/, hang/, moved/
// or trickle/. It then checks the return value, the HttpError and what is left in the caller's
// string or the downloads folder. The URL rules alone are tested without a server.
std::string RandomBytes(std::size_t size) {
    // The seed is fixed, so each run serves the same bytes, and a lost or repeated piece shows
    // when the file is compared.
    std::mt19937 random(42);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// A loopback port nobody listens on.
int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still 0 here, which makes the kernel choose a free one; getsockname then reads
    // it back. The socket is closed without ever listening, so a connection to that port is
    // refused.
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

class HttpClientTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on with
    // port 0.
    void SetUp() override { ASSERT_TRUE(server.Running()) << "python3 update_server.py did not start"; }

    // Must stay the first member: the two below take their paths from it, and destruction in
    // reverse order stops the server before this goes.
    test::TempEnv env;
    test::LocalServer server{env.Root() / "www"};
    // Only named here, not created. It lies beside the server's root and log, so a listing of it
    // shows just what a download left.
    fs::path downloads = env.Root() / "downloads";
};

TEST(UpdateUrls, HttpsOrLoopbackOnlyAndOneSlashBetweenParts) {
    struct Row {
        const char* url;
        bool allowed;
    };
    // Plain http is for loopback only, which covers all of 127.x.x.x. The row
    // 127.0.0.1.example.com begins like a loopback address but is an ordinary host name, so
    // comparing prefixes would not do. ftp is refused even on loopback.
    const Row rows[] = {
        {"https://update.example.com/software-upgrade/version", true},
        {"HTTPS://update.example.com/x", true},
        {"http://127.0.0.1:8000/version", true},
        {"http://127.1.2.3/version", true},
        {"http://localhost:8000/version", true},
        {"http://[::1]:8000/version", true},
        {"http://update.example.com/version", false},
        {"http://127.0.0.1.example.com/version", false},
        {"http://10.0.0.1/version", false},
        {"ftp://127.0.0.1/version", false},
        {"file:///etc/passwd", false},
        {"not a url", false},
        {"", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(IsAllowedUrl(row.url), row.allowed);
    }
    EXPECT_EQ(JoinUrl("https://h/software-upgrade/", "KIVO-HUB-1.0.zip"),
              "https://h/software-upgrade/KIVO-HUB-1.0.zip");
    EXPECT_EQ(JoinUrl("https://h/software-upgrade", "version"), "https://h/software-upgrade/version");
    // Three slashes meet at the seam here, and one remains.
    EXPECT_EQ(JoinUrl("https://h/software-upgrade//", "/version"), "https://h/software-upgrade/version");
}

TEST_F(HttpClientTest, TextDownloadsRefuseWhatIsNotAWholeSmallAnswer) {
    server.Put("version", "1.0.3.0\n");
    // The loop below leaves maxBytes at its default, so both TooLarge rows depend on that default
    // being under 10485760 bytes.
    server.Put("big", std::string(10 << 20, '1')); // a 10 MB "version text"
    struct Row {
        const char* name;
        std::string url;
        // 1 for success, -1 for any failure; the reason comes separately through the HttpError
        // pointer.
        int result;
        HttpError error;
    };
    const Row rows[] = {
        {"a version text", server.Url("version"), 1, HttpError::None},
        {"404", server.Url("missing"), -1, HttpError::Status},
        {"cut short of its Content-Length", server.Url("short/version"), -1, HttpError::Incomplete},
        {"10 MB announced", server.Url("big"), -1, HttpError::TooLarge},
        {"10 MB without a length", server.Url("nolength/big"), -1, HttpError::TooLarge},
        {"accepts and never answers", server.Url("hang/version"), -1, HttpError::TimedOut},
        {"nobody listens", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/version", -1,
         HttpError::Connect},
        {"plain http to another host", "http://192.0.2.1/version", -1, HttpError::UnsafeUrl},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The silent server is given up after a second; the others keep the usual patience, so
        // a busy machine's slow start of an answer is not taken for silence.
        HttpLimits limits;
        if (row.error == HttpError::TimedOut)
            limits.lowSpeedSeconds = 1;
        std::string text = "unchanged";
        // No row expects Network, so a call that never sets the reason fails the check.
        HttpError why = HttpError::Network;
        EXPECT_EQ(DownloadText(row.url, text, limits, {}, &why), row.result);
        EXPECT_EQ(why, row.error) << HttpErrorName(why);
        EXPECT_EQ(text, row.result == 1 ? "1.0.3.0\n" : "unchanged");
    }
}

TEST_F(HttpClientTest, FileProgressRisesByBytesToExactlyOneHundred) {
    const std::string bytes = RandomBytes(3 << 20);
    server.Put("archive.zip", bytes);
    server.Put("small.zip", "tiny");
    HttpLimits limits;
    // Well above the 3 MB archive (3145728 bytes), so the cap plays no part here.
    limits.maxBytes = 8 << 20;
    struct Row {
        const char* name;
        const char* path;
        // A reference, so the archive is not copied into the row; both strings outlive the table.
        const std::string& content;
        bool byBytes; // with a Content-Length: steps between 10 and 100
    };
    const std::string tiny = "tiny";
    const Row rows[] = {
        {"with a length", "archive.zip", bytes, true},
        {"without a length", "nolength/small.zip", tiny, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path target = downloads / "file.zip";
        fs::create_directories(downloads);
        std::vector<int> steps;
        HttpError why = HttpError::Network;
        EXPECT_EQ(
            DownloadFile(
                server.Url(row.path), target, limits, [&steps](int p) { steps.push_back(p); }, {}, &why),
            1)
            << HttpErrorName(why);
        EXPECT_EQ(ReadFile(target), row.content);
        EXPECT_EQ(test::ListTree(downloads), std::vector<std::string>{"file.zip"})
            << "no temporary file left";
        // Fatal, because the next lines read the first four steps and the last one.
        ASSERT_GE(steps.size(), 5u);
        EXPECT_EQ(std::vector<int>(steps.begin(), steps.begin() + 4), (std::vector<int>{0, 2, 8, 10}));
        EXPECT_EQ(steps.back(), 100);
        // is_sorted lets equal neighbours pass and adjacent_find catches them; together they
        // demand a strict rise.
        EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()) &&
                    std::adjacent_find(steps.begin(), steps.end()) == steps.end())
            << "each value once, rising";
        // Steps strictly between 10 and 100 can only be worked out when the total is known.
        // Without a length the progress goes straight from 10 to 100.
        const auto between =
            std::count_if(steps.begin(), steps.end(), [](int p) { return p > 10 && p < 100; });
        if (row.byBytes)
            EXPECT_GT(between, 5) << "steps follow the bytes";
        else
            EXPECT_EQ(steps, (std::vector<int>{0, 2, 8, 10, 100}));
    }
}

// A redirect within the update server is followed; one to another host is refused before
// anything is fetched from it.
TEST_F(HttpClientTest, RedirectsStayOnTheServersHost) {
    server.Put("archive.zip", "the archive");
    const fs::path target = downloads / "file.zip";
    fs::create_directories(downloads);
    HttpError why = HttpError::None;
    EXPECT_EQ(DownloadFile(server.Url("moved/127.0.0.1/archive.zip"), target, {}, {}, {}, &why), 1)
        << HttpErrorName(why);
    EXPECT_EQ(ReadFile(target), "the archive");
    // Removed so that the exists check below speaks for the second download alone.
    fs::remove(target);
    const std::string before = server.Log();
    EXPECT_EQ(DownloadFile(server.Url("moved/localhost/archive.zip"), target, {}, {}, {}, &why), -1);
    EXPECT_EQ(why, HttpError::UnsafeUrl) << HttpErrorName(why);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(server.Log().substr(before.size()), "GET /moved/localhost/archive.zip\n")
        << "nothing else was asked for";
}

TEST_F(HttpClientTest, FailedFileDownloadsLeaveTheOldFileAndNoPart) {
    server.Put("archive.zip", RandomBytes(64 << 10));
    const fs::path target = downloads / "file.zip";
    HttpLimits limits;
    struct Row {
        const char* name;
        const char* path;
        std::int64_t maxBytes;
        HttpError error;
    };
    // The archive has 65536 bytes and the lower cap is 32768. With a length the excess can be seen
    // from the header; without one it shows only as the bytes are counted.
    const Row rows[] = {
        {"404", "missing.zip", 1 << 20, HttpError::Status},
        {"cut short", "short/archive.zip", 1 << 20, HttpError::Incomplete},
        {"above the cap", "archive.zip", 32 << 10, HttpError::TooLarge},
        {"above the cap without a length", "nolength/archive.zip", 32 << 10, HttpError::TooLarge},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        limits.maxBytes = row.maxBytes;
        test::WriteFile(target, "the earlier file");
        HttpError why = HttpError::None;
        EXPECT_EQ(DownloadFile(server.Url(row.path), target, limits, {}, {}, &why), -1);
        EXPECT_EQ(why, row.error) << HttpErrorName(why);
        // A failure may neither truncate nor replace the earlier file, so arriving bytes have to
        // stay out of the target until the transfer is whole.
        EXPECT_EQ(ReadFile(target), "the earlier file");
        EXPECT_EQ(test::ListTree(downloads), std::vector<std::string>{"file.zip"}) << "no .part left";
    }
    // A good download replaces it.
    limits.maxBytes = 1 << 20;
    EXPECT_EQ(DownloadFile(server.Url("archive.zip"), target, limits), 1);
    EXPECT_EQ(ReadFile(target).size(), 64u << 10);
}

TEST_F(HttpClientTest, CancelledMidDownloadClosesTheConnectionAndRemovesThePart) {
    server.Put("archive.zip", RandomBytes(256 << 10)); // about 80 s at the trickle's pace
    const fs::path target = downloads / "file.zip";
    fs::create_directories(downloads);
    HttpLimits limits;
    limits.maxBytes = 1 << 20;
    // Set by the progress callback and read by the cancel callback; being atomic, it works even if
    // the two are called from different threads.
    std::atomic<bool> cancel{false};
    const auto progress = [&](int percent) {
        if (percent > 10)
            cancel = true; // bytes are arriving: give up now
    };
    HttpError why = HttpError::None;
    EXPECT_EQ(
        DownloadFile(
            server.Url("trickle/archive.zip"), target, limits, progress, [&] { return cancel.load(); }, &why),
        -1);
    EXPECT_EQ(why, HttpError::Cancelled);
    EXPECT_TRUE(test::ListTree(downloads).empty());
    // The server may notice the closed connection a little later than the client returns, so the
    // log is polled instead of read once.
    EXPECT_TRUE(server.WaitForLog("GONE /trickle/archive.zip")) << server.Log();
}

TEST_F(HttpClientTest, AWriteErrorFailsTheDownload) {
    if (geteuid() != 0)
        GTEST_SKIP() << "a small tmpfs needs root";
    const fs::path small = env.Root() / "small";
    fs::create_directories(small);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "mount refused";
    // 1048576 bytes against a 256 KB file system, with the cap at twice the archive's size: the
    // disk fills long before TooLarge could apply.
    server.Put("archive.zip", RandomBytes(1 << 20));
    HttpLimits limits;
    limits.maxBytes = 2 << 20;
    HttpError why = HttpError::None;
    EXPECT_EQ(DownloadFile(server.Url("archive.zip"), small / "file.zip", limits, {}, {}, &why), -1);
    EXPECT_EQ(why, HttpError::Write) << HttpErrorName(why);
    // Has to come before umount, after which the path would show the empty folder beneath the
    // mount whatever the download had left.
    EXPECT_TRUE(test::ListTree(small).empty()) << "the partial file is gone";
    // The checks above are EXPECTs, which do not return on failure, so the mount is undone in that
    // case too.
    umount(small.c_str());
}

} // namespace
} // namespace kivo::update
