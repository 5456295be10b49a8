/*
 * Reads and sets the thread's last Win32 error code and turns it into text: the system message
 * without trailing line breaks or spaces, then the code.
 */
#include "platform/error.h"

#include <windows.h>

namespace platform {

int LastError() { return static_cast<int>(::GetLastError()); }
void SetLastError(int code) { ::SetLastError(static_cast<DWORD>(code)); }
int OutOfMemoryError() { return ERROR_NOT_ENOUGH_MEMORY; }

std::string LastErrorText() {
  const DWORD code = ::GetLastError();
  char* text = nullptr;
  const DWORD n =
      ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  // With no system message, the result is only " (error N)", leading space included.
  std::string message = n ? std::string(text, n) : std::string();
  if (text) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return message + " (error " + std::to_string(code) + ")";
}

}  // namespace platform
