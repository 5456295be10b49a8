/*
 * Reads processes from Linux /proc: ReadProcessStat parses a few fields of a pid's stat line,
 * IsRunning uses it to leave out zombies and dead processes, and ProcessTree uses it to link every
 * listed process to its parent.
 */
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/posix.h"

namespace platform {

bool ReadProcessStat(ProcessId pid, ProcessStat& out) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(file, line)) return false;
  // The name, in parentheses, may hold anything; the fields follow the last ')'.
  const auto close = line.rfind(')');
  // The two characters after ')' are the ')' itself and a space, so close + 2 is where the state
  // field starts.
  if (close == std::string::npos || close + 2 > line.size()) return false;
  std::istringstream rest(line.substr(close + 2));
  // Fields 3 and 4 (state, parent), 5 to 13 skipped, 14 and 15 (user and
  // system time), 16 to 23 skipped, 24 (resident pages).
  ProcessStat stat;
  std::string skip;
  if (!(rest >> stat.state >> stat.parent)) return false;
  for (int field = 5; field <= 13; ++field) rest >> skip;
  // Unchecked here: a line cut short makes the resident pages read below fail, so out is never
  // half filled.
  rest >> stat.user_ticks >> stat.system_ticks;
  for (int field = 16; field <= 23; ++field) rest >> skip;
  if (!(rest >> stat.resident_pages)) return false;
  out = stat;
  return true;
}

bool IsRunning(ProcessId pid) {
  ProcessStat stat;
  return ReadProcessStat(pid, stat) && stat.state != 'Z' && stat.state != 'X';
}

std::string ProcessName(ProcessId pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  // getline drops the newline; a missing file leaves the name empty.
  std::getline(comm, name);
  return name;
}

std::vector<ProcessId> ProcessTree(ProcessId root) {
  std::vector<std::pair<ProcessId, ProcessId>> parent_of;  // (process, parent) of every running process
  if (DIR* proc = ::opendir("/proc")) {
    while (const dirent* entry = ::readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(entry->d_name, &end, 10);
      ProcessStat stat;
      // Entries that are not all digits, such as "self", are skipped, as are processes that end
      // during the scan.
      if (*end != '\0' || pid <= 0 || !ReadProcessStat(pid, stat) || stat.state == 'Z' || stat.state == 'X') continue;
      parent_of.emplace_back(pid, stat.parent);
    }
    ::closedir(proc);
  }
  std::vector<ProcessId> tree{root};
  // The list grows while it is scanned, giving breadth-first order: with root 10 and pairs (11,10)
  // and (12,11), tree goes 10, then 11, then 12.
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, parent] : parent_of) {
      if (parent == tree[i]) tree.push_back(pid);
    }
  }
  return tree;
}

}  // namespace platform
