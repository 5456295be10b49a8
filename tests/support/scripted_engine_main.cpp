// browser_process's own entry and core with the scripted engine in place of
// a real one: what TEVBrowser starts in the Windows tests that exercise the
// whole program (GUI entry, command line, request loop, pipe and section).
#include <memory>

#include "engine/platform_engine.h"
#include "scripted_engine.h"

namespace engine {

std::unique_ptr<Engine> CreatePlatformEngine() { return std::make_unique<ScriptedEngine>(); }

}  // namespace engine
