// The WebKitGTK backend as a module that browser_process loads at run time:
// its one entry hands out a new engine, which the caller owns.
#include "engine/webkit/webkit_engine.h"

extern "C" __attribute__((visibility("default"))) engine::Engine* tev_create_webkit_engine() {
  return engine::webkit::CreateEngine().release();
}
