/*
 * Holds a reference to a file chooser request and answers it at most once, with paths or a cancel.
 * If it is destroyed unanswered, the request is cancelled.
 */
#include "engine/webkit/file_chooser_answer.h"

namespace engine::webkit {

FileChooserAnswer::FileChooserAnswer(WebKitFileChooserRequest* request)
    : request_(WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request))) {}

FileChooserAnswer::~FileChooserAnswer() {
  if (!answered_) webkit_file_chooser_request_cancel(request_);
  g_object_unref(request_);
}

void FileChooserAnswer::Continue(const std::vector<std::string>& paths) {
  if (answered_) return;
  answered_ = true;
  // An empty choice is sent as a cancel.
  if (paths.empty()) {
    webkit_file_chooser_request_cancel(request_);
    return;
  }
  std::vector<const char*> list;
  for (const auto& p : paths) list.push_back(p.c_str());
  // The select call takes a null-terminated array, whose strings point into paths.
  list.push_back(nullptr);
  webkit_file_chooser_request_select_files(request_, list.data());
}

void FileChooserAnswer::Cancel() {
  if (answered_) return;
  answered_ = true;
  webkit_file_chooser_request_cancel(request_);
}

}  // namespace engine::webkit
