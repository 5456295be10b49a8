// What every measurement of browser_bench shares: the pages in bench/pages
// served from 127.0.0.1, a browser_process started and ended, the host's
// pump, waiting for a view's first picture, and the figures read from /proc.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "TEVBrowser.h"

namespace bench {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::duration d);
double Milliseconds(Clock::duration d);

double Median(std::vector<double> v);
double Percentile(std::vector<double> v, double p);
double Max(const std::vector<double>& v);
double Min(const std::vector<double>& v);

// A folder (bench/pages unless given) served over HTTP on loopback for as
// long as the object lives.
class PageServer {
 public:
  explicit PageServer(const std::string& folder = TEV_BENCH_PAGES_DIR);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;
  std::string Url(const std::string& page) const;

 private:
  int port_ = 0;
  pid_t pid_ = -1;
};

// One browser_process, started on construction (false from ok() when it
// could not be) and shut down, to its last process, on destruction.
class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  bool ok() const { return ok_; }
  // browser_process's pid once it runs, else -1.
  int pid();

 private:
  bool ok_ = false;
  int pid_ = -1;
};

// The static page's background as the frame holds it (B, G, R, A).
extern const unsigned char kStaticBgra[4];

// Until a frame of w x h whose middle pixel is `bgra`, or any frame of that
// size when `bgra` is null; false after 30 s.
bool WaitFirstFrame(int32_t handle, int w, int h, const unsigned char* bgra = kStaticBgra,
                    TEVBrowser_EventCallback on_event = nullptr);

// A view made and sized, not waited for.
int32_t OpenView(const std::string& url, int w, int h);

struct Pass {
  std::vector<int> frames;         // changed frames per view
  std::vector<double> process_ms;  // each ProcessEvents
  double render_seconds = 0;       // in Renders that copied a frame
};

// One ProcessEvents and a Render of every view per pass, as fast as the
// link goes or (`at_60hz`) once per frame of a 60 Hz host.
Pass Pump(const std::vector<int32_t>& views, double seconds, bool at_60hz);

// The middle pixel (B, G, R) of the view's next changed frame of w x h.
bool MiddleOfFrame(int32_t handle, int w, int h, unsigned char (&bgr)[3]);

// The process and every process below it, however deep.
std::vector<int> Descendants(int root);
// PSS of the process and everything below it, in MB.
double PssMegabytes(int root);
// CPU time of the process and everything below it now, in seconds.
double CpuSeconds(int root);
int OpenDescriptors(int root);

// Prints a line now, whatever standard output is connected to.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace bench
