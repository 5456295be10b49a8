/*
 * Creates or opens a named shared memory section, maps it, and returns a SharedMemory record
 * describing the view. On failure, the returned record carries only an error code. Release frees
 * the section and resets the record to its default state.
 */
#include "ipc/shared_memory.h"

SharedMemory SharedMemory::Establish(const char* name, std::uint32_t size, bool creating) {
  SharedMemory record;
  // Names and sizes are checked before any platform call is made.
  if (name == nullptr || *name == '\0') {
    record.error = kSharedMemoryNoName;
    return record;
  }
  if (size == 0) {
    record.error = kSharedMemoryNoSize;
    return record;
  }
  platform::SectionMapping& section = record.section_;
  const bool made =
      creating ? platform::CreateSection(name, size, section) : platform::OpenSection(name, size, section);
  if (!made) {
    // Only creation distinguishes a name already in use, by reading the platform's last error.
    if (!creating) {
      record.error = kSharedMemoryOpenFailed;
    } else if (platform::LastError() == platform::NameTakenError()) {
      record.error = kSharedMemoryAlreadyExists;
    } else {
      record.error = kSharedMemoryCreateFailed;
    }
    return record;
  }
  if (!platform::MapSection(section)) {
    // The error is saved because ReleaseSection may overwrite it; the caller still sees why
    // mapping failed.
    const int error = platform::LastError();
    platform::ReleaseSection(section);
    platform::SetLastError(error);
    record.error = kSharedMemoryMapFailed;
    return record;
  }
  // The public fields are filled only on full success.
  record.mapping = record.section_.handle;
  record.view = record.section_.view;
  record.size = size;
  record.name = name;
  return record;
}

SharedMemory SharedMemory::Create(const char* name, std::uint32_t size) { return Establish(name, size, true); }

SharedMemory SharedMemory::Open(const char* name, std::uint32_t size) { return Establish(name, size, false); }

void SharedMemory::RemoveName() { platform::RemoveSectionName(section_); }

void SharedMemory::Release() {
  // The record is reset after release so it no longer refers to the freed view.
  platform::ReleaseSection(section_);
  *this = SharedMemory{};
}
