#pragma once
// What POSIX systems alone have, for the code that runs on them alone (the
// engine, its X server, the tests and benches that watch its processes): a
// process's line in /proc, the processes this one started, and the start of a
// server child. The Win32 layer has none of it.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/handle.h"
#include "platform/process.h"

namespace platform {

// A process as /proc/PID/stat shows it now.
struct ProcessStat {
  char state = 0;  // 'R', 'S', ...; 'Z' a zombie, 'X' dead
  ProcessId parent = kNoProcess;
  unsigned long user_ticks = 0;  // CPU time, in sysconf(_SC_CLK_TCK) ticks
  unsigned long system_ticks = 0;
  long resident_pages = 0;
};

// False when there is no such process (any more).
bool ReadProcessStat(ProcessId pid, ProcessStat& out);

// Whether `pid` exists and is neither a zombie nor dead.
bool IsRunning(ProcessId pid);

// The program's name as the system shortens it (at most 15 bytes:
// "WebKitWebProces"); empty when the process is gone.
std::string ProcessName(ProcessId pid);

// `root` and every running process below it, at any depth (read from all of
// /proc at once: for tests and benches, not for every frame).
std::vector<ProcessId> ProcessTree(ProcessId root);

// Starts a server child (the engine's X server): arguments[0] (searched for on
// PATH) in a process group of its own, so that it is not ended with ours but
// asked to end when we die; its standard error goes to /dev/null and
// descriptor `report_fd` is the write end of a pipe whose read end is `report`.
bool StartServerProcess(const std::vector<std::string>& arguments, int report_fd, ProcessId& pid, NativeHandle& report);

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
