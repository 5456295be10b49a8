/*
 * Wraps dlopen and dlsym, passing the loader's dlerror text on through SetLoaderError.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

#include "error_posix.h"

namespace platform {

void* LoadSharedLibrary(const char* name) {
  ::dlerror();
  void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) SetLoaderError(::dlerror());
  return library;
}

void* FindSymbol(void* library, const char* symbol) {
  ::dlerror();
  void* address = ::dlsym(library, symbol);
  if (address == nullptr) SetLoaderError(::dlerror());
  return address;
}

void UnloadSharedLibrary(void* library) {
  if (library != nullptr) ::dlclose(library);
}

}  // namespace platform
