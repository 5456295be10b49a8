/*
 * Serves the host's requests after start-up: each handler decodes its record, finds the browser
 * named by the record's handle, validates the input and then acts on the BrowserClient and its
 * engine browser. Three requests carry answers: CreateBrowser (a handle), ProcessEvents (queued
 * events) and Render (frame metadata, with pixels copied into the shared section). The rest are
 * one-way. DispatchRequest indexes kRoutes by message id and passes the protocol's message name
 * for diagnostics. It keeps a handler's payload only when the protocol marks that message as
 * answered.
 */
#include "core/request_handlers.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/browser_client.h"
#include "core/client_app.h"
#include "core/decode_request.h"

namespace {

// The registry entry, or report and stop.
std::shared_ptr<BrowserClient> Lookup(const ClientContext& context, const char* name, std::int32_t handle) {
  // Logging happens here, so every caller can simply return on null.
  auto client = context.Find(handle);
  if (!client) std::fprintf(stderr, "CLIENT %s: Invalid browser handle %d\n", name, handle);
  return client;
}

// For requests that need the engine browser.
bool Created(const BrowserClient& client, const char* name) {
  // A request that needs the engine browser before it exists is dropped with a message; it is not
  // held for later.
  if (client.created()) return true;
  std::fprintf(stderr, "CLIENT %s: Browser has not yet been created\n", name);
  return false;
}

// The three together: the request decoded into `record` and the client
// of the browser it names (for `needs_browser` one whose engine browser
// exists), or null once the failure is reported.
template <msgpack::Record R>
std::shared_ptr<BrowserClient> DecodeAndFind(const ClientContext& context, const char* name, const Payload& payload,
                                             R& record, bool needs_browser) {
  // The order is fixed: decode first, because the handle is part of the record, then look the
  // handle up, then check creation only when needs_browser asks for it.
  if (!DecodeRequest(name, payload, record)) return nullptr;
  auto client = Lookup(context, name, record.handle);
  if (!client || (needs_browser && !Created(*client, name))) return nullptr;
  return client;
}

std::string Base64(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Reserves the exact padded length: every started group of 3 bytes gives 4 characters, e.g. 5
  // bytes give (5+2)/3*4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Handles whole 3-byte groups only. `i + 2 < size` stops before a partial group, leaving 0, 1 or
  // 2 bytes for the tail.
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts to uint8_t keep a negative char from sign-extending into the upper bits. The 24
    // packed bits are then cut into four 6-bit alphabet indices.
    const std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16 | static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                            static_cast<std::uint8_t>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // For a tail of one byte the output is two characters then "=="; for a tail of two bytes it is
  // three characters then "=".
  if (i < bytes.size()) {
    std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    // A third character exists only when a second tail byte was packed into v.
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Whether a view's frame (width x height x scale^2 pixels of 4 bytes) fits
// the section.
bool FrameFits(std::int32_t width, std::int32_t height, float scale) {
  // The product is computed in double so it cannot overflow int32. Both sides scale, hence scale
  // squared: 1920x1080 at scale 2 is 3840x2160 pixels, times 4 bytes = 33,177,600 bytes.
  return static_cast<double>(width) * height * scale * scale * 4.0 <= static_cast<double>(kFrameBufferSize);
}

// The longest side, in physical pixels, that a window system's surfaces take
// (X's drawables end at 32767): a longer one fails inside the engine, which
// ends the program and every browser with it.
constexpr double kMaxViewSide = 32767;

// Each scaled side is rounded up before the test. For example, a width of 20000 at scale 1.5 gives
// 30000 and fits, while at scale 2 it gives 40000 and is rejected.
bool SidesFit(std::int32_t width, std::int32_t height, float scale) {
  return std::ceil(static_cast<double>(width) * scale) <= kMaxViewSide &&
         std::ceil(static_cast<double>(height) * scale) <= kMaxViewSide;
}

engine::MouseEvent Mouse(std::int32_t x, std::int32_t y, std::uint32_t modifiers) { return {x, y, modifiers}; }

}  // namespace

// The HTML is Base64-encoded, then the three non-alphanumeric Base64 characters are
// percent-escaped, so the payload holds only letters, digits and %XX sequences. For example, each
// '+' becomes %2B.
std::string HtmlDataUrl(const std::string& html) {
  std::string url = "data:text/html;base64,";
  for (char c : Base64(html)) {
    if (c == '+') {
      url += "%2B";
    } else if (c == '/') {
      url += "%2F";
    } else if (c == '=') {
      url += "%3D";
    } else {
      url += c;
    }
  }
  return url;
}

// Returns 0 on every failure, and the pre-increment makes the first handle 1, so 0 never names a
// browser. The counter advances even when creation fails, so handles are never reused.
std::int32_t HandleCreateBrowser(ClientContext& context, const Payload& payload) {
  IPCCreateBrowser request;
  if (!DecodeRequest("CreateBrowser", payload, request)) return 0;
  std::fprintf(stderr, "CLIENT: CreateBrowser: %s\n", request.url.c_str());
  const std::int32_t handle = ++context.handle_counter;
  auto client = std::make_shared<BrowserClient>(handle, ContextEventSinks(), PageBrowserSettings(), request.url);
  // When the engine is absent or refuses the browser, the client is never registered, so later
  // requests with this handle are reported as invalid.
  if (context.engine == nullptr ||
      !context.engine->CreateBrowser(PageWindow(), client, client->initial_url(), client->settings())) {
    std::fprintf(stderr, "CLIENT CreateBrowsers: Failed to create browser\n");
    return 0;
  }
  context.registry.emplace(handle, std::move(client));
  return handle;
}

// A failed decode returns an empty response without running the engine. Otherwise the engine's
// loop work runs before the queues are drained, so anything queued during that work goes out in
// this same reply, up to reply_limit.
IPCProcessEventsResponse HandleProcessEvents(ClientContext& context, const Payload& payload,
                                             std::uint64_t reply_limit) {
  IPCProcessEvents request;
  if (!DecodeRequest("ProcessEvents", payload, request)) return {};
  if (context.engine != nullptr) context.engine->DoMessageLoopWork();
  return TakeReply(context.queues, reply_limit);
}

IPCRenderResponse HandleRender(ClientContext& context, const Payload& payload) {
  // The default result means no new frame and cursor 0.
  IPCRenderResponse result{false, 0, 0, 0};
  IPCBrowserRequest request;
  auto client = DecodeAndFind(context, "Render", payload, request, false);
  if (!client) return result;
  if (client->frame_dirty) {
    const std::size_t bytes = client->pixels.size();
    // The section must be mapped and large enough. Otherwise nothing is copied, yet frame_dirty is
    // still cleared below, so this frame is not offered again until the flag is set once more.
    if (bytes > context.frame_buffer.size || context.frame_buffer.view == nullptr) {
      // Never past the end of the section: the host is told nothing new arrived.
      std::fprintf(stderr, "CLIENT Render: Frame of %dx%d does not fit the frame buffer\n", client->pixel_width,
                   client->pixel_height);
    } else {
      std::memcpy(context.frame_buffer.view, client->pixels.data(), bytes);
      // The reply carries pixel_width and pixel_height, the size of the buffer just copied, not
      // the view's logical size.
      result = {true, client->pixel_width, client->pixel_height, 0};
    }
  }
  // The cursor goes out on every reply, even when no new frame does.
  result.cursor = client->cursor;
  client->frame_dirty = false;
  return result;
}

namespace {

// One function per one-way request, each told the request's name for its
// diagnostics.
using OneWayHandler = void (*)(ClientContext& context, const char* name, const Payload& payload);

// needs_browser is false here, so a browser whose engine browser was never created can still be
// closed. The registry entry stays in place.
void DestroyBrowser(ClientContext& context, const char* name, const Payload& payload) {
  IPCBrowserRequest r;
  if (auto c = DecodeAndFind(context, name, payload, r, false)) c->Close();
}

void SetSize(ClientContext& context, const char* name, const Payload& payload) {
  IPCSetSize r;
  auto c = DecodeAndFind(context, name, payload, r, false);
  if (!c) return;
  // The checks run in order, and only the first failing one is logged. The view keeps its previous
  // size and scale after any failure.
  if (r.width <= 0) {
    std::fprintf(stderr, "CLIENT SetSize: Width must be greater than 0, is %d\n", r.width);
  } else if (r.height <= 0) {
    std::fprintf(stderr, "CLIENT SetSize: Height must be greater than 0, is %d\n", r.height);
  } else if (!(r.scale_factor > 0)) {
    std::fprintf(stderr, "CLIENT SetSize: Scale factor must be greater than 0, is %f\n", r.scale_factor);
  } else if (!FrameFits(r.width, r.height, r.scale_factor)) {
    // The view keeps its size: such a frame could never be delivered, and
    // painting it would cost the engine gigabytes.
    std::fprintf(stderr, "CLIENT SetSize: A view of %dx%d at scale %g does not fit the frame buffer\n", r.width,
                 r.height, r.scale_factor);
  } else if (!SidesFit(r.width, r.height, r.scale_factor)) {
    std::fprintf(stderr, "CLIENT SetSize: A view of %dx%d at scale %g has a side over 32767 pixels\n", r.width,
                 r.height, r.scale_factor);
  } else {
    // The engine is told only when the logical size actually changes and the browser exists.
    // Before creation the new values are only stored.
    if (r.width != c->view_width || r.height != c->view_height) {
      c->view_width = r.width;
      c->view_height = r.height;
      if (c->created()) {
        c->browser()->WasResized();
        c->browser()->Invalidate();
      }
    }
    // The scale is always stored, but the engine is notified only when it differs from the
    // previous value.
    const float previous = c->scale_factor;
    c->scale_factor = r.scale_factor;
    if (r.scale_factor != previous && c->created()) c->browser()->NotifyScreenInfoChanged();
  }
}

void SetZoom(ClientContext& context, const char* name, const Payload& payload) {
  IPCSetZoom r;
  auto c = DecodeAndFind(context, name, payload, r, false);
  if (!c) return;
  // !(zoom > 0) rejects zero, negative values and NaN alike.
  if (!(r.zoom > 0)) {
    std::fprintf(stderr, "CLIENT SetZoom: Zoom must be greater than 0, is %f\n", r.zoom);
    return;
  }
  // The zoom is stored even before creation; it reaches the engine only when the browser exists.
  c->zoom = r.zoom;
  if (c->created()) c->browser()->SetZoomLevel(r.zoom);
}

void ExecuteJavascript(ClientContext& context, const char* name, const Payload& payload) {
  IPCExecuteJavascript r;
  // The code runs with "Host" as its source name and 0 as its start line.
  if (auto c = DecodeAndFind(context, name, payload, r, true)) c->browser()->ExecuteJavaScript(r.code, "Host", 0);
}

void Navigate(ClientContext& context, const char* name, const Payload& payload) {
  IPCBrowserFlag r;
  auto c = DecodeAndFind(context, name, payload, r, true);
  if (!c) return;
  engine::Browser& b = *c->browser();
  // A true flag means forward and false means back. A move the history does not allow is ignored
  // without a message.
  if (r.flag && b.CanGoForward()) {
    b.GoForward();
  } else if (!r.flag && b.CanGoBack()) {
    b.GoBack();
  }
}

// GoToURL and GoToHTML: an address, or a page's HTML turned into one.
void LoadContent(ClientContext& context, const char* name, const Payload& payload, bool html) {
  // This handler does not use DecodeAndFind so that the empty-content check can sit between the
  // lookup and the creation check. An empty address is therefore reported even for a browser that
  // is not yet created.
  IPCLoadContent r;
  if (!DecodeRequest(name, payload, r)) return;
  auto c = Lookup(context, name, r.handle);
  if (!c) return;
  if (r.content.empty()) {
    std::fprintf(stderr, "CLIENT %s: URL is empty\n", name);
    return;
  }
  if (!Created(*c, name)) return;
  // The flag is set before StopLoad and LoadURL so it is already in place when either acts.
  c->skip_unload = r.skip_unload;
  c->browser()->StopLoad();
  c->browser()->LoadURL(html ? HtmlDataUrl(r.content) : r.content);
}

void GoToURL(ClientContext& context, const char* name, const Payload& payload) {
  LoadContent(context, name, payload, false);
}

void GoToHTML(ClientContext& context, const char* name, const Payload& payload) {
  LoadContent(context, name, payload, true);
}

void Reload(ClientContext& context, const char* name, const Payload& payload) {
  IPCBrowserFlag r;
  auto c = DecodeAndFind(context, name, payload, r, true);
  if (!c) return;
  // A true flag reloads while ignoring the cache.
  r.flag ? c->browser()->ReloadIgnoreCache() : c->browser()->Reload();
}

void StopLoading(ClientContext& context, const char* name, const Payload& payload) {
  IPCBrowserRequest r;
  if (auto c = DecodeAndFind(context, name, payload, r, true)) c->browser()->StopLoad();
}

void ShowDevTools(ClientContext& context, const char* name, const Payload& payload) {
  IPCBrowserRequest r;
  if (auto c = DecodeAndFind(context, name, payload, r, true)) {
    c->browser()->ShowDevTools(DevToolsWindow(), DevToolsBrowserSettings());
  }
}

void ClearCookies(ClientContext& context, const char* name, const Payload& payload) {
  IPCBrowserRequest r;
  auto c = DecodeAndFind(context, name, payload, r, true);
  // A failure is only logged; nothing is reported back to the host.
  if (c && !c->browser()->DeleteAllCookies()) std::fprintf(stderr, "CLIENT ClearCookies: Failed to clear cookies\n");
}

void SetDialogResult(ClientContext& context, const char* name, const Payload& payload) {
  IPCSetDialogResult r;
  // AnswerDialog's false, meaning no dialog is pending, is ignored here.
  if (auto c = DecodeAndFind(context, name, payload, r, true)) c->AnswerDialog(r.success, r.user_input);
}

void SetContextMenuResult(ClientContext& context, const char* name, const Payload& payload) {
  IPCBrowserValue r;
  // The command id is passed to the engine without any check.
  if (auto c = DecodeAndFind(context, name, payload, r, true)) c->AnswerContextMenu(r.value);
}

void SetFileDialogResult(ClientContext& context, const char* name, const Payload& payload) {
  IPCSetFileDialogResult r;
  if (auto c = DecodeAndFind(context, name, payload, r, true)) c->AnswerFileDialog(r.paths);
}

void SendMouseClickEvent(ClientContext& context, const char* name, const Payload& payload) {
  IPCMouseClickEvent r;
  auto c = DecodeAndFind(context, name, payload, r, true);
  if (!c) return;
  c->browser()->SendMouseClickEvent(Mouse(r.x, r.y, r.modifiers), static_cast<engine::MouseButton>(r.button),
                                    r.mouse_up, r.click_count);
}

void SendMouseWheelEvent(ClientContext& context, const char* name, const Payload& payload) {
  IPCMouseWheelEvent r;
  if (auto c = DecodeAndFind(context, name, payload, r, true)) {
    c->browser()->SendMouseWheelEvent(Mouse(r.x, r.y, r.modifiers), r.delta_x, r.delta_y);
  }
}

void SendMouseMoveEvent(ClientContext& context, const char* name, const Payload& payload) {
  IPCMouseMoveEvent r;
  auto c = DecodeAndFind(context, name, payload, r, true);
  if (!c) return;
  // A point outside [0, view_width) x [0, view_height) in view coordinates counts as leaving the
  // view. For example, with the default 512 width, x = 512 is already outside.
  const bool leave = r.x < 0 || r.x >= c->view_width || r.y < 0 || r.y >= c->view_height;
  c->browser()->SendMouseMoveEvent(Mouse(r.x, r.y, r.modifiers), leave);
}

void SendKeyEvent(ClientContext& context, const char* name, const Payload& payload) {
  IPCKeyEvent r;
  auto c = DecodeAndFind(context, name, payload, r, true);
  if (!c) return;
  engine::KeyEvent k;
  // A release maps to KeyUp and anything else to RawKeyDown. The character fields are fixed rather
  // than taken from the request; typed characters arrive through SendCharacterEvent instead.
  k.type = r.key_up ? engine::KeyEventType::KeyUp : engine::KeyEventType::RawKeyDown;
  k.modifiers = r.modifiers;
  k.windows_key_code = r.windows_key_code;
  k.native_key_code = r.native_key_code;
  k.is_system_key = false;
  k.character = 1;
  k.unmodified_character = 1;
  k.focus_on_editable_field = true;
  c->browser()->SendKeyEvent(k);
}

void SendCharacterEvent(ClientContext& context, const char* name, const Payload& payload) {
  IPCCharacterEvent r;
  auto c = DecodeAndFind(context, name, payload, r, true);
  if (!c) return;
  engine::KeyEvent k;
  k.type = engine::KeyEventType::Char;
  k.modifiers = r.modifiers;
  // The character also fills windows_key_code, and the native code is 0.
  k.windows_key_code = r.character;
  k.native_key_code = 0;
  k.character = r.character;
  k.unmodified_character = r.unmodified_character;
  k.focus_on_editable_field = false;
  c->browser()->SendKeyEvent(k);
}

void SendFocusEvent(ClientContext& context, const char* name, const Payload& payload) {
  IPCBrowserFlag r;
  if (auto c = DecodeAndFind(context, name, payload, r, true)) c->browser()->SetFocus(r.flag);
}

void SendFrameCommand(ClientContext& context, const char* name, const Payload& payload) {
  IPCBrowserValue r;
  auto c = DecodeAndFind(context, name, payload, r, true);
  // Values outside the UNDO..SELECT_ALL range are dropped without a message before the cast to
  // engine::FrameCommand.
  if (!c || r.value < TEVBROWSER_FRAME_UNDO || r.value > TEVBROWSER_FRAME_SELECT_ALL) return;
  c->browser()->ExecuteFrameCommand(static_cast<engine::FrameCommand>(r.value));
}

// A one-way request's handler, or an answered request's, as the table
// takes them.
using RequestHandler = Payload (*)(ClientContext& context, const char* name, const Payload& payload);

// Adapts a void handler to RequestHandler by returning an empty payload, which DispatchRequest
// discards because one-way messages carry no reply.
template <void (*Handle)(ClientContext&, const char*, const Payload&)>
Payload OneWay(ClientContext& context, const char* name, const Payload& payload) {
  Handle(context, name, payload);
  return {};
}

// A failed creation answers with handle 0.
Payload CreateBrowser(ClientContext& context, const char*, const Payload& payload) {
  return ipc::Encode(IPCCreateBrowserResponse{HandleCreateBrowser(context, payload)});
}
Payload ProcessEvents(ClientContext& context, const char*, const Payload& payload) {
  return ipc::Encode(HandleProcessEvents(context, payload));
}
Payload Render(ClientContext& context, const char*, const Payload& payload) {
  return ipc::Encode(HandleRender(context, payload));
}

struct Route {
  IPCMessageType type;
  RequestHandler handle;  // null: not a request after start-up
};

// Every message by id; its name and whether it is answered are the
// protocol's (kMessages).
constexpr std::array<Route, kMessageTypeCount> kRoutes = {{
    {IPCMessageType::Initialize, nullptr},
    {IPCMessageType::CreateBrowser, CreateBrowser},
    {IPCMessageType::DestroyBrowser, OneWay<DestroyBrowser>},
    {IPCMessageType::ProcessEvents, ProcessEvents},
    {IPCMessageType::Render, Render},
    {IPCMessageType::SetSize, OneWay<SetSize>},
    {IPCMessageType::SetZoom, OneWay<SetZoom>},
    {IPCMessageType::ExecuteJavascript, OneWay<ExecuteJavascript>},
    {IPCMessageType::Navigate, OneWay<Navigate>},
    {IPCMessageType::GoToURL, OneWay<GoToURL>},
    {IPCMessageType::GoToHTML, OneWay<GoToHTML>},
    {IPCMessageType::Reload, OneWay<Reload>},
    {IPCMessageType::StopLoading, OneWay<StopLoading>},
    {IPCMessageType::ShowDevTools, OneWay<ShowDevTools>},
    {IPCMessageType::ClearCookies, OneWay<ClearCookies>},
    {IPCMessageType::SetDialogResult, OneWay<SetDialogResult>},
    {IPCMessageType::SetContextMenuResult, OneWay<SetContextMenuResult>},
    {IPCMessageType::SetFileDialogResult, OneWay<SetFileDialogResult>},
    {IPCMessageType::SendMouseClickEvent, OneWay<SendMouseClickEvent>},
    {IPCMessageType::SendMouseWheelEvent, OneWay<SendMouseWheelEvent>},
    {IPCMessageType::SendMouseMoveEvent, OneWay<SendMouseMoveEvent>},
    {IPCMessageType::SendKeyEvent, OneWay<SendKeyEvent>},
    {IPCMessageType::SendCharacterEvent, OneWay<SendCharacterEvent>},
    {IPCMessageType::SendFocusEvent, OneWay<SendFocusEvent>},
    {IPCMessageType::SendFrameCommand, OneWay<SendFrameCommand>},
}};

// Proves at compile time that entry i carries id i, so kRoutes[type] in DispatchRequest picks the
// right handler. A reordered or missing entry fails the build.
constexpr bool RoutesAreInIdOrder() {
  for (std::uint32_t i = 0; i < kMessageTypeCount; ++i) {
    if (static_cast<std::uint32_t>(kRoutes[i].type) != i) return false;
  }
  return true;
}
static_assert(RoutesAreInIdOrder(), "kRoutes is indexed by message id");

}  // namespace

bool DispatchRequest(ClientContext& context, std::uint32_t type, const Payload& payload,
                     std::optional<Payload>& reply) {
  // The reply is cleared first, so a rejected or one-way request never leaves an earlier payload
  // behind.
  reply.reset();
  const MessageInfo* message = FindMessage(type);
  // Thanks to the || order, kRoutes is indexed only after FindMessage has accepted the id.
  // Initialize has a null route, so after start-up it is reported as unknown.
  if (message == nullptr || kRoutes[type].handle == nullptr) {
    std::fprintf(stderr, "CLIENT: Unknown message type: %d\n", static_cast<int>(type));
    return false;
  }
  Payload answer = kRoutes[type].handle(context, message->name, payload);
  // An answered message gets a reply even when its handler failed: that reply is the handler's
  // default result, e.g. handle 0 or Render with no frame.
  if (message->replies) reply = std::move(answer);
  return true;
}
