/*
 * Thin wrappers over the process heap: reallocating a null block allocates a new one, and
 * releasing null does nothing.
 */
#include "platform/process_heap.h"

#include <windows.h>

namespace platform {

void* HeapAllocate(std::size_t size) { return ::HeapAlloc(::GetProcessHeap(), 0, size); }

void* HeapReallocate(void* block, std::size_t size) {
  if (block == nullptr) return HeapAllocate(size);
  return ::HeapReAlloc(::GetProcessHeap(), 0, block, size);
}

void HeapRelease(void* block) {
  if (block != nullptr) ::HeapFree(::GetProcessHeap(), 0, block);
}

}  // namespace platform
