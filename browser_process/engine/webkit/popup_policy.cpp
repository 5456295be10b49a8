/*
 * Decides which new-window requests go to the host. Gesture grants one web address per user
 * gesture, and Admit spends it. Admit logs the first refusal since the last gesture and counts the
 * rest.
 */
#include "engine/webkit/popup_policy.h"

#include <cstdio>

namespace engine::webkit {
namespace {

// An address in a line: its start only, as a page chooses its length.
std::string Shown(const std::string& url) { return url.size() > 200 ? url.substr(0, 200) + "..." : url; }

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  std::size_t i = 0;
  for (; prefix[i] != '\0'; ++i) {
    if (i >= text.size() || (text[i] | 0x20) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool IsWebAddress(const std::string& url) {
  return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://");
}

void PopupPolicy::Gesture() {
  if (quiet_refusals_ != 0) std::fprintf(stderr, "CLIENT: Refused %u more new windows\n", quiet_refusals_);
  quiet_refusals_ = 0;
  said_ = false;
  // The allowance is set to one, not added to, so gestures do not accumulate.
  allowance_ = 1;
}

bool PopupPolicy::Admit(const std::string& url) {
  const bool web = IsWebAddress(url);
  if (web && allowance_ > 0) {
    --allowance_;
    return true;
  }
  // Example: after a gesture, a page asks for three http windows. The first is admitted, the
  // second is logged, and the third is counted and reported at the next gesture.
  if (said_) {
    ++quiet_refusals_;
  } else {
    said_ = true;
    std::fprintf(stderr,
                 web ? "CLIENT: Refused a new window beyond one for the user's gesture: %s\n"
                     : "CLIENT: Refused a new window for an address that is not http or https: %s\n",
                 Shown(url).c_str());
  }
  return false;
}

}  // namespace engine::webkit
