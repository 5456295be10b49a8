#include "events/event_queues.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

std::uint64_t EncodedBound(const IPCConsoleMessage& m);
std::uint64_t EncodedBound(const IPCEvent& e);

// Drops the oldest records of `handle` in `queue` until its share is at most
// half the bounds; how many went.
template <typename R>
std::size_t DropOldest(std::vector<R>& queue, std::int32_t handle, QueuedShare& share) {
  std::size_t dropped = 0;
  std::erase_if(queue, [&](const R& record) {
    if (record.handle != handle) return false;
    if (share.bytes <= kQueuedBytesPerBrowser / 2 && share.records <= kQueuedRecordsPerBrowser / 2) return false;
    share.bytes -= std::min(share.bytes, EncodedBound(record));
    share.records -= std::min<std::uint64_t>(share.records, 1);
    ++dropped;
    return true;
  });
  return dropped;
}

// Appends `record` within its browser's bounds; `what` names the kind in the lines.
template <typename R>
void AppendBounded(std::vector<R>& queue, std::map<std::int32_t, QueuedShare>& shares, R record, const char* what) {
  const std::uint64_t size = EncodedBound(record);
  if (size > kQueuedBytesPerBrowser) {
    std::fprintf(stderr, "CLIENT: Dropped one of browser %d's %s: %llu bytes is more than a browser may queue\n",
                 record.handle, what, static_cast<unsigned long long>(size));
    return;
  }
  QueuedShare& share = shares[record.handle];
  if (share.bytes + size > kQueuedBytesPerBrowser || share.records + 1 > kQueuedRecordsPerBrowser) {
    const std::size_t dropped = DropOldest(queue, record.handle, share);
    std::fprintf(stderr, "CLIENT: Browser %d's page made %s faster than the host took them: dropped the oldest %zu\n",
                 record.handle, what, dropped);
  }
  share.bytes += size;
  share.records += 1;
  queue.push_back(std::move(record));
}

}  // namespace

void AppendBrowserEvent(EventQueues& queues, std::int32_t handle, std::int32_t code, const std::string& data) {
  queues.browser_events.push_back({handle, code, data});
}

void AppendConsole(EventQueues& queues, std::int32_t handle, const std::string& message, const std::string& source,
                   std::int32_t line) {
  AppendBounded(queues.console_messages, queues.console_shares, IPCConsoleMessage{handle, message, source, line},
                "console lines");
}

void AppendScriptEvent(EventQueues& queues, std::int32_t handle, std::int32_t code, const std::string& data) {
  AppendBounded(queues.script_events, queues.script_shares, IPCEvent{handle, code, data}, "script events");
}

namespace {

// The most a record can take on the wire: its bin header and each field's
// largest header plus its bytes.
std::uint64_t EncodedBound(const IPCConsoleMessage& m) {
  return 5 + 5 + 5 + m.message.size() + 5 + m.source.size() + 5;
}
std::uint64_t EncodedBound(const IPCEvent& e) { return 5 + 5 + 5 + 5 + e.data.size(); }

// Moves records from the front of `queue` into `out` while they fit `budget`
// (the first record of a reply goes whatever its size: `first` says whether
// the reply is still empty); the rest stay queued, in order, for the next
// reply. What leaves is taken off its browser's share, where `shares` keeps them.
template <typename R>
void TakeWithin(std::vector<R>& queue, std::vector<R>& out, std::uint64_t& budget, bool& first,
                std::map<std::int32_t, QueuedShare>* shares) {
  std::size_t taken = 0;
  for (; taken < queue.size(); ++taken) {
    const std::uint64_t size = EncodedBound(queue[taken]);
    if (size > budget && !first) break;
    budget -= std::min(budget, size);
    first = false;
    if (shares != nullptr) {
      QueuedShare& share = (*shares)[queue[taken].handle];
      share.bytes -= std::min(share.bytes, size);
      share.records -= std::min<std::uint64_t>(share.records, 1);
    }
  }
  if (taken == queue.size()) {
    out.swap(queue);
    queue.clear();
  } else {
    out.assign(std::make_move_iterator(queue.begin()),
               std::make_move_iterator(queue.begin() + static_cast<std::ptrdiff_t>(taken)));
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(taken));
  }
  if (shares != nullptr) std::erase_if(*shares, [](const auto& entry) { return entry.second.records == 0; });
}

}  // namespace

IPCProcessEventsResponse TakeReply(EventQueues& queues, std::uint64_t reply_limit) {
  // A reply stays within a few MiB (and never outgrows a frame): what does
  // not fit waits for the next one.
  const std::uint64_t limit = std::min(reply_limit, kReplyBudget);
  std::uint64_t budget = limit > 15 ? limit - 15 : 0;  // three list headers
  bool first = true;
  IPCProcessEventsResponse reply;
  TakeWithin(queues.console_messages, reply.console_messages, budget, first, &queues.console_shares);
  TakeWithin(queues.browser_events, reply.browser_events, budget, first, nullptr);
  TakeWithin(queues.script_events, reply.script_events, budget, first, &queues.script_shares);
  return reply;
}
