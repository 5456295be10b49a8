// mousedown to the frame in the page's new colour at 1280x720, the host
// pumping as fast as it can as a busy application would right after input:
// the view alone, then beside 8 animated views at 640x360 that the host
// also renders every pass.
#include <cstring>

#include "measurements.h"

namespace bench {
namespace {

void Clicks(const PageServer& pages, int animated) {
  Session session;
  if (!session.ok()) return Print("input: Initialize failed\n");
  std::vector<int32_t> views;
  for (int i = 0; i < animated; ++i) views.push_back(OpenView(pages.Url("animated.html"), 640, 360));
  for (int32_t view : views) WaitFirstFrame(view, 640, 360, nullptr);
  const int32_t clicked = OpenView(pages.Url("click.html"), 1280, 720);
  if (!WaitFirstFrame(clicked, 1280, 720)) return Print("input: no frame\n");
  Pump(views, 1.0, false);
  std::vector<double> latency;
  unsigned char before[3] = {60, 40, 20};
  for (int i = 0; i < 30; ++i) {
    const auto pressed = Clock::now();
    TEVBrowser_SendMouseClickEvent(clicked, 640, 360, 0, false, 1, 0);
    TEVBrowser_SendMouseClickEvent(clicked, 640, 360, 0, true, 1, 0);
    const auto end = pressed + std::chrono::seconds(5);
    unsigned char now[3] = {};
    bool changed = false;
    while (!changed && Clock::now() < end) {
      TEVBrowser_ProcessEvents(nullptr, nullptr, nullptr);
      for (int32_t view : views) {
        bool updated = false;
        int32_t w = 0, h = 0, c = 0;
        void* p = nullptr;
        TEVBrowser_Render(view, &updated, &w, &h, &p, &c);
      }
      changed = MiddleOfFrame(clicked, 1280, 720, now) && std::memcmp(now, before, 3) != 0;
    }
    if (!changed) return Print("input: the page did not change in 5 s\n");
    latency.push_back(Milliseconds(Clock::now() - pressed));
    std::memcpy(before, now, 3);
    Pump(views, 0.1, false);
  }
  Print(
      "mousedown to changed 1280x720 frame, 30 clicks, %d other views animating: p50 %.0f ms, p90 %.0f ms "
      "(goal p90 <= 16)\n",
      animated, Percentile(latency, 0.5), Percentile(latency, 0.9));
}

}  // namespace

void MeasureInput(const PageServer& pages) {
  Clicks(pages, 0);
  Clicks(pages, 8);
}

}  // namespace bench
