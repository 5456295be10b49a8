#include "engine/webkit/webkit_engine.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <string>
#include <sys/stat.h>
#include <utility>

#include "engine/webkit/engine_log.h"
#include "engine/webkit/inspector_guard.h"
#include "engine/webkit/page_guards.h"
#include "platform/executable_path.h"
#include "display/private_display.h"
#include "display/private_folder.h"
#include "engine/webkit/webkit_browser.h"

namespace engine::webkit {

std::unique_ptr<Engine> CreateEngine() { return std::make_unique<WebKitEngine>(); }

namespace {

// What the toolkit, the media libraries and the sound client write for
// themselves (settings, plugin registries, font caches, a runtime folder) goes
// under the cache path when there is one, else into the private folder that
// is removed with the process: never under the home folder or loose in the
// temporary directory.
void KeepFilesPrivate(const std::string& cache_path) {
  setenv("GSETTINGS_BACKEND", "memory", 1);  // no dconf database
  const std::string& own = PrivateFolder();
  const std::string keep = cache_path.empty() ? own : cache_path;
  if (!keep.empty()) setenv("XDG_CACHE_HOME", (keep + "/cache").c_str(), 1);
  if (std::getenv("XDG_RUNTIME_DIR") == nullptr && !own.empty()) {
    const std::string runtime = own + "/runtime";
    if (::mkdir(runtime.c_str(), 0700) == 0 || errno == EEXIST) setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
}

// Web processes run in the engine's sandbox (bubblewrap and seccomp: a
// namespace of their own, the system's libraries and fonts read-only, no
// home folder), so a page that takes over its process is not the user.
// Where the sandbox cannot be made (no bubblewrap, no user namespaces) a
// line says so and pages run without it.
void EnableSandbox(WebKitWebContext* context) {
  unsetenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
  gint status = -1;
  const gchar* probe[] = {"bwrap", "--ro-bind", "/", "/", "--unshare-all", "--die-with-parent", "true", nullptr};
  const bool possible = g_spawn_sync(nullptr, const_cast<gchar**>(probe), nullptr,
                                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                              G_SPAWN_STDERR_TO_DEV_NULL),
                                     nullptr, nullptr, nullptr, nullptr, &status, nullptr) &&
                        g_spawn_check_wait_status(status, nullptr);
  if (!possible) {
    std::fprintf(stderr,
                 "CLIENT: No sandbox can be made here (bubblewrap or user namespaces missing); web "
                 "processes run without one\n");
    setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    return;
  }
  webkit_web_context_set_sandbox_enabled(context, TRUE);
}

}  // namespace

WebKitEngine::WebKitEngine() = default;

WebKitEngine::~WebKitEngine() { Shutdown(); }

bool WebKitEngine::Initialize(const Settings& settings) {
  // browser_process has started the private X server by now when it could;
  // otherwise it is tried here once more.
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    if (!StartPrivateDisplay()) {
      std::fprintf(stderr, "CLIENT: No display, and no private Xvfb could be started\n");
      return false;
    }
  }
  // No GPU: pictures are read back.
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  // Nothing here draws with OpenGL, so neither the toolkit nor the web
  // processes start the GL driver: it costs a start tens of milliseconds.
  setenv("GDK_GL", "disable", 1);
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
  // Nor is there a render device to name to the web processes: asked for
  // one, the engine would start an EGL display in this process, loading the
  // GL driver and its compiler libraries (about 30 ms of the first view).
  setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null", 1);
  // The inspector listens only when the host asked for it, whatever the
  // application's environment says.
  unsetenv("WEBKIT_INSPECTOR_SERVER");
  unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  if (settings.remote_debugging_port > 0) {
    const std::string address = "127.0.0.1:" + std::to_string(settings.remote_debugging_port);
    setenv("WEBKIT_INSPECTOR_HTTP_SERVER", address.c_str(), 1);
  }
  KeepFilesPrivate(settings.cache_path);
  // Each view has a scale of its own; one for the whole process would
  // multiply them.
  unsetenv("GDK_SCALE");
  if (!gtk_init_check(nullptr, nullptr)) return false;
  displays_.set_base(gdk_display_get_default());
  cursors_.Load(displays_.base());
  if (!settings.log_file.empty()) OpenEngineLog(settings.log_file, settings.log_severity == LogSeverity::Verbose);

