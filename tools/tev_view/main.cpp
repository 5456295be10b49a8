// tev-view [URL]: an interactive window that is a host application of the
// browser: it shows the frames, forwards the pointer and keys, and answers
// dialogs, file choosers and context menus as a person would, using only the
// public C interfaces of libTEVBrowser.so and libtevnative.so.
#include <csignal>
#include <cstdio>
#include <string>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "TEVBrowser.h"
#include "browser_process_path.h"
#include "tevnative.h"
#include "viewer.h"

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const std::string url = argc > 1 ? argv[1] : "about:blank";
  if (TEV_Initialize() != 1) std::fprintf(stderr, "tev-view: file dialogs are not available\n");
  if (!TEVBrowser_Initialize(BrowserProcessPath().c_str(), "", "", "", "", "", nullptr, "", false)) {
    std::fprintf(stderr, "tev-view: the browser process did not start\n");
    return 1;
  }
  tev_view::Viewer viewer;
  viewer.browser = TEVBrowser_CreateBrowser(url.c_str());
  tev_view::BuildWindow(viewer, url);
  // Asked to end, the viewer closes the browser and its process in order.
  for (const int signal : {SIGTERM, SIGINT}) {
    g_unix_signal_add(
        signal,
        [](gpointer) {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }
  gtk_main();
  if (viewer.last_press) gdk_event_free(viewer.last_press);
  TEVBrowser_DestroyBrowser(viewer.browser);
  TEVBrowser_Shutdown();
  TEV_Shutdown();
  return 0;
}
