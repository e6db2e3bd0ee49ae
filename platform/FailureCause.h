#pragma once

#include <exception>
#include <string>

namespace platform {

// What an exception that ended a piece of work says about its cause, in words for a message: a
// failed allocation as "not enough memory", a thread the system would not start as such (both
// usually a limit on the process's address space or processes), anything else by its own text.
// Safe from any thread.
std::string failureCause(const std::exception_ptr& failure);

// Whether the failure is a resource the system would not give: memory, a thread, a descriptor
// (std::bad_alloc, or a std::system_error of EAGAIN, ENOMEM, EMFILE or ENFILE). Safe from any
// thread.
bool isResourceShortage(const std::exception_ptr& failure);

// The words for a thread the system would not start, `detail` being what reported it.
std::string threadStartFailure(const std::string& detail);

}  // namespace platform
