#include "x_server.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tev_test {

std::string XServer::Start(const char* screen) {
  // The server writes its display number on descriptor 3 once it is ready.
  int fds[2];
  if (pipe(fds) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", nullptr};
  const int spawned = posix_spawnp(&server_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    server_ = 0;
    close(fds[0]);
    return "";
  }
  // The number and its line feed come in two writes, and the server ends
  // if its reader is gone before the second: read the whole line.
  char number[16] = {};
  std::size_t got = 0;
  while (got < sizeof number - 1 && std::memchr(number, '\n', got) == nullptr) {
    const ssize_t n = read(fds[0], number + got, sizeof number - 1 - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fds[0]);
  if (std::memchr(number, '\n', got) == nullptr) {
    Stop();
    return "";
  }
  return ":" + std::string(number, std::strcspn(number, "\n"));
}

void XServer::Stop() {
  if (server_ <= 0) return;
  kill(server_, SIGTERM);
  waitpid(server_, nullptr, 0);
  server_ = 0;
}

}  // namespace tev_test
