/*
 * Turns the host's start message into the engine's process-wide settings and supplies fixed
 * settings and windows for page and developer-tools browsers. InitializeEngine builds the
 * settings, logs the debugging port in debug mode, and hands them to the engine in one call whose
 * result it returns.
 */
#include "core/client_app.h"

#include <cstdio>

namespace {
constexpr int kRemoteDebuggingPort = 9222;
constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;
constexpr int kPageFrameRate = 60;
}  // namespace

engine::Settings BuildEngineSettings(const IPCInitialize& init) {
  engine::Settings s;
  s.cache_path = init.cache_path;
  s.user_agent = init.user_agent;
  s.log_file = init.log_file;
  s.log_severity = init.debug ? engine::LogSeverity::Verbose : engine::LogSeverity::Default;
  // Only debug mode sets a debugging port; otherwise the field stays 0.
  s.remote_debugging_port = init.debug ? kRemoteDebuggingPort : 0;
  s.background_color = kOpaqueBlack;
  return s;
}

// The braces fill the first two fields in order: the frame rate, then the background colour.
engine::BrowserSettings PageBrowserSettings() { return {kPageFrameRate, kOpaqueBlack}; }

engine::WindowDescription PageWindow() { return {true, ""}; }

engine::WindowDescription DevToolsWindow() { return {false, "Inspector"}; }

engine::BrowserSettings DevToolsBrowserSettings() { return {}; }

bool ClientApp::InitializeEngine(engine::Engine& engine, const IPCInitialize& init) {
  std::fprintf(stderr, "CLIENT: Initialize\n");
  const engine::Settings settings = BuildEngineSettings(init);
  if (init.debug) std::fprintf(stderr, "CLIENT: Remote debugging port: %d\n", kRemoteDebuggingPort);
  return engine.Initialize(settings);
}
