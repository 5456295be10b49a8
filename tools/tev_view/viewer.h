#pragma once
// The viewer's state, one per window, handed to every handler; and the two
// halves that fill its window: viewer_window.cpp (widgets, frames, the
// browser's events) and viewer_input.cpp (pointer, keys, focus, zoom).
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include <gtk/gtk.h>

namespace tev_view {

struct Viewer {
  GtkWidget* window = nullptr;
  GtkWidget* area = nullptr;
  GtkWidget* address = nullptr;
  GtkWidget* back = nullptr;
  GtkWidget* forward = nullptr;
  GtkWidget* status = nullptr;
  std::int32_t browser = -1;
  bool created = false;

  // The latest frame, in the shared section until the next Render.
  void* pixels = nullptr;
  int frame_width = 0, frame_height = 0;
  int cursor = -1;
  int size_width = 0, size_height = 0, size_scale = 0;
  int area_x = -1, area_y = -1, printed_width = -1, printed_height = -1;  // as last printed
  float zoom = 0.0f;

  std::deque<std::pair<int, std::string>> events;  // waiting to be handled
  bool handling = false;                           // a blocking file dialog is open
  guint handler = 0;
  GtkWidget* script_dialog = nullptr;
  std::string load_state = "Starting";
  std::string last_error;

  // Double clicks as the browser wants them: the second press says 2.
  guint32 last_press_time = 0;
  double last_press_x = -100, last_press_y = -100;
  guint last_press_button = 0;
  GdkEvent* last_press = nullptr;  // what a context menu pops up for
};

// Makes and shows the window on `viewer.browser`, showing `url` in the
// address entry, and starts its pass on every frame of the window's clock.
void BuildWindow(Viewer& viewer, const std::string& url);

// Sends the page area's pointer, keys and focus to the browser.
void ConnectInput(Viewer& viewer);

}  // namespace tev_view
