/*
 * Turns the browser's requests, carried as JSON payloads, into GTK dialogs, native file choosers
 * and popup menus, and sends each answer back through the TEVBrowser_Set*Result calls. Script
 * dialogs do not block: ShowScriptDialog returns the dialog at once, and its "response" handler
 * answers later through a heap ScriptDialog that the signal's destroy notify frees. RunFileDialog
 * blocks in the native library's chooser, converts text between UTF-8 and UTF-16 in both
 * directions, and reports zero or more paths. Context menus are built recursively from the
 * payload's item list, and one MenuAnswer is shared by every item and by the menu's deactivate
 * handler, so only the first Answer call reaches the browser.
 */
#include "host_dialogs.h"

#include <string>
#include <vector>

#include "TEVBrowser.h"
#include "tevnative.h"

namespace tev_view {
namespace {

// Gives an empty string when the key is missing or holds a non-string, so callers never meet a
// JSON type error.
std::string Text(const nlohmann::json& payload, const char* key) {
  const auto it = payload.find(key);
  return it != payload.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only integer JSON numbers count, so 2.5 or "2" yields `fallback`.
int Number(const nlohmann::json& payload, const char* key, int fallback = 0) {
  const auto it = payload.find(key);
  return it != payload.end() && it->is_number_integer() ? it->get<int>() : fallback;
}

// The length of -1 makes glib read up to the first NUL. Invalid UTF-8 makes glib return null,
// which becomes an empty string.
std::u16string Utf16(const std::string& text) {
  gunichar2* units = g_utf8_to_utf16(text.c_str(), -1, nullptr, nullptr, nullptr);
  std::u16string out = units ? reinterpret_cast<const char16_t*>(units) : u"";
  g_free(units);
  return out;
}

// Does the reverse of Utf16 on a NUL-terminated buffer. Invalid UTF-16, such as a lone surrogate,
// gives an empty string.
std::string Utf8(const TEV_Char* text) {
  gchar* bytes = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(text), -1, nullptr, nullptr, nullptr);
  std::string out = bytes ? bytes : "";
  g_free(bytes);
  return out;
}

// The state the response handler needs. `entry` is set only for prompts (type 2) and is null for
// every other type.
struct ScriptDialog {
  std::int32_t browser;
  int type;
  GtkWidget* entry;
};

}  // namespace

// dialogType 0 to 3 means alert, confirm, prompt or leave-page, matching the order of kTitles.
GtkWidget* ShowScriptDialog(GtkWindow* parent, std::int32_t browser, const nlohmann::json& payload) {
  const int type = Number(payload, "dialogType");
  const std::string message = Text(payload, "messageText");
  static const char* const kTitles[] = {"Alert", "Confirm", "Prompt", "Leave page?"};
  // The message goes through "%s", so any percent signs in the page's text are not read as format
  // directives.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT,
                                             type == 0 ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                             "%s", message.c_str());
  // Clamping the index keeps an out-of-range dialogType from reading past kTitles.
  gtk_window_set_title(GTK_WINDOW(dialog), kTitles[type >= 0 && type <= 3 ? type : 0]);
  if (type == 3) {
    // "Leave" carries the OK response, so the handler's `ok` is true when the user chooses to
    // leave the page.
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Stay on page", GTK_RESPONSE_CANCEL, "_Leave page", GTK_RESPONSE_OK,
                           nullptr);
  } else if (type == 0) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", GTK_RESPONSE_OK);
  } else {
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
  }
  // Together with activates-default on the entry, pressing Enter in a prompt answers OK.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  GtkWidget* entry = nullptr;
  if (type == 2) {
    entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), Text(payload, "defaultPromptText").c_str());
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_box_pack_end(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), entry, FALSE, FALSE, 6);
  }
  // Freed by the destroy notify below when the handler is disconnected, which happens when the
  // dialog is destroyed.
  auto* state = new ScriptDialog{browser, type, entry};
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        const auto* s = static_cast<ScriptDialog*>(data);
        const bool ok = response == GTK_RESPONSE_OK;
        const char* input = ok && s->entry ? gtk_entry_get_text(GTK_ENTRY(s->entry)) : "";
        TEVBrowser_SetDialogResult(s->browser, ok, input);
        gtk_widget_destroy(GTK_WIDGET(self));
      }),
      state, +[](gpointer data, GClosure*) { delete static_cast<ScriptDialog*>(data); }, GConnectFlags{});
  gtk_widget_show_all(dialog);
  return dialog;
}

