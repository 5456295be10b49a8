#pragma once
// What the tests ask of the system beyond the platform layer, on either
// system: environment, open handles, named sections, children.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/handle.h"

namespace tev_test {

int ThisProcessId();
// Sets `name` for this process and the children it starts; nullptr unsets it.
void SetEnvironment(const char* name, const char* value);
// How many descriptors (handles) this process holds open now.
int OpenHandleCount();
// Whether a shared section of this name can still be found.
bool SectionNameExists(const std::string& name);
// A second handle on what `handle` refers to, kept from children.
platform::NativeHandle Duplicate(platform::NativeHandle handle);
// Whether children started later would not inherit `handle`.
bool KeptFromChildren(platform::NativeHandle handle);
// Bytes that can be read from `handle` without waiting.
std::size_t BytesWaiting(platform::NativeHandle handle);
// This process's children still in the process table, as (pid, state)
// pairs; state 'Z' is a zombie (which Windows does not have).
std::vector<std::pair<int, char>> Children();

}  // namespace tev_test
