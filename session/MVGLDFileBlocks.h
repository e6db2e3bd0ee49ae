#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

// Reads a file block by block as it was when opened: a regular file never past the size it had
// then, and with an error when it ends before that size (it shrank while being read); other
// files (pipes, devices) to their end. Every block is checked to be plain ASCII. A session's text
// ends at its first NUL byte, which is read as the last: what follows (the space a logger
// preallocates for its file, the blocks a power cut leaves zero-filled) is never read, however
// large (MVGLDText7Bit::endAtNul). Used by one thread at a time; closes the file when destroyed.
class MVGLDFileBlocks {
  public:
    explicit MVGLDFileBlocks(const std::filesystem::path& path);
    ~MVGLDFileBlocks();
    MVGLDFileBlocks(const MVGLDFileBlocks&) = delete;
    MVGLDFileBlocks& operator=(const MVGLDFileBlocks&) = delete;

    // False when the file could not be opened; error() tells why.
    bool isOpen() const { return fd_ >= 0; }
    // The size at open of a regular file; 0 for other files.
    std::size_t sizeAtOpen() const { return size_; }
    // About the bytes readInto gives in all, for making room: the size at open less a run of NUL
    // bytes that ends a regular file, found with a few one-byte reads (one when the last byte is
    // not NUL). An estimate: a NUL before that run ends the text sooner. 0 for other files.
    std::size_t textBytes() const { return textBytes_; }

    // Appends up to `most` bytes to `text`. Returns the number appended: 0 at the end of the
    // file, after a NUL byte, or on an error (error() is then not empty).
    std::size_t readInto(std::string& text, std::size_t most);
    // The refusal text of an open, read, size or ASCII failure, or "" while all is well.
    const std::string& error() const { return error_; }
    bool notASCII() const { return notASCII_; }
    bool empty() const { return total_ == 0; }

  private:
    int fd_ = -1;
    bool regular_ = false;
    std::size_t size_ = 0;
    std::size_t textBytes_ = 0;
    std::size_t total_ = 0;
    bool endedAtNul_ = false;
    bool notASCII_ = false;
    std::string error_;
};

namespace MVGLDText7Bit {
// Position of the first byte above 127 or NUL, or `size`.
std::size_t firstNonText(const char* text, std::size_t size);
// A session's text ends at its first NUL byte, and the line it cuts short with it (a row a power
// cut tore): the text is cut after the last line break before that NUL (to nothing without one).
// A text without NUL stays as it is. True when the text held a NUL.
bool endAtNul(std::string& text);
// "The session file is not plain ASCII text (byte 0xC3 at offset 12)."
std::string message(unsigned char byte, std::size_t offset);
}  // namespace MVGLDText7Bit
