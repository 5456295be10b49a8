#pragma once
// The three process-wide queues that engine callbacks fill and the
// ProcessEvents reply empties, and the sinks through which a browser appends.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ipc/messages.h"

// What one browser has waiting in a queue.
struct QueuedShare {
  std::uint64_t bytes = 0;
  std::uint64_t records = 0;
};

struct EventQueues {
  std::vector<IPCConsoleMessage> console_messages;
  std::vector<IPCEvent> browser_events;
  std::vector<IPCEvent> script_events;
  // Per browser, for the bounds below.
  std::map<std::int32_t, QueuedShare> console_shares;
  std::map<std::int32_t, QueuedShare> script_shares;
};

// A page's console lines and script events wait for the host up to these
// bounds per browser and kind; past them the oldest are dropped (to half the
// bounds, at once) with a line saying how many. A single text over the byte
// bound is dropped with a line.
inline constexpr std::uint64_t kQueuedBytesPerBrowser = std::uint64_t{8} << 20;
inline constexpr std::uint64_t kQueuedRecordsPerBrowser = 50000;
// A ProcessEvents reply stops taking records past this many bytes; a record
// that is larger alone still goes, alone.
inline constexpr std::uint64_t kReplyBudget = std::uint64_t{4} << 20;

// The appending functions a BrowserClient is given at construction.
struct EventSinks {
  void (*browser_event)(std::int32_t handle, std::int32_t code, const std::string& data) = nullptr;
  void (*console)(std::int32_t handle, const std::string& message, const std::string& source, std::int32_t line) = nullptr;
  void (*script_event)(std::int32_t handle, std::int32_t code, const std::string& data) = nullptr;
};

// Sinks bound to the queues of the process's ClientContext.
EventSinks ContextEventSinks();

class ClientContext;
namespace engine {
class Engine;
}

// The ProcessEvents request: one engine pass when the request decodes, then
// what is queued, in arrival order, as far as kReplyBudget (or a smaller
// `reply_limit`) allows; the rest stays queued for the next request.
IPCProcessEventsResponse HandleProcessEvents(ClientContext& context, const std::vector<std::uint8_t>& payload,
                                             std::uint64_t reply_limit = 4294967295u);
