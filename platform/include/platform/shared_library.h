#pragma once
// Loading a shared library at run time and finding its entry points.
#include "platform/error.h"

namespace platform {

// The library `name`, found the system's way; nullptr when it cannot be
// loaded (LastErrorText() then says why, in the loader's words).
void* LoadSharedLibrary(const char* name);
// The address of `symbol` in `library`; nullptr when it is absent.
void* FindSymbol(void* library, const char* symbol);
// Lets go of what LoadSharedLibrary returned; nullptr is ignored.
void UnloadSharedLibrary(void* library);

}  // namespace platform
