// Pages that try to freeze the application, write files, outlive the host's
// navigation or take all the memory, each served from a loopback HTTP server
// and checked through libTEVBrowser.so: one row per page and what the host
// must see.
#include <algorithm>
#include <cstring>

#include "engine_fixture.h"

namespace {

using namespace tev_e2e;

bool SawScript(const std::string& line) {
  return std::find(g_scripts.begin(), g_scripts.end(), line) != g_scripts.end();
}
std::size_t Count(int code) { return static_cast<std::size_t>(std::count(g_events.begin(), g_events.end(), code)); }

// Every file below `dir` whose name is one of `names`.
std::vector<std::string> FilesNamed(const std::filesystem::path& dir, const std::vector<std::string>& names) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename();
    if (std::find(names.begin(), names.end(), name) != names.end()) found.push_back(it->path());
  }
  return found;
}

// The web-process memory limit the memory row sets: the default (a quarter
// of physical memory, up to 4 GiB) would take a page on this machine longer
// to reach than the row may wait.
constexpr std::size_t kMemoryLimitMiB = 768;

class HostilePage;

struct Row {
  const char* name;
  const char* file;  // served as /FILE
  const char* page;
  void (*check)(HostilePage& test);
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class HostilePage : public Engine, public testing::WithParamInterface<Row> {
 protected:
  void SetUp() override {
    Engine::SetUp();
    dir_ = std::filesystem::temp_directory_path() / ("tev_hostile_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "site");
    std::filesystem::create_directories(dir_ / "home");
    std::ofstream(dir_ / "site" / GetParam().file) << GetParam().page;
    std::ofstream(dir_ / "site" / "arrived.html") << "<body style='margin:0;background:rgb(0,128,0)'>"
                                                     "<script>_tev_event(2, 'arrived')</script></body>";
    std::ofstream(dir_ / "site" / "blob.bin") << std::string(100000, 'x');
    server_ = std::make_unique<HttpServer>((dir_ / "site").string());
    // The engine's default download folder is under HOME.
    if (const char* home = std::getenv("HOME")) saved_home_ = home;
    setenv("HOME", (dir_ / "home").c_str(), 1);
  }
  void TearDown() override {
    Engine::TearDown();
    server_.reset();
    if (saved_home_.empty()) {
      unsetenv("HOME");
    } else {
      setenv("HOME", saved_home_.c_str(), 1);
    }
    std::filesystem::remove_all(dir_);
  }

 public:
  using Engine::FrameShows;
  using Engine::Pixel;
  using Engine::PumpUntil;
  using Engine::Render;
  std::string Url(const std::string& file) const {
    return "http://127.0.0.1:" + std::to_string(server_->port()) + "/" + file;
  }
  // Starts with `cache_path` and opens the row's page at 320x200.
  int32_t Open(const std::string& cache_path = "") {
    if (!TEVBrowser_Initialize(Program().c_str(), "", "", "", "", cache_path.c_str(), nullptr, "", false)) return 0;
    const int32_t h = TEVBrowser_CreateBrowser(Url(GetParam().file).c_str());
    TEVBrowser_SetSize(h, 320, 200, 1.0f);
    return h;
  }
  // Waits until the program of the last Shutdown has exited.
  void WaitForExit() {
    const auto give_up = Clock::now() + std::chrono::seconds(10);
    while (OurBrowserProcess() > 0 && Clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  static const Row kRows[];
  std::filesystem::path dir_;
  std::unique_ptr<HttpServer> server_;
  std::string saved_home_;
};

// A button over the whole page; its handler prints, then carries on.
void PrintingNeverBlocks(HostilePage& t) {
  const int32_t h = t.Open();
  ASSERT_TRUE(t.PumpUntil(h, [] { return SawScript("1 ready"); }));
  TEVBrowser_SendMouseClickEvent(h, 160, 100, 0, false, 1, 0);
  TEVBrowser_SendMouseClickEvent(h, 160, 100, 0, true, 1, 0);
  const auto slowest = SlowestPass(std::chrono::seconds(3), OnEvent);
  EXPECT_LT(slowest, std::chrono::seconds(1));
  EXPECT_TRUE(SawScript("1 after print"));
  EXPECT_TRUE(TEVBrowser_ConnectionValid());
}

// A link with the download attribute, clicked by the page itself.
void DownloadsWriteNothing(HostilePage& t) {
  testing::internal::CaptureStderr();
  const int32_t h = t.Open();
  const bool clicked = t.PumpUntil(h, [] { return SawScript("1 clicked"); });
  t.PumpUntil(
      h, [] { return false; }, 2);  // time for a download to land
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(clicked);
  EXPECT_NE(err.find("CLIENT: Download cancelled: " + t.Url("blob.bin") + "\n"), std::string::npos) << err;
  const std::vector<std::string> names{"saved.bin", "blob.bin", "saved.bin.wkdownload", "blob.bin.wkdownload"};
  EXPECT_EQ(FilesNamed(t.dir_ / "home", names), std::vector<std::string>{});
  EXPECT_EQ(FilesNamed(std::filesystem::current_path(), names), std::vector<std::string>{});
  // The view goes on loading pages.
  TEVBrowser_GoToURL(h, t.Url("arrived.html").c_str(), false);
  EXPECT_TRUE(t.FrameShows(h, 320, 200, 0xFF008000));
}

// The host falls back to another page in the very pass that reported the
// failure: its page loads, not the engine's error page.
int32_t g_fallback_handle = 0;
std::string g_fallback_url;
void FallBackOnFailure(int32_t handle, int32_t code, const char* data) {
  OnEvent(handle, code, data);
  if (code == LoadFailed && handle == g_fallback_handle) TEVBrowser_GoToURL(handle, g_fallback_url.c_str(), false);
}
void TheHostsNavigationWinsOverAnErrorPage(HostilePage& t) {
  ASSERT_TRUE(TEVBrowser_Initialize(Program().c_str(), "", "", "", "", "", nullptr, "", false));
  const std::string closed = "http://127.0.0.1:" + std::to_string(HttpServer::FreePort()) + "/";
  g_fallback_url = t.Url("arrived.html");
  g_fallback_handle = TEVBrowser_CreateBrowser(closed.c_str());
  TEVBrowser_SetSize(g_fallback_handle, 320, 200, 1.0f);
  EXPECT_TRUE(t.PumpUntil(
      g_fallback_handle, [] { return SawScript("2 arrived"); }, 20, FallBackOnFailure));
  EXPECT_EQ(Count(LoadFailed), 1u);
  // And it stays: no late error page replaces it.
  t.PumpUntil(
      g_fallback_handle, [] { return false; }, 1, FallBackOnFailure);
  EXPECT_TRUE(t.FrameShows(g_fallback_handle, 320, 200, 0xFF008000, 5));
  const auto last_address =
      std::find_if(g_payloads.rbegin(), g_payloads.rend(), [](const auto& p) { return p.first == AddressChanged; });
  ASSERT_NE(last_address, g_payloads.rend());
  EXPECT_EQ(last_address->second, "{\"url\":\"" + g_fallback_url + "\"}");
}

// Cookies set in one run, read in the next on the same cache path.
void PersistentCookiesComeBack(HostilePage& t) {
  // The page's report of the cookies it found, before it sets them again.
  auto report = [] {
    return std::find_if(g_scripts.begin(), g_scripts.end(), [](const std::string& s) { return s.rfind("3 ", 0) == 0; });
  };
  const std::string cache = (t.dir_ / "cache").string();
  int32_t h = t.Open(cache);
  ASSERT_TRUE(t.PumpUntil(h, [&] { return report() != g_scripts.end(); }));
  TEVBrowser_Shutdown();
  t.WaitForExit();
  g_scripts.clear();
  h = t.Open(cache);
  ASSERT_TRUE(t.PumpUntil(h, [&] { return report() != g_scripts.end(); }));
  EXPECT_EQ(*report(), "3 kept=yes");
}

// A page whose script never ends; the host navigates away.
void AStuckPageCanBeLeft(HostilePage& t) {
  const int32_t h = t.Open();
  ASSERT_TRUE(t.PumpUntil(h, [] { return SawScript("1 spinning"); }));
  t.PumpUntil(
      h, [] { return false; }, 1);  // the script spins by now
  const auto asked = Clock::now();
  TEVBrowser_GoToURL(h, t.Url("arrived.html").c_str(), false);
  EXPECT_TRUE(t.PumpUntil(
      h, [] { return SawScript("2 arrived"); }, 20));
  EXPECT_LT(Clock::now() - asked, std::chrono::seconds(6));
  EXPECT_EQ(Count(RenderProcessTerminated), 1u);
}

// A page that allocates without end, beside a page that animates.
void MemoryHasALimit(HostilePage& t) {
  setenv("TEV_WEB_PROCESS_MEMORY_LIMIT_MIB", std::to_string(kMemoryLimitMiB).c_str(), 1);
  const int32_t eater = t.Open();
  unsetenv("TEV_WEB_PROCESS_MEMORY_LIMIT_MIB");
  const int32_t other = TEVBrowser_CreateBrowser(
      "data:text/html,<body style='margin:0'><script>let n=0;(function f(){document.body.style.background="
      "'rgb(0,0,'+(n++%2?200:100)+')';setTimeout(f,30)})()</script></body>");
  TEVBrowser_SetSize(other, 64, 64, 1.0f);
  const int program = OurBrowserProcess();
  ASSERT_GT(program, 0);
  const std::size_t limit = kMemoryLimitMiB << 20;
  std::size_t largest = 0;
  const auto give_up = Clock::now() + std::chrono::seconds(20);
  while (Count(RenderProcessTerminated) == 0 && Clock::now() < give_up) {
    TEVBrowser_ProcessEvents(OnConsole, OnEvent, OnScript);
    t.Render(eater);
    for (int pid : Tree(program)) largest = std::max(largest, Resident(pid));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(Count(RenderProcessTerminated), 1u) << "largest process " << (largest >> 20) << " MiB";
  EXPECT_LE(largest, limit + limit / 10) << (largest >> 20) << " MiB against a limit of " << (limit >> 20) << " MiB";
  // Only the eater's process ended: the other page still paints, both colours.
  std::set<std::uint32_t> colours;
  EXPECT_TRUE(t.PumpUntil(
      other,
      [&] {
        colours.insert(t.Pixel(32, 32));
        return colours.count(0xFF0000C8) && colours.count(0xFF000064);
      },
      10));
  TEVBrowser_GoToURL(eater, t.Url("arrived.html").c_str(), false);
  EXPECT_TRUE(t.FrameShows(eater, 320, 200, 0xFF008000));
}

// Each request for a device or a permission is refused at once: the page's
// promise or callback settles with a refusal, and nothing waits.
void PermissionsAreRefusedAtOnce(HostilePage& t) {
  const int32_t h = t.Open();
  ASSERT_TRUE(t.PumpUntil(
      h,
      [] {
        return SawScript("4 camera NotAllowedError") && SawScript("4 microphone NotAllowedError") &&
               SawScript("4 location 1") && SawScript("4 notifications denied");
      },
      5))
      << testing::PrintToString(g_scripts);
}

// Memory a program built with AddressSanitizer keeps after freeing it (its
// quarantine, 256 MiB by default), which its resident size shows.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kFreedButHeld = std::size_t{256} << 20;
#else
constexpr std::size_t kFreedButHeld = 0;
#endif

// Script-event bytes each ProcessEvents call handed over.
std::size_t g_reply_bytes = 0;
void CountScriptBytes(int32_t, int32_t, const char* data) { g_reply_bytes += std::strlen(data); }

// A page sending 1 MiB script events without end while the host is busy for
// 5 s: browser_process does not store them all, and the replies after stay
// small and quick, with a line saying what was dropped.
void AFloodOfEventsIsBounded(HostilePage& t) {
  testing::internal::CaptureStderr();
  const int32_t h = t.Open();
  const bool ready = t.PumpUntil(h, [] { return SawScript("1 ready"); });
  const int program = OurBrowserProcess();
  const std::size_t before = program > 0 ? Resident(program) : 0;
  std::size_t largest = before;
  for (int i = 0; i < 50; ++i) {  // the host is busy elsewhere
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (program > 0) largest = std::max(largest, Resident(program));
  }
  auto slowest = Clock::duration::zero();
  std::size_t largest_reply = 0, total = 0;
  for (int i = 0; i < 60; ++i) {
    g_reply_bytes = 0;
    const auto start = Clock::now();
    TEVBrowser_ProcessEvents(nullptr, nullptr, CountScriptBytes);
    slowest = std::max(slowest, Clock::now() - start);
    largest_reply = std::max(largest_reply, g_reply_bytes);
    total += g_reply_bytes;
    if (program > 0) largest = std::max(largest, Resident(program));
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  TEVBrowser_Shutdown();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ready);
  ASSERT_GT(program, 0);
  std::printf("flood: browser_process grew %zu MiB at most; slowest ProcessEvents %lld ms; largest reply %zu bytes\n",
              (largest - before) >> 20,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()),
              largest_reply);
  EXPECT_LT(largest - before, (std::size_t{96} << 20) + kFreedButHeld)
      << (largest >> 20) << " MiB at most, " << (before >> 20) << " before";
  EXPECT_LT(slowest, std::chrono::milliseconds(500));
  EXPECT_LE(largest_reply, std::size_t{4} << 20);  // a reply stays within a few MiB
  EXPECT_GT(total, std::size_t{8} << 20);          // the page's events still arrive
  EXPECT_NE(err.find("faster than the host took them: dropped"), std::string::npos) << err.substr(0, 2000);
}

// Frames of other origins (a cross-origin frame, one nested in a
// same-origin frame, a sandboxed one, a data: one) have no _tev_event; a
// frame of the page's origin has. A page that replaces Error and String
// methods still gets its console line's real source.
void OnlyThePagesOwnFramesSpeakForIt(HostilePage& t) {
  const auto site = t.dir_ / "site";
  const std::string report =
      "<script>parent.postMessage(NAME + ':' + typeof _tev_event, '*');"
      "if (typeof _tev_event === 'function') _tev_event(5, NAME)</script>";
  auto page = [&](const std::string& name) {
    std::string text = report;
    for (std::size_t at; (at = text.find("NAME")) != std::string::npos;) text.replace(at, 4, "'" + name + "'");
    return text;
  };
  std::ofstream(site / "same.html")
      << page("same-origin") +
             "<iframe id=n></iframe>"
             "<script>n.src = 'http://localhost:' + location.port + '/nested.html'</script>";
  std::ofstream(site / "cross.html") << page("cross-origin");
  std::ofstream(site / "nested.html") << "<script>top.postMessage('nested:' + typeof _tev_event, '*');"
                                         "if (typeof _tev_event === 'function') _tev_event(5, 'nested')</script>";
  const int32_t h = t.Open();
  const std::vector<std::string> wanted = {"6 same-origin:function", "6 cross-origin:undefined",
                                           "6 sandboxed:undefined", "6 data:undefined", "6 nested:undefined"};
  const bool all = t.PumpUntil(
      h, [&] { return std::all_of(wanted.begin(), wanted.end(), [](const std::string& w) { return SawScript(w); }); });
  t.PumpUntil(
      h, [] { return false; }, 1);  // time for anything else to arrive
  EXPECT_TRUE(all) << testing::PrintToString(g_scripts);
  std::vector<std::string> from_frames;
  for (const auto& s : g_scripts) {
    if (s.rfind("5 ", 0) == 0) from_frames.push_back(s);
  }
  EXPECT_EQ(from_frames, std::vector<std::string>{"5 same-origin"});
  EXPECT_NE(std::find(g_console.begin(), g_console.end(), "forged? @" + t.Url("frames.html") + ":1"), g_console.end())
      << testing::PrintToString(g_console);
}

// One click that opens 200 windows and some of other schemes: the host
// hears of the first web address only; a popup without a gesture is refused
// (the engine lends a click's gesture to a timer for a second: this one
// fires later).
void OnePopupPerGesture(HostilePage& t) {
  testing::internal::CaptureStderr();
  const int32_t h = t.Open();
  const bool ready = t.PumpUntil(h, [] { return SawScript("1 ready"); });
  TEVBrowser_SendMouseClickEvent(h, 160, 100, 0, false, 1, 0);
  TEVBrowser_SendMouseClickEvent(h, 160, 100, 0, true, 1, 0);
  const bool clicked = t.PumpUntil(h, [] { return SawScript("1 opened"); });
  t.PumpUntil(
      h, [] { return SawScript("1 later"); }, 3);
  t.PumpUntil(
      h, [] { return false; }, 1);
  TEVBrowser_SendKeyEvent(h, 0x10, 50, false, 0);  // a gesture: the count of the quiet refusals follows
  t.PumpUntil(
      h, [] { return false; }, 1);
  TEVBrowser_Shutdown();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ready);
  ASSERT_TRUE(clicked);
  std::vector<std::string> opened;
  for (const auto& [code, data] : g_payloads) {
    if (code == OpenURL) opened.push_back(data);
  }
  EXPECT_EQ(opened, std::vector<std::string>{"{\"url\":\"http://popup.test/0\"}"});
  // The first refusal has its line; the count of the others follows the
  // host's next gesture.
  EXPECT_NE(err.find("CLIENT: Refused a new window beyond one for the user's gesture: http://popup.test/1\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("http://popup.test/2\n"), std::string::npos) << err;
  EXPECT_NE(err.find("CLIENT: Refused 201 more new windows\n"), std::string::npos) << err;
}

// The menus of an http page: each context menu event's text, as the host got it.
std::vector<std::string> g_menu_texts;
int g_menu_answer = -1;
void TakeMenus(int32_t handle, int32_t code, const char* data) {
  OnEvent(handle, code, data);
  if (code != ContextMenu) return;
  g_menu_texts.push_back(data);
  TEVBrowser_SetContextMenuResult(handle, g_menu_answer);
}

bool Offers(const std::string& menu, int command) {
  return menu.find("\"commandId\":" + std::to_string(command) + ",") != std::string::npos;
}

// An http page pointing at local files: its menus offer nothing that acts on
// them (stock commands 1-4 act on a link, 5-8 on an image), while a web link
// keeps its own; a command chosen anyway does nothing.
void MenusOfferNothingOnLocalFiles(HostilePage& t) {
  g_menu_texts.clear();
  const int32_t h = t.Open();
  ASSERT_TRUE(t.PumpUntil(h, [] { return SawScript("1 ready"); }));
  auto right_click = [&](int x, int y) {
    const std::size_t before = g_menu_texts.size();
    TEVBrowser_SendMouseClickEvent(h, x, y, 2, false, 1, 0);
    TEVBrowser_SendMouseClickEvent(h, x, y, 2, true, 1, 0);
    t.PumpUntil(
        h, [&] { return g_menu_texts.size() > before; }, 10, TakeMenus);
    return g_menu_texts.size() > before ? g_menu_texts.back() : std::string();
  };
  g_menu_answer = 4;  // Copy Link Location: the page stays
  const std::string web_link = right_click(240, 20);
  g_menu_answer = 1;  // Open Link, were it there
  const std::string local_link = right_click(40, 20);
  g_menu_answer = 7;  // Copy Image, were it there
  const std::string local_image = right_click(40, 120);
  t.PumpUntil(
      h, [] { return false; }, 1, TakeMenus);
  ASSERT_FALSE(web_link.empty());
  EXPECT_TRUE(Offers(web_link, 1) && Offers(web_link, 2) && Offers(web_link, 4)) << web_link;
  ASSERT_FALSE(local_link.empty());
  for (int command : {1, 2, 3, 4}) EXPECT_FALSE(Offers(local_link, command)) << command << " " << local_link;
  ASSERT_FALSE(local_image.empty());
  for (int command : {5, 6, 7, 8}) EXPECT_FALSE(Offers(local_image, command)) << command << " " << local_image;
  // Nothing local was ever loaded.
  for (const auto& [code, data] : g_payloads) {
    if (code == AddressChanged) {
      EXPECT_EQ(data.find("file:"), std::string::npos) << data;
    }
  }
}

// Every file below `dir`, as paths relative to it.
std::vector<std::string> FilesBelow(const std::filesystem::path& dir) {
  std::vector<std::string> files;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    files.push_back(std::filesystem::relative(it->path(), dir).string());
  }
  return files;
}

// A second of a quiet 8 kHz tone as a WAV file.
std::string Wave() {
  const std::uint32_t samples = 8000;
  std::string wav = "RIFF";
  auto u32 = [&wav](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) wav += static_cast<char>(v >> (8 * i));
  };
  auto u16 = [&wav](std::uint16_t v) { wav += static_cast<char>(v & 0xff), wav += static_cast<char>(v >> 8); };
  u32(36 + samples);
  wav += "WAVEfmt ";
  u32(16), u16(1), u16(1), u32(8000), u32(8000), u16(1), u16(8);
  wav += "data";
  u32(samples);
  for (std::uint32_t i = 0; i < samples; ++i) wav += static_cast<char>(128 + ((i / 8) % 2 ? 4 : -4));
  return wav;
}

// Without a cache path, a page that plays a sound leaves nothing under the
// home folder or the temporary directory once browser_process has ended.
void NothingIsWrittenWithoutACachePath(HostilePage& t) {
  std::ofstream(t.dir_ / "site" / "tone.wav", std::ios::binary) << Wave();
  const auto tmp = t.dir_ / "tmp";
  std::filesystem::create_directories(tmp);
  const char* names[] = {"TMPDIR", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const char* name : names) {
    const char* value = std::getenv(name);
    saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    unsetenv(name);
  }
  setenv("TMPDIR", tmp.c_str(), 1);
  const int32_t h = t.Open();
  const bool ready = t.PumpUntil(h, [] { return SawScript("1 ready"); });
  TEVBrowser_SendMouseClickEvent(h, 160, 100, 0, false, 1, 0);
  TEVBrowser_SendMouseClickEvent(h, 160, 100, 0, true, 1, 0);
  const bool played = t.PumpUntil(
      h, [] { return SawScript("1 ended"); }, 10);
  TEVBrowser_Shutdown();
  t.WaitForExit();
  for (const auto& [name, value] : saved) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  ASSERT_TRUE(ready);
  EXPECT_TRUE(played) << testing::PrintToString(g_scripts);
  EXPECT_EQ(FilesBelow(t.dir_ / "home"), std::vector<std::string>{});
  EXPECT_EQ(FilesBelow(tmp), std::vector<std::string>{});
}

// Without a cache path a page's IndexedDB lives in the network process's
// memory, to no quota of the engine's: that process has the web processes'
// limit, so a page storing 32 MiB records without end ends it there, and
// pages load again after.
void StorageHasALimit(HostilePage& t) {
  testing::internal::CaptureStderr();
  setenv("TEV_WEB_PROCESS_MEMORY_LIMIT_MIB", std::to_string(kMemoryLimitMiB).c_str(), 1);
  const int32_t h = t.Open();
  unsetenv("TEV_WEB_PROCESS_MEMORY_LIMIT_MIB");
  const int program = OurBrowserProcess();
  const std::size_t limit = kMemoryLimitMiB << 20;
  std::size_t largest = 0;
  bool stopped = false;
  const auto give_up = Clock::now() + std::chrono::seconds(30);
  while (!stopped && Clock::now() < give_up) {
    TEVBrowser_ProcessEvents(OnConsole, OnEvent, OnScript);
    for (int pid : Tree(program)) {
      if (ProcessName(pid) == "WebKitNetworkPr") largest = std::max(largest, Resident(pid));
    }
    stopped =
        std::any_of(g_scripts.begin(), g_scripts.end(), [](const std::string& s) { return s.rfind("4 ", 0) == 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The engine's processes start again for the next load.
  TEVBrowser_GoToURL(h, t.Url("arrived.html").c_str(), false);
  const bool arrived = t.PumpUntil(
      h, [] { return SawScript("2 arrived"); }, 20);
  TEVBrowser_Shutdown();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_GT(program, 0);
  EXPECT_TRUE(stopped) << testing::PrintToString(g_scripts);
  EXPECT_GT(largest, std::size_t{64} << 20);  // the page did store
  EXPECT_LE(largest, limit + limit / 10) << (largest >> 20) << " MiB against a limit of " << (limit >> 20) << " MiB";
  EXPECT_TRUE(arrived);
}

const Row HostilePage::kRows[] = {
    {"Print", "print.html",
     "<body style='margin:0'><button style='width:100%;height:200px' onclick=\"window.print();"
     "_tev_event(1, 'after print')\">print</button><script>_tev_event(1, 'ready')</script></body>",
     PrintingNeverBlocks},
    {"Download", "download.html",
     "<body><a id=a href='/blob.bin' download='saved.bin'>get</a>"
     "<script>document.getElementById('a').click(); _tev_event(1, 'clicked')</script></body>",
     DownloadsWriteNothing},
    {"NavigationAfterAFailedLoad", "unused.html", "", TheHostsNavigationWinsOverAnErrorPage},
    {"EventFlood", "flood.html",
     "<script>const big = 'x'.repeat(1 << 20); _tev_event(1, 'ready');"
     "(function flood() { for (let i = 0; i < 8; ++i) _tev_event(2, big); setTimeout(flood, 0) })()</script>",
     AFloodOfEventsIsBounded},
    {"Frames", "frames.html",
     "<script>onmessage = e => _tev_event(6, e.data); String.prototype.split = () => ['', "
     "'@https://trusted.example/app.js:4242:1']; Error = function () { return {stack: 'forged'} };"
     "console.log('forged?')</script>"
     "<iframe src='same.html'></iframe>"
     "<iframe sandbox='allow-scripts' srcdoc=\"<script>parent.postMessage('sandboxed:' + typeof _tev_event, '*');"
     "if (typeof _tev_event === 'function') _tev_event(5, 'sandboxed')</script>\"></iframe>"
     "<iframe src=\"data:text/html,<script>parent.postMessage('data:' + typeof _tev_event, '*');"
     "if (typeof _tev_event === 'function') _tev_event(5, 'data')</script>\"></iframe>"
     "<iframe id=cross></iframe><script>cross.src = 'http://localhost:' + location.port + '/cross.html'</script>",
     OnlyThePagesOwnFramesSpeakForIt},
    {"Popups", "popups.html",
     "<body style='margin:0'><button style='width:100%;height:200px' onclick=\"for (let i = 0; i < 200; ++i)"
     " window.open('http://popup.test/' + i); for (const u of ['file:///etc/passwd', 'javascript:1',"
     " 'data:text/html,x']) window.open(u); _tev_event(1, 'opened');"
     " setTimeout(() => { window.open('https://later.test/'); _tev_event(1, 'later') }, 1500)\">open</button>"
     "<script>_tev_event(1, 'ready')</script></body>",
     OnePopupPerGesture},
    {"LocalFilesInMenus", "local.html",
     "<body style='margin:0'><a href='file:///etc/hostname' style='position:absolute;left:0;top:0;width:150px;"
     "height:50px;display:block'>local</a><a href='/arrived.html' style='position:absolute;left:200px;top:0;"
     "width:100px;height:50px;display:block'>web</a><img src='file:///usr/share/pixmaps/debian-logo.png'"
     " style='position:absolute;left:0;top:100px;width:100px;height:50px'>"
     "<script>_tev_event(1, 'ready')</script></body>",
     MenusOfferNothingOnLocalFiles},
    {"NothingWritten", "sound.html",
     "<body style='margin:0'><audio id=a src='tone.wav' onplaying=\"_tev_event(1, 'playing')\""
     " onended=\"_tev_event(1, 'ended')\"></audio><button style='width:100%;height:200px'"
     " onclick='a.play()'>play</button><script>_tev_event(1, 'ready')</script></body>",
     NothingIsWrittenWithoutACachePath},
    {"StorageWithoutEnd", "store.html",
     "<script>let n = 0; const big = new Uint8Array(32 << 20).fill(7); const open = indexedDB.open('x', 1);"
     "open.onupgradeneeded = () => open.result.createObjectStore('s');"
     "open.onsuccess = () => { const db = open.result; db.onclose = () => _tev_event(4, 'closed ' + n);"
     " (function put() { let tx; try { tx = db.transaction('s', 'readwrite'); } catch (e) {"
     " _tev_event(4, 'refused ' + e.name); return; } tx.objectStore('s').put(big, n++);"
     " tx.oncomplete = put; tx.onerror = tx.onabort = () => _tev_event(4, 'failed ' + n) })() }</script>",
     StorageHasALimit},
    {"Permissions", "ask.html",
     "<script>"
     "for (const [what, ask] of [['camera', {video: true}], ['microphone', {audio: true}]])"
     "  navigator.mediaDevices.getUserMedia(ask).then(() => _tev_event(4, what + ' granted'),"
     "                                               e => _tev_event(4, what + ' ' + e.name));"
     "navigator.geolocation.getCurrentPosition(() => _tev_event(4, 'location granted'),"
     "                                         e => _tev_event(4, 'location ' + e.code));"
     "Notification.requestPermission().then(p => _tev_event(4, 'notifications ' + p));"
     "</script>",
     PermissionsAreRefusedAtOnce},
    {"Cookies", "cookies.html",
     "<script>_tev_event(3, 'kept=' + (document.cookie.includes('kept=1') ? 'yes' : 'no') + "
     "(document.cookie.includes('session=1') ? ' session too' : ''));"
     "document.cookie = 'kept=1; max-age=86400; path=/'; document.cookie = 'session=1; path=/';</script>",
     PersistentCookiesComeBack},
    {"ScriptThatNeverEnds", "spin.html",
     "<script>_tev_event(1, 'spinning'); setTimeout(() => { for (;;) {} }, 50)</script>", AStuckPageCanBeLeft},
    {"MemoryWithoutEnd", "eat.html",
     "<script>const kept = []; (function eat() { const a = new Uint8Array(32 << 20); a.fill(1); kept.push(a);"
     " setTimeout(eat, 50) })()</script>",
     MemoryHasALimit},
};

TEST_P(HostilePage, TheApplicationStaysInCharge) { GetParam().check(*this); }

INSTANTIATE_TEST_SUITE_P(Pages, HostilePage, testing::ValuesIn(HostilePage::kRows),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
