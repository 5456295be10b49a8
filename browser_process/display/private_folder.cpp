#include "display/private_folder.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace engine::webkit {
namespace {

std::string* g_folder = nullptr;

void RemoveFolder() {
  std::error_code ignored;
  if (g_folder != nullptr && !g_folder->empty()) std::filesystem::remove_all(*g_folder, ignored);
}

}  // namespace

// The program and the engine module each hold a copy of this file; the
// first to make the folder names it here, with this process's id, so that
// the other finds it (and a name inherited from another process is never
// taken, nor removed).
constexpr const char* kNamedFolder = "TEV_BROWSER_PRIVATE_FOLDER";

const std::string& PrivateFolder() {
  if (g_folder != nullptr) return *g_folder;
  g_folder = new std::string();
  const std::string mine = std::to_string(::getpid()) + ":";
  if (const char* named = std::getenv(kNamedFolder); named != nullptr && std::string(named).rfind(mine, 0) == 0) {
    *g_folder = named + mine.size();  // removed by the copy that made it
    return *g_folder;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tev-browser-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) != nullptr) {  // mode 0700
    *g_folder = name.data();
    setenv(kNamedFolder, (mine + *g_folder).c_str(), 1);
    std::atexit(RemoveFolder);
  }
  return *g_folder;
}

}  // namespace engine::webkit
