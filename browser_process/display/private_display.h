#pragma once
// A private X server for a browser process started without a display.
#include "platform/handle.h"
#include "platform/process.h"

namespace engine::webkit {

// A server on its way up: it reports its display number on `report` once it
// takes connections.
struct PendingDisplay {
  platform::ProcessId server = platform::kNoProcess;
  platform::NativeHandle report = platform::kInvalidHandle;
};

// Starts Xvfb on a free display number without waiting for it, so that the
// program can load the engine meanwhile. False when no server could be
// started.
bool BeginPrivateDisplay(PendingDisplay& pending);

// Waits for the server's display number and points DISPLAY at it. The
// server is ended with SIGTERM when this process ends, however it ends, so it
// removes its own lock and socket. False, with the server gone, when it never
// reported a number.
bool FinishPrivateDisplay(PendingDisplay& pending);

// Both of the above, one after the other.
bool StartPrivateDisplay();

}  // namespace engine::webkit
