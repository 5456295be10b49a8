#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

#include <cstring>

#include "file_chooser.h"
#include "utf16.h"

namespace tev::dialogs {
namespace {

// Successful Initialize calls not yet undone, on the dialog thread.
int g_initialized = 0;

std::wstring Wide(const std::string& utf8) {
  const std::u16string text = Utf8ToUtf16(utf8);
  return std::wstring(text.begin(), text.end());
}

std::string Narrow(const wchar_t* wide) { return Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(wide))); }

// Releases a COM interface when it goes out of scope.
template <typename T>
struct Com {
  T* p = nullptr;
  ~Com() {
    if (p) p->Release();
  }
  T** operator&() { return &p; }
  T* operator->() const { return p; }
};

// Offers the caller's filters in order, then "All files"; the first is chosen
// and its first extension is the one appended to a name typed without one.
HRESULT AddFilters(IFileDialog* dialog, const std::vector<Filter>& filters) {
  std::vector<std::wstring> names, patterns;
  for (const Filter& f : filters) {
    std::wstring pattern;
    for (std::size_t i = 0; i < f.extensions.size(); ++i) pattern += (i ? L";*." : L"*.") + Wide(f.extensions[i]);
    names.push_back(Wide(f.name));
    patterns.push_back(pattern);
  }
  names.push_back(L"All files");
  patterns.push_back(L"*.*");
  std::vector<COMDLG_FILTERSPEC> specs;
  for (std::size_t i = 0; i < names.size(); ++i) specs.push_back({names[i].c_str(), patterns[i].c_str()});
  HRESULT hr = dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
  if (FAILED(hr)) return hr;
  hr = dialog->SetFileTypeIndex(1);
  if (FAILED(hr)) return hr;
  if (!filters.empty() && !filters.front().extensions.empty()) {
    hr = dialog->SetDefaultExtension(Wide(filters.front().extensions.front()).c_str());
  }
  return hr;
}

// Opens the dialog in `path` when it names a folder; a path that does not
// exist is ignored, any other failure to resolve it is an error.
HRESULT SetFolder(IFileDialog* dialog, const std::string& path) {
  if (path.empty()) return S_OK;
  Com<IShellItem> folder;
  const HRESULT hr = ::SHCreateItemFromParsingName(Wide(path).c_str(), nullptr, IID_PPV_ARGS(&folder.p));
  if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) ||
      hr == HRESULT_FROM_WIN32(ERROR_INVALID_DRIVE)) {
    return S_OK;
  }
  if (FAILED(hr)) return hr;
  // SetFolder, not SetDefaultFolder: the caller's folder wins over the one
  // the system remembers from earlier dialogs.
  return dialog->SetFolder(folder.p);
}

bool PathOf(IShellItem* item, std::string& path) {
  wchar_t* name = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) || name == nullptr) return false;
  path = Narrow(name);
  ::CoTaskMemFree(name);
  return true;
}

Result Outcome(HRESULT hr) { return hr == HRESULT_FROM_WIN32(ERROR_CANCELLED) ? Result::Cancel : Result::Error; }

}  // namespace

bool Initialize() {
  const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // S_FALSE: already initialised on this thread; it still needs its own uninitialise.
  if (FAILED(hr)) return false;
  ++g_initialized;
  return true;
}

void Shutdown() {
  if (g_initialized > 0) {
    --g_initialized;
    ::CoUninitialize();
  }
}

bool Initialized() { return g_initialized > 0; }

char16_t* HandOverPath(const std::string& utf8) {
  const std::u16string wide = Utf8ToUtf16(utf8);
  auto* copy = static_cast<char16_t*>(::CoTaskMemAlloc((wide.size() + 1) * sizeof(char16_t)));
  if (copy != nullptr) std::memcpy(copy, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  return copy;
}

void ReleaseHandedPath(char16_t* path) { ::CoTaskMemFree(path); }

Result Run(const Request& request, std::vector<std::string>& paths) {
  if (!Initialized()) return Result::Error;
  const bool saving = request.kind == Kind::Save;
  Com<IFileDialog> dialog;
  HRESULT hr = saving ? ::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_ALL, IID_IFileSaveDialog,
                                           reinterpret_cast<void**>(&dialog.p))
                      : ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_ALL, IID_IFileOpenDialog,
                                           reinterpret_cast<void**>(&dialog.p));
  if (FAILED(hr)) return Result::Error;
  FILEOPENDIALOGOPTIONS options = 0;
  if (FAILED(dialog->GetOptions(&options))) return Result::Error;
  options |= FOS_FORCEFILESYSTEM;
  if (request.kind == Kind::OpenMultiple) options |= FOS_ALLOWMULTISELECT;
  if (request.kind == Kind::Folder) options |= FOS_PICKFOLDERS;
  if (FAILED(dialog->SetOptions(options))) return Result::Error;
  if (request.kind != Kind::Folder && FAILED(AddFilters(dialog.p, request.filters))) return Result::Error;
  if (FAILED(SetFolder(dialog.p, request.default_path))) return Result::Error;
  if (saving && !request.default_name.empty() && FAILED(dialog->SetFileName(Wide(request.default_name).c_str()))) {
    return Result::Error;
  }

  hr = dialog->Show(nullptr);
  if (FAILED(hr)) return Outcome(hr);
  std::vector<std::string> chosen;
  if (request.kind == Kind::OpenMultiple) {
    Com<IFileOpenDialog> open;
    Com<IShellItemArray> items;
    DWORD count = 0;
    if (FAILED(dialog->QueryInterface(IID_IFileOpenDialog, reinterpret_cast<void**>(&open.p))) ||
        FAILED(open->GetResults(&items.p)) || FAILED(items->GetCount(&count))) {
      return Result::Error;
    }
    for (DWORD i = 0; i < count; ++i) {
      Com<IShellItem> item;
      std::string path;
      // An item without a file-system path is left out, not an error.
      if (SUCCEEDED(items->GetItemAt(i, &item.p)) && PathOf(item.p, path)) chosen.push_back(path);
    }
  } else {
    Com<IShellItem> item;
    std::string path;
    if (FAILED(dialog->GetResult(&item.p)) || !PathOf(item.p, path)) return Result::Error;
    chosen.push_back(path);
  }
  if (chosen.empty()) return Result::Error;
  paths = std::move(chosen);
  return Result::Okay;
}

}  // namespace tev::dialogs
