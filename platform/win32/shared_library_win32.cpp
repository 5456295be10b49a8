/*
 * Loads a library by its UTF-8 name, converted to UTF-16 for the wide loader, looks up symbols and
 * unloads it; failures come back as null.
 */
#include "platform/shared_library.h"

#include <windows.h>

#include "utf8_win32.h"

namespace platform {

void* LoadSharedLibrary(const char* name) { return reinterpret_cast<void*>(::LoadLibraryW(ToUtf16(name).c_str())); }

void* FindSymbol(void* library, const char* symbol) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), symbol));
}

void UnloadSharedLibrary(void* library) {
  if (library != nullptr) ::FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace platform
