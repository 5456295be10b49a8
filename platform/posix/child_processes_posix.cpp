#include "platform/child_processes.h"

#include <csignal>
#include <dirent.h>
#include <fstream>
#include <sstream>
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

// The state, parent and resident pages of `pid`, from /proc/PID/stat.
bool ReadStat(ProcessId pid, char& state, long& parent, long& pages) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return false;
  // After the name: state, parent, 19 more fields, then the resident page
  // count.
  std::istringstream rest(line.substr(close + 2));
  rest >> state >> parent;
  std::string field;
  for (int i = 0; i < 19 && rest >> field; ++i) {
  }
  return static_cast<bool>(rest >> pages);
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
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::getline(comm, child.name);
      found.push_back(std::move(child));
      const std::vector<long> grandchildren = ChildrenOf(std::to_string(pid));
      below.insert(below.end(), grandchildren.begin(), grandchildren.end());
    }
    next.swap(below);
  }
  return found;
}

bool DescendantResidentBytes(ProcessId pid, std::size_t& resident_bytes) {
  char state = 0;
  long parent = 0, pages = 0;
  if (!ReadStat(pid, state, parent, pages) || state == 'Z' || state == 'X') return false;
  // Still ours: its parents lead to this process within a few steps.
  bool ours = false;
  for (long up = parent; !ours && up > 1;) {
    ours = up == ::getpid();
    char up_state = 0;
    long up_parent = 0, up_pages = 0;
    if (ours || !ReadStat(up, up_state, up_parent, up_pages)) break;
    up = up_parent;
  }
  if (!ours) return false;
  resident_bytes = static_cast<std::size_t>(pages) * static_cast<std::size_t>(sysconf(_SC_PAGE_SIZE));
  return true;
}

bool EndProcessNow(ProcessId pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), SIGKILL) == 0; }

}  // namespace platform
