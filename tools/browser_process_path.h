#pragma once
// Where the tools find browser_process: beside themselves in a build tree,
// in ../libexec/tev once installed.
#include <filesystem>
#include <string>

#include "platform/executable_path.h"

inline std::string BrowserProcessPath() {
  const std::string beside = platform::BesideExecutable("browser_process");
  return std::filesystem::exists(beside) ? beside : platform::BesideExecutable("../libexec/tev/browser_process");
}
