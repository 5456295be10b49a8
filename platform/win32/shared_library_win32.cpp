#include "platform/shared_library.h"

#include <windows.h>

#include "utf8_win32.h"

namespace platform {
namespace {

std::string SystemMessage(DWORD code) {
  char* text = nullptr;
  const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = n ? std::string(text, n) : std::string();
  if (text) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return message + " (error " + std::to_string(code) + ")";
}

}  // namespace

void* LoadSharedLibrary(const char* name, std::string& error) {
  const HMODULE library = ::LoadLibraryW(ToUtf16(name).c_str());
  if (library == nullptr) error = SystemMessage(::GetLastError());
  return reinterpret_cast<void*>(library);
}

void* FindSymbol(void* library, const char* symbol, std::string& error) {
  void* address = reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), symbol));
  if (address == nullptr) error = SystemMessage(::GetLastError());
  return address;
}

void UnloadSharedLibrary(void* library) {
  if (library != nullptr) ::FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace platform
