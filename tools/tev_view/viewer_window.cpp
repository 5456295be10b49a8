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

// Produces text such as "Done  ·  last error: certificate refused".
void ShowStatus(const Viewer& viewer) {
  std::string text = viewer.load_state;
  if (!viewer.last_error.empty()) text += "  ·  last error: " + viewer.last_error;
  gtk_label_set_text(GTK_LABEL(viewer.status), text.c_str());
}

json Parse(const std::string& text) {
  // Parsing without exceptions yields a discarded value on bad input. That value, like any other
  // non-object, is replaced by an empty object, so value() falls back to its defaults.
  json payload = json::parse(text, nullptr, false);
  return payload.is_object() ? payload : json::object();
}

void HandleEvent(Viewer& viewer, int code, const std::string& data) {
  const json payload = Parse(data);
  switch (code) {
    case BrowserCreated:
      viewer.created = true;
      // Focus that arrived before creation was dropped by OnFocusEvent, so it is sent here.
      if (gtk_widget_has_focus(viewer.area)) TEVBrowser_SendFocusEvent(viewer.browser, true);
      break;
    case AddressChanged:
      // The entry is left alone while the user is typing in it.
      if (!gtk_widget_has_focus(viewer.address))
        gtk_entry_set_text(GTK_ENTRY(viewer.address), payload.value("url", "").c_str());
      break;
    case TitleChanged: {
      const std::string title = payload.value("title", "");
      gtk_window_set_title(GTK_WINDOW(viewer.window), title.empty() ? "tev-view" : title.c_str());
      break;
    }
    case LoadingStateChanged:
      gtk_widget_set_sensitive(viewer.back, payload.value("canGoBack", false));
      gtk_widget_set_sensitive(viewer.forward, payload.value("canGoForward", false));
      viewer.load_state = payload.value("isLoading", false) ? "Loading…" : "Done";
      ShowStatus(viewer);
      break;
    case LoadEnded:
      // Produces text such as "Loaded (status 200)".
      viewer.load_state = "Loaded (status " + std::to_string(payload.value("status", 0)) + ")";
      ShowStatus(viewer);
      break;
    case LoadFailed:
      viewer.last_error = std::to_string(payload.value("error", 0)) + " " + payload.value("url", "");
      ShowStatus(viewer);
      break;
    case RenderProcessTerminated:
      viewer.load_state = "The page's process ended";
      ShowStatus(viewer);
      break;
    case CertificateError:
      viewer.last_error = "certificate refused";
      ShowStatus(viewer);
      break;
    case JavaScriptDialog:
      viewer.script_dialog = ShowScriptDialog(GTK_WINDOW(viewer.window), viewer.browser, payload);
      // The weak pointer resets script_dialog to null when the dialog is destroyed, whether by its
      // own response handler or by DialogReset.
      g_object_add_weak_pointer(G_OBJECT(viewer.script_dialog), reinterpret_cast<gpointer*>(&viewer.script_dialog));
      break;
    case DialogReset:
      // Destroying the dialog emits no response, so no result is sent. The dialog's state is still
      // freed by its destroy notify.
      if (viewer.script_dialog != nullptr) gtk_widget_destroy(viewer.script_dialog);
      break;
    // last_press is null until the first button press.
    case ContextMenu: ShowContextMenu(viewer.area, viewer.browser, payload, viewer.last_press); break;
    // A request for a new window opens the URL in this same browser.
    case OpenURL: TEVBrowser_GoToURL(viewer.browser, payload.value("url", "").c_str(), false); break;
    case FileDialogOpen:
    case FileDialogOpenMultiple:
    case FileDialogOpenFolder:
    // This call blocks in the native chooser, which is why HandleEvents runs outside the pump.
    case FileDialogSave: RunFileDialog(viewer.browser, code, payload); break;
    default: break;
  }
}

// Outside the pump: a file dialog runs its own loop, during which frames go
// on and new events wait their turn.
gboolean HandleEvents(gpointer self) {
  Viewer& viewer = *static_cast<Viewer*>(self);
  // Cleared first, so that OnTick may schedule another pass.
  viewer.handler = 0;
  // Guards against running inside a file dialog's nested loop. Events that arrive meanwhile are
  // picked up by the while loop below once the dialog returns, since it runs until the queue is
  // empty.
  if (viewer.handling) return G_SOURCE_REMOVE;
  viewer.handling = true;
  while (!viewer.events.empty()) {
    // The entry is moved out before pop_front destroys it.
    auto [code, data] = std::move(viewer.events.front());
    viewer.events.pop_front();
    HandleEvent(viewer, code, data);
  }
  viewer.handling = false;
  return G_SOURCE_REMOVE;
}

