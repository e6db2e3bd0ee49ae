/*
 * Computes SHA-256 digests of strings and of files through the library's direct context routines,
 * and turns bytes into lowercase hex. It also fills buffers with random bytes and converts between
 * bytes and padded base64. sha256Hex and sha256HexOfFile pass their digests through toHex.
 * systemRandomBytes hands the whole request to randomBytes when the kernel source reports an error
 * other than an interruption.
 */
#include "platform/Crypto.h"

// The digest below uses the library's direct SHA-256 routines, which its 3.x headers mark as
// deprecated in favour of the provider-based calls.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <sys/random.h>

namespace platform::crypto {

// The direct routines keep no state of the library's: the provider-based digest looks its
// algorithm up in tables that the library frees from an exit handler of its own, so a queue
// thread digesting while the program leaves (a store noting a sent batch) read freed memory.
Sha256Digest sha256(std::string_view bytes) {
    Sha256Digest digest{};
    SHA256_CTX context;
    SHA256_Init(&context);
    SHA256_Update(&context, bytes.data(), bytes.size());
    SHA256_Final(digest.data(), &context);
    return digest;
}

std::string toHex(const uint8_t* data, size_t size) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // Exactly two characters per byte, so one allocation is enough; a zero size gives an empty
    // string.
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        // High nibble first: the byte 0xa7 gives 'a' and then '7'.
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0xf]);
    }
    return out;
}

std::string sha256Hex(std::string_view bytes) {
    auto d = sha256(bytes);
    return toHex(d.data(), d.size());
}

std::optional<std::string> sha256HexOfFile(const std::filesystem::path& file) {
    // Binary mode, so no line-ending translation alters the bytes that are digested.
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) return std::nullopt;
    SHA256_CTX context;
    SHA256_Init(&context);
    // A fixed 64 KiB buffer on the heap, so memory use does not depend on the file's size.
    std::vector<char> block(1 << 16);
    size_t n;
    // fread answers 0 both at the end of the file and on a read error; ferror below tells the two
    // apart.
    while ((n = std::fread(block.data(), 1, block.size(), in)) > 0) {
        SHA256_Update(&context, block.data(), n);
    }
    // The error flag is read before fclose, after which the stream may not be used. A read error
    // yields none rather than the digest of a prefix.
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed) return std::nullopt;
    Sha256Digest digest{};
    SHA256_Final(digest.data(), &context);
    return toHex(digest.data(), digest.size());
}

std::vector<uint8_t> randomBytes(size_t count) {
    std::vector<uint8_t> out(count);
    // A zero count makes no call and returns an empty vector. Any answer other than 1 counts as
    // failure.
    if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1) {
        std::fprintf(stderr, "gridlark: the random generator failed\n");
        std::abort();
    }
    return out;
}

std::vector<uint8_t> systemRandomBytes(size_t count) {
    std::vector<uint8_t> out(count);
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked, so each pass continues where the last one
    // stopped.
    while (got < count) {
        const ssize_t n = ::getrandom(out.data() + got, count - got, 0);
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            return randomBytes(count);
        }
    }
    return out;
}

namespace {
// Standard base64 alphabet, indexed by the 6-bit value.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of kAlphabet: -1 for any other character, '=' included, so padding is handled by the
// caller.
int decodeChar(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::string base64Encode(std::string_view bytes) {
    std::string out;
    // Four characters for each started group of three: 4 bytes reserve (4+2)/3*4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Full groups only, because i+2 < size keeps the group's last byte in range. "Man" (0x4D 0x61
    // 0x6E) packs to 24 bits that split into 19, 22, 5 and 46, which gives "TWFu".
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t n =
            (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    // One or two bytes remain. One byte gives two characters and "==", two give three and "="; "M"
    // encodes as "TQ==".
    if (i < bytes.size()) {
        uint32_t n = uint8_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= uint8_t(bytes[i + 1]) << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += (i + 1 < bytes.size()) ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

bool base64Decode(std::string_view text, std::string& out) {
    // Cleared first; on failure, out keeps the bytes of the groups decoded before the bad one.
    out.clear();
    // Only padded text is accepted. Empty text decodes to nothing and answers true.
    if (text.size() % 4 != 0) return false;
    for (size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            // '=' is padding only in the last group, and only in its third or fourth place. After
            // padding begins, any other character fails through pad > 0, so "TQ=A" is rejected.
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                v[k] = 0;
                ++pad;
            } else if (pad > 0 || (v[k] = decodeChar(c)) < 0) {
                return false;
            }
        }
        // Padded places count as zero bits. Two pads keep one byte, one pad keeps two, none keeps
        // three: "TQ==" emits only 0x4D.
        uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out += char((n >> 16) & 0xff);
        if (pad < 2) out += char((n >> 8) & 0xff);
        if (pad < 1) out += char(n & 0xff);
    }
    return true;
}

}  // namespace platform::crypto
