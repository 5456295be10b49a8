#pragma once
// A private X server (Xvfb) for the length of a test, on a free display.
#include <string>
#include <sys/types.h>

namespace tev_test {

class XServer {
 public:
  XServer() = default;
  ~XServer() { Stop(); }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // Starts Xvfb with one screen of `screen` ("WxHxDEPTH") and waits until it
  // takes connections: its display name (":N"), or "" when it did not start.
  std::string Start(const char* screen);
  // Ends the server, if it runs.
  void Stop();

 private:
  pid_t server_ = 0;
};

}  // namespace tev_test
