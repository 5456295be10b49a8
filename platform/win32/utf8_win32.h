/*
 * Converts between UTF-8 and UTF-16 with the same two passes in each direction: one call measures
 * the output, and a second fills a string of that size.
 */
#pragma once
// UTF-8 (ours) to UTF-16 (the system's) and back.
#include <string>
#include <windows.h>

namespace platform {

inline std::wstring ToUtf16(const std::string& text) {
  if (text.empty()) return {};
  // A failed measure gives an n of 0 or less and an empty result, never an error.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(n > 0 ? n : 0, L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

inline std::string ToUtf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(n > 0 ? n : 0, '\0');
  if (n > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
  }
  return text;
}

}  // namespace platform
