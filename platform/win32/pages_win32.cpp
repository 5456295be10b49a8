#include "platform/pages.h"

#include <cstring>
#include <windows.h>

namespace platform {

void* AllocatePages(std::size_t size) {
  return ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void* ResizePages(void* pages, std::size_t size, std::size_t new_size) {
  // Pages cannot be moved in place here: new ones, then the bytes across.
  void* resized = AllocatePages(new_size);
  if (resized == nullptr) return nullptr;
  std::memcpy(resized, pages, size < new_size ? size : new_size);
  FreePages(pages, size);
  return resized;
}

// Large pages need a privilege an ordinary user does not hold; nothing to ask.
void PreferLargePages(void*, std::size_t) {}

void FreePages(void* pages, std::size_t) {
  if (pages != nullptr) ::VirtualFree(pages, 0, MEM_RELEASE);
}

}  // namespace platform
