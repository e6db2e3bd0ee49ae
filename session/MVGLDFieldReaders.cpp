#include "session/MVGLDFieldReaders.h"

#include <limits>

namespace MVGLDFieldReaders {

// The field with "," read as "." (decimal commas), in `scratch` when it had to change.
std::string_view withDecimalPoints(std::string_view field, std::string& scratch) {
    if (field.find(',') == std::string_view::npos) return field;
    scratch.assign(field);
    std::replace(scratch.begin(), scratch.end(), ',', '.');
    return scratch;
}

// A field read as a double and as a float, each exactly as readNumber reads it. The float comes
// from the double (one parse) unless the double lies exactly halfway between two floats or
// outside the range of normal floats, where rounding twice could differ from rounding once.
bool readDoubleAndFloat(std::string_view text, double& value, float& single) {
    if (!readNumber(text, value)) return false;
    single = static_cast<float>(value);
    if (value == 0.0) return true;
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    constexpr std::uint64_t kBelowFloat = (std::uint64_t{1} << 29) - 1;
    constexpr std::uint64_t kHalfway = std::uint64_t{1} << 28;
    const bool safe = std::isnormal(single) &&
                      std::fabs(value) >= static_cast<double>(std::numeric_limits<float>::min()) &&
                      (bits & kBelowFloat) != kHalfway;
    return safe || readNumber(text, single);
}

}  // namespace MVGLDFieldReaders
