#pragma once
// The top-level window a view lives in: drawn into memory like GTK's
// offscreen window, but a window of its own type, so the engine counts the
// view as shown in a window.
#include <cairo.h>
#include <gtk/gtk.h>

namespace engine::webkit {

// WebKit lets a page start media (and reports its window's size and
// activity) only while its view is in an on-screen top-level window, which
// a GtkOffscreenWindow never is: in one, every <video> and <audio> waits
// for ever. This window renders off screen all the same: its GDK window is
// an offscreen one, so it is never mapped on the X server, its pictures are
// read from memory and its damage arrives as "damage-event".
GtkWidget* NewViewWindow();

// The window's picture (owned by the window), or null before it is shown.
cairo_surface_t* ViewWindowSurface(GtkWidget* window);

}  // namespace engine::webkit
