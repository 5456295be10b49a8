// PSS of browser_process and everything it starts (its X server, the
// engine's network and web processes) with 1, 4, 8 and 16 views of 1280x720,
// for a static page and for a script-heavy one, each in a process of its own.
#include "measurements.h"

namespace bench {
namespace {

void Views(const PageServer& pages, const char* page, const char* label, const unsigned char* bgra) {
  Session session;
  if (!session.ok()) return Print("memory: Initialize failed\n");
  std::vector<int32_t> views;
  std::vector<std::pair<int, double>> figures;
  for (const int count : {1, 4, 8, 16}) {
    while (static_cast<int>(views.size()) < count) {
      views.push_back(OpenView(pages.Url(page), 1280, 720));
      if (!WaitFirstFrame(views.back(), 1280, 720, bgra))
        return Print("memory: view %zu of %s showed no frame\n", views.size(), page);
    }
    // Settled: what a page does once shown, the engine's caches after it.
    Pump(views, 3.0, true);
    figures.emplace_back(count, PssMegabytes(session.pid()));
  }
  Print("PSS with %s, 1280x720 views:", label);
  for (const auto& [count, mb] : figures) Print(" %d: %.0f MB;", count, mb);
  Print(" each view after the first %.1f MB (goal <= %s); one view %.0f MB (goal <= 180)\n",
        (figures.back().second - figures.front().second) / (figures.back().first - 1), bgra != nullptr ? "20" : "25",
        figures.front().second);
}

}  // namespace

void MeasureMemory(const PageServer& pages) {
  Views(pages, "static.html", "a static page", kStaticBgra);
  Views(pages, "app.html", "a script-heavy page (bench/pages/app.js)", nullptr);
}

}  // namespace bench
