#pragma once
// The process's command line as its creator gave it.
#include <string>

namespace platform {

// UTF-8. On Windows the whole command line (GetCommandLineW), program name
// included where the creator put one; on POSIX the arguments joined by
// single spaces.
std::string ProcessCommandLine();

}  // namespace platform
