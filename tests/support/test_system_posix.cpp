/*
 * Answers the tests' system questions on Linux by reading /proc and /dev/shm and by calling fcntl
 * and ioctl on descriptors.
 */
#include "test_system.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tev_test {

int ThisProcessId() { return static_cast<int>(::getpid()); }

void SetEnvironment(const char* name, const char* value) {
  if (value == nullptr) {
    ::unsetenv(name);
  } else {
    ::setenv(name, value, 1);
  }
}

int OpenHandleCount() {
  // The count includes the descriptor that the iterator itself holds open while reading the
  // directory.
  return static_cast<int>(
      std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

bool SectionNameExists(const std::string& name) { return std::filesystem::exists("/dev/shm/" + name); }

platform::NativeHandle Duplicate(platform::NativeHandle handle) {
  // Returns the lowest free descriptor at or above 3, with close-on-exec set, or -1 on failure.
  return ::fcntl(static_cast<int>(handle), F_DUPFD_CLOEXEC, 3);
}

bool KeptFromChildren(platform::NativeHandle handle) {
  const int flags = ::fcntl(static_cast<int>(handle), F_GETFD);
  // An invalid descriptor makes fcntl return -1 and counts as not kept.
  return flags != -1 && (flags & FD_CLOEXEC);
}

std::size_t BytesWaiting(platform::NativeHandle handle) {
  int n = 0;
  return ::ioctl(static_cast<int>(handle), FIONREAD, &n) == 0 ? static_cast<std::size_t>(n) : 0;
}

std::vector<std::pair<int, char>> Children() {
  std::vector<std::pair<int, char>> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Only the all-digit entries of /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The command name in parentheses may contain spaces or ')', so parsing starts after the last
    // ')'. For "12 (a b) S 34 ...", skipping ") " gives state 'S' and parent 34.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid == ::getpid()) found.emplace_back(std::stoi(name), state);
  }
  return found;
}

}  // namespace tev_test
