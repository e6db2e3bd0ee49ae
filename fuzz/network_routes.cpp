// Reads arbitrary bytes as the kernel's IPv4 and IPv6 routing tables.
#include "platform/NetworkRoutes.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string table(reinterpret_cast<const char*>(data), size);
    (void)platform::hasIPv4DefaultRoute(table);
    (void)platform::hasIPv6DefaultRoute(table);
    return 0;
}
