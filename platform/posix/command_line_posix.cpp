/*
 * Joins this process's arguments from /proc/self/cmdline into one line, with spaces between them.
 */
#include "platform/command_line.h"

#include <fstream>
#include <iterator>

namespace platform {

std::string ProcessCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string line{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The final NUL ends the last argument; dropping it avoids a trailing space.
  if (!line.empty() && line.back() == '\0') line.pop_back();
  for (char& c : line) {
    if (c == '\0') c = ' ';
  }
  return line;
}

}  // namespace platform
