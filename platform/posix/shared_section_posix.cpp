#include "platform/shared_section.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::string SystemName(const std::string& name) { return "/" + name; }

// Whether the name still leads to the object this mapping holds.
bool NameStillOurs(const SectionMapping& mapping) {
  if (mapping.system_name.empty() || mapping.handle == kInvalidHandle) return false;
  const int fd = ::shm_open(mapping.system_name.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd == -1) return false;
  struct stat named = {};
  struct stat ours = {};
  const bool same = ::fstat(fd, &named) == 0 && ::fstat(static_cast<int>(mapping.handle), &ours) == 0 &&
                    named.st_dev == ours.st_dev && named.st_ino == ours.st_ino;
  ::close(fd);
  return same;
}

}  // namespace

bool CreateSection(const std::string& name, std::size_t size, SectionMapping& out) {
  const std::string system_name = SystemName(name);
  // Mode 0600: only this user's processes can open the pictures.
  const int fd = ::shm_open(system_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd == -1) return false;
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    // A half-made section is removed again; the caller sees the first error.
    const int saved = errno;
    ::shm_unlink(system_name.c_str());
    CloseHandle(fd);
    errno = saved;
    return false;
  }
  out = SectionMapping{fd, nullptr, size, true, system_name};
  return true;
}

bool OpenSection(const std::string& name, std::size_t size, SectionMapping& out) {
  const std::string system_name = SystemName(name);
  const int fd = ::shm_open(system_name.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd == -1) return false;
  out = SectionMapping{fd, nullptr, size, false, system_name};
  return true;
}

bool MapSection(SectionMapping& section) {
  const int fd = static_cast<int>(section.handle);
  // Touching pages past the end of a shorter object would raise SIGBUS.
  struct stat info = {};
  if (::fstat(fd, &info) != 0) return false;
  if (static_cast<std::size_t>(info.st_size) < section.size) {
    errno = EINVAL;
    return false;
  }
  void* view = ::mmap(nullptr, section.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) return false;
  section.view = view;
  return true;
}

int NameTakenError() { return EEXIST; }

void RemoveSectionName(SectionMapping& mapping) {
  if (NameStillOurs(mapping)) ::shm_unlink(mapping.system_name.c_str());
  mapping.created = false;
}

void ReleaseSection(SectionMapping& mapping) {
  // The name may be gone already (the other side removed it once mapped),
  // and even taken by a newer section of someone else's, which stays.
  if (mapping.created) RemoveSectionName(mapping);
  if (mapping.handle != kInvalidHandle) ::close(static_cast<int>(mapping.handle));
  if (mapping.view != nullptr) ::munmap(mapping.view, mapping.size);
  mapping = SectionMapping{};
}

}  // namespace platform
