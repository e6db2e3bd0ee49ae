// Reads arbitrary bytes as a settings file and its journal of changes (split at the first NUL
// byte), then every stored value as each type.
#include "platform/UserDefaultsFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace fmt = platform::defaults_format;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string_view file = input.substr(0, split);
    const std::string_view journal =
        split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    auto values = fmt::parseFile(file).value_or(nlohmann::json::object());
    if (!values.is_object()) std::abort();
    std::set<std::string> aheadKeys;
    fmt::replayJournal(journal, values, aheadKeys);
    if (!values.is_object()) std::abort();
    for (const auto& item : values.items()) {
        const auto& v = item.value();
        (void)fmt::readBool(v);
        (void)fmt::readInteger(v);
        (void)fmt::readString(v);
        if (const auto when = fmt::readDate(v)) {
            // A date read is one the store can write again and read back.
            if (!fmt::readDate(fmt::dateValue(*when))) std::abort();
        }
        if (const auto bytes = fmt::readData(v)) {
            if (fmt::readData(fmt::dataValue(*bytes)) != bytes) std::abort();
        }
        // What the store writes back is always text it can read again.
        (void)v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    return 0;
}
