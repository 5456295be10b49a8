#pragma once
// How a press is sent so that the view counts it as the host did.
#include <cstdint>
#include <gdk/gdk.h>

namespace engine::webkit {

// The press event to send: its type and its time (milliseconds, the clock of
// g_get_monotonic_time).
struct PressEvent {
  GdkEventType type;
  std::uint32_t time;
};

// WebKit counts a view's clicks itself: a press counts one more than the
// last when its type says so (GDK_2BUTTON_PRESS, GDK_3BUTTON_PRESS), or when
// it comes with the same button within the double-click time and distance
// of the last press; otherwise it counts one. The host has counted already,
// so a double click is sent as one GDK_2BUTTON_PRESS (a plain press before
// it, as GDK itself sends, would count a third), and a press the host counts
// as a first is stamped outside the double-click time of the last when it
// came within it: at most that time later than now, never out of order.
class ClickCounting {
 public:
  // `double_click_time` and `double_click_distance` are the toolkit's
  // settings; `now` is in milliseconds.
  PressEvent Press(int host_count, unsigned button, double x, double y, std::uint32_t now, int double_click_time,
                   int double_click_distance);
  // The time for a release (or any later event): not before the last press.
  std::uint32_t After(std::uint32_t now) const;

 private:
  bool pressed_ = false;
  std::uint32_t time_ = 0;
  unsigned button_ = 0;
  double x_ = 0, y_ = 0;
};

}  // namespace engine::webkit
