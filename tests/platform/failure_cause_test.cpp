// Which failures are the want of a resource (the program's start ends naming them) and which are
// faults of the program (left uncaught, so the crash service reports them).
#include "platform/FailureCause.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Wraps a std::system_error built from the errc, so each case reaches isResourceShortage as a
// captured exception_ptr; the message "start" plays no part in what is expected.
std::exception_ptr systemError(std::errc code) {
    return std::make_exception_ptr(std::system_error(std::make_error_code(code), "start"));
}

TEST(FailureCause, OnlyMemoryThreadsAndDescriptorsAreResourceShortages) {
    struct Case {
        const char* what;
        std::exception_ptr failure;
        bool shortage;
    };
    // Shortages are memory (bad_alloc or ENOMEM), a thread that cannot start
    // (resource_unavailable_try_again) and descriptors (per process or system wide); any other
    // errno, logic errors, a filesystem_error even for a full disk, and a thrown int are faults.
    const std::vector<Case> cases = {
        {"no memory", std::make_exception_ptr(std::bad_alloc()), true},
        {"no thread", systemError(std::errc::resource_unavailable_try_again), true},
        {"ENOMEM", systemError(std::errc::not_enough_memory), true},
        {"no descriptor", systemError(std::errc::too_many_files_open), true},
        {"no descriptor in the system", systemError(std::errc::too_many_files_open_in_system),
         true},
        {"a lock misused", systemError(std::errc::resource_deadlock_would_occur), false},
        {"a file refused", systemError(std::errc::permission_denied), false},
        {"a fault", std::make_exception_ptr(std::runtime_error("lap table out of range")), false},
        {"an index", std::make_exception_ptr(std::out_of_range("vector")), false},
        {"a file system error",
         std::make_exception_ptr(std::filesystem::filesystem_error(
             "copy", std::make_error_code(std::errc::no_space_on_device))),
         false},
        {"not an exception class", std::make_exception_ptr(42), false},
    };
    for (const Case& c : cases) {
        // The row's label is streamed so a failure names the case that broke.
        EXPECT_EQ(platform::isResourceShortage(c.failure), c.shortage) << c.what;
    }
    // cases[0] is the bad_alloc row; its cause text is checked word for word, hint included.
    EXPECT_EQ(platform::failureCause(cases[0].failure),
              "not enough memory (is the address space limited, as by ulimit -v?)");
}

}  // namespace