// Blocks until the native chooser closes, then always reports to the browser. Cancelling or a
// failed chooser reports a count of 0.
void RunFileDialog(std::int32_t browser, int code, const nlohmann::json& payload) {
  // ".jpeg;.jpe;.jpg" becomes "jpeg,jpe,jpg"; each entry is one filter.
  std::vector<std::u16string> names, specs;
  // The value is returned by value. The const reference extends that temporary's life to the end
  // of the function.
  const auto& extensions = payload.value("extensions", nlohmann::json::array());
  const auto& descriptions = payload.value("descriptions", nlohmann::json::array());
  for (std::size_t i = 0; i < extensions.size(); ++i) {
    if (!extensions[i].is_string()) continue;
    std::string spec;
    // Every '.' is dropped, not only leading ones, and ';' separators become ','.
    for (const char c : extensions[i].get<std::string>()) {
      if (c == ';')
        spec += ',';
      else if (c != '.')
        spec += c;
    }
    // Without a description, the raw extension text names the filter. For example, ".png" is shown
    // as ".png" and filters "png".
    std::string name = i < descriptions.size() && descriptions[i].is_string() ? descriptions[i].get<std::string>() : "";
    names.push_back(Utf16(name.empty() ? extensions[i].get<std::string>() : name));
    specs.push_back(Utf16(spec));
  }
  // Built only after `names` and `specs` stop growing, because a push_back there could move the
  // strings and invalidate the c_str pointers stored here.
  std::vector<TEV_FilterItem> filters;
  for (std::size_t i = 0; i < names.size(); ++i) filters.push_back({names[i].c_str(), specs[i].c_str()});
  const std::u16string start = Utf16(Text(payload, "default_path"));
  // An empty path is passed as null, so the chooser picks its own starting folder.
  const TEV_Char* default_path = start.empty() ? nullptr : start.c_str();
  const auto count = static_cast<std::uint32_t>(filters.size());

  std::vector<std::string> chosen;
  if (code == FileDialogOpenMultiple) {
    TEV_PathSet set{};
    // The set is freed only after a successful pick, because that is the only case that fills it.
    if (TEV_OpenFileDialogMultiple(&set, filters.data(), count, default_path) == TEV_DIALOG_OKAY) {
      for (std::uint64_t i = 0; i < set.count; ++i) chosen.push_back(Utf8(set.paths[i]));
      TEV_FreePathSet(&set);
    }
  } else {
    TEV_Char* path = nullptr;
    TEV_DialogResult result = TEV_DIALOG_CANCEL;
    // Folder picking takes no filters. FileDialogOpen, and any other code, falls through to the
    // single-file chooser.
    if (code == FileDialogOpenFolder)
      result = TEV_PickFolder(&path, default_path);
    else if (code == FileDialogSave)
      result = TEV_SaveFileDialog(&path, filters.data(), count, default_path, nullptr);
    else
      result = TEV_OpenFileDialog(&path, filters.data(), count, default_path);
    // Converted before TEV_Free releases the native string.
    if (result == TEV_DIALOG_OKAY && path != nullptr) chosen.push_back(Utf8(path));
    TEV_Free(path);
  }
  // The pointers refer to `chosen`, which lives until after the call.
  std::vector<const char*> paths;
  for (const auto& p : chosen) paths.push_back(p.c_str());
  TEVBrowser_SetFileDialogResult(browser, static_cast<std::int32_t>(paths.size()), paths.data());
}

