#include "platform/handle.h"

#include <windows.h>

namespace platform {

void CloseHandle(NativeHandle handle) {
  if (handle == kInvalidHandle) return;
  const DWORD saved = ::GetLastError();
  ::CloseHandle(reinterpret_cast<HANDLE>(handle));
  ::SetLastError(saved);
}

long ReadHandle(NativeHandle handle, void* buffer, std::size_t size) {
  // One call reads at most 2 GiB; the caller reads on.
  const DWORD want = size > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(size);
  DWORD got = 0;
  if (::ReadFile(reinterpret_cast<HANDLE>(handle), buffer, want, &got, nullptr)) return static_cast<long>(got);
  const DWORD error = ::GetLastError();
  // A pipe whose writer has closed is the end of the stream, not an error.
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
  if (error == ERROR_MORE_DATA) return static_cast<long>(got);
  return -1;
}

bool IsOpenHandle(NativeHandle handle) {
  if (handle == kInvalidHandle || handle == 0) return false;
  DWORD flags = 0;
  return ::GetHandleInformation(reinterpret_cast<HANDLE>(handle), &flags) != 0;
}

}  // namespace platform
