/*
 * Raises the soft descriptor limit to exactly `needed` when the hard limit allows it; otherwise
 * returns the reason.
 */
#include "app/DescriptorLimit.h"

#include <sys/resource.h>

std::optional<std::string> ensureDescriptors(unsigned needed) {
    rlimit limit{};
    // A failing getrlimit counts as enough, just like a soft limit already at or above `needed`.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= needed) return std::nullopt;
    const rlim_t hard = limit.rlim_max;
    if (hard >= needed) {
        limit.rlim_cur = needed;
        if (::setrlimit(RLIMIT_NOFILE, &limit) == 0) return std::nullopt;
    }
    return "too few file descriptors (the limit is " + std::to_string(limit.rlim_cur) +
           ", as set by ulimit -n; at least " + std::to_string(needed) + " are needed)";
}
