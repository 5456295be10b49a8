#pragma once
// Where the running program's file is.
#include <string>

namespace platform {

// The full path of the running executable, UTF-8; empty when the system
// cannot tell.
std::string ExecutablePath();

// `name` (a relative path) in the running executable's folder; empty when the
// system cannot tell where that is.
inline std::string BesideExecutable(const std::string& name) {
  const std::string self = ExecutablePath();
  const std::size_t separator = self.find_last_of("/\\");
  return separator == std::string::npos ? std::string() : self.substr(0, separator + 1) + name;
}

}  // namespace platform
