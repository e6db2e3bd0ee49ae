#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::crypto {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);
std::string sha256Hex(std::string_view bytes);
// The digest of a file's bytes, read a block at a time (a file of any size); none when the file
// cannot be opened or read.
std::optional<std::string> sha256HexOfFile(const std::filesystem::path& file);
// Cryptographically strong random bytes (OpenSSL RAND_bytes); aborts if the generator fails.
// Safe from any thread.
std::vector<uint8_t> randomBytes(size_t count);
// Random bytes from the system's random source (the kernel's generator), which needs no generator
// of our own set up and seeded in the process, so the first call costs no more than a later one;
// the strong generator above stands in only where the system cannot answer. For identifiers.
std::vector<uint8_t> systemRandomBytes(size_t count);
std::string toHex(const uint8_t* data, size_t size);

std::string base64Encode(std::string_view bytes);
// nullopt-like: returns false when the text is not valid base64.
bool base64Decode(std::string_view text, std::string& out);

}  // namespace platform::crypto
