/*
 * Keeps a process-wide map from each handed-out snapshot's address to its mapped length, behind
 * one mutex. RememberMapping records a snapshot as it is handed out. ReleaseIfMapping lets
 * TEV_Free tell such a block from a heap block and unmap it.
 */
#include "handed_out_mappings.h"

#include <mutex>
#include <unordered_map>

#include "platform/memory_file.h"

namespace tev {
namespace {

std::mutex g_lock;
std::unordered_map<void*, std::size_t>* g_mappings = nullptr;  // never destroyed: TEV_Free may run at exit

}  // namespace

bool RememberMapping(void* block, std::size_t mapped) {
  std::lock_guard<std::mutex> hold(g_lock);
  try {
    if (g_mappings == nullptr) g_mappings = new std::unordered_map<void*, std::size_t>();
    g_mappings->emplace(block, mapped);
    return true;
  } catch (...) {
    return false;
  }
}

// The entry is erased under the lock, so of two frees of one block only one releases it. The
// unmapping itself runs after the lock is dropped.
bool ReleaseIfMapping(void* block) {
  std::size_t mapped = 0;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_mappings == nullptr) return false;
    const auto found = g_mappings->find(block);
    if (found == g_mappings->end()) return false;
    mapped = found->second;
    g_mappings->erase(found);
  }
  platform::ReleaseSnapshot(block, mapped);
  return true;
}

}  // namespace tev
