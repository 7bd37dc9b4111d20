/*
 * Asks glibc's allocator to release or separately map memory, and reads the process's resident
 * page count from /proc.
 */
#include "base/Memory.h"

#include <malloc.h>
#include <unistd.h>

#include <fstream>

namespace zelko::Memory {

void giveBack() { malloc_trim(0); }

void returnLargeBlocksAtOnce() { mallopt(M_MMAP_THRESHOLD, 128 * 1024); }

std::size_t resident() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t pages = 0;
    if (!(statm >> size >> pages)) return 0;
    // The kernel counts in pages: 2560 pages of 4096 bytes give 10485760.
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace zelko::Memory
