// browser_process: serves one TEVBrowser host over the inherited pipe, with
// pages rendered by WebKitGTK. The whole command line is argv[0].
#include <cstdio>

#include "core/entry.h"
#include "engine/webkit/webkit_engine.h"
#include "platform/child_lifetime.h"
#include "platform/command_line.h"

int main() {
  // The host starts us with exactly one argument, the whole command line;
  // anything else is not a browser-mode start.
  return RunBrowserProcess(platform::ProcessCommandLine(), [] {
    // The engine's processes end with us, even while a page spins in a
    // script and cannot hear that we are gone.
    if (!platform::EndChildrenWithUs()) {
      std::fprintf(stderr, "CLIENT: The engine's processes may outlive this program\n");
    }
    return engine::webkit::CreateEngine();
  });
}
