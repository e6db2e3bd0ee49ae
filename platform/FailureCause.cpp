/*
 * Each function rethrows the exception_ptr to learn the exception's type. failureCause turns it
 * into words for a message, and isResourceShortage tells whether the system refused a resource.
 * Both end in a catch-all, so an unknown type gets a fallback answer.
 */
#include "platform/FailureCause.h"

#include <new>
#include <system_error>

namespace platform {

std::string threadStartFailure(const std::string& detail) {
    return "a thread could not be started (" + detail +
           "; is the address space or the number of processes limited?)";
}

std::string failureCause(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return "not enough memory (is the address space limited, as by ulimit -v?)";
    } catch (const std::system_error& e) {
        // EAGAIN (resource_unavailable_try_again) is worded as a thread the system would not
        // start, with a hint about limits; any other code keeps its own text.
        if (e.code() == std::errc::resource_unavailable_try_again) {
            return threadStartFailure(e.what());
        }
        return e.what();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an unknown error";
    }
}

bool isResourceShortage(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (const std::system_error& e) {
        const std::error_code code = e.code();
        return code == std::errc::resource_unavailable_try_again ||
               code == std::errc::not_enough_memory || code == std::errc::too_many_files_open ||
               code == std::errc::too_many_files_open_in_system;
    } catch (...) {
        return false;
    }
}

}  // namespace platform
