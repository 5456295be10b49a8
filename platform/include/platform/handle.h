#pragma once
// Native handles and the system error code, as the rest of the system sees them.
#include <cstddef>
#include <cstdint>

#include "platform/error.h"

namespace platform {

// A file descriptor on POSIX; a HANDLE value on Win32.
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kInvalidHandle = -1;

// Closes a handle that is not kInvalidHandle; keeps the caller's error code.
void CloseHandle(NativeHandle handle);

// Reads up to `size` bytes: how many came, 0 at the end (on a pipe, also
// when the peer has closed it), -1 with LastError() set. Interrupted reads
// are resumed.
long ReadHandle(NativeHandle handle, void* buffer, std::size_t size);

// True when `handle` names an open descriptor of this process.
bool IsOpenHandle(NativeHandle handle);

}  // namespace platform
