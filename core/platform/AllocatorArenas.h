#pragma once

#include <cstddef>

namespace corvane {

// glibc gives threads that allocate at once arenas of their own, up to eight per core, and an
// arena keeps what its threads freed. Work spread over many short-lived threads (the tree
// writes) then leaves the process holding many times what it uses. Bounding the arenas keeps
// that memory in a few, while still enough for the threads not to wait on one lock. Call once,
// early in main, before other threads start.
void boundAllocatorArenas();

// Gives the system back the free memory the arenas keep. glibc returns little of a worker's
// arena by itself: after a large list is freed there, call this on that thread.
void releaseFreedMemory();

// The bound boundAllocatorArenas sets on this machine.
std::size_t allocatorArenaBound();

} // namespace corvane
