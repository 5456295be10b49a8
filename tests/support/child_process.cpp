/*
 * Wrappers that find test programs in the build directory and start and reap them through the
 * platform process layer, turning a failed start into an exception.
 */
#include "child_process.h"

#include <stdexcept>

namespace tev_test {

std::string BinaryDir() { return TEV_TEST_BINARY_DIR; }

platform::ProcessId Start(const std::string& program, const std::string& command_line,
                          platform::NativeHandle inherited) {
  platform::ProcessId pid = platform::kNoProcess;
  if (!platform::StartProcessWithInheritance(program, command_line, inherited, pid)) {
    // The message ends with the platform's last error code, written as a number.
    throw std::runtime_error("cannot start " + program + ": " + std::to_string(platform::LastError()));
  }
  return pid;
}

std::string Program(const std::string& name) { return BinaryDir() + "/" + name + TEV_TEST_EXE_SUFFIX; }

int Wait(platform::ProcessId pid) { return platform::WaitForExit(pid); }

}  // namespace tev_test
