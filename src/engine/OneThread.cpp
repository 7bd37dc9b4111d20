// Tesseract's parallel regions run straight in the engine's own thread when
// OpenMP is held to one thread, as the engine's environment has it unless
// the user chose another limit.
//
// With one thread, libgomp still makes a team for every region and ends it
// at a barrier that wakes its sleepers with a system call, and the
// recogniser opens a region for every step of every line it reads: thousands
// of system calls a page, for nothing, and about a fifth of the engine's time
// on a virtual machine, where each one is dear. The definitions below of the
// entry points GCC emits for `#pragma omp parallel` and `parallel sections`
// (the only ones Tesseract uses) come before libgomp's, because the dynamic
// linker looks in the program before the libraries it loads. Under another
// limit they hand every region to libgomp, so the user's choice still holds.
#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>

namespace {

using Body = void (*)(void*);

// Whether the regions run in the calling thread: OMP_THREAD_LIMIT is 1, read
// as libgomp reads it, once, before the first region.
bool oneThread() {
    static const bool one = [] {
        const char* limit = std::getenv("OMP_THREAD_LIMIT");
        if (!limit) return false;
        char* end = nullptr;
        errno = 0;
        const unsigned long value = std::strtoul(limit, &end, 10);
        while (*end == ' ' || *end == '\t') ++end;
        return errno == 0 && end != limit && *end == '\0' && value == 1;
    }();
    return one;
}

// libgomp's own entry point, for a limit other than one; nothing when it is
// not loaded, and then the region runs here as well.
template <typename Function>
Function library(const char* name, const char* version) {
    return reinterpret_cast<Function>(dlvsym(RTLD_NEXT, name, version));
}

// The sections of the innermost region that runs here: the next one to hand
// out and the last. A section may open a region of its own, which keeps its
// sections apart and gives the outer ones back when it ends.
thread_local unsigned nextSection = 0;
thread_local unsigned lastSection = 0;

}  // namespace

extern "C" {

void GOMP_parallel(Body body, void* data, unsigned threads, unsigned flags) {
    using Entry = void (*)(Body, void*, unsigned, unsigned);
    static const Entry shared = oneThread() ? nullptr : library<Entry>("GOMP_parallel", "GOMP_4.0");
    if (shared) return shared(body, data, threads, flags);
    body(data);
}

void GOMP_parallel_sections(Body body, void* data, unsigned threads, unsigned count, unsigned flags) {
    using Entry = void (*)(Body, void*, unsigned, unsigned, unsigned);
    static const Entry shared = oneThread() ? nullptr : library<Entry>("GOMP_parallel_sections", "GOMP_4.0");
    if (shared) return shared(body, data, threads, count, flags);
    const unsigned outerNext = nextSection, outerLast = lastSection;
    nextSection = 1, lastSection = count;
    body(data);
    nextSection = outerNext, lastSection = outerLast;
}

// The next section to run, numbered from 1; 0 when none is left.
unsigned GOMP_sections_next() {
    using Entry = unsigned (*)();
    static const Entry shared = oneThread() ? nullptr : library<Entry>("GOMP_sections_next", "GOMP_1.0");
    if (shared) return shared();
    return nextSection <= lastSection ? nextSection++ : 0;
}

void GOMP_sections_end_nowait() {
    using Entry = void (*)();
    static const Entry shared = oneThread() ? nullptr : library<Entry>("GOMP_sections_end_nowait", "GOMP_1.0");
    if (shared) shared();
}

}  // extern "C"
