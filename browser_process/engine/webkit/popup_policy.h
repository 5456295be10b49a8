#pragma once
// Which new windows a page may have the host open: web addresses only, and
// one for each press, key or script of the host's (a user gesture), so one
// click cannot have the host open hundreds.
#include <string>

namespace engine::webkit {

// True for an http: or https: address.
bool IsWebAddress(const std::string& url);

class PopupPolicy {
 public:
  // The host pressed a button, a key, or ran a script in the page.
  void Gesture();
  // True when the page's request for `url` goes to the host; otherwise a
  // line says why it did not (the first refusal after a gesture; the others
  // are counted, and the count is said at the next gesture).
  bool Admit(const std::string& url);

 private:
  int allowance_ = 0;
  unsigned quiet_refusals_ = 0;
  bool said_ = false;
};

}  // namespace engine::webkit
