#pragma once
// Named shared memory, created by one process and opened by name in another.
#include <cstddef>
#include <string>

#include "platform/handle.h"

namespace platform {

struct SectionMapping {
  NativeHandle handle = kInvalidHandle;
  void* view = nullptr;
  std::size_t size = 0;
  bool created = false;  // the creator removes the name when it lets go
  std::string system_name;
};

// Making a section takes two steps, so a caller can tell a name it cannot
// have from a section it cannot map. Each returns false with LastError() set.
//
// Creates a new section object of `size` bytes, not yet mapped. An existing
// name is never reused: LastError() is then NameTakenError().
bool CreateSection(const std::string& name, std::size_t size, SectionMapping& out);
// Opens an existing section object, to be mapped at `size` bytes.
bool OpenSection(const std::string& name, std::size_t size, SectionMapping& out);
// Maps all `section.size` bytes; a section smaller than that is refused.
// After a failure the caller releases the section.
bool MapSection(SectionMapping& section);
// LastError() after CreateSection found its name taken.
int NameTakenError();

// Removes the name, so no other process can open the section any more and
// nothing is left behind if either side crashes; the mappings stay valid.
void RemoveSectionName(SectionMapping& mapping);
// Unmaps and closes; the creator also removes the name if it still names
// this section. Safe on an empty mapping.
void ReleaseSection(SectionMapping& mapping);

}  // namespace platform
