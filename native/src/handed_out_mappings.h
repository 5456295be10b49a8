#pragma once
// Blocks handed to the caller that are page mappings rather than heap
// blocks (large captured outputs): TEV_Free gives them back to the system.
#include <cstddef>

namespace tev {

// False when it cannot be remembered; the caller then gives the block back itself.
bool RememberMapping(void* block, std::size_t mapped);
// True when `block` was a remembered mapping, now released.
bool ReleaseIfMapping(void* block);

}  // namespace tev
