#include "platform/memory_file.h"

#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

NativeHandle CreateMemoryFile() {
  const int fd = ::memfd_create("tev-capture", MFD_CLOEXEC);
  return fd < 0 ? kInvalidHandle : fd;
}

bool WriteMemoryFile(NativeHandle file, std::uint64_t offset, const void* bytes, std::size_t size) {
  const auto* at = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t n = ::pwrite(static_cast<int>(file), at, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void* SnapshotMemoryFile(NativeHandle file, std::size_t size, std::size_t& mapped) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t shared = size / page * page;  // the last partial page may still grow
  const std::size_t length = (size + 1 + page - 1) / page * page;
  // Private anonymous pages for the whole, then the file's whole pages over
  // their start: one range, so it is one block to the caller.
  void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  auto* bytes = static_cast<char*>(base);
  if (shared > 0 &&
      ::mmap(base, shared, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, static_cast<int>(file), 0) == MAP_FAILED) {
    ::munmap(base, length);
    return nullptr;
  }
  for (std::size_t done = shared; done < size;) {
    const ssize_t n = ::pread(static_cast<int>(file), bytes + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::munmap(base, length);
      return nullptr;
    }
    done += static_cast<std::size_t>(n);
  }
  bytes[size] = '\0';  // the anonymous pages are zero already; said for the reader
  mapped = length;
  return base;
}

void ReleaseSnapshot(void* snapshot, std::size_t mapped) {
  if (snapshot != nullptr) ::munmap(snapshot, mapped);
}

}  // namespace platform
