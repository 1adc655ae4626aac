// What the program and its download helper say to each other: the request's exact bytes, and
// an answer read strictly, in pieces of any size, with everything that is not an answer refused.
#include "update/HelperProtocol.h"

#include <gtest/gtest.h>

#include <vector>

namespace kivo::update {
namespace {

// Checks both directions of the helper's text protocol with plain strings. FileRequest supplies
// one known request, which the first test writes, compares literally and parses back; a table of
// malformed requests then goes to ParseRequest. The answer tests push text through
// HelperReplyReader, mostly by way of ReadBothWays, so that the same expectations hold for an
// answer read whole and read bytewise. A reader is built with a byte cap and whether a body
// follows the closing line, and it keeps its state between Feed calls, so each reading needs a new
// one.
HelperRequest FileRequest() {
    HelperRequest request;
    request.mode = HelperRequest::Mode::File;
    request.url = "https://update.example.com/software-upgrade/KIVO-HUB-1.0.3.0.zip";
    // The five limits all differ, so two fields swapped in writing or parsing would show up in the
    // checks. This one is 512 * 1024 * 1024.
    request.limits.maxBytes = 536870912;
    request.limits.connectTimeoutMs = 10000;
    request.limits.lowSpeedBytes = 256;
    request.limits.lowSpeedSeconds = 30;
    request.limits.totalTimeoutMs = 0;
    return request;
}

TEST(HelperRequestBytes, WrittenExactlyAndReadBack) {
    const std::string bytes = FormatRequest(FileRequest());
    EXPECT_EQ(bytes, "kivo-update-helper 1\n"
                     "file\n"
                     "https://update.example.com/software-upgrade/KIVO-HUB-1.0.3.0.zip\n"
                     "536870912 10000 256 30 0\n");
    // The length counts the last line end too; while that is missing the result is 0, which tells
    // a reader to wait for more bytes.
    EXPECT_EQ(RequestLength(bytes), bytes.size());
    EXPECT_EQ(RequestLength(bytes.substr(0, bytes.size() - 1)), 0u)
        << "not complete before its last line end";
    HelperRequest read;
    ASSERT_TRUE(ParseRequest(bytes, read));
    EXPECT_EQ(read.mode, HelperRequest::Mode::File);
    EXPECT_EQ(read.url, FileRequest().url);
    EXPECT_EQ(read.limits.maxBytes, 536870912);
    EXPECT_EQ(read.limits.connectTimeoutMs, 10000);
    EXPECT_EQ(read.limits.lowSpeedBytes, 256);
    EXPECT_EQ(read.limits.lowSpeedSeconds, 30);
    EXPECT_EQ(read.limits.totalTimeoutMs, 0);

    // An address that would add a line of its own is never written.
    HelperRequest injected = FileRequest();
    // Written as it stands, this would put "file" on the fourth line, where the limits belong.
    // Refusal shows as an empty string.
    injected.url = "https://h/x\nfile";
    EXPECT_EQ(FormatRequest(injected), "");
    // One character over the limit and without a line end, so the line-end rule cannot be what
    // refuses it.
    injected.url = std::string(kMaxUrlLength + 1, 'a');
    EXPECT_EQ(FormatRequest(injected), "");
}

TEST(HelperRequestBytes, MalformedRequestsAreRefused) {
    // Three well-formed lines, so the rows built on them go wrong only in the limits line or after
    // it.
    const std::string head = "kivo-update-helper 1\ntext\nhttps://h/version\n";
    struct Row {
        const char* name;
        std::string bytes;
    };
    const std::vector<Row> rows = {
        {"another version", "kivo-update-helper 2\ntext\nhttps://h/version\n1024 1 1 1 0\n"},
        {"unknown mode", "kivo-update-helper 1\nexec\nhttps://h/version\n1024 1 1 1 0\n"},
        {"empty address", "kivo-update-helper 1\ntext\n\n1024 1 1 1 0\n"},
        {"a carriage return in the address", "kivo-update-helper 1\ntext\nhttps://h/v\r\n1024 1 1 1 0\n"},
        {"four limits", head + "1024 1 1 1\n"},
        {"six limits", head + "1024 1 1 1 0 0\n"},
        {"a negative limit", head + "1024 -1 1 1 0\n"},
        {"a limit that is no number", head + "1024 1x 1 1 0\n"},
        {"a leading zero", head + "01024 1 1 1 0\n"},
        {"two spaces", head + "1024  1 1 1 0\n"},
        {"nothing may be fetched", head + "0 1 1 1 0\n"},
        {"a cap beyond reason", head + "99999999999999 1 1 1 0\n"},
        {"more after the request", head + "1024 1 1 1 0\nextra"},
        {"no last line end", head + "1024 1 1 1 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HelperRequest request;
        // A marker: a refused request must leave the caller's address as it was, not half
        // replaced.
        request.url = "unchanged";
        EXPECT_FALSE(ParseRequest(row.bytes, request));
        EXPECT_EQ(request.url, "unchanged");
    }
}

// Feeds `answer` whole and one byte at a time; both readings must agree.
struct Reading {
    HelperReplyReader::State state;
    // The percentages in the order the callback received them.
    std::vector<int> progress;
    HttpError error;
    long status;
    std::int64_t bytes;
    std::string body;
};
std::vector<Reading> ReadBothWays(const std::string& answer, std::int64_t maxBytes, bool bodyFollows) {
    std::vector<Reading> readings;
    // The first pass feeds everything in one call, the second one byte per call. Reader and list
    // are new in each pass, so nothing carries over.
    for (bool bytewise : {false, true}) {
        HelperReplyReader reader(maxBytes, bodyFollows);
        std::vector<int> progress;
        const auto take = [&progress](int percent) {
            progress.push_back(percent);
        };
        // What Feed returns is ignored, so bytes keep coming after Done or Garbage, and the final
        // state must still be right.
        if (bytewise)
            for (char c : answer)
                reader.Feed(std::string(1, c), take);
        else
            reader.Feed(answer, take);
        readings.push_back(
            {reader.Current(), progress, reader.Error(), reader.Status(), reader.Bytes(), reader.Body()});
    }
    return readings;
}

TEST(HelperAnswer, ProgressThenTheEndAndABodyInPiecesOfAnySize) {
    for (const Reading& r : ReadBothWays("progress 0\nprogress 2\nprogress 8\nprogress 10\nprogress 55\n"
                                         "progress 100\ndone 0 200 1234\n",
                                         4096, false)) {
        EXPECT_EQ(r.state, HelperReplyReader::State::Done);
        EXPECT_EQ(r.progress, (std::vector<int>{0, 2, 8, 10, 55, 100}));
        EXPECT_EQ(r.error, HttpError::None);
        EXPECT_EQ(r.status, 200);
        // The size is taken from the closing line alone: without a body to follow, the 1234 bytes
        // are not part of the answer, and Done is reached at that line's end.
        EXPECT_EQ(r.bytes, 1234);
        EXPECT_EQ(r.body, "");
    }
    // A text transfer's body follows its closing line, line ends and all.
    for (const Reading& r : ReadBothWays("done 0 200 9\n1.0.3.0\r\n", 1024, true)) {
        EXPECT_EQ(r.state, HelperReplyReader::State::Done);
        // The body is taken by count, not by line: seven characters of version plus CR and LF make
        // the announced 9.
        EXPECT_EQ(r.body, "1.0.3.0\r\n");
    }
    // A failed one brings none.
    for (const Reading& r : ReadBothWays("done 5 404 0\n", 1024, true)) {
        EXPECT_EQ(r.state, HelperReplyReader::State::Done);
        // The closing line reads error code, HTTP status, size; code 5 is Status, as 0 is None
        // above.
        EXPECT_EQ(r.error, HttpError::Status);
        EXPECT_EQ(r.status, 404);
    }
    // Until the body is complete, more is awaited.
    HelperReplyReader reader(1024, true);
    // Three of the five announced bytes are here, so two are still owed.
    EXPECT_EQ(reader.Feed("done 0 200 5\nabc"), HelperReplyReader::State::Reading);
    EXPECT_EQ(reader.Feed("de"), HelperReplyReader::State::Done);
    EXPECT_EQ(reader.Body(), "abcde");
}

TEST(HelperAnswer, AnythingElseIsGarbage) {
    struct Row {
        const char* name;
        std::string answer;
        bool bodyFollows;
    };
    // Sizes are judged against the cap of 1024 used below, so 1025 is one byte too many. The
    // endless line has no line end at all and must be refused without waiting for one. The NUL row
    // passes its length, 12, because a string built from the bare literal would stop at the NUL
    // and be merely unfinished.
    const std::vector<Row> rows = {
        {"a greeting", "hello\n", false},
        {"a shell's error", "sh: 1: curl: not found\n", false},
        {"progress above 100", "progress 101\n", false},
        {"progress that does not rise", "progress 10\nprogress 10\n", false},
        {"progress going back", "progress 50\nprogress 20\n", false},
        {"two spaces", "progress  5\n", false},
        {"a leading zero", "progress 05\n", false},
        {"a negative size", "done 0 200 -1\n", false},
        {"an error code beyond the last", "done 12 200 0\n", false},
        {"more body than was allowed", "done 0 200 1025\n", true},
        {"a file larger than allowed", "done 0 200 1025\n", false},
        {"a size that overflows", "done 0 200 99999999999999999999\n", false},
        {"a second closing line", "done 0 200 0\ndone 0 200 0\n", false},
        {"more after the body", "done 0 200 2\nokextra", true},
        {"an endless line", std::string(65, 'x'), false},
        {"a NUL in a line", std::string("progress 5\0\n", 12), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const Reading& r : ReadBothWays(row.answer, 1024, row.bodyFollows)) {
            EXPECT_EQ(r.state, HelperReplyReader::State::Garbage);
            // In "okextra" the two announced bytes arrive in full before the surplus, so read
            // bytewise the reader holds a complete body for a moment. Once the answer turns to
            // garbage, that body must be withheld as well.
            EXPECT_EQ(r.body, "");
        }
    }
    HelperReplyReader reader(1024, false);
    reader.Feed("hello\n");
    EXPECT_EQ(reader.Why(), "an unknown line");
}

} // namespace
} // namespace kivo::update
