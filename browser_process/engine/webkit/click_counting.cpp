/*
 * Stamps each press with a GDK press type and a time so that WebKit's own click count matches the
 * host's, and After keeps every later stamp from going back before the last press.
 */
#include "engine/webkit/click_counting.h"

#include <algorithm>
#include <cmath>

namespace engine::webkit {

PressEvent ClickCounting::Press(int host_count, unsigned button, double x, double y, std::uint32_t now,
                                int double_click_time, int double_click_distance) {
  PressEvent press{GDK_BUTTON_PRESS, After(now)};
  if (host_count == 2) press.type = GDK_2BUTTON_PRESS;
  if (host_count >= 3) press.type = GDK_3BUTTON_PRESS;
  const auto window = static_cast<std::uint32_t>(std::max(double_click_time, 0));
  const bool would_repeat = pressed_ && button == button_ && std::abs(x - x_) < double_click_distance &&
                            std::abs(y - y_) < double_click_distance && press.time - time_ < window;
  // Say the window is 400 and the last press was at 1000. A first press at 1100 would count as a
  // repeat, so it is stamped 1400, and a release at 1150 is then stamped 1400 too.
  if (host_count <= 1 && would_repeat) press.time = time_ + window;
  pressed_ = true;
  time_ = press.time;
  button_ = button;
  x_ = x;
  y_ = y;
  return press;
}

std::uint32_t ClickCounting::After(std::uint32_t now) const {
  // Unsigned differences, as the counter compares them: right across a wrap.
  return pressed_ && static_cast<std::int32_t>(now - time_) < 0 ? time_ : now;
}

}  // namespace engine::webkit
