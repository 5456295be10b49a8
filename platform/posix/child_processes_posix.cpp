#include "platform/posix.h"

#include <csignal>
#include <dirent.h>
#include <fstream>
#include <unistd.h>

namespace platform {

namespace {

// The children `pid` started, each thread's list read in turn.
std::vector<long> ChildrenOf(const std::string& pid) {
  std::vector<long> found;
  const std::string tasks_path = "/proc/" + pid + "/task";
  DIR* tasks = opendir(tasks_path.c_str());
  if (tasks == nullptr) return found;
  while (const dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    std::ifstream children(tasks_path + "/" + task->d_name + "/children");
    for (long child; children >> child;) found.push_back(child);
  }
  closedir(tasks);
  return found;
}

}  // namespace

std::vector<ChildProcess> RunningDescendants() {
  // Each thread lists the children it started; no walk over all of /proc.
  std::vector<ChildProcess> found;
  std::vector<long> next = ChildrenOf("self");
  for (int depth = 0; depth < kDescendantDepth && !next.empty(); ++depth) {
    std::vector<long> below;
    for (long pid : next) {
      ChildProcess child;
      child.pid = pid;
      child.name = ProcessName(pid);
      found.push_back(std::move(child));
      const std::vector<long> grandchildren = ChildrenOf(std::to_string(pid));
      below.insert(below.end(), grandchildren.begin(), grandchildren.end());
    }
    next.swap(below);
  }
  return found;
}

bool DescendantResidentBytes(ProcessId pid, std::size_t& resident_bytes) {
  ProcessStat stat;
  if (!ReadProcessStat(pid, stat) || stat.state == 'Z' || stat.state == 'X') return false;
  // Still ours: its parents lead to this process within a few steps.
  bool ours = false;
  for (ProcessId up = stat.parent; !ours && up > 1;) {
    ours = up == ::getpid();
    ProcessStat above;
    if (ours || !ReadProcessStat(up, above)) break;
    up = above.parent;
  }
  if (!ours) return false;
  resident_bytes = static_cast<std::size_t>(stat.resident_pages) * static_cast<std::size_t>(sysconf(_SC_PAGE_SIZE));
  return true;
}

bool EndProcessNow(ProcessId pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), SIGKILL) == 0; }

}  // namespace platform