// The library's callbacks carry no data of their own: the viewer being
// pumped, set around each ProcessEvents.
Viewer* g_pumped = nullptr;

void OnEvent(std::int32_t handle, std::int32_t code, const char* data) {
  // Events for other handles, or any arriving outside ProcessEvents, are dropped. A null payload
  // becomes "".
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

void ApplyCursor(const Viewer& viewer, int code) {
  // By TEVBrowser_Cursor.
  static const char* const kNames[] = {"default",   "move",      "nwse-resize", "nesw-resize",
                                       "ew-resize", "ns-resize", "pointer",     "text"};
  GdkWindow* window = gtk_widget_get_window(viewer.area);
  // The area has no GdkWindow until it is realized.
  if (window == nullptr) return;
  GdkCursor* cursor =
      gdk_cursor_new_from_name(gdk_window_get_display(window),
                               kNames[code >= TEVBROWSER_CURSOR_POINTER && code <= TEVBROWSER_CURSOR_IBEAM ? code : 0]);
  gdk_window_set_cursor(window, cursor);
  // The window holds its own reference to the cursor.
  if (cursor) g_object_unref(cursor);
}

// The browser follows the page area's size and scale.
void ApplySize(Viewer& viewer) {
  GtkAllocation a;
  gtk_widget_get_allocation(viewer.area, &a);
  const int scale = gtk_widget_get_scale_factor(viewer.area);
  // The zero allocation before the first layout is skipped.
  if (a.width < 1 || a.height < 1) return;
  // This runs on every tick, so the browser is told only of real changes.
  if (a.width != viewer.size_width || a.height != viewer.size_height || scale != viewer.size_scale) {
    viewer.size_width = a.width;
    viewer.size_height = a.height;
    viewer.size_scale = scale;
    TEVBrowser_SetSize(viewer.browser, a.width, a.height, static_cast<float>(scale));
  }
  int x = 0, y = 0;
  // Translates the area's origin into window coordinates for the printed line.
  gtk_widget_translate_coordinates(viewer.area, viewer.window, 0, 0, &x, &y);
  // This is tracked apart from size_*, so that moving the area also reprints its position.
  if (x != viewer.area_x || y != viewer.area_y || a.width != viewer.printed_width ||
      a.height != viewer.printed_height) {
    viewer.area_x = x;
    viewer.area_y = y;
    viewer.printed_width = a.width;
    viewer.printed_height = a.height;
    std::printf("frame-area %d %d %d %d\n", x, y, a.width, a.height);
    std::fflush(stdout);
  }
}

// One pass on every frame of the window's clock: events, then the picture.
gboolean OnTick(GtkWidget*, GdkFrameClock*, gpointer data) {
  Viewer& viewer = *static_cast<Viewer*>(data);
  // When the browser process is gone, returning G_SOURCE_REMOVE stops this tick callback for good.
  if (!TEVBrowser_ConnectionValid()) {
    viewer.load_state = "The browser process has ended";
    ShowStatus(viewer);
    return G_SOURCE_REMOVE;
  }
  ApplySize(viewer);
  // OnEvent can reach the viewer only while this is set.
  g_pumped = &viewer;
  TEVBrowser_ProcessEvents(OnConsole, OnEvent, OnScript);
  g_pumped = nullptr;
  // At most one idle pass is scheduled, and none while a file dialog is being handled.
  if (!viewer.events.empty() && !viewer.handling && viewer.handler == 0)
    viewer.handler = g_idle_add(HandleEvents, &viewer);
  bool updated = false;
  std::int32_t width = 0, height = 0, cursor = 0;
  void* pixels = nullptr;
  if (TEVBrowser_Render(viewer.browser, &updated, &width, &height, &pixels, &cursor)) {
    if (updated) {
      // Per viewer.h, the buffer stays valid until the next Render, and OnDraw reads it from here.
      viewer.pixels = pixels;
      viewer.frame_width = width;
      viewer.frame_height = height;
      gtk_widget_queue_draw(viewer.area);
    }
    // The cursor is changed only when the code differs from the last one applied.
    if (cursor != viewer.cursor) {
      viewer.cursor = cursor;
      ApplyCursor(viewer, cursor);
    }
  }
  return G_SOURCE_CONTINUE;
}

gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
  const Viewer& viewer = *static_cast<Viewer*>(data);
  if (viewer.pixels == nullptr) return FALSE;
  // BGRA, premultiplied: cairo's own ARGB32 on this machine, drawn as it lies.
  cairo_surface_t* frame =
      cairo_image_surface_create_for_data(static_cast<unsigned char*>(viewer.pixels), CAIRO_FORMAT_ARGB32,
                                          viewer.frame_width, viewer.frame_height, viewer.frame_width * 4);
  // Device scale maps frame pixels to logical pixels. For example, a 2048-pixel-wide frame at
  // scale 2 covers 1024 logical pixels.
  const double scale = viewer.size_scale > 0 ? viewer.size_scale : 1;
  cairo_surface_set_device_scale(frame, scale, scale);
  cairo_set_source_surface(cr, frame, 0, 0);
  cairo_paint(cr);
  // Surfaces made with create_for_data do not own their data, so this leaves the browser's pixels
  // intact.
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

// false steps back and true steps forward.
void OnBackClicked(GtkButton*, gpointer data) { TEVBrowser_Navigate(static_cast<Viewer*>(data)->browser, false); }
void OnForwardClicked(GtkButton*, gpointer data) { TEVBrowser_Navigate(static_cast<Viewer*>(data)->browser, true); }
void OnReloadClicked(GtkButton*, gpointer data) { TEVBrowser_Reload(static_cast<Viewer*>(data)->browser, false); }
void OnStopClicked(GtkButton*, gpointer data) { TEVBrowser_StopLoading(static_cast<Viewer*>(data)->browser); }

// Moving focus back to the page lets AddressChanged update the entry again.
void OnAddressActivate(GtkEntry* entry, gpointer data) {
  const Viewer& viewer = *static_cast<Viewer*>(data);
  TEVBrowser_GoToURL(viewer.browser, gtk_entry_get_text(entry), false);
  gtk_widget_grab_focus(viewer.area);
}

}  // namespace

