#include "core/platform/AllocatorArenas.h"

#include <malloc.h>

#include <algorithm>
#include <thread>

namespace corvane {

std::size_t allocatorArenaBound() {
    // One arena for every two cores, between 2 and 8: measured, a single arena makes parallel
    // writes much slower, and past eight nothing is gained.
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<std::size_t>(cores / 2, 2, 8);
}

void releaseFreedMemory() {
    // Under a sanitizer the memory is the sanitizer's, not glibc's: a trim there would set glibc's
    // allocator up from this worker as if it were the main thread, and the next workers to end
    // would abort in glibc's arena bookkeeping.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    ::malloc_trim(0);
#endif
}

void boundAllocatorArenas() {
#ifdef M_ARENA_MAX
    ::mallopt(M_ARENA_MAX, static_cast<int>(allocatorArenaBound()));
#endif
}

} // namespace corvane
