/*
 * Opens and caches a display connection for each window scale, and swaps GTK's default display
 * within a scope so new windows land on a chosen connection.
 */
#include "engine/webkit/scaled_displays.h"

#include <gdk/gdkx.h>

namespace engine::webkit {

GdkDisplay* ScaledDisplays::ForScale(int scale, CursorTable& cursors) {
  // Scale 1 or less, no base, or a display that is not X11 all use the base.
  if (scale <= 1 || base_ == nullptr || !GDK_IS_X11_DISPLAY(base_)) return base_;
  if (const auto it = scaled_.find(scale); it != scaled_.end()) return it->second;
  GdkDisplay* display = gdk_display_open(gdk_display_get_name(base_));
  // A failed open is not cached, so the next call tries again.
  if (display == nullptr) return base_;
  gdk_x11_display_set_window_scale(display, scale);
  cursors.Load(display);
  scaled_.emplace(scale, display);
  return display;
}

DefaultDisplay::DefaultDisplay(GdkDisplay* display)
    : manager_(gdk_display_manager_get()), previous_(gdk_display_manager_get_default_display(manager_)) {
  if (display != nullptr) gdk_display_manager_set_default_display(manager_, display);
}

DefaultDisplay::~DefaultDisplay() {
  // Restores the default found at construction, even when the constructor left it unchanged.
  if (previous_ != nullptr) gdk_display_manager_set_default_display(manager_, previous_);
}

}  // namespace engine::webkit
