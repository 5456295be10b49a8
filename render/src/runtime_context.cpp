/*
 * Backs the runtime context: the process-heap allocator, the logger's mapping onto the C log
 * callback, and the scratch block each report is built in.
 */
#include "runtime_context.h"

#include <cstring>

#include "platform/process_heap.h"

namespace render {

void* HeapAllocator::Allocate(std::size_t size) { return platform::HeapAllocate(size); }
void* HeapAllocator::Reallocate(void* block, std::size_t size) { return platform::HeapReallocate(block, size); }
void HeapAllocator::Free(void* block) { platform::HeapRelease(block); }

// Debug is dropped; Info, Warning, Error map to their callback levels, and Fatal is sent as
// LOG_LEVEL_ERROR. Every string goes with its length, since the text view need not end in a NUL.
void Logger::Log(LogLevel level, std::string_view text, std::source_location where) const {
  if (level < LogLevel::Info || callback_ == nullptr) return;
  const int32_t mapped = level <= LogLevel::Info      ? LOG_LEVEL_INFO
                         : level == LogLevel::Warning ? LOG_LEVEL_WARNING
                                                      : LOG_LEVEL_ERROR;
  const Log_Message message{text.data(),
                            static_cast<int32_t>(text.size()),
                            where.file_name(),
                            static_cast<int32_t>(std::strlen(where.file_name())),
                            where.function_name(),
                            static_cast<int32_t>(std::strlen(where.function_name())),
                            static_cast<int32_t>(where.line()),
                            static_cast<int32_t>(where.column())};
  // message lives on this stack frame, so the callback may use its pointers only during the call.
  callback_(mapped, &message, user_data_);
}

// If the block cannot be had, the arena gets zero bytes and no upstream, so every allocation
// through resource() fails and ok() is false.
ScratchBlock::ScratchBlock(Allocator& heap)
    : heap_(heap),
      block_(heap.Allocate(kScratchBlockSize)),
      // Nothing beyond the block: running out of it is an allocation failure.
      arena_(block_, block_ ? kScratchBlockSize : 0, std::pmr::null_memory_resource()) {}

ScratchBlock::~ScratchBlock() {
  arena_.release();
  if (block_ != nullptr) heap_.Free(block_);
}

}  // namespace render
