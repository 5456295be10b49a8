#pragma once
// GDK input in the terms the browser host library takes: Windows
// virtual-key codes and its event-flag bits (TEVBROWSER_FLAG_*).
#include <cstdint>

#include <gdk/gdk.h>

#include "TEVBrowser.h"

namespace tev_view {

std::uint32_t FlagsFromState(guint state);
// 0 for keys with no virtual-key code.
int VirtualKey(guint keyval);
bool IsKeypad(guint keyval);

}  // namespace tev_view
