// Eight static views the page leaves alone, the host pumping at 60 Hz:
// frames delivered (none are due) and the CPU of browser_process and every
// process it started.
#include "measurements.h"

namespace bench {

void MeasureIdle(const PageServer& pages) {
  Session session;
  if (!session.ok()) return Print("idle: Initialize failed\n");
  std::vector<int32_t> views;
  for (int i = 0; i < 8; ++i) {
    views.push_back(OpenView(pages.Url("static.html"), 1280, 720));
    if (!WaitFirstFrame(views.back(), 1280, 720)) return Print("idle: no frame\n");
  }
  Pump(views, 3.0, true);
  // CPU time comes in ticks of 10 ms: 15 s tell 0.07 % apart.
  constexpr double kSeconds = 15.0;
  const double before = CpuSeconds(session.pid());
  const Pass idle = Pump(views, kSeconds, true);
  const double cpu = (CpuSeconds(session.pid()) - before) / kSeconds * 100.0;
  int frames = 0;
  for (int n : idle.frames) frames += n;
  Print(
      "8 idle static views, host pumping at 60 Hz: %.1f frames/s in all, CPU of browser_process and its "
      "processes %.2f %% of one core (goal 0 frames, under 1 %%)\n",
      frames / kSeconds, cpu);
}

}  // namespace bench
