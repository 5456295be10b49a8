// The engine's own cold floor on this machine: how long WebKitGTK alone takes
// from exec to the first picture of a data: page, with an X server already
// running and none of this system's code in the way. browser_bench's cold
// figure cannot go below this plus the private X server's start.
//
//   engine_floor            starts Xvfb, then runs itself cold 5 times
//   engine_floor --child T  (internal) one cold run, T = parent's clock at spawn
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The current environment, handed to each posix_spawn so DISPLAY and the GL settings reach Xvfb
// and the child.
extern char** environ;

namespace {

// CLOCK_MONOTONIC is shared by all processes on the machine, so the parent's spawn time passed on
// the command line can be subtracted from the child's readings.
double NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Each field except `spawned` is milliseconds since the parent's clock at spawn. `spawned` is that
// clock itself.
struct Child {
  double spawned = 0;
  double main = 0, gtk = 0, view = 0, loaded = 0, picture = 0;
};
Child g_run;

// The snapshot's completion is taken as the first picture. Quitting gtk_main lets RunChild print
// its line.
void OnSnapshot(GObject* view, GAsyncResult* result, gpointer) {
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  g_run.picture = NowMs() - g_run.spawned;
  if (surface) cairo_surface_destroy(surface);
  gtk_main_quit();
}

// Only WEBKIT_LOAD_FINISHED counts. It asks for a snapshot of the visible region, whose callback
// ends the run.
void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_run.loaded = NowMs() - g_run.spawned;
  webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, OnSnapshot,
                               nullptr);
}

// Stamps time at entry to main, after gtk_init, and after the view exists and its load has
// started, then runs gtk_main until OnSnapshot quits it. The five figures go on one line to
// stdout, which the parent has made its pipe.
int RunChild(double spawned) {
  g_run.spawned = spawned;
  g_run.main = NowMs() - spawned;
  gtk_init(nullptr, nullptr);
  g_run.gtk = NowMs() - spawned;
  GtkWidget* window = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 720);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), nullptr);
  gtk_widget_show_all(window);
  // The background rgb(20,40,60) is the colour kStaticBgra holds in B, G, R order.
  webkit_web_view_load_uri(view, "data:text/html,<body style='margin:0;background:rgb(20,40,60)'>static</body>");
  g_run.view = NowMs() - spawned;
  gtk_main();
  std::printf("%.1f %.1f %.1f %.1f %.1f\n", g_run.main, g_run.gtk, g_run.view, g_run.loaded, g_run.picture);
  return 0;
}

// The element at size/2 after sorting: with 5 runs, index 2.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // Child mode: one cold run, timed from the spawn time given as the second argument.
  if (argc == 3 && std::string(argv[1]) == "--child") return RunChild(std::atof(argv[2]));

  // The X server is started first and not counted: the floor is the engine's.
  int display = 70;
  while (access(("/tmp/.X11-unix/X" + std::to_string(display)).c_str(), F_OK) == 0) ++display;
  // The display is the first number from 70 up whose X socket does not exist yet.
  const std::string name = ":" + std::to_string(display);
  pid_t xvfb = 0;
  std::vector<std::string> xvfb_args = {"Xvfb",      name,  "-screen",    "0",  "1280x1024x24",
                                        "-nolisten", "tcp", "-extension", "GLX"};
  std::vector<char*> xvfb_argv;
  for (auto& a : xvfb_args) xvfb_argv.push_back(a.data());
  xvfb_argv.push_back(nullptr);
  // posix_spawnp looks Xvfb up on PATH.
  if (posix_spawnp(&xvfb, "Xvfb", nullptr, nullptr, xvfb_argv.data(), environ) != 0) {
    std::fprintf(stderr, "engine_floor: cannot start Xvfb\n");
    return 1;
  }
  while (access(("/tmp/.X11-unix/X" + std::to_string(display)).c_str(), F_OK) != 0) usleep(1000);
  // Set only once the socket exists, which the loop above polls every 1 ms.
  setenv("DISPLAY", name.c_str(), 1);
  // As browser_process runs the engine: no OpenGL anywhere.
  setenv("GDK_GL", "disable", 1);
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);

  std::vector<double> main_ms, gtk_ms, view_ms, loaded_ms, picture_ms;
  for (int run = 0; run < 5; ++run) {
    int out[2];
    if (pipe(out) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout goes to the pipe and its stderr to /dev/null.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char when[64];
    // Taken as late as possible before spawning and passed as text with three decimals, so the
    // child's figures include exec and startup.
    const double spawned = NowMs();
    std::snprintf(when, sizeof when, "%.3f", spawned);
    char* child_argv[] = {argv[0], const_cast<char*>("--child"), when, nullptr};
    pid_t child = 0;
    // /proc/self/exe re-runs this same binary however it was invoked, in child mode.
    const int rc = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, child_argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, the read loop ends at EOF once the child exits.
    close(out[1]);
    if (rc != 0) return 1;
    std::string line;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) line.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    waitpid(child, nullptr, 0);
    double m = 0, g = 0, v = 0, l = 0, p = 0;
    // A run without all five numbers stops Xvfb and ends the program.
    if (std::sscanf(line.c_str(), "%lf %lf %lf %lf %lf", &m, &g, &v, &l, &p) != 5) {
      std::fprintf(stderr, "engine_floor: a run gave no figures\n");
      kill(xvfb, SIGTERM);
      return 1;
    }
    main_ms.push_back(m);
    gtk_ms.push_back(g);
    view_ms.push_back(v);
    loaded_ms.push_back(l);
    picture_ms.push_back(p);
  }
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
  std::printf(
      "WebKitGTK alone, exec to first 1280x720 picture of a data: page, 5 cold runs: median %.0f ms "
      "(min %.0f, max %.0f) = to main %.0f, gtk_init done %.0f, view made %.0f, loaded %.0f (medians, "
      "from exec)\n",
      Median(picture_ms), *std::min_element(picture_ms.begin(), picture_ms.end()),
      *std::max_element(picture_ms.begin(), picture_ms.end()), Median(main_ms), Median(gtk_ms), Median(view_ms),
      Median(loaded_ms));
  return 0;
}
