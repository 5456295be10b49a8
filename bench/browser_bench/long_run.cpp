// 8 animated views at 640x360 with the host at 60 Hz for many minutes: each
// minute's frames/s, ProcessEvents p99 and maximum, memory and descriptors,
// and at the end every ProcessEvents over 33 ms (two frames of the host).
#include "measurements.h"

namespace bench {

void MeasureLongRun(const PageServer& pages, double minutes) {
  Session session;
  if (!session.ok()) return Print("long run: Initialize failed\n");
  std::vector<int32_t> views;
  for (int i = 0; i < 8; ++i) views.push_back(OpenView(pages.Url("animated.html"), 640, 360));
  for (int32_t view : views) WaitFirstFrame(view, 640, 360, nullptr);
  Pump(views, 2.0, true);
  const auto began = Clock::now();
  std::vector<std::pair<double, double>> slow;  // (seconds into the run, ms)
  double worst = 0;
  int passes = 0;
  for (int minute = 1; minute <= static_cast<int>(minutes + 0.999); ++minute) {
    const double seconds = std::min(60.0, minutes * 60.0 - (minute - 1) * 60.0);
    const auto minute_began = Clock::now();
    const Pass pass = Pump(views, seconds, true);
    for (std::size_t i = 0; i < pass.process_ms.size(); ++i) {
      // Where in the minute, from the pass's place among the minute's passes.
      const double at = Seconds(minute_began - began) + seconds * static_cast<double>(i) / pass.process_ms.size();
      if (pass.process_ms[i] > 33.0) slow.emplace_back(at, pass.process_ms[i]);
    }
    passes += static_cast<int>(pass.process_ms.size());
    worst = std::max(worst, Max(pass.process_ms));
    std::vector<double> rates;
    for (int n : pass.frames) rates.push_back(n / seconds);
    Print(
        "minute %d: %.1f-%.1f frames/s per view; ProcessEvents p50 %.1f ms, p99 %.1f ms, max %.1f ms; PSS %.0f MB; "
        "%d descriptors\n",
        minute, Min(rates), Max(rates), Percentile(pass.process_ms, 0.5), Percentile(pass.process_ms, 0.99),
        Max(pass.process_ms), PssMegabytes(session.pid()), OpenDescriptors(session.pid()));
  }
  Print(
      "long run, 8 animated views for %.0f minutes: %d passes, slowest ProcessEvents %.1f ms, %zu over 33 ms "
      "(goal none)\n",
      minutes, passes, worst, slow.size());
  for (const auto& [at, ms] : slow) Print("  %.1f ms at about %.0f s\n", ms, at);
}

}  // namespace bench
