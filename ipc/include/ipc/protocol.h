#pragma once
// The browser protocol's vocabulary, the one place both sides take it from:
// the program's mode prefix, the message table (id, name, whether a reply
// comes back) and the codes and bits that travel in the records. The codes an
// application sees (browser events, cursors, input flags, mouse buttons,
// frame commands) are named in the public header, which this one includes.
#include <array>
#include <cstdint>
#include <string_view>

#include "TEVBrowser.h"

// browser_process runs in browser mode when its command line starts with
// this, followed by the inherited pipe's handle.
inline constexpr std::string_view kBrowserModePrefix = "--main-browser-process=";

enum class IPCMessageType : std::uint32_t {
  Initialize = 0,
  CreateBrowser = 1,
  DestroyBrowser = 2,
  ProcessEvents = 3,
  Render = 4,
  SetSize = 5,
  SetZoom = 6,
  ExecuteJavascript = 7,
  Navigate = 8,
  GoToURL = 9,
  GoToHTML = 10,
  Reload = 11,
  StopLoading = 12,
  ShowDevTools = 13,
  ClearCookies = 14,
  SetDialogResult = 15,
  SetContextMenuResult = 16,
  SetFileDialogResult = 17,
  SendMouseClickEvent = 18,
  SendMouseWheelEvent = 19,
  SendMouseMoveEvent = 20,
  SendKeyEvent = 21,
  SendCharacterEvent = 22,
  SendFocusEvent = 23,
  SendFrameCommand = 24,
};

struct MessageInfo {
  IPCMessageType type;
  const char* name;  // as diagnostics write it
  bool replies;      // the host waits for an answer of the same type
};

// Every message, at the index of its id.
inline constexpr std::array<MessageInfo, 25> kMessages = {{
    {IPCMessageType::Initialize, "Initialize", false},
    {IPCMessageType::CreateBrowser, "CreateBrowser", true},
    {IPCMessageType::DestroyBrowser, "DestroyBrowser", false},
    {IPCMessageType::ProcessEvents, "ProcessEvents", true},
    {IPCMessageType::Render, "Render", true},
    {IPCMessageType::SetSize, "SetSize", false},
    {IPCMessageType::SetZoom, "SetZoom", false},
    {IPCMessageType::ExecuteJavascript, "ExecuteJavascript", false},
    {IPCMessageType::Navigate, "Navigate", false},
    {IPCMessageType::GoToURL, "GoToURL", false},
    {IPCMessageType::GoToHTML, "GoToHTML", false},
    {IPCMessageType::Reload, "Reload", false},
    {IPCMessageType::StopLoading, "StopLoading", false},
    {IPCMessageType::ShowDevTools, "ShowDevTools", false},
    {IPCMessageType::ClearCookies, "ClearCookies", false},
    {IPCMessageType::SetDialogResult, "SetDialogResult", false},
    {IPCMessageType::SetContextMenuResult, "SetContextMenuResult", false},
    {IPCMessageType::SetFileDialogResult, "SetFileDialogResult", false},
    {IPCMessageType::SendMouseClickEvent, "SendMouseClickEvent", false},
    {IPCMessageType::SendMouseWheelEvent, "SendMouseWheelEvent", false},
    {IPCMessageType::SendMouseMoveEvent, "SendMouseMoveEvent", false},
    {IPCMessageType::SendKeyEvent, "SendKeyEvent", false},
    {IPCMessageType::SendCharacterEvent, "SendCharacterEvent", false},
    {IPCMessageType::SendFocusEvent, "SendFocusEvent", false},
    {IPCMessageType::SendFrameCommand, "SendFrameCommand", false},
}};

inline constexpr std::uint32_t kMessageTypeCount = kMessages.size();

constexpr bool MessagesAreInIdOrder() {
  for (std::uint32_t i = 0; i < kMessageTypeCount; ++i) {
    if (static_cast<std::uint32_t>(kMessages[i].type) != i) return false;
  }
  return true;
}
static_assert(MessagesAreInIdOrder(), "kMessages is indexed by message id");

// The table's entry for `type`, or null for an id outside the protocol.
constexpr const MessageInfo* FindMessage(std::uint32_t type) {
  return type < kMessageTypeCount ? &kMessages[type] : nullptr;
}

// The name used in diagnostics, or null for an id outside the protocol.
constexpr const char* MessageTypeName(std::uint32_t type) {
  const MessageInfo* info = FindMessage(type);
  return info != nullptr ? info->name : nullptr;
}
