// The page area's input, sent to the browser in its terms: mouse buttons
// (with double clicks counted the browser's way), the wheel, motion and
// leaving, keys and the characters they type, focus; and the viewer's own
// shortcuts (Ctrl +/-/0 zoom, F12 the developer tools).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "TEVBrowser.h"
#include "input_mapping.h"
#include "viewer.h"

namespace tev_view {
namespace {

// GDK's button numbers as the library's; -1 for the others.
int Button(guint button) {
  // For example, GDK's button 8 (a side button) gives -1, and the press is ignored.
  return button == 1   ? TEVBROWSER_MOUSE_LEFT
         : button == 2 ? TEVBROWSER_MOUSE_MIDDLE
         : button == 3 ? TEVBROWSER_MOUSE_RIGHT
                       : -1;
}

// Handles both presses and releases. It counts double clicks itself and keeps the last press for
// context menus.
gboolean OnButtonEvent(GtkWidget* area, GdkEventButton* e, gpointer data) {
  Viewer& viewer = *static_cast<Viewer*>(data);
  const int button = Button(e->button);
  // GTK emits an extra 2BUTTON or 3BUTTON event after the real press. Those are swallowed, since
  // the real press already carries the click count.
  if (button < 0 || e->type == GDK_2BUTTON_PRESS || e->type == GDK_3BUTTON_PRESS) return TRUE;
  const bool up = e->type == GDK_BUTTON_RELEASE;
  int clicks = 1;
  if (!up) {
    gtk_widget_grab_focus(area);
    // These defaults apply only if the settings lack the properties.
    gint double_time = 400, distance = 5;
    g_object_get(gtk_widget_get_settings(area), "gtk-double-click-time", &double_time, "gtk-double-click-distance",
                 &distance, nullptr);
    // The subtraction is unsigned. With double_time 400, presses at 1000 ms and 1300 ms at the
    // same spot give clicks 2. A third press at 1500 ms compares against the reset 0, giving 1500
    // > 400, so it counts as 1.
    if (e->button == viewer.last_press_button &&
        e->time - viewer.last_press_time <= static_cast<guint32>(double_time) &&
        std::abs(e->x - viewer.last_press_x) <= distance && std::abs(e->y - viewer.last_press_y) <= distance) {
      clicks = 2;
      viewer.last_press_time = 0;  // a third press starts over
    } else {
      viewer.last_press_time = e->time;
    }
    if (viewer.last_press) gdk_event_free(viewer.last_press);
    // A copy, because GDK frees the event after this handler. main frees the last copy at exit.
    viewer.last_press = gdk_event_copy(reinterpret_cast<GdkEvent*>(e));
    viewer.last_press_x = e->x;
    viewer.last_press_y = e->y;
    viewer.last_press_button = e->button;
  }
  // Coordinates are truncated to whole pixels. Releases always report one click.
  TEVBrowser_SendMouseClickEvent(viewer.browser, static_cast<int>(e->x), static_cast<int>(e->y), button, up, clicks,
                                 FlagsFromState(e->state));
  return TRUE;
}

gboolean OnScrollEvent(GtkWidget*, GdkEventScroll* e, gpointer data) {
  const Viewer& viewer = *static_cast<Viewer*>(data);
  // 120 is one notch; positive is up or left.
  int dx = 0, dy = 0;
  // Smooth deltas are scaled and negated. For example, delta_y 0.5 (downward) becomes dy -60.
  switch (e->direction) {
    case GDK_SCROLL_UP: dy = 120; break;
    case GDK_SCROLL_DOWN: dy = -120; break;
    case GDK_SCROLL_LEFT: dx = 120; break;
    case GDK_SCROLL_RIGHT: dx = -120; break;
    case GDK_SCROLL_SMOOTH:
      dx = static_cast<int>(std::lround(-e->delta_x * 120));
      dy = static_cast<int>(std::lround(-e->delta_y * 120));
      break;
  }
  // A smooth event with zero deltas sends nothing.
  if (dx != 0 || dy != 0) {
    TEVBrowser_SendMouseWheelEvent(viewer.browser, static_cast<int>(e->x), static_cast<int>(e->y), dx, dy,
                                   FlagsFromState(e->state));
  }
  return TRUE;
}

gboolean OnMotionNotifyEvent(GtkWidget*, GdkEventMotion* e, gpointer data) {
  const Viewer& viewer = *static_cast<Viewer*>(data);
  TEVBrowser_SendMouseMoveEvent(viewer.browser, static_cast<int>(e->x), static_cast<int>(e->y),
                                FlagsFromState(e->state));
  return TRUE;
}

gboolean OnLeaveNotifyEvent(GtkWidget*, GdkEventCrossing* e, gpointer data) {
  const Viewer& viewer = *static_cast<Viewer*>(data);
  TEVBrowser_SendMouseMoveEvent(viewer.browser, -1, -1, FlagsFromState(e->state));  // outside: a leave
  // Returning FALSE lets other handlers see the leave event too.
  return FALSE;
}

// The zoom factor is 1.2 to the power of the level, and the browser takes
// only levels above 0; the smallest of those is a factor of exactly 1.0, so
// it stands for 100 %, the least the viewer shows.
constexpr float kActualSize = std::numeric_limits<float>::min();

void Zoom(Viewer& viewer, float level) {
  // For example, from zoom 0.5, Ctrl+- gives 0, which is raised to kActualSize.
  viewer.zoom = std::max(level, kActualSize);
  TEVBrowser_SetZoom(viewer.browser, viewer.zoom);
}

// Keys pressed over the page: the viewer's own shortcuts, else the key and
// the characters it types.
gboolean OnKeyEvent(GtkWidget*, GdkEventKey* e, gpointer data) {
  Viewer& viewer = *static_cast<Viewer*>(data);
  const bool press = e->type == GDK_KEY_PRESS;
  const bool ctrl = (e->state & GDK_CONTROL_MASK) != 0;
  // Ctrl with '=' also zooms in, because '+' is Shift plus '=' on a US layout.
  if (press && ctrl && (e->keyval == GDK_KEY_plus || e->keyval == GDK_KEY_equal || e->keyval == GDK_KEY_KP_Add)) {
    Zoom(viewer, viewer.zoom + 0.5f);
    return TRUE;
  }
  if (press && ctrl && (e->keyval == GDK_KEY_minus || e->keyval == GDK_KEY_KP_Subtract)) {
    Zoom(viewer, viewer.zoom - 0.5f);
    return TRUE;
  }
  if (press && ctrl && (e->keyval == GDK_KEY_0 || e->keyval == GDK_KEY_KP_0)) {
    Zoom(viewer, kActualSize);
    return TRUE;
  }
  // F12 is swallowed on release as well, so the page never sees either half of the keystroke.
  if (e->keyval == GDK_KEY_F12) {
    if (press) TEVBrowser_ShowDevTools(viewer.browser);
    return TRUE;
  }
  std::uint32_t flags = FlagsFromState(e->state);
  if (IsKeypad(e->keyval)) flags |= TEVBROWSER_FLAG_KEYPAD;
  const int vk = VirtualKey(e->keyval);
  // Key events go out for both press and release. Keys with no virtual-key code still send their
  // character below.
  if (vk != 0) TEVBrowser_SendKeyEvent(viewer.browser, vk, e->hardware_keycode, !press, flags);
  if (!press) return TRUE;
  gunichar ch = gdk_keyval_to_unicode(e->keyval);
  // Enter, Backspace and Tab are sent as their control characters.
  if (e->keyval == GDK_KEY_Return || e->keyval == GDK_KEY_KP_Enter) ch = 13;
  if (e->keyval == GDK_KEY_BackSpace) ch = 8;
  if (e->keyval == GDK_KEY_Tab) ch = 9;
  // Ctrl or Alt combinations are shortcuts, not typing, unless AltGr is set.
  const bool command = (flags & (TEVBROWSER_FLAG_CONTROL | TEVBROWSER_FLAG_ALT)) && !(flags & TEVBROWSER_FLAG_ALTGR);
  // 0x7f (Delete) has already gone out as a key event.
  if (ch == 0 || ch == 0x7f || command) return TRUE;
  // A character beyond the BMP becomes two UTF-16 units, each sent as its own character event. For
  // example, U+1F600 becomes D83D then DE00.
  gunichar2* units = g_ucs4_to_utf16(&ch, 1, nullptr, nullptr, nullptr);
  for (gunichar2* u = units; u && *u; ++u) TEVBrowser_SendCharacterEvent(viewer.browser, *u, *u, flags);
  g_free(units);
  return TRUE;
}

gboolean OnFocusEvent(GtkWidget*, GdkEventFocus* e, gpointer data) {
  const Viewer& viewer = *static_cast<Viewer*>(data);
  // Focus changes before BrowserCreated are dropped here. HandleEvent sends the current focus once
  // the browser exists.
  if (viewer.created) TEVBrowser_SendFocusEvent(viewer.browser, e->in != 0);
  return FALSE;
}

}  // namespace

void ConnectInput(Viewer& viewer) {
  GtkWidget* area = viewer.area;
  // The area must accept focus for key events to reach it.
  gtk_widget_set_can_focus(area, TRUE);
  // A drawing area receives none of these events unless they are added to its mask.
  gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                  GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_LEAVE_NOTIFY_MASK |
                                  GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
  g_signal_connect(area, "button-press-event", G_CALLBACK(OnButtonEvent), &viewer);
  g_signal_connect(area, "button-release-event", G_CALLBACK(OnButtonEvent), &viewer);
  g_signal_connect(area, "scroll-event", G_CALLBACK(OnScrollEvent), &viewer);
  g_signal_connect(area, "motion-notify-event", G_CALLBACK(OnMotionNotifyEvent), &viewer);
  g_signal_connect(area, "leave-notify-event", G_CALLBACK(OnLeaveNotifyEvent), &viewer);
  g_signal_connect(area, "key-press-event", G_CALLBACK(OnKeyEvent), &viewer);
  g_signal_connect(area, "key-release-event", G_CALLBACK(OnKeyEvent), &viewer);
  g_signal_connect(area, "focus-in-event", G_CALLBACK(OnFocusEvent), &viewer);
  g_signal_connect(area, "focus-out-event", G_CALLBACK(OnFocusEvent), &viewer);
}

}  // namespace tev_view
