/*
 * Keeps the one current context in a file-level pointer so that plain function pointers can reach
 * it. Events are routed through that pointer into the current context's queues. Events raised
 * while no context is current are dropped rather than stored.
 */
#include "core/client_context.h"

namespace {
ClientContext* g_current = nullptr;
}

ClientContext* ClientContext::Current() { return g_current; }
void ClientContext::SetCurrent(ClientContext* context) { g_current = context; }

std::shared_ptr<BrowserClient> ClientContext::Find(std::int32_t handle) const {
  const auto it = registry.find(handle);
  // find is used rather than operator[] so that an unknown handle yields null without adding an
  // empty entry to the registry.
  return it == registry.end() ? nullptr : it->second;
}

namespace {

void ToBrowserEvents(std::int32_t handle, std::int32_t code, const std::string& data) {
  if (ClientContext* c = ClientContext::Current()) AppendBrowserEvent(c->queues, handle, code, data);
}
void ToConsole(std::int32_t handle, const std::string& message, const std::string& source, std::int32_t line) {
  if (ClientContext* c = ClientContext::Current()) AppendConsole(c->queues, handle, message, source, line);
}
void ToScriptEvents(std::int32_t handle, std::int32_t code, const std::string& data) {
  if (ClientContext* c = ClientContext::Current()) AppendScriptEvent(c->queues, handle, code, data);
}

}  // namespace

EventSinks ContextEventSinks() { return {&ToBrowserEvents, &ToConsole, &ToScriptEvents}; }
