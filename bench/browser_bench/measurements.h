// browser_bench's measurements, one per file; each starts a browser_process
// of its own and prints its lines.
#pragma once

#include "support.h"

namespace bench {

void MeasureStart(const PageServer& pages);                    // cold starts; the first view 1 s after Initialize
void MeasureWarm(const PageServer& pages);                     // later views of a running process
void MeasureMemory(const PageServer& pages);                   // PSS with 1, 4, 8 and 16 views
void MeasureIdle(const PageServer& pages);                     // 8 static views left alone
void MeasureFrames(const PageServer& pages);                   // one animated view; the Render copy
void MeasureManyViews(const PageServer& pages);                // 8 and 16 animated views
void MeasureInput(const PageServer& pages);                    // mousedown to changed frame
void MeasureVideo(const PageServer& pages);                    // a playing 1280x720 video
void MeasureLongRun(const PageServer& pages, double minutes);  // 8 animated views for a long time

}  // namespace bench
