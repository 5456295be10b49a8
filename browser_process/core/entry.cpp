#include "core/entry.h"

#include <cstdio>
#include <cstring>

#include "core/client_context.h"
#include "ipc/pipe_channel.h"
#include "ipc/protocol.h"
#include "core/request_loop.h"

namespace {

// The channel argument must begin with a decimal number; anything else ends
// the program before the pipe or the frame buffer is touched.
bool BeginsWithNumber(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

void Release(ClientContext& context) {
  if (context.frame_buffer.name) context.frame_buffer.Release();
  context.channel.reset();
  context.queues = EventQueues{};
  context.registry.clear();
}

}  // namespace

int RunBrowserProcess(const std::string& command_line, const EngineFactory& make_engine) {
  if (!command_line.starts_with(kBrowserModePrefix)) return -1;

  const std::string channel_argument = command_line.substr(kBrowserModePrefix.size());
  std::fprintf(stderr, "CLIENT: Starting\n");
  if (!BeginsWithNumber(channel_argument)) {
    std::fprintf(stderr, "CLIENT: Invalid channel argument: \"%s\"\n", channel_argument.c_str());
    std::fprintf(stderr, "CLIENT: Quitting\n");
    return 0;
  }
  // Before the first child of ours (the X server) starts, not when the
  // request loop takes the pipe: a child holding it would keep the host
  // from seeing us end.
  PipeChannel::KeepFromChildren(channel_argument);
  {
    ClientContext context;
    ClientContext::SetCurrent(&context);
    // Without an engine there is nothing to serve: the host finds the pipe
    // closed at its first request.
    if (std::unique_ptr<engine::Engine> engine = make_engine()) {
      RunRequestLoop(context, channel_argument, *engine);
    } else {
      std::fprintf(stderr, "CLIENT: No engine to start\n");
    }
    Release(context);
    ClientContext::SetCurrent(nullptr);
  }
  std::fprintf(stderr, "CLIENT: Quitting\n");
  return 0;
}
