// Prints, through the real libTEVBrowser.so and browser_process (WebKitGTK),
// with pages served from 127.0.0.1 (bench/pages), the figures of each
// measurement named on the command line, or of all but the long run:
//   start  cold starts to the first picture; the first view 1 s after
//          Initialize
//   warm   later views of a running browser_process
//   memory PSS with 1, 4, 8 and 16 views, a static page and a script-heavy one
//   idle   8 static views: frames delivered and CPU
//   frames one animated view at 1280x720 and 1920x1080; the Render copy
//   many   8 and 16 animated views at 640x360
//   input  mousedown to changed frame, alone and beside 8 animated views
//   video  a playing 1280x720 H.264 video
//   long [MINUTES]  8 animated views for 15 minutes (or MINUTES)
#include <cstdlib>
#include <cstring>
#include <string>

#include "measurements.h"

namespace {

struct Measurement {
  const char* name;
  void (*run)(const bench::PageServer&);
};

constexpr Measurement kMeasurements[] = {
    {"start", bench::MeasureStart}, {"warm", bench::MeasureWarm},     {"memory", bench::MeasureMemory},
    {"idle", bench::MeasureIdle},   {"frames", bench::MeasureFrames}, {"many", bench::MeasureManyViews},
    {"input", bench::MeasureInput}, {"video", bench::MeasureVideo},
};

}  // namespace

int main(int argc, char** argv) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  const bench::PageServer pages;
  if (argc == 1) {
    for (const Measurement& m : kMeasurements) m.run(pages);
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "long") == 0) {
      double minutes = 15;
      if (i + 1 < argc && std::atof(argv[i + 1]) > 0) minutes = std::atof(argv[++i]);
      bench::MeasureLongRun(pages, minutes);
      continue;
    }
    bool known = false;
    for (const Measurement& m : kMeasurements) {
      if (std::strcmp(argv[i], m.name) == 0) {
        m.run(pages);
        known = true;
      }
    }
    if (!known) {
      bench::Print("unknown measurement %s; known: start warm memory idle frames many input video long [MINUTES]\n",
                   argv[i]);
      return 2;
    }
  }
  return 0;
}