  // The network process (shared by every view; it also keeps a session's
  // storage in memory when there is no cache path, which the engine holds to
  // no quota) has the web processes' memory limit, set before it starts.
  WebKitMemoryPressureSettings* network_memory = NewWebProcessMemorySettings();
  webkit_website_data_manager_set_memory_pressure_settings(network_memory);
  webkit_memory_pressure_settings_free(network_memory);
  WebKitWebsiteDataManager* data =
      settings.cache_path.empty()
          ? webkit_website_data_manager_new_ephemeral()
          : webkit_website_data_manager_new("base-data-directory", settings.cache_path.c_str(), "base-cache-directory",
                                            settings.cache_path.c_str(), nullptr);
  if (!settings.cache_path.empty()) {
    // Persistent cookies live under the cache path with everything else
    // and come back on the next run; session cookies end with the process.
    char* cookies = g_build_filename(settings.cache_path.c_str(), "cookies.sqlite", nullptr);
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data), cookies,
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_free(cookies);
  }
  WebKitMemoryPressureSettings* memory = NewWebProcessMemorySettings();
  context_ = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  data_manager_ = data;
  EnableSandbox(context_);
  GuardDownloads(context_);
  if (settings.remote_debugging_port > 0) {
    inspector_guard_ = NewInspectorGuard(settings.remote_debugging_port, PrivateFolder() + "/content-rules");
  }
  watchdog_ = std::make_unique<MemoryWatchdog>(std::size_t{WebProcessMemoryLimitMiB()} << 20);
  // The web-process extension (console lines, _tev_event) lives beside the program.
  if (const std::string extensions = platform::BesideExecutable("web-extensions"); !extensions.empty()) {
    webkit_web_context_set_web_extensions_directory(context_, extensions.c_str());
  }
  user_agent_ = settings.user_agent;
  background_ = settings.background_color;
  initialized_ = true;
  // The first browser's web process starts now, while the host is still
  // on its way to CreateBrowser, and so does the network process its first
  // page loads through (asked for a name, the engine starts it).
  warm_ = NewWarmView(context_);
  webkit_web_context_prefetch_dns(context_, "localhost");
  return true;
}

void WebKitEngine::DoMessageLoopWork() {
  if (!initialized_) return;
  Announce();
  // Whatever is ready, bounded so one pass never stalls the host: what is
  // left goes on between requests.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
  // Dispatches what is ready, until none is or the deadline; how many.
  const auto run_ready = [&deadline] {
    int dispatched = 0;
    while (dispatched < 2000 && std::chrono::steady_clock::now() < deadline &&
           g_main_context_iteration(nullptr, FALSE)) {
      ++dispatched;
    }
    return dispatched;
  };
  if (run_ready() > 0) {
    // The toolkit paints a window when its frame clock next ticks, often
    // after this pass: the picture then reached the host a pass later, and
    // the page's next frame waited for it, so a host pumping once per 60 Hz
    // frame saw 30 pictures a second. What the events just handled left to
    // be painted is painted now, and its damage delivered in this same pass.
    // (Deprecated in GTK 3.22, and still what makes a window paint at once.)
    // An idle pass skips it: it talks to the X server.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_process_all_updates();
    G_GNUC_END_IGNORE_DEPRECATIONS
    run_ready();
  }
  // Closings reach the clients here, never inside the request. Every browser
  // is announced by now: none is made inside the engine's loop.
  for (auto it = browsers_.begin(); it != browsers_.end();) {
    WebKitBrowser& browser = *it->first;
    if (browser.closing()) {
      browser.GiveUpOpenRequests();
      browser.Destroy();
      browser.client().OnBeforeClose();
      it = browsers_.erase(it);
      continue;
    }
    browser.Deliver();
    ++it;
  }
  WarmNextView();
}