void BuildWindow(Viewer& viewer, const std::string& url) {
  viewer.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(viewer.window), "tev-view");
  gtk_window_set_default_size(GTK_WINDOW(viewer.window), 1024, 720);
  // Closing the window ends gtk_main, after which main destroys the browser and shuts down.
  g_signal_connect(viewer.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  viewer.back = ToolButton("go-previous", "Back", OnBackClicked, viewer);
  viewer.forward = ToolButton("go-next", "Forward", OnForwardClicked, viewer);
  // These stay disabled until a LoadingStateChanged event reports history.
  gtk_widget_set_sensitive(viewer.back, FALSE);
  gtk_widget_set_sensitive(viewer.forward, FALSE);
  gtk_box_pack_start(GTK_BOX(bar), viewer.back, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar), viewer.forward, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar), ToolButton("view-refresh", "Reload", OnReloadClicked, viewer), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar), ToolButton("process-stop", "Stop", OnStopClicked, viewer), FALSE, FALSE, 0);
  viewer.address = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(viewer.address), url.c_str());
  g_signal_connect(viewer.address, "activate", G_CALLBACK(OnAddressActivate), &viewer);
  gtk_box_pack_start(GTK_BOX(bar), viewer.address, TRUE, TRUE, 0);

  viewer.area = gtk_drawing_area_new();
  g_signal_connect(viewer.area, "draw", G_CALLBACK(OnDraw), &viewer);
  ConnectInput(viewer);
  // This per-frame callback drives all traffic with the browser: size, events, frames and cursor.
  gtk_widget_add_tick_callback(viewer.area, OnTick, &viewer, nullptr);

  viewer.status = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(viewer.status), 0);
  gtk_label_set_ellipsize(GTK_LABEL(viewer.status), PANGO_ELLIPSIZE_END);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_box_pack_start(GTK_BOX(column), bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), viewer.area, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(column), viewer.status, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(viewer.window), column);
  gtk_widget_show_all(viewer.window);
  // The page area starts with keyboard focus.
  gtk_widget_grab_focus(viewer.area);
  // Shows the initial "Starting" state.
  ShowStatus(viewer);
}

}  // namespace tev_view
