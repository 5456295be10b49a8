/*
 * GTK version of the dialog layer. Initialize only counts successful gtk_init_check calls, and Run
 * refuses to start without one. Run builds one modal GtkFileChooserDialog per request, adds the
 * filters and, for a save, hooks OnSaveResponse so a typed name gets its default extension before
 * the overwrite check. gtk_dialog_run blocks until a response; the chosen paths are then
 * collected, and the dialog is destroyed and pending events drained. Handed-over paths come from
 * malloc and go back through free.
 */
#include "file_chooser.h"

#include <cstdlib>
#include <cstring>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include "utf16.h"

namespace tev::dialogs {
namespace {

// Successful Initialize calls not yet undone: one library-wide count, used
// from the dialog thread only.
int g_initialized = 0;

const char* Title(Kind kind) {
  switch (kind) {
    case Kind::Open: return "Open File";
    case Kind::OpenMultiple: return "Open Files";
    case Kind::Save: return "Save File";
    case Kind::Folder: return "Select Folder";
  }
  // Only reached for a value outside the four kinds.
  return "";
}

// Each filter's shown name lists its patterns: "Images" with png and jpg shows "Images (*.png,
// *.jpg)". "All files" always comes last and is selected only when the caller gave no filters.
void AddFilters(GtkFileChooser* chooser, const std::vector<Filter>& filters) {
  GtkFileFilter* first = nullptr;
  for (const Filter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    std::string shown = f.name + " (";
    for (std::size_t i = 0; i < f.extensions.size(); ++i) {
      const std::string pattern = "*." + f.extensions[i];
      gtk_file_filter_add_pattern(filter, pattern.c_str());
      shown += (i ? ", " : "") + pattern;
    }
    shown += ")";
    gtk_file_filter_set_name(filter, shown.c_str());
    gtk_file_chooser_add_filter(chooser, filter);
    if (first == nullptr) first = filter;
  }
  GtkFileFilter* all = gtk_file_filter_new();
  gtk_file_filter_set_name(all, "All files");
  gtk_file_filter_add_pattern(all, "*");
  gtk_file_chooser_add_filter(chooser, all);
  gtk_file_chooser_set_filter(chooser, first ? first : all);
}

// The typed name gets the first filter's first extension when it has none.
std::string WithDefaultExtension(const std::string& path, const std::vector<Filter>& filters) {
  // Only the part after the last slash is checked: "/a/shot" with "png" first becomes
  // "/a/shot.png", while "/a/shot.tar" and "/a/.hidden" stay as they are.
  if (filters.empty() || filters.front().extensions.empty()) return path;
  const std::size_t slash = path.rfind('/');
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.find('.') != std::string::npos) return path;
  return path + "." + filters.front().extensions.front();
}

// GTK asks before replacing only the name as typed. When the default
// extension makes it another name, the dialog is answered again with that
// name in place, so GTK's confirmation sees the file that would be replaced.
struct SaveAnswer {
  // Points at the Request's filters on Run's stack; it is only used while gtk_dialog_run is
  // running.
  const std::vector<Filter>* filters;
};

// Runs once from the idle loop, then drops the reference taken when it was queued.
gboolean AcceptAgain(gpointer dialog) {
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  return G_SOURCE_REMOVE;
}

// On the second accept the name already has its extension, so final_path equals path and the
// response goes through unchanged.
void OnSaveResponse(GtkDialog* dialog, gint response, gpointer data) {
  if (response != GTK_RESPONSE_ACCEPT) return;
  const auto* answer = static_cast<const SaveAnswer*>(data);
  gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
  if (chosen == nullptr) return;
  const std::string path = chosen;
  g_free(chosen);
  const std::string final_path = WithDefaultExtension(path, *answer->filters);
  if (final_path == path) return;
  // Keeps handlers connected later, including the one gtk_dialog_run waits on, from seeing this
  // accept, so the dialog stays open.
  g_signal_stop_emission_by_name(dialog, "response");
  gchar* folder = g_path_get_dirname(final_path.c_str());
  gchar* name = g_path_get_basename(final_path.c_str());
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), name);
  g_free(name);
  g_free(folder);
  // The new accept is queued rather than emitted inside this handler, and the reference keeps the
  // dialog alive until it runs.
  g_idle_add_full(G_PRIORITY_DEFAULT, AcceptAgain, g_object_ref(dialog), g_object_unref);
}

