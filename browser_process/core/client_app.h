#pragma once
// How the engine is configured: the process-wide settings made from the
// host's start message, and each browser's settings and window. Only what a
// backend reads is kept; the engine's defaults stand for the rest.
#include "engine/engine.h"
#include "ipc/messages.h"

engine::Settings BuildEngineSettings(const IPCInitialize& init);
// A page's browser: windowless, 60 frames a second, opaque black behind the page.
engine::BrowserSettings PageBrowserSettings();
engine::WindowDescription PageWindow();
// The developer tools: a window of their own named "Inspector", the engine's
// browser settings.
engine::WindowDescription DevToolsWindow();
engine::BrowserSettings DevToolsBrowserSettings();

class ClientApp {
 public:
  // Writes "CLIENT: Initialize" (and the debugging port) and starts the engine.
  static bool InitializeEngine(engine::Engine& engine, const IPCInitialize& init);
};
