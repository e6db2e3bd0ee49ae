// The digest and random helpers, and what a program using them may do at its exit.
#include "platform/Crypto.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(Crypto, Sha256HexOfKnownTexts) {
    struct Case {
        std::string text;
        const char* hex;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::crypto::sha256Hex(c.text), c.hex) << c.text;
}

// A file is digested a block at a time: one larger than a block gives the digest of its bytes.
TEST(Crypto, Sha256OfAFileIsThatOfItsBytes) {
    testing_support::TempDir dir;
    std::string bytes(200000, 'x');
    bytes += "end";
    const auto file = dir.write("package.deb", bytes);
    EXPECT_EQ(platform::crypto::sha256HexOfFile(file), platform::crypto::sha256Hex(bytes));
    EXPECT_EQ(platform::crypto::sha256HexOfFile(dir / "missing"), std::nullopt);
    EXPECT_EQ(platform::crypto::sha256HexOfFile(dir.path()), std::nullopt);  // a folder
}

// A queue thread may still be digesting (a store noting what it sent) while the main thread
// leaves the program; the library's own clean-up at exit must not pull its tables from under it.
TEST(Crypto, AProgramMayLeaveWhileAnotherThreadDigests) {
    for (int run = 0; run < 20; ++run) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(20);  // a hang at exit fails the run rather than the whole test binary
            static std::atomic<int> digests{0};
            std::thread([] {
                const std::string text(4096, 'x');
                for (;;) {
                    platform::crypto::sha256Hex(text);
                    digests.fetch_add(1, std::memory_order_relaxed);
                }
            }).detach();
            while (digests.load(std::memory_order_relaxed) < 100) std::this_thread::yield();
            std::exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "run " << run << " ended "
            << (WIFSIGNALED(status) ? "by signal " + std::to_string(WTERMSIG(status))
                                    : "with status " + std::to_string(WEXITSTATUS(status)));
    }
}

}  // namespace
