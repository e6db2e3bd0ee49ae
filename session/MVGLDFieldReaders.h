#pragma once

#include "session/MVGLDReader.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// How the session reader takes a "[data]" line apart: the fields of the kept channels, and the
// numbers and times in them, read exactly as the general readers (MVGLDFormat, the elapsed-time
// reading) read them, only faster. What the reader does for every field or row is defined here
// and inlined into the reader's loop, as it was when the readers lived in the loop's file. Safe
// from any thread (no state).
namespace MVGLDFieldReaders {

inline bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// The position of the first space in line[at, end), or `end`. Eight characters at a time: a byte
// of the word XOR a row of spaces is zero where the line has a space, and the lowest byte the
// zero-byte test marks is always a true one (a false mark lies only above a true one).
inline std::size_t nextSpace(std::string_view line, std::size_t at, std::size_t end) {
    constexpr std::uint64_t kSpaces = 0x2020202020202020ULL;
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    for (; std::endian::native == std::endian::little && at + sizeof(std::uint64_t) <= end;
         at += sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        std::memcpy(&word, line.data() + at, sizeof word);
        const std::uint64_t x = word ^ kSpaces;
        const std::uint64_t marks = (x - kOnes) & ~x & kHighs;
        if (marks != 0) return at + static_cast<std::size_t>(std::countr_zero(marks)) / 8;
    }
    while (at < end && line[at] != ' ') ++at;
    return at;
}

// Views of the fields of the kept channels: spaces and tabs at both ends trimmed, runs of spaces
// separating fields (with SpaceRuns::EachSpace every single space separates, so two spaces give
// an empty field). False when the line does not reach every kept channel.
[[gnu::always_inline]] inline bool splitFields(std::string_view line,
                                               std::span<const std::size_t> fileColumns,
                                               std::vector<std::string_view>& fields,
                                               MVGLDReader::SpaceRuns runs) {
    const bool collapse = runs == MVGLDReader::SpaceRuns::Collapse;
    std::size_t begin = 0;
    std::size_t end = line.size();
    while (begin < end && (line[begin] == ' ' || line[begin] == '\t')) ++begin;
    while (end > begin && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;

    fields.clear();
    std::size_t column = 0;
    std::size_t at = begin;
    while (fields.size() < fileColumns.size() && at < end) {
        const std::size_t stop = nextSpace(line, at, end);
        if (column == fileColumns[fields.size()]) fields.push_back(line.substr(at, stop - at));
        ++column;
        at = stop;
        if (collapse) {
            while (at < end && line[at] == ' ') ++at;
        } else if (at < end) {
            ++at;
        }
    }
    return fields.size() == fileColumns.size();
}

// The field with "," read as "." (decimal commas), in `scratch` when it had to change.
std::string_view withDecimalPoints(std::string_view field, std::string& scratch);

inline constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The common field "[-]digits[.digits]" with at most 15 digits, read exactly: the digits as a
// whole number are exact in a double, and one correctly rounded division by an exact power of
// ten gives the correctly rounded value, as std::from_chars does (in single precision with at
// most 7 digits). False for any other text, which the general reading takes.
template <typename Number>
[[gnu::always_inline]] inline bool readPlainDecimal(std::string_view text, Number& value) {
    constexpr std::size_t kMostDigits = sizeof(Number) == sizeof(float) ? 7 : 15;
    std::size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) at = 1;
    std::uint64_t digits = 0;
    std::size_t count = 0;
    std::size_t fraction = 0;
    const std::size_t integerStart = at;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++count) {
        digits = digits * 10 + static_cast<std::uint64_t>(text[at] - '0');
    }
    if (at == integerStart) return false;
    if (at < text.size() && text[at] == '.') {
        const std::size_t fractionStart = ++at;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++count) {
            digits = digits * 10 + static_cast<std::uint64_t>(text[at] - '0');
        }
        fraction = at - fractionStart;
        if (fraction == 0) return false;
    }
    if (at != text.size() || count > kMostDigits) return false;
    value = static_cast<Number>(digits) / static_cast<Number>(kPowersOfTen[fraction]);
    if (negative) value = -value;
    return true;
}

// A whole field read as a finite number: optional sign, digits with an optional fraction and
// exponent, blanks at either end ignored. "inf", "nan" and any other text are refused.
template <typename Number>
inline bool readNumber(std::string_view text, Number& value) {
    if (readPlainDecimal(text, value)) return true;
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    std::size_t at = 0;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) at = 1;
    if (at == text.size() || !((text[at] >= '0' && text[at] <= '9') || text[at] == '.')) {
        return false;
    }
    const char* last = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data() + at, last, value);
    if (ec != std::errc() || ptr != last || !std::isfinite(value)) return false;
    if (text[0] == '-') value = -value;
    return true;
}

// A field read as a double and as a float, each exactly as readNumber reads it. The float comes
// from the double (one parse) unless the double lies exactly halfway between two floats or
// outside the range of normal floats, where rounding twice could differ from rounding once.
bool readDoubleAndFloat(std::string_view text, double& value, float& single);

// The time field as the elapsed-time reading reads it (MVDerivedSeries::secondsOfDayWithTimeText:
// HHMMSS with an optional fraction, hours taken modulo 24) and as a plain number (the value
// MVGLDFormat::doubleValue gives, HHMMSS.SS as one number). False when it is not a time.
[[gnu::always_inline]] inline bool readTime(std::string_view text, double& secondsOfDay,
                                            double& plain) {
    constexpr std::size_t kClockDigits = 6;
    constexpr std::size_t kMaxFractionDigits = 9;
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    if (text.size() < kClockDigits) return false;
    int clock[kClockDigits];
    for (std::size_t i = 0; i < kClockDigits; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        clock[i] = text[i] - '0';
    }
    const int hours = clock[0] * 10 + clock[1];
    const int minutes = clock[2] * 10 + clock[3];
    const int seconds = clock[4] * 10 + clock[5];
    if (minutes > 59 || seconds > 59) return false;
    std::uint64_t numerator = 0;
    std::size_t fractionDigits = 0;
    if (text.size() > kClockDigits) {
        const std::string_view digits = text.substr(kClockDigits + 1);
        if (text[kClockDigits] != '.' || digits.empty() || digits.size() > kMaxFractionDigits) {
            return false;
        }
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            numerator = numerator * 10 + static_cast<std::uint64_t>(c - '0');
        }
        fractionDigits = digits.size();
    }
    const double denominator = kPowersOfTen[fractionDigits];
    const double fraction = static_cast<double>(numerator) / denominator;
    secondsOfDay = static_cast<double>((hours % 24) * 3600 + minutes * 60 + seconds) + fraction;
    // At most 15 digits: exact as a whole number, one rounding in the division.
    const auto whole = static_cast<std::uint64_t>(hours * 10000 + minutes * 100 + seconds);
    const auto all = whole * static_cast<std::uint64_t>(denominator) + numerator;
    plain = static_cast<double>(all) / denominator;
    return true;
}

}  // namespace MVGLDFieldReaders
