#pragma once
// Giving memory back to the system. The agent runs for days and mostly waits:
// a snap's reading briefly needs tens of megabytes (the frozen screen, the
// image library's buffers, each thread's own heap), and the C library keeps
// what was freed for the next allocation, so without this the agent would
// stay that much larger between snaps.
#include <cstddef>

namespace zelko::Memory {

// Returns the free pages of every heap the C library keeps (one per thread
// that allocated) to the system. Costs a walk of the heaps: call it when a
// burst of work has ended, not on a busy path.
void giveBack();

// From now on every block of 128 KiB or more is mapped on its own and
// unmapped as soon as it is freed. The C library would otherwise raise that
// limit after the first large block is freed, and keep the frozen screens
// and image buffers of every later snap in its heaps.
void returnLargeBlocksAtOnce();

// The process's resident memory now, in bytes (from /proc/self/statm); 0
// when it cannot be read.
std::size_t resident();

}  // namespace zelko::Memory
