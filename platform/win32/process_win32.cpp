#include "platform/process.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>
#include <windows.h>

#include "utf8_win32.h"

namespace platform {
namespace {

// Starts run one at a time: a handle made inheritable for one child is never
// seen by another child started meanwhile by another thread.
std::mutex& StartLock() {
  static std::mutex lock;
  return lock;
}

// The process handles of the children we started, by id: an id alone could
// be reused once its process has gone, a handle cannot.
std::mutex& ChildrenLock() {
  static std::mutex lock;
  return lock;
}
std::map<ProcessId, HANDLE>& Children() {
  static std::map<ProcessId, HANDLE> children;
  return children;
}

void Remember(const PROCESS_INFORMATION& info, ProcessId& pid) {
  ::CloseHandle(info.hThread);
  pid = static_cast<ProcessId>(info.dwProcessId);
  std::lock_guard<std::mutex> hold(ChildrenLock());
  Children()[pid] = info.hProcess;
}

// The handle of a child of ours, now owned by the caller; nullptr when `pid`
// is not one (or was collected already).
HANDLE TakeChild(ProcessId pid) {
  std::lock_guard<std::mutex> hold(ChildrenLock());
  auto found = Children().find(pid);
  if (found == Children().end()) return nullptr;
  const HANDLE process = found->second;
  Children().erase(found);
  return process;
}

HANDLE PeekChild(ProcessId pid) {
  std::lock_guard<std::mutex> hold(ChildrenLock());
  auto found = Children().find(pid);
  return found == Children().end() ? nullptr : found->second;
}

// The command line of an argument list: the program is quoted when it holds a
// space or a tab and is not quoted already; later arguments go as they are,
// so a caller can pass pieces it has quoted itself.
std::string CommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (i > 0) line += ' ';
    const bool quote = i == 0 && a.find_first_of(" \t") != std::string::npos && (a.empty() || a[0] != '"');
    line += quote ? '"' + a + '"' : a;
  }
  return line;
}

struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  // Both ends inheritable at first; `ours` is then kept from children.
  bool Create(bool parent_writes) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!::CreatePipe(&read, &write, &inheritable, 0)) return false;
    return ::SetHandleInformation(parent_writes ? write : read, HANDLE_FLAG_INHERIT, 0) != 0;
  }
  void Close() {
    if (read) ::CloseHandle(read);
    if (write) ::CloseHandle(write);
    read = write = nullptr;
  }
};

NativeHandle Native(HANDLE handle) { return handle ? reinterpret_cast<NativeHandle>(handle) : kInvalidHandle; }

// Our standard handles that a child may share (the inheritable ones), added
// to `handed` once each.
void AddStandardHandles(std::vector<HANDLE>& handed) {
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE h = ::GetStdHandle(which);
    DWORD info = 0;
    if (h == nullptr || h == INVALID_HANDLE_VALUE || !::GetHandleInformation(h, &info) ||
        (info & HANDLE_FLAG_INHERIT) == 0 || std::find(handed.begin(), handed.end(), h) != handed.end()) {
      continue;
    }
    handed.push_back(h);
  }
}

// CreateProcessW with exactly the handles in `handed` inherited, named in a
// handle list; none at all when it is empty. Not a handle the application
// left inheritable reaches the child.
BOOL CreateWithHandles(const wchar_t* application, wchar_t* line, DWORD flags, const wchar_t* directory,
                       const STARTUPINFOW& base, std::vector<HANDLE> handed, PROCESS_INFORMATION& info) {
  STARTUPINFOEXW startup{};
  startup.StartupInfo = base;
  startup.StartupInfo.cb = sizeof startup;
  std::vector<unsigned char> attributes;
  if (!handed.empty()) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attributes.resize(size);
    startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    if (!::InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size)) return FALSE;
    if (!::UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed.data(),
                                     handed.size() * sizeof(HANDLE), nullptr, nullptr)) {
      ::DeleteProcThreadAttributeList(startup.lpAttributeList);
      return FALSE;
    }
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  const BOOL started = ::CreateProcessW(application, line, nullptr, nullptr, handed.empty() ? FALSE : TRUE, flags,
                                        nullptr, directory, &startup.StartupInfo, &info);
  if (startup.lpAttributeList != nullptr) ::DeleteProcThreadAttributeList(startup.lpAttributeList);
  return started;
}

}  // namespace

