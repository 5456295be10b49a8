/*
 * Collects a child's output in three stages: a vector up to 1 MiB, then a memory file, or, where
 * that cannot be made, a page region grown by doubling. CaptureBuffer puts one mutex around a
 * ByteStore so a reader thread and the application can use it at once. ChildProcess starts the
 * program through the platform layer, then starts one thread per captured pipe that appends into a
 * CaptureBuffers shared with the record. Wait closes our standard input, waits for the exit and
 * joins the readers. Release, also run by the destructor, lets go without waiting.
 */
#include "child_process.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "handed_out_mappings.h"
#include "platform/memory_file.h"
#include "platform/pages.h"

namespace tev {

// The vector holds at most this many bytes (1 MiB); an append that would pass it moves the store
// on.
constexpr std::size_t kSmallLimit = 1u << 20;
// The first region is four of these, 8 MiB.
constexpr std::size_t kHugePage = 2u << 20;

ByteStore::~ByteStore() {
  platform::CloseHandle(file_);
  platform::FreePages(region_, region_capacity_);
}

// The active stage decides the size: the file first, then the region, else the vector.
std::size_t ByteStore::size() const {
  if (file_ != platform::kInvalidHandle) return file_size_;
  return region_ ? region_size_ : small_.size();
}

// The vector is freed only once the write succeeds. On failure file_ is reset, so the store is
// still plainly in its vector stage. Swapping with an empty vector gives back its capacity, which
// clear() would keep.
bool ByteStore::MoveToFile() {
  file_ = platform::CreateMemoryFile();
  if (file_ == platform::kInvalidHandle) return false;
  if (!platform::WriteMemoryFile(file_, 0, small_.data(), small_.size())) {
    platform::CloseHandle(std::exchange(file_, platform::kInvalidHandle));
    return false;
  }
  file_size_ = small_.size();
  std::vector<char>().swap(small_);
  return true;
}

// Doubles from the current capacity, or from 8 MiB for a new region, until `needed` fits. For
// example, 20 MiB with no region goes 8, 16, 32 MiB. It refuses when a doubling would wrap.
bool ByteStore::GrowRegion(std::size_t needed) {
  std::size_t capacity = region_capacity_ ? region_capacity_ : 4 * kHugePage;
  while (capacity < needed) {
    if (capacity > SIZE_MAX / 2) return false;
    capacity *= 2;
  }
  void* grown = region_ == nullptr ? platform::AllocatePages(capacity)
                                   : platform::ResizePages(region_, region_capacity_, capacity);
  if (grown == nullptr) return false;
  platform::PreferLargePages(grown, capacity);  // a hint; without it the region still works
  region_ = static_cast<char*>(grown);
  region_capacity_ = capacity;
  return true;
}

bool ByteStore::Append(const char* bytes, std::size_t size) {
  if (file_ == platform::kInvalidHandle && region_ == nullptr && small_.size() + size <= kSmallLimit) {
    try {
      small_.insert(small_.end(), bytes, bytes + size);
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  // The memory file is tried once. If it fails, for any reason, no_file_ keeps later appends from
  // trying again and sends them to the region.
  if (file_ == platform::kInvalidHandle && region_ == nullptr && !no_file_ && !MoveToFile()) no_file_ = true;
  if (file_ != platform::kInvalidHandle) {
    // Keeps file_size_ plus one more byte representable.
    if (size > SIZE_MAX - 1 - file_size_ || !platform::WriteMemoryFile(file_, file_size_, bytes, size)) return false;
    file_size_ += size;
    return true;
  }
  // On the first entry here region_ is null, so `current` is the vector's size, and those bytes
  // are copied in below.
  const std::size_t current = this->size();
  if (size > SIZE_MAX - current) return false;
  if (current + size > region_capacity_) {
    const bool first = region_ == nullptr;
    if (!GrowRegion(current + size)) return false;
    if (first) {
      std::memcpy(region_, small_.data(), small_.size());
      region_size_ = small_.size();
      std::vector<char>().swap(small_);
    }
  }
  std::memcpy(region_ + region_size_, bytes, size);
  region_size_ += size;
  return true;
}

// In the file stage the caller gets a snapshot mapping, recorded so TEV_Free releases it as a
// mapping rather than with free(). Otherwise it gets a malloc'd copy of n + 1 bytes.
char* ByteStore::CopyWithTerminator() const {
  if (file_ != platform::kInvalidHandle) {
    std::size_t mapped = 0;
    void* snapshot = platform::SnapshotMemoryFile(file_, file_size_, mapped);
    if (snapshot == nullptr) return nullptr;
    if (!RememberMapping(snapshot, mapped)) {
      platform::ReleaseSnapshot(snapshot, mapped);
      return nullptr;
    }
    return static_cast<char*>(snapshot);
  }
  const char* from = region_ ? region_ : small_.data();
  const std::size_t n = size();
  auto* copy = static_cast<char*>(std::malloc(n + 1));
  if (copy == nullptr) return nullptr;
  // An empty vector may have no storage at all, so memcpy is skipped for zero bytes.
  if (n != 0) std::memcpy(copy, from, n);
  copy[n] = '\0';
  return copy;
}

// Append's result is dropped: a failed append loses only that chunk, and later chunks are still
// tried.
void CaptureBuffer::Append(const char* bytes, std::size_t size) {
  std::lock_guard<std::mutex> hold(lock_);
  bytes_.Append(bytes, size);
}

char* CaptureBuffer::CopyWithTerminator() const {
  std::lock_guard<std::mutex> hold(lock_);
  return bytes_.CopyWithTerminator();
}

// With no arguments nothing starts. Each pipe's read end is taken out of pipes_, so only its
// reader thread closes it.
ChildProcess::ChildProcess(const ChildOptions& options, std::shared_ptr<CaptureBuffers> buffers)
    : buffers_(std::move(buffers)) {
  if (!options.arguments.empty()) Start(options);
  if (!started()) return;
  if (pipes_.stdout_read != platform::kInvalidHandle) {
    StartReader(out_reader_, std::exchange(pipes_.stdout_read, platform::kInvalidHandle), &CaptureBuffers::out);
  }
  if (pipes_.stderr_read != platform::kInvalidHandle) {
    StartReader(err_reader_, std::exchange(pipes_.stderr_read, platform::kInvalidHandle), &CaptureBuffers::err);
  }
}

void ChildProcess::Start(const ChildOptions& options) {
  // The platform layer keeps each child's pipes from every other child,
  // whichever thread starts it.
  platform::ProcessId pid = 0;
  const platform::ChildStreams streams{options.open_stdin, options.capture_stdout, options.capture_stderr,
                                       options.no_window};
  // pid_ is set only on success, so started() stays false after a failed start.
  if (platform::StartProcessWithPipes(options.arguments, options.working_directory, streams, pipes_, pid)) pid_ = pid;
}

// `finished` is shared by the thread and Release, which uses it to choose between join and detach.
// The thread reads 128 KiB chunks until a read returns 0 or an error. If the chunk cannot be
// allocated it reads nothing, but it still closes the stream and marks itself finished.
void ChildProcess::StartReader(Reader& reader, platform::NativeHandle stream, CaptureBuffer CaptureBuffers::*target) {
  reader.finished = std::make_shared<std::atomic<bool>>(false);
  try {
    // The thread owns the stream and a share of the buffers, so it may
    // outlive a released record.
    reader.thread = std::thread([stream, buffers = buffers_, target, finished = reader.finished] {
      std::unique_ptr<char[]> chunk(new (std::nothrow) char[kReadChunk]);
      while (chunk) {
        const long n = platform::ReadHandle(stream, chunk.get(), kReadChunk);
        if (n <= 0) break;
        ((*buffers).*target).Append(chunk.get(), static_cast<std::size_t>(n));
      }
      platform::CloseHandle(stream);
      finished->store(true);
    });
  } catch (...) {
    platform::CloseHandle(stream);  // no reader: the stream is not captured
    reader.finished->store(true);
  }
}

std::int32_t ChildProcess::Wait() {
  // A second Wait returns the stored status without waiting again.
  if (exit_code_) return *exit_code_;
  if (!started()) return -1;
  // The child sees the end of its standard input now, so one that reads it to
  // the end can finish.
  platform::CloseHandle(std::exchange(pipes_.stdin_write, platform::kInvalidHandle));
  exit_code_ = platform::WaitForExit(pid_);
  // Joining after the exit means both buffers hold all captured output once Wait returns.
  for (Reader* reader : {&out_reader_, &err_reader_}) {
    if (reader->thread.joinable()) reader->thread.join();
  }
  return *exit_code_;
}

void ChildProcess::Release() {
  // Repeated calls, including the destructor's after an explicit Release, do nothing.
  if (released_) return;
  released_ = true;
  platform::CloseHandle(std::exchange(pipes_.stdin_write, platform::kInvalidHandle));
  for (Reader* reader : {&out_reader_, &err_reader_}) {
    if (!reader->thread.joinable()) continue;
    // A busy reader is detached; its own share of the buffers keeps them alive until it ends.
    if (reader->finished->load()) {
      reader->thread.join();
    } else {
      reader->thread.detach();
    }
  }
  // A child never waited on is handed over so it is collected when it exits.
  if (started() && !exit_code_) platform::CollectWhenExited(pid_);
}

ChildProcess::~ChildProcess() { Release(); }

}  // namespace tev
