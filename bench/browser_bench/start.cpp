// The first view: spawn to its first correct 1280x720 frame over several cold
// starts, split into start, web process, load and paint; and CreateBrowser
// to the first correct frame when the application called Initialize a
// second before, having pumped meanwhile or not.
#include <cstring>
#include <thread>

#include "measurements.h"

namespace bench {
namespace {

// When the page events of the view being watched arrived.
struct PageTimes {
  // The view whose events OnEvent records; a time left at the zero time_point means its event has
  // not arrived yet.
  int32_t handle = 0;
  Clock::time_point load_started{}, load_ended{};
} g_page;

// Keeps only the first LoadingStateChanged whose JSON says isLoading is true (with or without a
// space after the colon) and the first LoadEnded, for the watched handle only. Later events never
// move a time already set.
void OnEvent(int32_t handle, int32_t code, const char* data) {
  if (handle != g_page.handle) return;
  const bool loading = data != nullptr && (std::strstr(data, "\"isLoading\":true") != nullptr ||
                                           std::strstr(data, "\"isLoading\": true") != nullptr);
  if (code == LoadingStateChanged && loading && g_page.load_started == Clock::time_point{})
    g_page.load_started = Clock::now();
  if (code == LoadEnded && g_page.load_ended == Clock::time_point{}) g_page.load_ended = Clock::now();
}

void ColdStarts(const std::string& url) {
  std::vector<double> total, start, web, load, paint;
  for (int run = 0; run < 5; ++run) {
    const auto spawned = Clock::now();
    Session session;
    if (!session.ok()) return Print("cold start: Initialize failed\n");
    // Reset before CreateBrowser, so the times and handle of the previous run are not seen in this
    // one.
    g_page = PageTimes{};
    g_page.handle = TEVBrowser_CreateBrowser(url.c_str());
    const auto replied = Clock::now();
    TEVBrowser_SetSize(g_page.handle, 1280, 720, 1.0f);
    if (!WaitFirstFrame(g_page.handle, 1280, 720, kStaticBgra, OnEvent)) return Print("cold start: no frame\n");
    const auto painted = Clock::now();
    // With no loading event, the web-process share is zero. For example, a reply at 120 ms with no
    // load_started gives started = replied.
    const auto started = g_page.load_started == Clock::time_point{} ? replied : g_page.load_started;
    // The load end is clamped to `painted` so the paint share is never negative. With no
    // LoadEnded, the load share is zero.
    const auto ended = g_page.load_ended == Clock::time_point{} ? started : std::min(g_page.load_ended, painted);
    // The parts chain spawned → replied → started → ended → painted, so their medians read as a
    // split of the total.
    total.push_back(Milliseconds(painted - spawned));
    start.push_back(Milliseconds(replied - spawned));
    web.push_back(Milliseconds(started - replied));
    load.push_back(Milliseconds(ended - started));
    paint.push_back(Milliseconds(painted - ended));
  }
  Print(
      "cold, spawn to first correct 1280x720 frame, 5 starts: median %.0f ms (min %.0f, max %.0f; goal <= 350)"
      " = start to CreateBrowser reply %.0f + web process %.0f + load %.0f + paint %.0f (medians)\n",
      Median(total), Min(total), Max(total), Median(start), Median(web), Median(load), Median(paint));
}

// With `pumping`, ProcessEvents runs about every 16.7 ms for the second (Pump with no views).
// Otherwise nothing is processed until OpenView.
void OneSecondAfterInitialize(const std::string& url, bool pumping) {
  std::vector<double> first;
  for (int run = 0; run < 5; ++run) {
    Session session;
    if (!session.ok()) return Print("first view: Initialize failed\n");
    if (pumping) {
      Pump({}, 1.0, true);
    } else {
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    // The clock starts after the wait, so only CreateBrowser to the frame is counted.
    const auto asked = Clock::now();
    const int32_t view = OpenView(url, 1280, 720);
    if (!WaitFirstFrame(view, 1280, 720)) return Print("first view: no frame\n");
    first.push_back(Milliseconds(Clock::now() - asked));
  }
  Print(
      "first view 1 s after Initialize, the host %s meanwhile, CreateBrowser to first correct 1280x720 frame, "
      "5 starts: median %.0f ms (min %.0f, max %.0f; goal <= 60)\n",
      pumping ? "pumping at 60 Hz" : "not pumping", Median(first), Min(first), Max(first));
}

}  // namespace

void MeasureStart(const PageServer& pages) {
  const std::string url = pages.Url("static.html");
  ColdStarts(url);
  OneSecondAfterInitialize(url, false);
  OneSecondAfterInitialize(url, true);
}

}  // namespace bench
