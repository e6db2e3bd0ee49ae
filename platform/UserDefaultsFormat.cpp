#include "platform/UserDefaultsFormat.h"

#include "platform/Crypto.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace platform::defaults_format {

namespace {

constexpr const char* kDateTag = "$date";
constexpr const char* kDataTag = "$data";

// Whether `x` converts to int64_t without leaving its range (the cast is undefined outside it).
bool fitsInteger(double x) {
    // 2^63 is exact as a double; every double below it converts.
    constexpr double kLimit = 9223372036854775808.0;
    return std::isfinite(x) && x >= -kLimit && x < kLimit;
}

}  // namespace

std::optional<nlohmann::json> parseFile(std::string_view text) {
    auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

void replayJournal(std::string_view text, nlohmann::json& values,
                   std::set<std::string>& aheadKeys) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const auto record = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
        if (!record.is_array() || record.empty() || record.size() > 2 || !record[0].is_string()) {
            continue;
        }
        const std::string key = record[0].get<std::string>();
        if (record.size() == 2) {
            values[key] = record[1];
        } else {
            values.erase(key);
        }
        // Its later changes follow these in the journal, so a replay never brings back an older
        // value over a newer one the file holds.
        aheadKeys.insert(key);
    }
}

bool readBool(const nlohmann::json& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        return s == "YES" || s == "yes" || s == "true" || s == "1";
    }
    return false;
}

int64_t readInteger(const nlohmann::json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number_integer()) {
        // An unsigned value past int64_t's range (written by hand or by another program).
        if (v.is_number_unsigned() &&
            v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return 0;
        }
        return v.get<int64_t>();
    }
    if (v.is_number()) {
        const double x = v.get<double>();
        return fitsInteger(x) ? static_cast<int64_t>(x) : 0;
    }
    if (v.is_string()) {
        return std::strtoll(v.get_ref<const std::string&>().c_str(), nullptr, 10);
    }
    return 0;
}

std::optional<std::string> readString(const nlohmann::json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number()) return v.dump();
    return std::nullopt;
}

std::optional<std::chrono::system_clock::time_point> readDate(const nlohmann::json& v) {
    if (!v.is_object()) return std::nullopt;
    const auto it = v.find(kDateTag);
    if (it == v.end() || !it->is_number()) return std::nullopt;
    const double secs = it->get<double>();
    // The clock counts in its own ticks; a date it cannot hold is no date.
    using Ticks = std::chrono::system_clock::duration;
    const double ticks = secs * Ticks::period::den / Ticks::period::num;
    if (!fitsInteger(ticks)) return std::nullopt;
    return std::chrono::system_clock::time_point(Ticks(static_cast<Ticks::rep>(ticks)));
}

std::optional<std::vector<uint8_t>> readData(const nlohmann::json& v) {
    if (!v.is_object()) return std::nullopt;
    const auto it = v.find(kDataTag);
    if (it == v.end() || !it->is_string()) return std::nullopt;
    std::string raw;
    if (!crypto::base64Decode(it->get<std::string>(), raw)) return std::nullopt;
    return std::vector<uint8_t>(raw.begin(), raw.end());
}

nlohmann::json dateValue(std::chrono::system_clock::time_point t) {
    const double secs = std::chrono::duration<double>(t.time_since_epoch()).count();
    return nlohmann::json{{kDateTag, secs}};
}

nlohmann::json dataValue(const std::vector<uint8_t>& bytes) {
    const std::string raw(bytes.begin(), bytes.end());
    return nlohmann::json{{kDataTag, crypto::base64Encode(raw)}};
}

}  // namespace platform::defaults_format
