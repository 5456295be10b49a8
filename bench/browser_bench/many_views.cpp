// 8 and 16 animated views at 640x360, the host at 60 Hz: one ProcessEvents
// and a Render of each view per frame of the host.
#include "measurements.h"

namespace bench {

void MeasureManyViews(const PageServer& pages) {
  for (const int count : {8, 16}) {
    Session session;
    if (!session.ok()) return Print("many views: Initialize failed\n");
    std::vector<int32_t> views;
    for (int i = 0; i < count; ++i) views.push_back(OpenView(pages.Url("animated.html"), 640, 360));
    for (int32_t view : views) WaitFirstFrame(view, 640, 360, nullptr);
    Pump(views, 2.0, true);
    constexpr double kSeconds = 10.0;
    const Pass pass = Pump(views, kSeconds, true);
    std::vector<double> rates;
    for (int n : pass.frames) rates.push_back(n / kSeconds);
    Print(
        "%d animated views at 640x360, host at 60 Hz: %.1f-%.1f frames/s per view (median %.1f; goal %s); "
        "ProcessEvents p50 %.1f ms, p99 %.1f ms, max %.1f ms (goal p99 <= 12)\n",
        count, Min(rates), Max(rates), Median(rates), count == 8 ? "60" : ">= 30", Percentile(pass.process_ms, 0.5),
        Percentile(pass.process_ms, 0.99), Max(pass.process_ms));
  }
}

}  // namespace bench
