// One animated view at 1280x720 and 1920x1080: frames/s with the host as
// fast as the link goes and at 60 Hz; and a Render that copies a changed
// 1920x1080 frame against one memcpy of its 8,294,400 bytes.
#include <cstring>

#include "measurements.h"

namespace bench {

void MeasureFrames(const PageServer& pages) {
  Session session;
  if (!session.ok()) return Print("frames: Initialize failed\n");
  for (auto [w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
    const int32_t view = OpenView(pages.Url("animated.html"), w, h);
    WaitFirstFrame(view, w, h, nullptr);
    Pump({view}, 1.0, false);
    const Pass fast = Pump({view}, 5.0, false);
    const Pass paced = Pump({view}, 5.0, true);
    Print("animated page %dx%d: %.1f frames/s, host as fast as it can; %.1f frames/s, host at 60 Hz (goal 60)\n", w, h,
          fast.frames[0] / 5.0, paced.frames[0] / 5.0);
    if (w == 1920 && fast.frames[0] > 0) {
      std::vector<unsigned char> a(8294400, 1), c(8294400);
      const auto start = Clock::now();
      for (int i = 0; i < 200; ++i) std::memcpy(c.data(), a.data(), a.size());
      const double copy = Seconds(Clock::now() - start) / 200;
      const double render = fast.render_seconds / fast.frames[0];
      Print(
          "Render of a changed 1920x1080 frame: %.3f ms; memcpy of 8,294,400 bytes: %.3f ms; ratio %.2fx "
          "(goal <= 1.3x)\n",
          render * 1e3, copy * 1e3, render / copy);
    }
    TEVBrowser_DestroyBrowser(view);
    Pump({}, 0.5, false);
  }
}

}  // namespace bench
