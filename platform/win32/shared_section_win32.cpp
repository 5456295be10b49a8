#include "platform/shared_section.h"

#include <cstdint>
#include <windows.h>

namespace platform {
bool CreateSection(const std::string& name, std::size_t size, SectionMapping& out) {
  const auto size64 = static_cast<std::uint64_t>(size);
  // Backed by the paging file; the default security gives only this user's
  // processes access.
  const HANDLE mapping =
      ::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, static_cast<DWORD>(size64 >> 32),
                           static_cast<DWORD>(size64), name.c_str());
  if (mapping == nullptr) return false;
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    // Someone else's section: never reused, and left as it is.
    ::CloseHandle(mapping);
    ::SetLastError(ERROR_ALREADY_EXISTS);
    return false;
  }
  out = SectionMapping{reinterpret_cast<NativeHandle>(mapping), nullptr, size, true, name};
  return true;
}

bool OpenSection(const std::string& name, std::size_t size, SectionMapping& out) {
  const HANDLE mapping = ::OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
  if (mapping == nullptr) return false;
  out = SectionMapping{reinterpret_cast<NativeHandle>(mapping), nullptr, size, false, name};
  return true;
}

bool MapSection(SectionMapping& section) {
  // A view larger than the section is refused here, so a smaller section
  // cannot be mapped.
  void* view = ::MapViewOfFile(reinterpret_cast<HANDLE>(section.handle), FILE_MAP_ALL_ACCESS, 0, 0, section.size);
  if (view == nullptr) return false;
  section.view = view;
  return true;
}

int NameTakenError() { return ERROR_ALREADY_EXISTS; }

// A section's name lives exactly as long as a handle to it; there is nothing
// to remove by hand, and nothing is left behind when both sides have gone.
void RemoveSectionName(SectionMapping& mapping) { mapping.created = false; }

void ReleaseSection(SectionMapping& mapping) {
  if (mapping.view != nullptr) ::UnmapViewOfFile(mapping.view);
  if (mapping.handle != kInvalidHandle) ::CloseHandle(reinterpret_cast<HANDLE>(mapping.handle));
  mapping = SectionMapping{};
}

}  // namespace platform
