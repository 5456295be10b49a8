#pragma once
// Every request of the host after Initialize, from its message type to its
// handler and, for CreateBrowser, ProcessEvents and Render, its reply.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/client_context.h"
#include "ipc/messages.h"

using Payload = std::vector<std::uint8_t>;

// Carries out the request. False for a type no handler takes (the caller then
// shuts down); `reply` holds the answer of the requests that have one.
bool DispatchRequest(ClientContext& context, std::uint32_t type, const Payload& payload, std::optional<Payload>& reply);

// The answered requests, by themselves.
std::int32_t HandleCreateBrowser(ClientContext& context, const Payload& payload);
IPCRenderResponse HandleRender(ClientContext& context, const Payload& payload);
// One engine pass when the request decodes, then what is queued, within
// `reply_limit` (see TakeReply).
IPCProcessEventsResponse HandleProcessEvents(ClientContext& context, const Payload& payload,
                                             std::uint64_t reply_limit = 4294967295u);

// "data:text/html;base64," and the Base64 of `html` with '+', '/' and '='
// percent-escaped.
std::string HtmlDataUrl(const std::string& html);
