#pragma once

#include <cstddef>

namespace platform {

// The span of memory that two threads should not both use while one of them writes to it: two
// cache lines, as the processor fetches lines in pairs. What a thread writes over and over while
// other threads work beside it is aligned to this span and fills whole spans, so that nothing the
// allocator happens to put next to it shares its lines.
inline constexpr std::size_t kSharingBytes = 128;

// Blocks of `bytes` or more are mapped from the system each on their own, and given back to it as
// soon as they are freed, for the rest of the process (the allocator's own rule, by default, maps
// them so only until the first such block is freed, then serves them from its heaps, which keep
// what is freed). For programs that take and give back many large blocks, such as decoded video
// pictures. Nothing where the allocator has no such setting. Safe from any thread; call it before
// the blocks it is for are taken.
void mapLargeBlocksApart(std::size_t bytes);

// Lets the allocator keep at most `arenas` heaps for the process's threads, the main one included.
// By default it gives threads new heaps up to eight per processor, each reserving 64 MB of address
// space however little it holds, so a program with a few dozen threads reserves over a gigabyte
// that it never uses, and a limit on its address space (ulimit -v) is reached long before its
// memory is. Threads beyond the count share the heaps. Nothing where the allocator has no such
// setting. Call it first thing in main, before any thread starts; safe from any thread.
void limitHeaps(int arenas);

// Gives the pages of freed blocks that the allocator's heaps still hold back to the system, in
// every heap (the allocator keeps them for reuse, so a short-lived pile of blocks freed in the
// middle of a heap stays resident). For after a large transient piece of work, such as reading a
// session. Nothing where the allocator has no such call. Safe from any thread; takes the
// allocator's locks for a moment.
void giveFreedPagesBack();

}  // namespace platform
