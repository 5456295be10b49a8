#include "display/private_display.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <cstring>
#include <string>

#include "platform/posix.h"
#include "display/private_folder.h"

namespace engine::webkit {
namespace {

platform::ProcessId g_server = platform::kNoProcess;

// Runs at exit, when no GDK call can reach the server any more; waits a
// little for it to tidy up.
void EndServer() { platform::AskToEnd(g_server, 1000); }

// Writes an authorisation file holding one random cookie for any display
// (family "wild", no number): the server takes only clients that show it,
// and only this user can read it. "" when it cannot be made.
std::string WriteAuthorisation() {
  const std::string& folder = PrivateFolder();
  if (folder.empty()) return "";
  unsigned char cookie[16];
  std::FILE* random = std::fopen("/dev/urandom", "rbe");
  const bool drawn = random != nullptr && std::fread(cookie, 1, sizeof cookie, random) == sizeof cookie;
  if (random != nullptr) std::fclose(random);
  if (!drawn) return "";
  std::string entry;
  auto field = [&entry](const void* bytes, std::size_t size) {
    entry += static_cast<char>(size >> 8);
    entry += static_cast<char>(size & 0xff);
    entry.append(static_cast<const char*>(bytes), size);
  };
  entry += "\xff\xff";  // FamilyWild
  field("", 0);         // address
  field("", 0);         // display number
  field("MIT-MAGIC-COOKIE-1", 18);
  field(cookie, sizeof cookie);
  const std::string path = folder + "/Xauthority";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return "";
  const bool written = ::write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
  ::close(fd);
  return written ? path : "";
}

std::string g_authorisation;

}  // namespace

bool BeginPrivateDisplay(PendingDisplay& pending) {
  g_authorisation = WriteAuthorisation();
  if (g_authorisation.empty()) {
    std::fprintf(stderr, "CLIENT: No authorisation file for the private X server; it will not be started\n");
    return false;
  }
  // The server writes its display number to descriptor 3, and takes only
  // clients with the cookie (no other local user). Nothing draws with GL
  // here; without GLX the server starts sooner.
  return platform::StartServerProcess({"Xvfb", "-displayfd", "3", "-auth", g_authorisation, "-screen", "0",
                                       "1920x1080x24", "-nolisten", "tcp", "-extension", "GLX"},
                                      3, pending.server, pending.report);
}

bool FinishPrivateDisplay(PendingDisplay& pending) {
  // The number and its line feed may come in separate writes; the server
  // fails if its reader is gone before the line is complete.
  char number[16] = {};
  std::size_t got = 0;
  while (got < sizeof number - 1 && std::memchr(number, '\n', got) == nullptr) {
    const long n = platform::ReadHandle(pending.report, number + got, sizeof number - 1 - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  platform::CloseHandle(pending.report);
  pending.report = platform::kInvalidHandle;
  if (got == 0 || std::memchr(number, '\n', got) == nullptr) {
    platform::EndProcessNow(pending.server);
    platform::WaitForExit(pending.server);
    pending.server = platform::kNoProcess;
    return false;
  }
  number[std::strcspn(number, "\n")] = 0;
  setenv("DISPLAY", (std::string(":") + number).c_str(), 1);
  setenv("XAUTHORITY", g_authorisation.c_str(), 1);
  g_server = pending.server;
  std::atexit(EndServer);
  return true;
}

bool StartPrivateDisplay() {
  PendingDisplay pending;
  return BeginPrivateDisplay(pending) && FinishPrivateDisplay(pending);
}

}  // namespace engine::webkit
