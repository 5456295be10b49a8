// Prints, through the real libTEVBrowser.so and browser_process (WebKitGTK):
//   frames/s of an animated page at 1280x720 and 1920x1080, the host sending
//     ProcessEvents + Render in a tight loop, and once per 60 Hz frame;
//   a Render that copies a changed 1920x1080 frame against one memcpy of
//     8,294,400 bytes;
//   spawn to the first correct frame of the first page, over several cold
//     starts, split into start, web process, load and paint;
//   CreateBrowser to the first correct frame for later browsers;
//   mousedown to the changed frame, p50 and p90;
//   8 animated views at 640x360 with the host at 60 Hz: frames/s per view and
//     ProcessEvents p50/p99;
//   frames/s and CPU use of browser_process for an idle static page, the host
//     pumping once per 60 Hz frame;
//   a 1280x720 H.264 video page with the host at 60 Hz: frames/s delivered,
//     browser_process CPU and ProcessEvents p50/p99 while it plays;
//   resident memory (PSS) of browser_process and its engine processes with 1
//     and with 4 views.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "TEVBrowser.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

const char* kAnimated =
    "data:text/html,<html><body style='margin:0;background:black'><div id=b style='width:200px;height:200px;"
    "background:rgb(255,128,0);animation:m 1s linear infinite alternate;position:absolute'></div><style>"
    "@keyframes m{from{transform:translateX(0)}to{transform:translateX(900px)}}</style></body></html>";
const char* kStatic = "data:text/html,<html><body style='margin:0;background:rgb(20,40,60)'>static</body></html>";

struct Frames {
  int updated = 0;
  double render_seconds = 0;       // spent in Renders that copied a frame
  std::vector<double> process_ms;  // each ProcessEvents
};

// As fast as the link goes, or (`at_60hz`) one pass per frame of a 60 Hz host.
Frames Pump(int32_t handle, double seconds, bool at_60hz = false) {
  Frames f;
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  auto tick = Clock::now();
  while (Clock::now() < end) {
    const auto pass = Clock::now();
    TEVBrowser_ProcessEvents(nullptr, nullptr, nullptr);
    f.process_ms.push_back(Seconds(Clock::now() - pass) * 1e3);
    bool updated = false;
    int32_t w = 0, h = 0, c = 0;
    void* p = nullptr;
    const auto start = Clock::now();
    TEVBrowser_Render(handle, &updated, &w, &h, &p, &c);
    if (updated) {
      ++f.updated;
      f.render_seconds += Seconds(Clock::now() - start);
    }
    if (at_60hz) {
      tick += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(tick);
    }
  }
  return f;
}

// The static page's colour, as the frame holds it (B, G, R, A).
constexpr unsigned char kStaticBgra[4] = {60, 40, 20, 255};

// Until a frame of w x h whose middle pixel is `bgra` (the page itself, not
// the view's background before the page is in), or any frame of that size.
bool WaitFirstFrame(int32_t handle, int w, int h, const unsigned char* bgra = kStaticBgra,
                    TEVBrowser_EventCallback on_event = nullptr) {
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

std::vector<int> Descendants(int root) {
  std::vector<int> all{root};
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
      std::istringstream rest(line.substr(line.rfind(')') + 2));
      char state;
      int ppid;
      rest >> state >> ppid;
      if (ppid == all[i]) all.push_back(std::stoi(name));
    }
  }
  return all;
}

int BrowserProcessPid() {
  for (int pid : Descendants(getpid())) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (std::getline(comm, name) && name == "browser_process") return pid;
  }
  return -1;
}

double PssMegabytes(int root) {
  double kb = 0;
  for (int pid : Descendants(root)) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    double value;
    std::string unit;
    while (smaps >> key) {
      if (key == "Pss:") {
        smaps >> value >> unit;
        kb += value;
        break;
      }
      std::getline(smaps, unit);
    }
  }
  return kb / 1024.0;
}

