// browser_process: serves one TEVBrowser host over the inherited pipe, with
// pages rendered by WebKitGTK. The whole command line is argv[0].
//
// The engine is a module beside the program, loaded here at run time: its
// libraries take tens of milliseconds to load, and a program started without
// a display starts its X server first, so that the two go on side by side.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/entry.h"
#include "display/private_display.h"
#include "platform/child_lifetime.h"
#include "platform/command_line.h"
#include "platform/executable_path.h"
#include "platform/shared_library.h"

namespace {

constexpr const char* kEngineModule = "browser_engine_webkit.so";
constexpr const char* kEngineEntry = "tev_create_webkit_engine";

std::unique_ptr<engine::Engine> LoadEngine() {
  // Only from beside the program: a bare name would be looked for on the
  // system's library path.
  const std::string path = platform::BesideExecutable(kEngineModule);
  void* module = path.empty() ? nullptr : platform::LoadSharedLibrary(path.c_str());
  void* entry = module ? platform::FindSymbol(module, kEngineEntry) : nullptr;
  if (entry == nullptr) {
    const std::string why = path.empty() ? "the program's own path is unknown" : platform::LastErrorText();
    std::fprintf(stderr, "CLIENT: Failed to load the engine %s: %s\n", path.c_str(), why.c_str());
    return nullptr;
  }
  // The module stays loaded for the life of the process: the engine's
  // libraries keep handlers and threads of their own.
  return std::unique_ptr<engine::Engine>(reinterpret_cast<engine::Engine* (*)()>(entry)());
}

}  // namespace

int main() {
  // The host starts us with exactly one argument, the whole command line;
  // anything else is not a browser-mode start.
  return RunBrowserProcess(platform::ProcessCommandLine(), [] {
    // The engine's processes end with us, even while a page spins in a
    // script and cannot hear that we are gone.
    if (!platform::EndChildrenWithUs()) {
      std::fprintf(stderr, "CLIENT: The engine's processes may outlive this program\n");
    }
    // Without a display the X server starts before the engine loads. A
    // server that does not come up is left to the engine, which tries again
    // and reports it when it starts.
    engine::webkit::PendingDisplay display;
    const bool begun = std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
                       engine::webkit::BeginPrivateDisplay(display);
    std::unique_ptr<engine::Engine> engine = LoadEngine();
    if (begun) engine::webkit::FinishPrivateDisplay(display);
    return engine;
  });
}
