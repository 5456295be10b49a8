#include "engine/webkit/inspector_guard.h"

#include <chrono>
#include <cstdio>

namespace engine::webkit {
namespace {

// The engine's rule language has no alternation: one rule per scheme and
// name of this machine. Addresses come normalised, so a path, query or
// fragment always follows the port.
std::string Rules(int port) {
  std::string rules = "[";
  for (const char* scheme : {"https?", "wss?"}) {
    for (const char* host : {"127\\\\.0\\\\.0\\\\.1", "localhost", "\\\\[::1\\\\]", "0\\\\.0\\\\.0\\\\.0"}) {
      if (rules.size() > 1) rules += ",";
      rules += std::string("{\"trigger\":{\"url-filter\":\"^") + scheme + "://" + host + ":" + std::to_string(port) +
               "[/?#]\"},\"action\":{\"type\":\"block\"}}";
    }
  }
  return rules + "]";
}

// Shared by the waiter and the callback; whichever comes last frees it.
struct Compiled {
  WebKitUserContentFilter* filter = nullptr;
  bool done = false;
  bool abandoned = false;
};

void OnSaved(GObject* store, GAsyncResult* result, gpointer data) {
  auto* compiled = static_cast<Compiled*>(data);
  GError* error = nullptr;
  compiled->filter =
      webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
  if (error != nullptr) std::fprintf(stderr, "CLIENT: The inspector's guard could not be made: %s\n", error->message);
  g_clear_error(&error);
  compiled->done = true;
  if (compiled->abandoned) {
    if (compiled->filter != nullptr) webkit_user_content_filter_unref(compiled->filter);
    delete compiled;
  }
}

}  // namespace

WebKitUserContentFilter* NewInspectorGuard(int port, const std::string& store_folder) {
  if (store_folder.empty()) {
    std::fprintf(stderr, "CLIENT: The inspector's guard has no folder to be kept in\n");
    return nullptr;
  }
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(store_folder.c_str());
  const std::string rules = Rules(port);
  GBytes* source = g_bytes_new(rules.data(), rules.size());
  auto* compiled = new Compiled;
  webkit_user_content_filter_store_save(store, "inspector-guard", source, nullptr, OnSaved, compiled);
  // Before the first page: every view takes the rule from its start.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!compiled->done && std::chrono::steady_clock::now() < give_up) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  g_bytes_unref(source);
  g_object_unref(store);
  if (!compiled->done) {
    std::fprintf(stderr, "CLIENT: The inspector's guard was not made in time\n");
    compiled->abandoned = true;
    return nullptr;
  }
  WebKitUserContentFilter* filter = compiled->filter;
  delete compiled;
  return filter;
}

}  // namespace engine::webkit
