#include "platform/executable_path.h"

#include <vector>
#include <windows.h>

#include "utf8_win32.h"

namespace platform {

std::string ExecutablePath() {
  // Paths may exceed MAX_PATH; grow until the whole one fits.
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return ToUtf8(std::wstring(buffer.data(), n));
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace platform
