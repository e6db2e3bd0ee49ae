/*
 * Text helpers for logging descriptions: round-trip doubles, pointer placeholders, indented lists
 * and printf-style strings, none keeping state.
 */
#include "session/MVDescription.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <string_view>

std::string MVDescription::shortestDouble(double value) {
    char buffer[64];
    // to_chars without a precision gives the shortest round-trip form. If it ever fails, "nan"
    // comes back.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return "nan";
    std::string text(buffer, end);
    // Integral values such as "90" gain ".0"; "1e+20", "inf" and "nan" already match and stay as
    // they are.
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";  // "n": inf and nan
    return text;
}

std::string MVDescription::objectText(const char* className, const void* object) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%p", object);
    return std::string("<") + className + ": " + buffer + ">";
}

std::string MVDescription::listText(const std::vector<std::string>& items, int level) {
    // Each level adds four spaces. Items sit four spaces deeper than their brackets.
    const std::string indent(static_cast<std::size_t>(level) * 4, ' ');
    std::string text = "(\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += indent + "    " + items[i];
        if (i + 1 < items.size()) text += ",";
        text += "\n";
    }
    return text + indent + ")";
}

std::string MVDescription::formatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The measuring pass uses a copy because a va_list is used up once read. A negative size from
    // an encoding error yields an empty string.
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    // The extra byte lets vsnprintf put its terminating null into the string's own terminator
    // slot.
    if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}
