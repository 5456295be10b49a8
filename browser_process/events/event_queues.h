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
  void (*console)(std::int32_t handle, const std::string& message, const std::string& source,
                  std::int32_t line) = nullptr;
  void (*script_event)(std::int32_t handle, std::int32_t code, const std::string& data) = nullptr;
};

// Appending, each within its browser's bounds where it has them.
void AppendBrowserEvent(EventQueues& queues, std::int32_t handle, std::int32_t code, const std::string& data);
void AppendConsole(EventQueues& queues, std::int32_t handle, const std::string& message, const std::string& source,
                   std::int32_t line);
void AppendScriptEvent(EventQueues& queues, std::int32_t handle, std::int32_t code, const std::string& data);

// Takes what is queued into a ProcessEvents reply, in arrival order, as far
// as kReplyBudget (or a smaller `reply_limit`) allows; the rest stays queued
// for the next reply.
IPCProcessEventsResponse TakeReply(EventQueues& queues, std::uint64_t reply_limit);
