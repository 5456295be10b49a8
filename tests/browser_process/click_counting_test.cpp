// Presses sent so that the view counts them as the host did: a double click
// is one press of the double type, and a press the host counts as a first is
// never counted as a repeat of the last.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/webkit/click_counting.h"

namespace {

using engine::webkit::ClickCounting;
using engine::webkit::PressEvent;

constexpr int kTime = 400, kDistance = 5;

struct Step {
  int count;  // the host's click count; 0 for a release
  unsigned button;
  double x;
  std::uint32_t now;
  GdkEventType type;  // what is sent (ignored for a release)
  std::uint32_t time;
};

std::string TypeName(GdkEventType type) {
  switch (type) {
    case GDK_BUTTON_PRESS: return "press";
    case GDK_2BUTTON_PRESS: return "press2";
    case GDK_3BUTTON_PRESS: return "press3";
    default: return "other";
  }
}

TEST(ClickCounting, PressesCarryTheHostsCount) {
  const struct {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"a double click: a press, then one double press",
       {{1, 1, 10, 1000, GDK_BUTTON_PRESS, 1000},
        {0, 1, 10, 1050, GDK_BUTTON_RELEASE, 1050},
        {2, 1, 10, 1150, GDK_2BUTTON_PRESS, 1150},
        {0, 1, 10, 1200, GDK_BUTTON_RELEASE, 1200}}},
      {"a triple click",
       {{1, 1, 10, 1000, GDK_BUTTON_PRESS, 1000},
        {2, 1, 10, 1100, GDK_2BUTTON_PRESS, 1100},
        {3, 1, 10, 1200, GDK_3BUTTON_PRESS, 1200}}},
      {"a fourth press counts on from the third", {{4, 1, 10, 1300, GDK_3BUTTON_PRESS, 1300}}},
      {"a first press soon after another at the same place is stamped past the double-click time",
       {{1, 1, 10, 1000, GDK_BUTTON_PRESS, 1000},
        {0, 1, 10, 1050, GDK_BUTTON_RELEASE, 1050},
        {1, 1, 12, 1100, GDK_BUTTON_PRESS, 1400},
        // and what follows keeps its order
        {0, 1, 12, 1150, GDK_BUTTON_RELEASE, 1400},
        {2, 1, 12, 1200, GDK_2BUTTON_PRESS, 1400},
        {0, 1, 12, 1500, GDK_BUTTON_RELEASE, 1500}}},
      {"a first press far enough away keeps its time",
       {{1, 1, 10, 1000, GDK_BUTTON_PRESS, 1000}, {1, 1, 15, 1100, GDK_BUTTON_PRESS, 1100}}},
      {"a first press of another button keeps its time",
       {{1, 1, 10, 1000, GDK_BUTTON_PRESS, 1000}, {1, 3, 10, 1100, GDK_BUTTON_PRESS, 1100}}},
      {"a first press after the double-click time keeps its time",
       {{1, 1, 10, 1000, GDK_BUTTON_PRESS, 1000}, {1, 1, 10, 1400, GDK_BUTTON_PRESS, 1400}}},
      {"across the clock's wrap",
       {{1, 1, 10, 0xFFFFFF00u, GDK_BUTTON_PRESS, 0xFFFFFF00u},
        {1, 1, 10, 0xFFFFFF80u, GDK_BUTTON_PRESS, 0x00000090u},
        {0, 1, 10, 0xFFFFFFF0u, GDK_BUTTON_RELEASE, 0x00000090u}}},
  };
  for (const auto& c : cases) {
    ClickCounting clicks;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      if (s.count == 0) {
        EXPECT_EQ(clicks.After(s.now), s.time) << c.what << ", release at step " << i;
        continue;
      }
      const PressEvent press = clicks.Press(s.count, s.button, s.x, 20, s.now, kTime, kDistance);
      EXPECT_EQ(TypeName(press.type), TypeName(s.type)) << c.what << ", step " << i;
      EXPECT_EQ(press.time, s.time) << c.what << ", step " << i;
    }
  }
}

}  // namespace