namespace {

// One per popup, shared by every item, including items in submenus, and by the menu's deactivate
// handler.
struct MenuAnswer {
  std::int32_t browser;
  bool answered = false;
};

// The first call wins. For example, an item sends its id, and the later -1 from deactivation is
// then dropped.
void Answer(MenuAnswer* answer, int command_id) {
  if (answer->answered) return;
  answer->answered = true;
  TEVBrowser_SetContextMenuResult(answer->browser, command_id);
}

// Recurses for submenus, passing the same `answer`.
GtkWidget* BuildMenu(const nlohmann::json& items, MenuAnswer* answer) {
  GtkWidget* menu = gtk_menu_new();
  // Consecutive Radio items join one group. Only a Separator starts a new group, so Radio, Radio,
  // Separator, Radio gives groups of two and one.
  GSList* radio_group = nullptr;
  for (const auto& item : items) {
    if (!item.is_object()) continue;
    const std::string type = Text(item, "type");
    const std::string label = Text(item, "label");
    GtkWidget* widget = nullptr;
    if (type == "Separator") {
      widget = gtk_separator_menu_item_new();
      radio_group = nullptr;
    } else if (type == "Check") {
      widget = gtk_check_menu_item_new_with_mnemonic(label.c_str());
    } else if (type == "Radio") {
      widget = gtk_radio_menu_item_new_with_mnemonic(radio_group, label.c_str());
      radio_group = gtk_radio_menu_item_get_group(GTK_RADIO_MENU_ITEM(widget));
    } else {
      widget = gtk_menu_item_new_with_mnemonic(label.c_str());
    }
    // This covers Radio items too, since GtkRadioMenuItem derives from GtkCheckMenuItem. Setting
    // the state before the activate handler is connected keeps the isChecked marking from being
    // reported as a choice.
    if (GTK_IS_CHECK_MENU_ITEM(widget)) {
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.value("isChecked", false));
    }
    // A "Submenu" item without an array falls through to the next branch and becomes an ordinary
    // command item.
    if (type == "Submenu" && item.contains("submenu") && item["submenu"].is_array()) {
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), BuildMenu(item["submenu"], answer));
    } else if (type != "Separator") {
      // A missing commandId is stored as 0.
      g_object_set_data(G_OBJECT(widget), "command-id", GINT_TO_POINTER(Number(item, "commandId")));
      g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* self, gpointer data) {
                         Answer(static_cast<MenuAnswer*>(data),
                                GPOINTER_TO_INT(g_object_get_data(G_OBJECT(self), "command-id")));
                       }),
                       answer);
    }
    gtk_widget_set_sensitive(widget, item.value("isEnabled", true));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    // Hidden items are still appended, just not shown.
    if (item.value("visible", true)) gtk_widget_show(widget);
  }
  return menu;
}

}  // namespace

// `trigger` may be null when no button has been pressed yet. `answer` is deleted in the idle
// callback that follows deactivation.
void ShowContextMenu(GtkWidget* area, std::int32_t browser, const nlohmann::json& payload, const GdkEvent* trigger) {
  auto* answer = new MenuAnswer{browser};
  GtkWidget* menu = BuildMenu(payload.value("menu", nlohmann::json::array()), answer);
  // A menu item's activation comes after the menu's deactivation: the
  // "nothing chosen" answer waits for an idle moment.
  g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* self, gpointer data) {
                     g_idle_add(
                         [](gpointer d) {
                           auto* a = static_cast<MenuAnswer*>(d);
                           Answer(a, -1);  // no item has this id
                           delete a;
                           return G_SOURCE_REMOVE;
                         },
                         data);
                     // The menu is destroyed from an idle callback rather than inside its own
                     // deactivate signal.
                     g_idle_add(
                         [](gpointer widget) {
                           gtk_widget_destroy(GTK_WIDGET(widget));
                           return G_SOURCE_REMOVE;
                         },
                         self);
                   }),
                   answer);
  gtk_menu_attach_to_widget(GTK_MENU(menu), area, nullptr);
  // A 1×1 rectangle at the payload's x and y, with 0 for missing values, anchors the menu's
  // top-left corner at that point of the area's window.
  const GdkRectangle at{Number(payload, "x"), Number(payload, "y"), 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(menu), gtk_widget_get_window(area), &at, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, trigger);
}

}  // namespace tev_view
