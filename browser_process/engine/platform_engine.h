#pragma once
// The engine of the program's platform. The backend linked into
// browser_process defines it; the program's entry starts it.
#include <memory>

#include "engine/engine.h"

namespace engine {

std::unique_ptr<Engine> CreatePlatformEngine();

}  // namespace engine
