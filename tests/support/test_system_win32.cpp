#include "test_system.h"

#include <cstdint>
#include <cstdlib>
#include <windows.h>
#include <tlhelp32.h>

namespace tev_test {

int ThisProcessId() { return static_cast<int>(::GetCurrentProcessId()); }

void SetEnvironment(const char* name, const char* value) {
  // Both the C runtime's copy (getenv) and the process's own block (which
  // children receive).
  ::_putenv_s(name, value ? value : "");
  ::SetEnvironmentVariableA(name, value);
}

int OpenHandleCount() {
  DWORD count = 0;
  return ::GetProcessHandleCount(::GetCurrentProcess(), &count) ? static_cast<int>(count) : -1;
}

bool SectionNameExists(const std::string& name) {
  const HANDLE mapping = ::OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
  if (mapping == nullptr) return false;
  ::CloseHandle(mapping);
  return true;
}

platform::NativeHandle Duplicate(platform::NativeHandle handle) {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), reinterpret_cast<HANDLE>(handle), ::GetCurrentProcess(), &copy, 0,
                         FALSE, DUPLICATE_SAME_ACCESS)) {
    return platform::kInvalidHandle;
  }
  return reinterpret_cast<platform::NativeHandle>(copy);
}

bool KeptFromChildren(platform::NativeHandle handle) {
  DWORD flags = 0;
  return ::GetHandleInformation(reinterpret_cast<HANDLE>(handle), &flags) && !(flags & HANDLE_FLAG_INHERIT);
}

std::size_t BytesWaiting(platform::NativeHandle handle) {
  DWORD available = 0;
  return ::PeekNamedPipe(reinterpret_cast<HANDLE>(handle), nullptr, 0, nullptr, &available, nullptr) ? available : 0;
}

namespace {

// When `process` started, in the system's 100 ns ticks; 0 when unknown.
std::uint64_t StartedAt(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

}  // namespace

std::vector<std::pair<int, char>> Children() {
  std::vector<std::pair<int, char>> found;
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID != ::GetCurrentProcessId()) continue;
    // A process id outlives its process while someone holds a handle to it;
    // only a running one counts. And ids are reused: a process whose parent
    // ended before we began names our id as its parent, but started before us.
    const HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    if (process == nullptr) continue;
    const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    const std::uint64_t started = StartedAt(process);
    const bool after_us = started == 0 || started >= StartedAt(::GetCurrentProcess());
    ::CloseHandle(process);
    if (running && after_us) found.emplace_back(static_cast<int>(entry.th32ProcessID), 'R');
  }
  ::CloseHandle(snapshot);
  return found;
}

}  // namespace tev_test
