// An ordinary WebKitGTK window: the reference for what a page should see in a
// view. It shows URL in a top-level GtkWindow of WIDTH x HEIGHT on $DISPLAY,
// gives the page the same `_tev_event(code, text)` a view gives it, and
// speaks in lines:
//   out: "loaded XID"    the first load ended; XID is the window's X id
//   out: "script CODE TEXT"  a _tev_event call
//   in:  any line         run as a script in the page
// usage: reference_window URL WIDTH HEIGHT
#include <cstdio>
#include <cstdlib>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_to_string(value);
  std::printf("script %s\n", text);
  std::fflush(stdout);
  g_free(text);
}

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer window) {
  static bool told = false;
  if (event != WEBKIT_LOAD_FINISHED || told) return;
  told = true;
  std::printf("loaded %lu\n",
              static_cast<unsigned long>(gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window)))));
  std::fflush(stdout);
}

gboolean OnCommand(GIOChannel* channel, GIOCondition, gpointer view) {
  char* line = nullptr;
  gsize length = 0;
  if (g_io_channel_read_line(channel, &line, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();  // the test is gone
    return G_SOURCE_REMOVE;
  }
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), line, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  g_free(line);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: reference_window URL WIDTH HEIGHT\n");
    return 2;
  }
  // As root no sandbox can be made, as in browser_process.
  setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
  gtk_init(nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "tev");
  g_signal_connect(content, "script-message-received::tev", G_CALLBACK(OnScriptMessage), nullptr);
  WebKitUserScript* bridge = webkit_user_script_new(
      "window._tev_event = (code, text) => window.webkit.messageHandlers.tev.postMessage(code + ' ' + text);",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), std::atoi(argv[2]), std::atoi(argv[3]));
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), OnCommand, view);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_main();
  return 0;
}
