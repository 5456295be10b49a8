#include "platform/child_lifetime.h"

#include <windows.h>

namespace platform {

bool EndChildrenWithUs() {
  // A job that ends its processes when its last handle closes; that handle is
  // ours and closes only when this process ends, however it ends.
  const HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return false;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
      !::AssignProcessToJobObject(job, ::GetCurrentProcess())) {
    ::CloseHandle(job);
    return false;
  }
  return true;
}

}  // namespace platform
