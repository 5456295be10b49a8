// The viewer's window: address bar and buttons, the page area that shows
// the frames, the status line, and the browser's events answered as a
// person would (dialogs, file choosers, context menus, new windows).
//
// Prints "frame-area X Y W H" (the page's place in the window) whenever it
// changes, so that scripts driving the window can aim at the page.
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "TEVBrowser.h"
#include "host_dialogs.h"
#include "viewer.h"

namespace tev_view {
namespace {

using nlohmann::json;

void ShowStatus(const Viewer& g) {
  std::string text = g.load_state;
  if (!g.last_error.empty()) text += "  ·  last error: " + g.last_error;
  gtk_label_set_text(GTK_LABEL(g.status), text.c_str());
}

json Parse(const std::string& text) {
  json payload = json::parse(text, nullptr, false);
  return payload.is_object() ? payload : json::object();
}

void HandleEvent(Viewer& g, int code, const std::string& data) {
  const json payload = Parse(data);
  switch (code) {
    case BrowserCreated:
      g.created = true;
      if (gtk_widget_has_focus(g.area)) TEVBrowser_SendFocusEvent(g.browser, true);
      break;
    case AddressChanged:
      if (!gtk_widget_has_focus(g.address)) gtk_entry_set_text(GTK_ENTRY(g.address), payload.value("url", "").c_str());
      break;
    case TitleChanged: {
      const std::string title = payload.value("title", "");
      gtk_window_set_title(GTK_WINDOW(g.window), title.empty() ? "tev-view" : title.c_str());
      break;
    }
    case LoadingStateChanged:
      gtk_widget_set_sensitive(g.back, payload.value("canGoBack", false));
      gtk_widget_set_sensitive(g.forward, payload.value("canGoForward", false));
      g.load_state = payload.value("isLoading", false) ? "Loading…" : "Done";
      ShowStatus(g);
      break;
    case LoadEnded:
      g.load_state = "Loaded (status " + std::to_string(payload.value("status", 0)) + ")";
      ShowStatus(g);
      break;
    case LoadFailed:
      g.last_error = std::to_string(payload.value("error", 0)) + " " + payload.value("url", "");
      ShowStatus(g);
      break;
    case RenderProcessTerminated:
      g.load_state = "The page's process ended";
      ShowStatus(g);
      break;
    case CertificateError:
      g.last_error = "certificate refused";
      ShowStatus(g);
      break;
    case JavaScriptDialog:
      g.script_dialog = ShowScriptDialog(GTK_WINDOW(g.window), g.browser, payload);
      g_object_add_weak_pointer(G_OBJECT(g.script_dialog), reinterpret_cast<gpointer*>(&g.script_dialog));
      break;
    case DialogReset:
      if (g.script_dialog != nullptr) gtk_widget_destroy(g.script_dialog);
      break;
    case ContextMenu: ShowContextMenu(g.area, g.browser, payload, g.last_press); break;
    case OpenURL: TEVBrowser_GoToURL(g.browser, payload.value("url", "").c_str(), false); break;
    case FileDialogOpen:
    case FileDialogOpenMultiple:
    case FileDialogOpenFolder:
    case FileDialogSave: RunFileDialog(g.browser, code, payload); break;
    default: break;
  }
}

// Outside the pump: a file dialog runs its own loop, during which frames go
// on and new events wait their turn.
gboolean HandleEvents(gpointer viewer) {
  Viewer& g = *static_cast<Viewer*>(viewer);
  g.handler = 0;
  if (g.handling) return G_SOURCE_REMOVE;
  g.handling = true;
  while (!g.events.empty()) {
    auto [code, data] = std::move(g.events.front());
    g.events.pop_front();
    HandleEvent(g, code, data);
  }
  g.handling = false;
  return G_SOURCE_REMOVE;
}

// The library's callbacks carry no data of their own: the viewer being
// pumped, set around each ProcessEvents.
Viewer* g_pumped = nullptr;

void OnEvent(std::int32_t handle, std::int32_t code, const char* data) {
  if (g_pumped != nullptr && handle == g_pumped->browser) g_pumped->events.emplace_back(code, data ? data : "");
}
void OnConsole(std::int32_t, const char* message, const char* source, std::int32_t line) {
  std::printf("console: %s (%s:%d)\n", message, source, line);
  std::fflush(stdout);
}
void OnScript(std::int32_t, std::int32_t code, const char* data) {
  std::printf("script: %d %s\n", code, data);
  std::fflush(stdout);
}

void ApplyCursor(const Viewer& g, int code) {
  // By TEVBrowser_Cursor.
  static const char* const kNames[] = {"default",   "move",      "nwse-resize", "nesw-resize",
                                       "ew-resize", "ns-resize", "pointer",     "text"};
  GdkWindow* window = gtk_widget_get_window(g.area);
  if (window == nullptr) return;
  GdkCursor* cursor =
      gdk_cursor_new_from_name(gdk_window_get_display(window),
                               kNames[code >= TEVBROWSER_CURSOR_POINTER && code <= TEVBROWSER_CURSOR_IBEAM ? code : 0]);
  gdk_window_set_cursor(window, cursor);
  if (cursor) g_object_unref(cursor);
}

// The browser follows the page area's size and scale.
void ApplySize(Viewer& g) {
  GtkAllocation a;
  gtk_widget_get_allocation(g.area, &a);
  const int scale = gtk_widget_get_scale_factor(g.area);
  if (a.width < 1 || a.height < 1) return;
  if (a.width != g.size_width || a.height != g.size_height || scale != g.size_scale) {
    g.size_width = a.width;
    g.size_height = a.height;
    g.size_scale = scale;
    TEVBrowser_SetSize(g.browser, a.width, a.height, static_cast<float>(scale));
  }
  int x = 0, y = 0;
  gtk_widget_translate_coordinates(g.area, g.window, 0, 0, &x, &y);
  if (x != g.area_x || y != g.area_y || a.width != g.printed_width || a.height != g.printed_height) {
    g.area_x = x;
    g.area_y = y;
    g.printed_width = a.width;
    g.printed_height = a.height;
    std::printf("frame-area %d %d %d %d\n", x, y, a.width, a.height);
    std::fflush(stdout);
  }
}

// One pass on every frame of the window's clock: events, then the picture.
gboolean OnTick(GtkWidget*, GdkFrameClock*, gpointer data) {
  Viewer& g = *static_cast<Viewer*>(data);
  if (!TEVBrowser_ConnectionValid()) {
    g.load_state = "The browser process has ended";
    ShowStatus(g);
    return G_SOURCE_REMOVE;
  }
  ApplySize(g);
  g_pumped = &g;
  TEVBrowser_ProcessEvents(OnConsole, OnEvent, OnScript);
  g_pumped = nullptr;
  if (!g.events.empty() && !g.handling && g.handler == 0) g.handler = g_idle_add(HandleEvents, &g);
  bool updated = false;
  std::int32_t width = 0, height = 0, cursor = 0;
  void* pixels = nullptr;
  if (TEVBrowser_Render(g.browser, &updated, &width, &height, &pixels, &cursor)) {
    if (updated) {
      g.pixels = pixels;
      g.frame_width = width;
      g.frame_height = height;
      gtk_widget_queue_draw(g.area);
    }
    if (cursor != g.cursor) {
      g.cursor = cursor;
      ApplyCursor(g, cursor);
    }
  }
  return G_SOURCE_CONTINUE;
}

gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
  const Viewer& g = *static_cast<Viewer*>(data);
  if (g.pixels == nullptr) return FALSE;
  // BGRA, premultiplied: cairo's own ARGB32 on this machine, drawn as it lies.
  cairo_surface_t* frame = cairo_image_surface_create_for_data(
      static_cast<unsigned char*>(g.pixels), CAIRO_FORMAT_ARGB32, g.frame_width, g.frame_height, g.frame_width * 4);
  const double scale = g.size_scale > 0 ? g.size_scale : 1;
  cairo_surface_set_device_scale(frame, scale, scale);
  cairo_set_source_surface(cr, frame, 0, 0);
  cairo_paint(cr);
  cairo_surface_destroy(frame);
  return TRUE;
}

// A toolbar button that calls `clicked` with the viewer.
GtkWidget* ToolButton(const char* icon, const char* tip, void (*clicked)(GtkButton*, gpointer), Viewer& viewer) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, tip);
  g_signal_connect(button, "clicked", G_CALLBACK(clicked), &viewer);
  return button;
}