bool StartProcessWithInheritance(const std::string& program, const std::string& command_line, NativeHandle inherited,
                                 ProcessId& pid) {
  std::wstring application = ToUtf16(program);
  std::wstring line = ToUtf16(command_line);
  std::lock_guard<std::mutex> hold(StartLock());
  const HANDLE passed = reinterpret_cast<HANDLE>(inherited);
  if (inherited != kInvalidHandle && !::SetHandleInformation(passed, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
    return false;
  }
  // The passed handle and our standard streams (where this program logs).
  std::vector<HANDLE> handed;
  if (inherited != kInvalidHandle) handed.push_back(passed);
  AddStandardHandles(handed);
  PROCESS_INFORMATION info{};
  const BOOL started = CreateWithHandles(application.c_str(), line.empty() ? nullptr : line.data(), 0, nullptr,
                                         STARTUPINFOW{}, handed, info);
  const DWORD error = started ? 0 : ::GetLastError();
  // Ours stays behind for every later start.
  if (inherited != kInvalidHandle) ::SetHandleInformation(passed, HANDLE_FLAG_INHERIT, 0);
  if (!started) {
    ::SetLastError(error);
    return false;
  }
  Remember(info, pid);
  return true;
}

bool StartProcessWithPipes(const std::vector<std::string>& arguments, const std::string& working_directory,
                           const ChildStreams& streams, ChildPipes& pipes, ProcessId& pid) {
  if (arguments.empty()) return false;
  std::wstring line = ToUtf16(CommandLine(arguments));
  const std::wstring directory = ToUtf16(working_directory);
  std::lock_guard<std::mutex> hold(StartLock());
  Pipe in, out, err;
  auto close_all = [&] {
    in.Close();
    out.Close();
    err.Close();
  };
  if ((streams.open_stdin && !in.Create(true)) || (streams.capture_stdout && !out.Create(false)) ||
      (streams.capture_stderr && !err.Create(false))) {
    close_all();
    return false;
  }
  STARTUPINFOW startup{};
  std::vector<HANDLE> handed;
  if (streams.open_stdin || streams.capture_stdout || streams.capture_stderr) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.read ? in.read : INVALID_HANDLE_VALUE;
    startup.hStdOutput = out.write ? out.write : INVALID_HANDLE_VALUE;
    startup.hStdError = err.write ? err.write : INVALID_HANDLE_VALUE;
    for (HANDLE h : {in.read, out.write, err.write}) {
      if (h) handed.push_back(h);
    }
  } else {
    AddStandardHandles(handed);  // without pipes the child shares ours, as it always has
  }
  PROCESS_INFORMATION info{};
  const BOOL started = CreateWithHandles(nullptr, line.data(), streams.no_window ? CREATE_NO_WINDOW : 0,
                                         directory.empty() ? nullptr : directory.c_str(), startup, handed, info);
  // The child's ends are the child's alone.
  for (HANDLE* child_end : {&in.read, &out.write, &err.write}) {
    if (*child_end) ::CloseHandle(*child_end);
    *child_end = nullptr;
  }
  if (!started) {
    close_all();
    return false;
  }
  pipes = {Native(in.write), Native(out.read), Native(err.read)};
  Remember(info, pid);
  return true;
}

int WaitForExit(ProcessId pid) {
  const HANDLE process = TakeChild(pid);
  if (process == nullptr) return -1;
  DWORD code = 0;
  const bool read = ::WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 && ::GetExitCodeProcess(process, &code);
  ::CloseHandle(process);
  // An exit code is 32 bits unsigned; a crash (0xC0000005) comes back negative.
  return read ? static_cast<int>(code) : -1;
}

// Nothing of an ended process lingers here once its handle is closed.
void CollectWhenExited(ProcessId pid) {
  if (const HANDLE process = TakeChild(pid)) ::CloseHandle(process);
}

bool AskToEnd(ProcessId pid, int wait_ms) {
  const HANDLE process = PeekChild(pid);
  if (process == nullptr) return true;
  // There is no polite request to a windowless program; it is ended.
  ::TerminateProcess(process, 1);
  if (::WaitForSingleObject(process, static_cast<DWORD>(wait_ms)) != WAIT_OBJECT_0) return false;
  CollectWhenExited(pid);
  return true;
}

bool KeepFromChildren(NativeHandle handle) {
  return ::SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0) != 0;
}

bool ReapIfExited(ProcessId pid) {
  const HANDLE process = PeekChild(pid);
  if (process == nullptr) return true;
  if (::WaitForSingleObject(process, 0) != WAIT_OBJECT_0) return false;
  CollectWhenExited(pid);
  return true;
}

}  // namespace platform