// Lets GTK take the closed dialog off the screen before we return.
void Drain() {
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace

bool Initialize() {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  ++g_initialized;
  return true;
}

void Shutdown() {
  // Only lowers the count; GTK itself is never torn down.
  if (g_initialized > 0) --g_initialized;
}

bool Initialized() { return g_initialized > 0; }

char16_t* HandOverPath(const std::string& utf8) {
  const std::u16string wide = Utf8ToUtf16(utf8);
  // Copies the UTF-16 text and its terminator: "a.png" takes 6 units, 12 bytes.
  auto* copy = static_cast<char16_t*>(std::malloc((wide.size() + 1) * sizeof(char16_t)));
  if (copy != nullptr) std::memcpy(copy, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  return copy;
}

void ReleaseHandedPath(char16_t* path) { std::free(path); }

Result Run(const Request& request, std::vector<std::string>& paths) {
  if (!Initialized()) return Result::Error;
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* accept = "_Open";
  if (request.kind == Kind::Save) {
    action = GTK_FILE_CHOOSER_ACTION_SAVE;
    accept = "_Save";
  } else if (request.kind == Kind::Folder) {
    action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    accept = "_Select";
  }
  GtkWidget* widget = gtk_file_chooser_dialog_new(Title(request.kind), nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  accept, GTK_RESPONSE_ACCEPT, nullptr);
  if (widget == nullptr) return Result::Error;
  auto* chooser = GTK_FILE_CHOOSER(widget);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (request.kind == Kind::OpenMultiple) gtk_file_chooser_set_select_multiple(chooser, TRUE);
  if (request.kind != Kind::Folder) AddFilters(chooser, request.filters);
  // Lives on this frame; the widget holding the handler is destroyed before Run returns.
  const SaveAnswer save_answer{&request.filters};
  if (request.kind == Kind::Save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    g_signal_connect(widget, "response", G_CALLBACK(OnSaveResponse), const_cast<SaveAnswer*>(&save_answer));
    if (!request.default_name.empty()) gtk_file_chooser_set_current_name(chooser, request.default_name.c_str());
  }
  // An existing folder is opened; a path that does not exist is ignored.
  struct stat info {};
  if (!request.default_path.empty() && ::stat(request.default_path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    gtk_file_chooser_set_current_folder(chooser, request.default_path.c_str());
  }

  const gint response = gtk_dialog_run(GTK_DIALOG(widget));
  Result result = Result::Error;
  if (response == GTK_RESPONSE_ACCEPT) {
    // Only an accept touches `paths`; on cancel or error the caller's vector is left as it was.
    paths.clear();
    GSList* chosen = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = chosen; item != nullptr; item = item->next) {
      if (item->data != nullptr) paths.emplace_back(static_cast<const char*>(item->data));
    }
    g_slist_free_full(chosen, g_free);
    if (request.kind == Kind::Save && !paths.empty())
      paths.front() = WithDefaultExtension(paths.front(), request.filters);
    // Responses other than accept, cancel or a closed window stay Error.
    result = paths.empty() ? Result::Error : Result::Okay;
  } else if (response == GTK_RESPONSE_CANCEL || response == GTK_RESPONSE_DELETE_EVENT) {
    result = Result::Cancel;
  }
  gtk_widget_destroy(widget);
  // Destroying first and then draining lets the window leave the screen before Run returns.
  Drain();
  return result;
}

}  // namespace tev::dialogs
