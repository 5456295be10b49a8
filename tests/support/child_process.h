#pragma once
// Starting and collecting helper processes in tests.
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "test_system.h"

namespace tev_test {

// The directory holding the test programs (set by CMake).
std::string BinaryDir();
// The path of test program `name` there, with the system's suffix.
std::string Program(const std::string& name);

// Starts `program` (a path) with `command_line` as its only argument; the
// child receives `inherited` and no other handle of ours.
platform::ProcessId Start(const std::string& program, const std::string& command_line,
                          platform::NativeHandle inherited = platform::kInvalidHandle);

// Waits for `pid` and returns its exit status, or -signal when killed; -1
// when it is not a child of ours.
int Wait(platform::ProcessId pid);

}  // namespace tev_test
