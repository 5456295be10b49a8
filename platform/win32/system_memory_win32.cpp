/*
 * Reports total physical memory in bytes, or 0 when the system query fails.
 */
#include "platform/system_memory.h"

#include <windows.h>

namespace platform {

std::uint64_t PhysicalMemoryBytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  return ::GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

}  // namespace platform
