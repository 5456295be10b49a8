#pragma once
// How the platform layer reports a failure, everywhere: the call returns
// false, null or -1, and the calling thread's LastError() is the system's
// code for why. LastErrorText() puts that into the system's words for
// diagnostics.
#include <string>

namespace platform {

// The calling thread's last system error (errno / GetLastError()).
int LastError();
void SetLastError(int code);
// The code for an allocation that failed.
int OutOfMemoryError();

// The system's words for LastError(); after a failed LoadSharedLibrary or
// FindSymbol, the loader's own (which name the file or symbol).
std::string LastErrorText();

}  // namespace platform
