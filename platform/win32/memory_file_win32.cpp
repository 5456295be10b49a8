#include "platform/memory_file.h"

#include <windows.h>

namespace platform {

// A section cannot be mapped privately over part of another range here, so
// there are no snapshots: callers keep their own copies.
NativeHandle CreateMemoryFile() {
  ::SetLastError(ERROR_NOT_SUPPORTED);
  return kInvalidHandle;
}

bool WriteMemoryFile(NativeHandle, std::uint64_t, const void*, std::size_t) { return false; }

void* SnapshotMemoryFile(NativeHandle, std::size_t, std::size_t&) { return nullptr; }

void ReleaseSnapshot(void*, std::size_t) {}

}  // namespace platform