namespace {

// How long the engine's work between requests gathers before it is handled.
constexpr gint kBatchMilliseconds = 2;

gboolean OnRequestReadable(gint, GIOCondition, gpointer flag) {
  *static_cast<bool*>(flag) = true;
  return G_SOURCE_REMOVE;
}

}  // namespace

void WebKitEngine::WaitForRequest(platform::NativeHandle request) {
  if (!initialized_) return;
  // A web process waits for this side's answer to each picture before it
  // paints the next, and a starting one for its handshake: answered here as
  // they come, a view's next frame and a view made a second after the start
  // wait for no pass of the host. The request outranks the engine's work.
  GPollFD pipe{static_cast<gint>(request), G_IO_IN | G_IO_HUP | G_IO_ERR, 0};
  // The host's requests of one pass come one right after another: the next
  // is waited for a moment on its own, before the engine's loop is entered
  // (and left again) for it.
  if (g_poll(&pipe, 1, 1) > 0) return;
  bool readable = false;
  GSource* watch = g_unix_fd_source_new(request, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
  g_source_set_priority(watch, G_PRIORITY_HIGH);
  g_source_set_callback(watch, G_SOURCE_FUNC(OnRequestReadable), &readable, nullptr);
  g_source_attach(watch, nullptr);
  while (!readable) {
    g_main_context_iteration(nullptr, TRUE);  // sleeps until anything is ready
    // What else arrives within a moment is handled in the same batch: with
    // many views, one wake-up per message of each costs more than the work.
    if (readable || g_poll(&pipe, 1, kBatchMilliseconds) > 0) break;
    while (!readable && g_main_context_iteration(nullptr, FALSE)) {}
    // Painted now, as in a pass (see DoMessageLoopWork), so the host's next
    // pass finds the pictures ready.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_process_all_updates();
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  g_source_destroy(watch);
  g_source_unref(watch);
}

WarmView WebKitEngine::TakeWarmView() {
  if (warm_.view == nullptr) return NewWarmView(context_);
  return std::exchange(warm_, WarmView{});
}

void WebKitEngine::WarmNextView() {
  if (warm_.view != nullptr) return;
  for (const auto& [browser, announced] : browsers_) {
    if (!announced || browser->loading()) return;
  }
  warm_ = NewWarmView(context_);
}

void WebKitEngine::Announce() {
  for (auto& [browser, announced] : browsers_) {
    if (announced) continue;
    announced = true;
    browser->client().OnAfterCreated(browser);
    browser->Load(browser->initial_url());
  }
}

void WebKitEngine::Shutdown() {
  if (!initialized_) return;
  initialized_ = false;
  // The clients hold their browsers and the browsers their clients: let go
  // of the clients here so neither outlives the engine.
  for (auto& [browser, announced] : browsers_) {
    browser->Destroy();
    browser->ReleaseClient();
  }
  browsers_.clear();
  if (warm_.window != nullptr) gtk_widget_destroy(warm_.window);
  warm_ = WarmView{};
  watchdog_.reset();
  if (context_) g_object_unref(context_);
  if (data_manager_) g_object_unref(data_manager_);
  if (inspector_guard_) webkit_user_content_filter_unref(inspector_guard_);
  context_ = nullptr;
  data_manager_ = nullptr;
  inspector_guard_ = nullptr;
  CloseEngineLog();
}

bool WebKitEngine::CreateBrowser(const WindowDescription& window, std::shared_ptr<Client> client,
                                 const std::string& url, const BrowserSettings& settings) {
  if (!initialized_ || !window.windowless || !client) return false;
  auto browser = std::make_shared<WebKitBrowser>(*this, std::move(client), TakeWarmView(), settings);
  browser->set_initial_url(url);  // loaded once the client knows its browser
  browsers_.emplace_back(std::move(browser), false);
  return true;
}

}  // namespace engine::webkit