void OnBackClicked(GtkButton*, gpointer data) { TEVBrowser_Navigate(static_cast<Viewer*>(data)->browser, false); }
void OnForwardClicked(GtkButton*, gpointer data) { TEVBrowser_Navigate(static_cast<Viewer*>(data)->browser, true); }
void OnReloadClicked(GtkButton*, gpointer data) { TEVBrowser_Reload(static_cast<Viewer*>(data)->browser, false); }
void OnStopClicked(GtkButton*, gpointer data) { TEVBrowser_StopLoading(static_cast<Viewer*>(data)->browser); }

void OnAddressActivate(GtkEntry* entry, gpointer data) {
  const Viewer& g = *static_cast<Viewer*>(data);
  TEVBrowser_GoToURL(g.browser, gtk_entry_get_text(entry), false);
  gtk_widget_grab_focus(g.area);
}

}  // namespace

void BuildWindow(Viewer& g, const std::string& url) {
  g.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(g.window), "tev-view");
  gtk_window_set_default_size(GTK_WINDOW(g.window), 1024, 720);
  g_signal_connect(g.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  g.back = ToolButton("go-previous", "Back", OnBackClicked, g);
  g.forward = ToolButton("go-next", "Forward", OnForwardClicked, g);
  gtk_widget_set_sensitive(g.back, FALSE);
  gtk_widget_set_sensitive(g.forward, FALSE);
  gtk_box_pack_start(GTK_BOX(bar), g.back, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar), g.forward, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar), ToolButton("view-refresh", "Reload", OnReloadClicked, g), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar), ToolButton("process-stop", "Stop", OnStopClicked, g), FALSE, FALSE, 0);
  g.address = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(g.address), url.c_str());
  g_signal_connect(g.address, "activate", G_CALLBACK(OnAddressActivate), &g);
  gtk_box_pack_start(GTK_BOX(bar), g.address, TRUE, TRUE, 0);

  g.area = gtk_drawing_area_new();
  g_signal_connect(g.area, "draw", G_CALLBACK(OnDraw), &g);
  ConnectInput(g);
  gtk_widget_add_tick_callback(g.area, OnTick, &g, nullptr);

  g.status = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(g.status), 0);
  gtk_label_set_ellipsize(GTK_LABEL(g.status), PANGO_ELLIPSIZE_END);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_box_pack_start(GTK_BOX(column), bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), g.area, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(column), g.status, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(g.window), column);
  gtk_widget_show_all(g.window);
  gtk_widget_grab_focus(g.area);
  ShowStatus(g);
}

}  // namespace tev_view
