// Later views of a running browser_process: CreateBrowser to the first
// correct frame, each beside the ones before it (so each needs a web process
// of its own), then each destroyed before the next.
#include "measurements.h"

namespace bench {

void MeasureWarm(const PageServer& pages) {
  const std::string url = pages.Url("static.html");
  Session session;
  if (!session.ok()) return Print("warm: Initialize failed\n");
  const int32_t first = OpenView(url, 1280, 720);
  if (!WaitFirstFrame(first, 1280, 720)) return Print("warm: no first frame\n");
  Pump({first}, 1.0, false);
  for (const bool keep : {true, false}) {
    std::vector<double> warm;
    std::vector<int32_t> kept;
    for (int i = 0; i < 5; ++i) {
      const auto asked = Clock::now();
      const int32_t view = OpenView(url, 1280, 720);
      if (!WaitFirstFrame(view, 1280, 720)) return Print("warm: no frame\n");
      warm.push_back(Milliseconds(Clock::now() - asked));
      if (keep) {
        kept.push_back(view);
      } else {
        TEVBrowser_DestroyBrowser(view);
      }
      Pump({first}, 0.5, false);
    }
    for (int32_t view : kept) TEVBrowser_DestroyBrowser(view);
    Pump({first}, 1.0, false);
    Print(
        "warm, CreateBrowser to first correct 1280x720 frame, later views %s: median %.0f ms (min %.0f, max %.0f; "
        "goal <= 100)\n",
        keep ? "side by side" : "one at a time", Median(warm), Min(warm), Max(warm));
  }
}

}  // namespace bench
