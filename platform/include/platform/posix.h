#pragma once
// The processes this one started, as the system sees them now. (POSIX: the
// engine's memory watchdog is its only user.)
#include <cstddef>
#include <string>
#include <vector>

#include "platform/process.h"

namespace platform {

struct ChildProcess {
  ProcessId pid = kNoProcess;
  std::string name;  // the program's name, as the system shortens it
};

// How far below this process RunningDescendants looks: a child, and what a
// child started (a sandbox launcher's program, say), and so on.
inline constexpr int kDescendantDepth = 4;

// This process's running children and their descendants, down to
// kDescendantDepth.
std::vector<ChildProcess> RunningDescendants();

// The resident memory of `pid` now, when it is still a running descendant
// of ours; false when it has ended or is not ours.
bool DescendantResidentBytes(ProcessId pid, std::size_t& resident_bytes);

// Ends `pid` at once, whatever it is doing. False when it could not be signalled.
bool EndProcessNow(ProcessId pid);

}  // namespace platform
