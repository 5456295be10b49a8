#pragma once
// A content rule that keeps pages away from the inspector: while it listens
// (the host's debug flag), no page's load, fetch or WebSocket reaches its
// port on this machine, so a page cannot drive another browser's page
// through it.
#include <string>
#include <webkit2/webkit2.h>

namespace engine::webkit {

// The compiled rule for `port` (kept in `store_folder`), owned by the caller;
// nullptr, with a line, when it could not be made.
WebKitUserContentFilter* NewInspectorGuard(int port, const std::string& store_folder);

}  // namespace engine::webkit
