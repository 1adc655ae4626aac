// What the download helper prints, read by the program; and the request the helper reads. The
// first byte picks the reading (text or file transfer, or the request) and the size of the
// pieces the bytes arrive in.
#include "FuzzSupport.h"
#include "update/HelperProtocol.h"

#include <algorithm>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    const std::string_view input = kivo::fuzz::AsText(data + 1, size - 1);
    using kivo::update::HelperReplyReader;
    if (mode % 3 == 2) {
        kivo::update::HelperRequest request;
        if (kivo::update::ParseRequest(input, request)) {
            // A request read back is written the same way.
            if (kivo::update::FormatRequest(request) != input)
                __builtin_trap();
        }
        return 0;
    }
    constexpr std::int64_t kMaxBytes = 1024;
    HelperReplyReader reader(kMaxBytes, mode % 3 == 0);
    const size_t piece = 1 + mode / 3 % 16;
    int last = -1;
    for (size_t at = 0; at < input.size(); at += piece)
        reader.Feed(input.substr(at, piece), [&last](int percent) {
            // Progress only rises, within 0..100.
            if (percent <= last || percent > 100)
                __builtin_trap();
            last = percent;
        });
    // A body never exceeds what was allowed, and only a finished answer has one.
    if (reader.Body().size() > static_cast<size_t>(kMaxBytes))
        __builtin_trap();
    if (reader.Current() != HelperReplyReader::State::Done &&
        reader.Current() != HelperReplyReader::State::Reading && !reader.Body().empty())
        __builtin_trap();
    return 0;
}
