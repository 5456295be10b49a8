/*
 * Gives the benchmarks shared timing and order statistics, a loopback page server, one
 * browser_process per Session, polling loops for frames, and per-process-tree figures. The page
 * server is a python3 http.server child that picks its own port and announces it in its first
 * output line, which the constructor parses. A Session wraps TEVBrowser_Initialize and
 * TEVBrowser_Shutdown. pid() finds browser_process by name among this process's descendants and
 * caches it. The destructor takes that process tree before Shutdown and then waits up to 10 s for
 * every member to end. The /proc readers each sum a figure over Descendants(root).
 */
#include "support.h"

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/executable_path.h"
#include "platform/posix.h"

namespace bench {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
double Milliseconds(Clock::duration d) { return Seconds(d) * 1e3; }

double Median(std::vector<double> v) { return Percentile(std::move(v), 0.5); }

// Nearest rank: the value at floor(p × size) after sorting, clamped to the last index. For 5
// samples, p = 0.5 gives index 2, the middle one, and p = 0.99 gives floor(4.95) = 4. An empty
// vector gives 0.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

double Max(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
double Min(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  // Flushed at once so each line shows up even when stdout is a pipe or file and the program later
  // blocks or exits abruptly.
  std::fflush(stdout);
}

namespace {

std::string Program() { return platform::BesideExecutable("browser_process"); }

// Until every one of `processes` has ended (or is a zombie); false after 10 s.
bool AllGone(const std::vector<int>& processes) {
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < end) {
    bool live = false;
    for (int pid : processes) {
      if (platform::IsRunning(pid)) live = true;
    }
    if (!live) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

PageServer::PageServer(const std::string& folder) {
  // The server takes a free port itself and names it on its first line.
  int out[2];
  // Close-on-exec keeps the pipe out of any other children. dup2 onto fd 1 in the child makes a
  // copy without that flag, so the server's stdout survives exec.
  if (pipe2(out, O_CLOEXEC) != 0) return;
  pid_ = fork();
  // In the child, stdout goes to the pipe and stderr to /dev/null. `-u` makes the banner line
  // arrive unbuffered, and port 0 lets the kernel choose a free port. If exec fails, _exit(127)
  // leaves without running the parent's destructors.
  if (pid_ == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(out[1], 1);
    dup2(null, 2);
    execlp("python3", "python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory", folder.c_str(), "0",
           nullptr);
    _exit(127);
  }
  // The parent's copy of the write end is closed so that read returns EOF if the server dies
  // before a newline.
  close(out[1]);
  // "Serving HTTP on 127.0.0.1 port N (http://127.0.0.1:N/) ..."
  std::string line;
  char c = 0;
  while (line.find('\n') == std::string::npos && read(out[0], &c, 1) == 1) line += c;
  close(out[0]);
  const auto at = line.find(" port ");
  if (at != std::string::npos) port_ = std::atoi(line.c_str() + at + 6);
  if (port_ == 0) Print("(the page server did not start: %s)\n", line.c_str());
}

// pid_ > 0 skips both an object that never forked (pipe failure) and a failed fork (-1).
PageServer::~PageServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::string PageServer::Url(const std::string& page) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + page;
}

Session::Session() { ok_ = TEVBrowser_Initialize(Program().c_str(), "", "", "", "", "", nullptr, "", false); }

Session::~Session() {
  if (!ok_) return;
  // The tree is taken before Shutdown, while its processes still hang below this one, so AllGone
  // can watch each pid afterwards.
  const std::vector<int> processes = pid() > 0 ? Descendants(pid()) : std::vector<int>{};
  TEVBrowser_Shutdown();
  if (!AllGone(processes)) Print("(browser_process did not end within 10 s of Shutdown)\n");
}

// The first descendant named browser_process is cached. Until one exists, -1 is returned and the
// search is repeated on the next call.
int Session::pid() {
  if (pid_ > 0) return pid_;
  for (int pid : Descendants(getpid())) {
    if (platform::ProcessName(pid) == "browser_process") return pid_ = pid;
  }
  return -1;
}

const unsigned char kStaticBgra[4] = {60, 40, 20, 255};

// Busy-polls ProcessEvents and Render without sleeping. Only a frame Render reports as updated, at
// exactly w × h, is examined. The middle pixel's offset is (h/2 × w + w/2) × 4: for 1280×720 that
// is (360 × 1280 + 640) × 4 = 1,845,760 bytes.
bool WaitFirstFrame(int32_t handle, int w, int h, const unsigned char* bgra, TEVBrowser_EventCallback on_event) {
  const auto end = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < end) {
    TEVBrowser_ProcessEvents(nullptr, on_event, nullptr);
    bool updated = false;
    int32_t fw = 0, fh = 0, c = 0;
    void* p = nullptr;
    if (TEVBrowser_Render(handle, &updated, &fw, &fh, &p, &c) && updated && fw == w && fh == h) {
      const auto* px = static_cast<const unsigned char*>(p) + (static_cast<std::size_t>(h / 2) * w + w / 2) * 4;
      if (bgra == nullptr || std::memcmp(px, bgra, 4) == 0) return true;
    }
  }
  return false;
}

int32_t OpenView(const std::string& url, int w, int h) {
  const int32_t handle = TEVBrowser_CreateBrowser(url.c_str());
  TEVBrowser_SetSize(handle, w, h, 1.0f);
  return handle;
}

// Ticks advance from the start in fixed 16,667 µs steps and sleep_until aims at each absolute
// tick, so time spent in a pass does not stretch the period. After an overrun the sleeps return at
// once until the ticks catch up. Only Renders that report an updated frame add to `frames` and
// `render_seconds`.
Pass Pump(const std::vector<int32_t>& views, double seconds, bool at_60hz) {
  Pass pass;
  pass.frames.assign(views.size(), 0);
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  auto tick = Clock::now();
  while (Clock::now() < end) {
    const auto started = Clock::now();
    TEVBrowser_ProcessEvents(nullptr, nullptr, nullptr);
    pass.process_ms.push_back(Milliseconds(Clock::now() - started));
    for (std::size_t i = 0; i < views.size(); ++i) {
      bool updated = false;
      int32_t w = 0, h = 0, c = 0;
      void* p = nullptr;
      const auto render = Clock::now();
      if (TEVBrowser_Render(views[i], &updated, &w, &h, &p, &c) && updated) {
        ++pass.frames[i];
        pass.render_seconds += Seconds(Clock::now() - render);
      }
    }
    if (at_60hz) {
      tick += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(tick);
    }
  }
  return pass;
}

bool MiddleOfFrame(int32_t handle, int w, int h, unsigned char (&bgr)[3]) {
  bool updated = false;
  int32_t fw = 0, fh = 0, c = 0;
  void* p = nullptr;
  if (!TEVBrowser_Render(handle, &updated, &fw, &fh, &p, &c) || !updated || fw != w || fh != h) return false;
  // Only B, G and R are copied; the alpha byte is dropped.
  std::memcpy(bgr, static_cast<const unsigned char*>(p) + (static_cast<std::size_t>(h / 2) * w + w / 2) * 4, 3);
  return true;
}

std::vector<int> Descendants(int root) {
  const std::vector<platform::ProcessId> tree = platform::ProcessTree(root);
  return {tree.begin(), tree.end()};
}

// Each process's Pss line from smaps_rollup is in kB and is added once. A process whose file
// cannot be opened or has no such line adds 0. The sum is divided by 1024.
double PssMegabytes(int root) {
  double kb = 0;
  for (int pid : Descendants(root)) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key, rest;
    while (smaps >> key) {
      if (key == "Pss:") {
        double value = 0;
        smaps >> value;
        kb += value;
        break;
      }
      std::getline(smaps, rest);
    }
  }
  return kb / 1024.0;
}

namespace {

double CpuSecondsOfOne(int pid) {
  platform::ProcessStat stat;
  if (!platform::ReadProcessStat(pid, stat)) return 0;
  // User plus system ticks over the kernel's ticks per second: 250 ticks at 100 per second is 2.5
  // s. An unreadable stat counts as 0.
  return static_cast<double>(stat.user_ticks + stat.system_ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

double CpuSeconds(int root) {
  double seconds = 0;
  for (int pid : Descendants(root)) seconds += CpuSecondsOfOne(pid);
  return seconds;
}

// Counts the entries of /proc/<pid>/fd. The error_code stops the walk for a process that has ended
// or cannot be read, instead of throwing.
int OpenDescriptors(int root) {
  int count = 0;
  for (int pid : Descendants(root)) {
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
      ++count;
    }
  }
  return count;
}

}  // namespace bench
