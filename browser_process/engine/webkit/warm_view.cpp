/*
 * Makes a view inside its own view window and starts the view's web process early by running a
 * trivial script.
 */
#include "engine/webkit/warm_view.h"

#include "engine/webkit/view_window.h"

namespace engine::webkit {

WarmView NewWarmView(WebKitWebContext* context) {
  WarmView warm;
  warm.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  warm.window = NewViewWindow();
  gtk_container_add(GTK_CONTAINER(warm.window), GTK_WIDGET(warm.view));
  // Running "0" only starts the web process; its result is not asked for.
  webkit_web_view_evaluate_javascript(warm.view, "0", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  return warm;
}

}  // namespace engine::webkit
