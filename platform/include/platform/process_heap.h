#pragma once
// The process's own heap, which memory handed across a library boundary
// comes from: the C allocator on POSIX, the process heap on Win32.
#include <cstddef>

namespace platform {

// nullptr when it cannot; Reallocate(nullptr, n) allocates, and a failed
// Reallocate keeps the old block.
void* HeapAllocate(std::size_t size);
void* HeapReallocate(void* block, std::size_t size);
void HeapRelease(void* block);  // nullptr is ignored

}  // namespace platform
