#include "engine/webkit/view_window.h"

namespace engine::webkit {
namespace {

// A GtkWindow whose realize makes an offscreen GDK window, and whose sizing,
// showing and hiding never wait on a window manager that is not there.
struct ViewWindow {
  GtkWindow parent;
};
struct ViewWindowClass {
  GtkWindowClass parent_class;
};

G_DEFINE_TYPE(ViewWindow, view_window, GTK_TYPE_WINDOW)

// GtkWidget's own show and hide, skipping GtkWindow's, which ask the window
// manager for a place and wait for its answer.
GtkWidgetClass* PlainWidgetClass() { return GTK_WIDGET_CLASS(g_type_class_peek(GTK_TYPE_WIDGET)); }

// The window is as large as its child asks, plus its border; `ask` is the
// child's width or height request.
template <void (*ask)(GtkWidget*, gint*, gint*)>
void Measure(GtkWidget* widget, gint* minimum, gint* natural) {
  *minimum = *natural = 2 * static_cast<gint>(gtk_container_get_border_width(GTK_CONTAINER(widget)));
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
  if (child != nullptr && gtk_widget_get_visible(child)) {
    gint child_minimum = 0, child_natural = 0;
    ask(child, &child_minimum, &child_natural);
    *minimum += child_minimum;
    *natural += child_natural;
  }
}

void Allocate(GtkWidget* widget, GtkAllocation* allocation) {
  gtk_widget_set_allocation(widget, allocation);
  if (gtk_widget_get_realized(widget)) {
    gdk_window_move_resize(gtk_widget_get_window(widget), allocation->x, allocation->y, allocation->width,
                           allocation->height);
  }
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
  if (child != nullptr && gtk_widget_get_visible(child)) {
    const gint border = static_cast<gint>(gtk_container_get_border_width(GTK_CONTAINER(widget)));
    GtkAllocation inner{border, border, allocation->width - 2 * border, allocation->height - 2 * border};
    gtk_widget_size_allocate(child, &inner);
  }
  gtk_widget_queue_draw(widget);
}

void Resize(GtkWidget* widget) {
  GtkRequisition requisition;
  gtk_widget_get_preferred_size(widget, &requisition, nullptr);
  GtkAllocation allocation{0, 0, requisition.width, requisition.height};
  gtk_widget_size_allocate(widget, &allocation);
}

// The window's picture lives in this process's memory, not in a pixmap on
// the X server: reading it back is then no round trip to the server and no
// transfer through a shared segment, and the server keeps no copy of it.
cairo_surface_t* OnCreateSurface(GdkWindow* window, gint width, gint height, gpointer) {
  const int scale = gdk_window_get_scale_factor(window);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale);
  cairo_surface_set_device_scale(surface, scale, scale);
  return surface;
}

void Realize(GtkWidget* widget) {
  gtk_widget_set_realized(widget, TRUE);
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  GdkWindowAttr attributes{};
  attributes.x = allocation.x;
  attributes.y = allocation.y;
  attributes.width = allocation.width;
  attributes.height = allocation.height;
  attributes.window_type = GDK_WINDOW_OFFSCREEN;
  attributes.event_mask = gtk_widget_get_events(widget) | GDK_EXPOSURE_MASK;
  attributes.visual = gtk_widget_get_visual(widget);
  attributes.wclass = GDK_INPUT_OUTPUT;
  GdkWindow* window =
      gdk_window_new(gtk_widget_get_parent_window(widget), &attributes, GDK_WA_X | GDK_WA_Y | GDK_WA_VISUAL);
  g_signal_connect(window, "create-surface", G_CALLBACK(OnCreateSurface), nullptr);
  gtk_widget_set_window(widget, window);
  gtk_widget_register_window(widget, window);
  if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget))) gtk_widget_set_parent_window(child, window);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_style_context_set_background(gtk_widget_get_style_context(widget), window);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void Show(GtkWidget* widget) {
  PlainWidgetClass()->show(widget);  // visible; a top level has no parent to map it
  Resize(widget);
  gtk_widget_map(widget);
  // Some widget inside has the focus, as when a window is shown.
  if (gtk_window_get_focus(GTK_WINDOW(widget)) == nullptr) {
    gtk_widget_child_focus(widget, GTK_DIR_TAB_FORWARD);
    if (gtk_container_get_focus_child(GTK_CONTAINER(widget)) == nullptr) {
      gtk_window_set_focus(GTK_WINDOW(widget), nullptr);
    }
  }
}

void Hide(GtkWidget* widget) { PlainWidgetClass()->hide(widget); }

void CheckResize(GtkContainer* container) {
  if (gtk_widget_get_visible(GTK_WIDGET(container))) Resize(GTK_WIDGET(container));
}

void view_window_init(ViewWindow* window) {
  // No mnemonics: on taking focus GTK would otherwise ask the X server for
  // the pointer's modifiers over this window, which is not an X window, and
  // the server's error ends the program.
  gtk_window_set_mnemonic_modifier(GTK_WINDOW(window), static_cast<GdkModifierType>(0));
}

void view_window_class_init(ViewWindowClass* klass) {
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
  widget->realize = Realize;
  widget->show = Show;
  widget->hide = Hide;
  widget->get_preferred_width = Measure<gtk_widget_get_preferred_width>;
  widget->get_preferred_height = Measure<gtk_widget_get_preferred_height>;
  widget->size_allocate = Allocate;
  GTK_CONTAINER_CLASS(klass)->check_resize = CheckResize;
}

}  // namespace

GtkWidget* NewViewWindow() { return GTK_WIDGET(g_object_new(view_window_get_type(), nullptr)); }

cairo_surface_t* ViewWindowSurface(GtkWidget* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  return gdk_window != nullptr ? gdk_offscreen_window_get_surface(gdk_window) : nullptr;
}

}  // namespace engine::webkit
