/*
 * Forwards each heap call to the C allocator, so these blocks mix with any malloc, realloc or
 * free.
 */
#include "platform/process_heap.h"

#include <cstdlib>

namespace platform {

void* HeapAllocate(std::size_t size) { return std::malloc(size); }
void* HeapReallocate(void* block, std::size_t size) { return std::realloc(block, size); }
void HeapRelease(void* block) { std::free(block); }

}  // namespace platform
