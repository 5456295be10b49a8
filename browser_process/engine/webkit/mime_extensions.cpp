/*
 * Maps a MIME type to its file extensions, read from the shared-MIME globs2 file on the first call
 * and kept for the process's life. A missing file gives an empty table, and an unknown type gives
 * "".
 */
#include "engine/webkit/mime_extensions.h"

#include <fstream>
#include <map>

namespace engine::webkit {

// GIO answers the reverse question only, so the shared-MIME globs are read
// once.
std::string MimeExtensions(const std::string& mime) {
  static const std::map<std::string, std::string> table = [] {
    std::map<std::string, std::string> globs;
    std::ifstream in("/usr/share/mime/globs2");
    std::string line;
    while (std::getline(in, line)) {
      // weight:type:pattern[:flags]
      if (line.empty() || line[0] == '#') continue;
      const auto first = line.find(':');
      const auto second = first == std::string::npos ? first : line.find(':', first + 1);
      if (second == std::string::npos) continue;
      const std::string type = line.substr(first + 1, second - first - 1);
      std::string pattern = line.substr(second + 1);
      pattern = pattern.substr(0, pattern.find(':'));
      // Only plain "*.ext" patterns count; patterns with a further *, ? or [ after the dot are
      // skipped.
      if (pattern.rfind("*.", 0) != 0 || pattern.find_first_of("*?[", 2) != std::string::npos) continue;
      std::string& joined = globs[type];
      // Extensions keep their dot and are joined by semicolons: "*.jpg" and "*.jpeg" under
      // image/jpeg give ".jpg;.jpeg".
      const std::string extension = pattern.substr(1);
      // Wrapping both sides in semicolons makes the test match whole entries, so ".jp" is not
      // taken as already present in ".jpg".
      if ((";" + joined + ";").find(";" + extension + ";") != std::string::npos) continue;
      joined += (joined.empty() ? "" : ";") + extension;
    }
    return globs;
  }();
  const auto it = table.find(mime);
  return it == table.end() ? "" : it->second;
}

}  // namespace engine::webkit
