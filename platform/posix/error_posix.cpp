#include "platform/error.h"

#include <cerrno>
#include <cstring>

#include "error_posix.h"

namespace platform {
namespace {

// The dynamic loader reports in words, not codes: its last words on this
// thread, and the code they stand for until another failure replaces it.
thread_local std::string t_loader_text;
thread_local int t_loader_code = 0;

}  // namespace

int LastError() { return errno; }
void SetLastError(int code) { errno = code; }
int OutOfMemoryError() { return ENOMEM; }

std::string LastErrorText() {
  const int code = errno;
  if (code != 0 && code == t_loader_code) return t_loader_text;
  return std::string(std::strerror(code)) + " (errno " + std::to_string(code) + ")";
}

void SetLoaderError(const char* text) {
  t_loader_text = text != nullptr ? text : "unknown";
  t_loader_code = ELIBACC;
  errno = ELIBACC;
}

}  // namespace platform
