#include "platform/command_line.h"

#include <windows.h>

#include "utf8_win32.h"

namespace platform {

// UTF-8 keeps every character: a path in an engine's own command line may
// hold any of them.
std::string ProcessCommandLine() {
  const wchar_t* line = ::GetCommandLineW();
  return line ? ToUtf8(line) : std::string();
}

}  // namespace platform
