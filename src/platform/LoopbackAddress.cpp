#include "platform/LoopbackAddress.h"

#include <arpa/inet.h>

namespace kivo {

bool IsLoopbackAddress(const std::string& address) {
    if (address == "localhost" || address == "::1")
        return true;
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    return false;
}

} // namespace kivo
