#pragma once
// An anonymous file in memory that only grows at its end, and private
// snapshots of it that cost no memory until their holder writes to them.
#include <cstddef>
#include <cstdint>

#include "platform/handle.h"

namespace platform {

// A new empty memory file, close-on-exec; kInvalidHandle where the system
// has none (Win32) or with LastError() set.
NativeHandle CreateMemoryFile();
// Writes all `size` bytes at `offset`; false (LastError() set) when it cannot.
bool WriteMemoryFile(NativeHandle file, std::uint64_t offset, const void* bytes, std::size_t size);
// The file's first `size` bytes followed by one NUL byte, as private
// copy-on-write pages: whole pages of the file are shared until written,
// the part after the last whole page is a copy. The bytes snapshotted must
// not change afterwards (the file only grows). nullptr when it cannot;
// `mapped` gets the length ReleaseSnapshot needs.
void* SnapshotMemoryFile(NativeHandle file, std::size_t size, std::size_t& mapped);
void ReleaseSnapshot(void* snapshot, std::size_t mapped);

}  // namespace platform
