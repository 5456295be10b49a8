// browser_process on Windows: a GUI-subsystem program (no console window)
// that serves one TEVBrowser host over the inherited pipe. The mode comes
// from the whole command line as the creator gave it, not from the entry's
// argument; the engine is the backend linked in with this entry.
#include <windows.h>

#include <cstdio>

#include "core/entry.h"
#include "engine/platform_engine.h"
#include "platform/child_lifetime.h"
#include "platform/command_line.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return RunBrowserProcess(platform::ProcessCommandLine(), [] {
    // The engine's processes end with us, however we end.
    if (!platform::EndChildrenWithUs()) {
      std::fprintf(stderr, "CLIENT: The engine's processes may outlive this program\n");
    }
    return engine::CreatePlatformEngine();
  });
}
