/*
 * Wrappers over glibc's mallopt and malloc_trim; without glibc each does nothing and ignores its
 * argument.
 */
#include "platform/Memory.h"

#include <climits>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace platform {

void mapLargeBlocksApart(std::size_t bytes) {
#ifdef __GLIBC__
    // mallopt takes an int, so sizes above INT_MAX are clamped to it.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes < std::size_t(INT_MAX) ? bytes : INT_MAX));
#else
    (void)bytes;
#endif
}

void limitHeaps(int arenas) {
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, arenas);
#else
    (void)arenas;
#endif
}

void giveFreedPagesBack() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

}  // namespace platform
