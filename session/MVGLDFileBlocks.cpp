#include "session/MVGLDFileBlocks.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string describeErrno(int error) {
    char buffer[256];
    // The GNU strerror_r returns the text (possibly not in buffer).
    return std::string(strerror_r(error, buffer, sizeof buffer));
}

std::string unreadable(const std::string& why) {
    return "The session file cannot be read: " + why + ".";
}

// Whether the byte at `at` reads as NUL (a byte that cannot be read does not).
bool nulAt(int fd, std::size_t at) {
    char byte = 1;
    ssize_t got = 0;
    do {
        got = pread(fd, &byte, 1, static_cast<off_t>(at));
    } while (got < 0 && errno == EINTR);
    return got == 1 && byte == 0;
}

// Where the run of NUL bytes that ends a file of `size` bytes begins (`size` without one), by
// halving: a session's text holds no NUL, so every byte from there on is NUL. A file that holds
// NULs elsewhere too gets some boundary, which only makes the estimate rougher.
std::size_t bytesBeforeNulTail(int fd, std::size_t size) {
    if (size == 0 || !nulAt(fd, size - 1)) return size;
    std::size_t text = 0;        // bytes [0, text) are taken to be the session's
    std::size_t nul = size - 1;  // a NUL byte
    while (text < nul) {
        const std::size_t middle = text + (nul - text) / 2;
        if (nulAt(fd, middle)) {
            nul = middle;
        } else {
            text = middle + 1;
        }
    }
    return nul;
}

}  // namespace

std::size_t MVGLDText7Bit::firstNonText(const char* text, std::size_t size) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
    constexpr std::uint64_t kLowBits = 0x0101010101010101ull;
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text + at, sizeof word);
        // A byte above 127, or a NUL byte (the lowest byte that is 0 borrows into its high bit).
        if ((word | ((word - kLowBits) & ~word)) & kHighBits) break;
    }
    for (; at < size; ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte > 127 || byte == 0) return at;
    }
    return size;
}

bool MVGLDText7Bit::endAtNul(std::string& text) {
    const std::size_t nul = text.find('\0');
    if (nul == std::string::npos) return false;
    const std::size_t lastBreak = text.find_last_of("\r\n", nul);
    text.resize(lastBreak == std::string::npos ? 0 : lastBreak + 1);
    return true;
}

std::string MVGLDText7Bit::message(unsigned char byte, std::size_t offset) {
    char detail[96];
    std::snprintf(detail, sizeof detail, " (byte 0x%02X at offset %zu).",
                  static_cast<unsigned>(byte), offset);
    return std::string("The session file is not plain ASCII text") + detail;
}

MVGLDFileBlocks::MVGLDFileBlocks(const std::filesystem::path& path) {
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = unreadable(describeErrno(errno));
        return;
    }
    struct stat info {};
    if (fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) {
        regular_ = true;
        size_ = static_cast<std::size_t>(info.st_size);
        textBytes_ = bytesBeforeNulTail(fd_, size_);
    }
}

MVGLDFileBlocks::~MVGLDFileBlocks() {
    if (fd_ >= 0) close(fd_);
}

std::size_t MVGLDFileBlocks::readInto(std::string& text, std::size_t most) {
    if (fd_ < 0 || !error_.empty() || endedAtNul_) return 0;
    if (regular_) most = std::min(most, size_ - total_);
    if (most == 0) return 0;
    const std::size_t before = text.size();
    text.resize(before + most);
    ssize_t got = 0;
    do {
        got = read(fd_, text.data() + before, most);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        text.resize(before);
        error_ = unreadable(describeErrno(errno));
        return 0;
    }
    const auto count = static_cast<std::size_t>(got);
    text.resize(before + count);
    if (count == 0 && regular_) {
        error_ = unreadable("it became shorter while it was read");
        return 0;
    }
    const std::size_t bad = MVGLDText7Bit::firstNonText(text.data() + before, count);
    if (bad < count && text[before + bad] == '\0') {
        // The text ends here: the NUL is handed on (MVGLDText7Bit::endAtNul), nothing after it.
        endedAtNul_ = true;
        text.resize(before + bad + 1);
        total_ += bad + 1;
        return bad + 1;
    }
    if (bad < count) {
        notASCII_ = true;
        error_ =
            MVGLDText7Bit::message(static_cast<unsigned char>(text[before + bad]), total_ + bad);
        text.resize(before);
        return 0;
    }
    total_ += count;
    return count;
}
