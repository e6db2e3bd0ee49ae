#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The settings file's format, apart from the store that keeps it: the file's text (one JSON
// object), the journal of changes written ahead (one record a line: ["key", value] for a set,
// ["key"] for a removal), and the typed readings of a stored value. Dates are stored as
// {"$date": seconds since 1970} and byte strings as {"$data": base64}. Everything here reads
// text that a user, another version or a killed process may have left: nothing throws, and a
// value that cannot stand for the type asked reads as absent.
//
// Pure functions; safe from any thread.
namespace platform::defaults_format {

// The values the file's text holds, or nullopt when it is not one JSON object.
std::optional<nlohmann::json> parseFile(std::string_view text);

// Applies the journal's records in order over `values`, and adds each key a record names to
// `aheadKeys`. A line that is not a whole record (the last one of a killed process) is skipped.
void replayJournal(std::string_view text, nlohmann::json& values, std::set<std::string>& aheadKeys);

// Typed readings. Absent or mistyped values read as false / 0 / nullopt; a number outside the
// type's range, a date outside the clock's range and a malformed base64 string read as absent.
bool readBool(const nlohmann::json& value);
int64_t readInteger(const nlohmann::json& value);
std::optional<std::string> readString(const nlohmann::json& value);
std::optional<std::chrono::system_clock::time_point> readDate(const nlohmann::json& value);
std::optional<std::vector<uint8_t>> readData(const nlohmann::json& value);

nlohmann::json dateValue(std::chrono::system_clock::time_point t);
nlohmann::json dataValue(const std::vector<uint8_t>& bytes);

}  // namespace platform::defaults_format