double CpuSeconds(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  unsigned long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoul(field);
    if (i == 15) stime = std::stoul(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// When the page events of the browser being watched arrived.
struct PageTimes {
  int32_t handle = 0;
  Clock::time_point load_started{}, load_ended{};
} g_page;

void OnEvent(int32_t handle, int32_t code, const char* data) {
  if (handle != g_page.handle) return;
  const bool loading = data != nullptr && (std::strstr(data, "\"isLoading\":true") != nullptr ||
                                           std::strstr(data, "\"isLoading\": true") != nullptr);
  if (code == LoadingStateChanged && loading && g_page.load_started == Clock::time_point{}) g_page.load_started = Clock::now();
  if (code == LoadEnded && g_page.load_ended == Clock::time_point{}) g_page.load_ended = Clock::now();
}

bool BrowserProcessGone() {
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < end) {
    bool live = false;
    for (int pid : Descendants(getpid())) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      if (pid != getpid() && std::getline(stat, line) && line.rfind(')') != std::string::npos &&
          line[line.rfind(')') + 2] != 'Z') {
        live = true;
      }
    }
    if (!live) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The middle pixel of the browser's next changed frame, B, G, R.
bool MiddleOfFrame(int32_t handle, int w, int h, unsigned char (&bgr)[3]) {
  bool updated = false;
  int32_t fw = 0, fh = 0, c = 0;
  void* p = nullptr;
  if (!TEVBrowser_Render(handle, &updated, &fw, &fh, &p, &c) || !updated || fw != w || fh != h) return false;
  std::memcpy(bgr, static_cast<const unsigned char*>(p) + (static_cast<std::size_t>(h / 2) * w + w / 2) * 4, 3);
  return true;
}

const char* kClickColours =
    "data:text/html,<html><body style='margin:0;background:rgb(20,40,60)' onmousedown=\"document.body.style."
    "background=document.body.style.background=='rgb(200, 0, 0)'?'rgb(0, 200, 0)':'rgb(200, 0, 0)'\">"
    "</body></html>";

}  // namespace

int main() {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  const std::string program = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "browser_process").string();

  // Cold: a fresh browser_process each time, the first page at 1280x720.
  // Start: spawn, X server, toolkit, engine context, to CreateBrowser's
  // reply. Web process: the reply to the page's load starting. Load: to the
  // page's LoadEnded. Paint: to the first frame that shows the page.
  {
    std::vector<double> total, start, web, load, paint;
    for (int run = 0; run < 5; ++run) {
      const auto spawned = Clock::now();
      if (!TEVBrowser_Initialize(program.c_str(), "", "", "", "", "", nullptr, "", false)) return 1;
      g_page = PageTimes{};
      g_page.handle = TEVBrowser_CreateBrowser(kStatic);
      const auto replied = Clock::now();
      TEVBrowser_SetSize(g_page.handle, 1280, 720, 1.0f);
      if (!WaitFirstFrame(g_page.handle, 1280, 720, kStaticBgra, OnEvent)) return 1;
      const auto painted = Clock::now();
      const auto started = g_page.load_started == Clock::time_point{} ? replied : g_page.load_started;
      const auto ended = g_page.load_ended == Clock::time_point{} ? started : std::min(g_page.load_ended, painted);
      total.push_back(Seconds(painted - spawned) * 1e3);
      start.push_back(Seconds(replied - spawned) * 1e3);
      web.push_back(Seconds(started - replied) * 1e3);
      load.push_back(Seconds(ended - started) * 1e3);
      paint.push_back(Seconds(painted - ended) * 1e3);
      TEVBrowser_Shutdown();
      if (!BrowserProcessGone()) return 1;
    }
    std::printf("cold, spawn to first correct 1280x720 frame, 5 starts: median %.0f ms (min %.0f, max %.0f; goal <= 350)"
                " = start to CreateBrowser reply %.0f + web process %.0f + load %.0f + paint %.0f (medians)\n",
                Median(total), *std::min_element(total.begin(), total.end()),
                *std::max_element(total.begin(), total.end()), Median(start), Median(web), Median(load), Median(paint));
  }

  if (!TEVBrowser_Initialize(program.c_str(), "", "", "", "", "", nullptr, "", false)) return 1;
  const int32_t first = TEVBrowser_CreateBrowser(kStatic);
  TEVBrowser_SetSize(first, 1280, 720, 1.0f);
  if (!WaitFirstFrame(first, 1280, 720)) return 1;
  const int pid = BrowserProcessPid();
  Pump(first, 1.0);  // settle
  {
    // Later browsers of the same process, each beside the ones before it
    // (so each needs a web process of its own), then the same once each is
    // destroyed before the next (the engine may reuse a process).
    for (const bool keep : {true, false}) {
      std::vector<double> warm;
      std::vector<int32_t> kept;
      for (int i = 0; i < 5; ++i) {
        const auto asked = Clock::now();
        const int32_t b = TEVBrowser_CreateBrowser(kStatic);
        TEVBrowser_SetSize(b, 1280, 720, 1.0f);
        if (!WaitFirstFrame(b, 1280, 720)) return 1;
        warm.push_back(Seconds(Clock::now() - asked) * 1e3);
        if (keep) {
          kept.push_back(b);
        } else {
          TEVBrowser_DestroyBrowser(b);
        }
        Pump(first, 0.5);
      }
      for (int32_t b : kept) TEVBrowser_DestroyBrowser(b);
      Pump(first, 1.0);
      std::printf("warm, CreateBrowser to first correct 1280x720 frame, later browsers %s: median %.0f ms "
                  "(min %.0f, max %.0f; goal <= 100)\n",
                  keep ? "side by side" : "one at a time", Median(warm), *std::min_element(warm.begin(), warm.end()),
                  *std::max_element(warm.begin(), warm.end()));
    }
  }
  // CPU time comes in ticks of 10 ms: 15 s tell 0.07 % apart.
  constexpr double kIdleSeconds = 15.0;
  const double cpu_before = CpuSeconds(pid);
  const Frames idle = Pump(first, kIdleSeconds, true);
  const double cpu = (CpuSeconds(pid) - cpu_before) / kIdleSeconds * 100.0;
  std::printf("idle static page, host pumping at 60 Hz: %.1f frames/s, browser_process CPU %.2f %% "
              "(goal 0 frames, under 1 %%)\n", idle.updated / kIdleSeconds, cpu);
  std::printf("PSS, browser_process and its engine processes, 1 view: %.0f MB\n", PssMegabytes(pid));

  {
    // A 1280x720 H.264/AAC video at 30 frames/s, the host at 60 Hz: the
    // video's pictures reaching the host, browser_process's CPU, and how
    // long each ProcessEvents takes while it plays.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tev_bench_video_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string encode = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=12 "
                               "-f lavfi -i sine=frequency=440:duration=12 -c:v libx264 -pix_fmt yuv420p -c:a aac "
                               "-movflags +faststart '" + (dir / "clip.mp4").string() + "'";
    std::ofstream(dir / "page.html") << "<html><body style='margin:0;background:black'><video src=clip.mp4 autoplay muted "
                                        "style='width:1280px;height:720px'></video></body></html>";
    if (std::system(encode.c_str()) != 0) {
      std::printf("1280x720 H.264 video: not measured (ffmpeg could not make the file)\n");
    } else {
      const int32_t b = TEVBrowser_CreateBrowser(("file://" + (dir / "page.html").string()).c_str());
      TEVBrowser_SetSize(b, 1280, 720, 1.0f);
      WaitFirstFrame(b, 1280, 720, nullptr);
      Pump(b, 1.0, true);
      constexpr double kSeconds = 8.0;
      const double cpu_start = CpuSeconds(pid);
      const Frames played = Pump(b, kSeconds, true);
      std::printf("1280x720 H.264 video at 30 frames/s, host at 60 Hz: %.1f frames/s delivered (goal 30), "
                  "browser_process CPU %.0f %%, ProcessEvents p50 %.1f ms, p99 %.1f ms (goal < 16)\n",
                  played.updated / kSeconds, (CpuSeconds(pid) - cpu_start) / kSeconds * 100.0,
                  Percentile(played.process_ms, 0.5), Percentile(played.process_ms, 0.99));
      TEVBrowser_DestroyBrowser(b);
      Pump(first, 0.5);
    }
    std::filesystem::remove_all(dir);
  }

  {
    // mousedown to the frame in the page's new colour: the host pumping as
    // fast as it can, as a busy application would right after input.
    const int32_t b = TEVBrowser_CreateBrowser(kClickColours);
    TEVBrowser_SetSize(b, 1280, 720, 1.0f);
    if (!WaitFirstFrame(b, 1280, 720)) return 1;
    Pump(b, 0.5);
    std::vector<double> latency;
    unsigned char before[3] = {60, 40, 20};
    for (int i = 0; i < 30; ++i) {
      const auto clicked = Clock::now();
      TEVBrowser_SendMouseClickEvent(b, 640, 360, 0, false, 1, 0);
      TEVBrowser_SendMouseClickEvent(b, 640, 360, 0, true, 1, 0);
      const auto end = clicked + std::chrono::seconds(5);
      unsigned char now[3] = {};
      bool changed = false;
      while (!changed && Clock::now() < end) {
        TEVBrowser_ProcessEvents(nullptr, nullptr, nullptr);
        changed = MiddleOfFrame(b, 1280, 720, now) && std::memcmp(now, before, 3) != 0;
      }
      if (!changed) return 1;
      latency.push_back(Seconds(Clock::now() - clicked) * 1e3);
      std::memcpy(before, now, 3);
      Pump(b, 0.1);
    }
    std::printf("mousedown to changed 1280x720 frame, 30 clicks: p50 %.0f ms, p90 %.0f ms\n", Percentile(latency, 0.5),
                Percentile(latency, 0.9));
    TEVBrowser_DestroyBrowser(b);
    Pump(first, 0.5);
  }

  for (auto [w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
    const int32_t b = TEVBrowser_CreateBrowser(kAnimated);
    TEVBrowser_SetSize(b, w, h, 1.0f);
    WaitFirstFrame(b, w, h, nullptr);
    Pump(b, 1.0);
    const Frames f = Pump(b, 5.0);
    const Frames paced = Pump(b, 5.0, true);
    std::printf("animated page %dx%d: %.1f frames/s, host as fast as it can; %.1f frames/s, host at 60 Hz (goal 60)\n",
                w, h, f.updated / 5.0, paced.updated / 5.0);
    if (w == 1920 && f.updated > 0) {
      std::vector<unsigned char> a(8294400, 1), c(8294400);
      const auto start = Clock::now();
      for (int i = 0; i < 200; ++i) std::memcpy(c.data(), a.data(), a.size());
      const double copy = Seconds(Clock::now() - start) / 200;
      const double render = f.render_seconds / f.updated;
      std::printf("Render of a changed 1920x1080 frame: %.3f ms; memcpy of 8,294,400 bytes: %.3f ms; ratio %.2fx "
                  "(goal <= 1.3x)\n", render * 1e3, copy * 1e3, render / copy);
    }
    TEVBrowser_DestroyBrowser(b);
    Pump(first, 0.5);
  }

  {
    // Eight animated views at 640x360, the host at 60 Hz: one ProcessEvents
    // and a Render of each view per frame of the host.
    std::vector<int32_t> views;
    for (int i = 0; i < 8; ++i) {
      views.push_back(TEVBrowser_CreateBrowser(kAnimated));
      TEVBrowser_SetSize(views.back(), 640, 360, 1.0f);
    }
    for (int32_t v : views) WaitFirstFrame(v, 640, 360, nullptr);
    std::vector<int> frames(views.size());
    std::vector<double> pass;
    const auto settle = Clock::now() + std::chrono::seconds(1);
    auto tick = Clock::now();
    const auto end = settle + std::chrono::seconds(5);
    while (Clock::now() < end) {
      const bool counting = Clock::now() >= settle;
      const auto started = Clock::now();
      TEVBrowser_ProcessEvents(nullptr, nullptr, nullptr);
      if (counting) pass.push_back(Seconds(Clock::now() - started) * 1e3);
      for (std::size_t i = 0; i < views.size(); ++i) {
        bool updated = false;
        int32_t w = 0, h = 0, c = 0;
        void* p = nullptr;
        if (TEVBrowser_Render(views[i], &updated, &w, &h, &p, &c) && updated && counting) ++frames[i];
      }
      tick += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(tick);
    }
    std::vector<double> rates;
    for (int n : frames) rates.push_back(n / 5.0);
    std::printf("8 animated views at 640x360, host at 60 Hz: %.1f-%.1f frames/s per view (median %.1f); "
                "ProcessEvents p50 %.1f ms, p99 %.1f ms\n",
                *std::min_element(rates.begin(), rates.end()), *std::max_element(rates.begin(), rates.end()),
                Median(rates), Percentile(pass, 0.5), Percentile(pass, 0.99));
    for (int32_t v : views) TEVBrowser_DestroyBrowser(v);
    Pump(first, 1.0);
  }

  std::vector<int32_t> more;
  for (int i = 0; i < 3; ++i) {
    more.push_back(TEVBrowser_CreateBrowser(kStatic));
    TEVBrowser_SetSize(more.back(), 1280, 720, 1.0f);
    WaitFirstFrame(more.back(), 1280, 720);
  }
  Pump(first, 1.0);
  std::printf("PSS, browser_process and its engine processes, 4 views: %.0f MB\n", PssMegabytes(pid));
  TEVBrowser_Shutdown();
  return 0;
}
