// TEV_Initialize, TEV_Shutdown and the four file dialogs.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "file_chooser.h"
#include "tevnative.h"
#include "utf16.h"

namespace {

using tev::dialogs::Kind;
using tev::dialogs::Result;

// What a TEV_PathSet's `items` points at: the chosen paths as the dialog gave them.
struct ItemSet {
  // Keeps the chosen paths alive until TEV_FreePathSet deletes the set.
  std::vector<std::string> paths;
};

// A null string becomes an empty one.
std::string Utf8(const TEV_Char* text) { return text ? tev::Utf16ToUtf8(text) : std::string(); }

// A null filter array means no filters, whatever the count. Each spec is split on commas with
// empty pieces dropped, so "png,,jpg" gives png and jpg, and "" gives none.
tev::dialogs::Request MakeRequest(Kind kind, const TEV_FilterItem* filters, uint32_t count, const TEV_Char* path) {
  tev::dialogs::Request request;
  request.kind = kind;
  for (uint32_t i = 0; filters != nullptr && i < count; ++i) {
    tev::dialogs::Filter filter{Utf8(filters[i].name), {}};
    const std::string spec = Utf8(filters[i].spec);
    // Running to start == size takes the last piece after the final comma; when no comma remains,
    // find returns npos, which is clamped to the end.
    for (std::size_t start = 0; start <= spec.size();) {
      const std::size_t comma = std::min(spec.find(',', start), spec.size());
      if (comma > start) filter.extensions.push_back(spec.substr(start, comma - start));
      start = comma + 1;
    }
    request.filters.push_back(std::move(filter));
  }
  request.default_path = Utf8(path);
  return request;
}

// Runs a single-path dialog and hands its path over on Okay only.
TEV_DialogResult SinglePath(const tev::dialogs::Request& request, TEV_Char** out_path) {
  // Checked before Run, so no dialog opens when there is nowhere to put the result.
  if (out_path == nullptr) return TEV_DIALOG_ERROR;
  std::vector<std::string> paths;
  const Result result = tev::dialogs::Run(request, paths);
  // Any result other than Okay passes through by its numeric value, and *out_path is left
  // untouched.
  if (result != Result::Okay) return static_cast<TEV_DialogResult>(result);
  TEV_Char* copy = tev::dialogs::HandOverPath(paths.front());
  if (copy == nullptr) return TEV_DIALOG_ERROR;
  *out_path = copy;
  return TEV_DIALOG_OKAY;
}

// Turns any exception into TEV_DIALOG_ERROR, so none crosses the C boundary.
template <typename Body>
TEV_DialogResult Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return TEV_DIALOG_ERROR;
  }
}

}  // namespace

extern "C" {

// Returns 1 on success, and 0 on failure or on any exception.
TEVNATIVE_API int32_t TEV_Initialize(void) {
  try {
    return tev::dialogs::Initialize() ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

TEVNATIVE_API void TEV_Shutdown(void) { tev::dialogs::Shutdown(); }

TEVNATIVE_API TEV_DialogResult TEV_OpenFileDialog(TEV_Char** out_path, const TEV_FilterItem* filters,
                                                  uint32_t filter_count, const TEV_Char* default_path) {
  return Guarded([&] { return SinglePath(MakeRequest(Kind::Open, filters, filter_count, default_path), out_path); });
}

TEVNATIVE_API TEV_DialogResult TEV_SaveFileDialog(TEV_Char** out_path, const TEV_FilterItem* filters,
                                                  uint32_t filter_count, const TEV_Char* default_path,
                                                  const TEV_Char* default_name) {
  return Guarded([&] {
    auto request = MakeRequest(Kind::Save, filters, filter_count, default_path);
    request.default_name = Utf8(default_name);
    return SinglePath(request, out_path);
  });
}

TEVNATIVE_API TEV_DialogResult TEV_PickFolder(TEV_Char** out_path, const TEV_Char* default_path) {
  return Guarded([&] { return SinglePath(MakeRequest(Kind::Folder, nullptr, 0, default_path), out_path); });
}

TEVNATIVE_API TEV_DialogResult TEV_OpenFileDialogMultiple(TEV_PathSet* out_set, const TEV_FilterItem* filters,
                                                          uint32_t filter_count, const TEV_Char* default_path) {
  return Guarded([&]() -> TEV_DialogResult {
    if (out_set == nullptr) return TEV_DIALOG_ERROR;
    auto items = std::make_unique<ItemSet>();
    const Result result =
        tev::dialogs::Run(MakeRequest(Kind::OpenMultiple, filters, filter_count, default_path), items->paths);
    if (result != Result::Okay) return static_cast<TEV_DialogResult>(result);
    // The array is sized for every path, but count can end up smaller, because paths that cannot
    // be handed over are skipped while the result is still Okay.
    auto** array = static_cast<TEV_Char**>(std::malloc(items->paths.size() * sizeof(TEV_Char*)));
    if (array == nullptr) return TEV_DIALOG_ERROR;
    uint64_t count = 0;
    for (const std::string& path : items->paths) {
      if (TEV_Char* copy = tev::dialogs::HandOverPath(path))
        array[count++] = copy;  // a path that cannot be had is skipped
    }
    out_set->count = count;
    out_set->paths = array;
    // The set takes ownership last, so on every earlier return the unique_ptr frees the items.
    out_set->items = items.release();
    return TEV_DIALOG_OKAY;
  });
}

TEVNATIVE_API void TEV_FreePathSet(TEV_PathSet* set) {
  // A null set is ignored. Otherwise each handed-over path is released, then the array, then the
  // ItemSet.
  if (set == nullptr) return;
  if (set->paths != nullptr) {
    for (uint64_t i = 0; i < set->count; ++i) tev::dialogs::ReleaseHandedPath(set->paths[i]);
    std::free(set->paths);
  }
  delete static_cast<ItemSet*>(set->items);
}

}  // extern "C"
