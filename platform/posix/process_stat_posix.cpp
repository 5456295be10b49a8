#include <fstream>
#include <sstream>

#include "platform/posix.h"

namespace platform {

bool ReadProcessStat(ProcessId pid, ProcessStat& out) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(file, line)) return false;
  // The name, in parentheses, may hold anything; the fields follow the last ')'.
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 > line.size()) return false;
  std::istringstream rest(line.substr(close + 2));
  // Fields 3 and 4 (state, parent), 5 to 13 skipped, 14 and 15 (user and
  // system time), 16 to 23 skipped, 24 (resident pages).
  ProcessStat stat;
  std::string skip;
  if (!(rest >> stat.state >> stat.parent)) return false;
  for (int field = 5; field <= 13; ++field) rest >> skip;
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

}  // namespace platform
