/*
 * Handle calls on POSIX descriptors: close keeps errno, reads resume after signals, and the open
 * check asks for descriptor flags.
 */
#include "platform/handle.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

void CloseHandle(NativeHandle handle) {
  if (handle == kInvalidHandle) return;
  // Close's own failure must not overwrite the error the caller is about to report.
  const int saved = errno;
  ::close(static_cast<int>(handle));
  errno = saved;
}

long ReadHandle(NativeHandle handle, void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle), buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

bool IsOpenHandle(NativeHandle handle) {
  // Values outside int's range cannot be descriptors, and the cast below would truncate them.
  if (handle < 0 || handle > 0x7fffffff) return false;
  return ::fcntl(static_cast<int>(handle), F_GETFD) != -1;
}

}  // namespace platform
