/*
 * Receives one browser's engine callbacks and turns them into numbered events with compact JSON
 * payloads, posted through the sinks given at construction along with console lines and script
 * messages. It keeps the latest painted frame at four bytes per pixel, with a dirty flag and the
 * current cursor code. At most one JavaScript dialog, one file chooser and one context menu wait
 * for an answer at a time; their callbacks are held until an Answer method, a reset, a dismissal
 * or closing releases them. Close sets skip_unload before asking the engine to close, so a
 * beforeunload dialog raised by the close is answered "leave" without being posted, and
 * OnBeforeClose then frees the frame and the held callbacks.
 */
#include "core/browser_client.h"

#include <cstdio>

#include <cstring>

#include <nlohmann/json.hpp>

#include "events/context_menu.h"

// Each diagonal or single-edge resize folds into its axis: for example, NorthWestResize and
// SouthEastResize both give TEVBROWSER_CURSOR_NWSE_RESIZE.
std::int32_t CursorCode(engine::CursorType type) {
  using engine::CursorType;
  switch (type) {
    case CursorType::Move: return TEVBROWSER_CURSOR_MOVE;
    case CursorType::NorthWestResize:
    case CursorType::SouthEastResize:
    case CursorType::NorthWestSouthEastResize: return TEVBROWSER_CURSOR_NWSE_RESIZE;
    case CursorType::NorthEastResize:
    case CursorType::SouthWestResize:
    case CursorType::NorthEastSouthWestResize: return TEVBROWSER_CURSOR_NESW_RESIZE;
    case CursorType::EastResize:
    case CursorType::WestResize:
    case CursorType::EastWestResize: return TEVBROWSER_CURSOR_EW_RESIZE;
    case CursorType::NorthResize:
    case CursorType::SouthResize:
    case CursorType::NorthSouthResize: return TEVBROWSER_CURSOR_NS_RESIZE;
    case CursorType::Hand: return TEVBROWSER_CURSOR_HAND;
    case CursorType::IBeam: return TEVBROWSER_CURSOR_IBEAM;
    // Every cursor kind not listed above is reported as the pointer.
    default: return TEVBROWSER_CURSOR_POINTER;
  }
}

// Before any paint, the frame is 512 × 512 × 4 = 1,048,576 zero bytes.
BrowserClient::BrowserClient(std::int32_t handle, EventSinks sinks, engine::BrowserSettings settings,
                             std::string initial_url)
    : pixels(512u * 512u * 4u, 0),
      handle_(handle),
      sinks_(sinks),
      settings_(settings),
      initial_url_(std::move(initial_url)) {}

// Held callbacks are dropped without being continued or cancelled.
BrowserClient::~BrowserClient() {
  if (browser_) Close();
  pending_dialog_.reset();
  pending_file_dialog_.reset();
  pending_menu_.reset();
}

// The zoom stored before the browser existed is applied once it does; only then is BrowserCreated
// posted.
void BrowserClient::OnAfterCreated(std::shared_ptr<engine::Browser> browser) {
  created_ = true;
  browser_ = std::move(browser);
  browser_->SetZoomLevel(zoom);
  Post(BrowserCreated, "");
}

// Swapping with an empty vector gives the frame's memory back, which clear() would keep, and
// clearing frame_dirty stops the old frame from being reported as new.
void BrowserClient::OnBeforeClose() {
  browser_.reset();
  created_ = false;
  // The handle stays registered, but a closed browser paints no more.
  std::vector<std::uint8_t>().swap(pixels);
  pixel_width = pixel_height = 0;
  frame_dirty = false;
  pending_dialog_.reset();  // none of these can be answered any more
  pending_file_dialog_.reset();
  pending_menu_.reset();
  Post(BrowserClosed, "");
}

// A skip set for one navigation is spent when the next main-frame load starts, so it cannot answer
// a later page's beforeunload.
void BrowserClient::OnLoadStart(bool main_frame) {
  if (main_frame) skip_unload = false;
}

namespace {

// Compact JSON with the keys in the catalogue's order; text that is not
// valid UTF-8 becomes U+FFFD rather than broken bytes.
std::string Json(const nlohmann::ordered_json& payload) {
  return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Addresses as events carry them. A data: address longer than
// kLongestDataAddress is its content (a GoToHTML document is its whole
// page, base64): it is named by what precedes its comma, as
// "data:text/html;base64,". Any other address is cut at kLongestAddress, with
// a line: a page choosing its own address (pushState) must not make every
// event megabytes.
constexpr std::size_t kLongestDataAddress = 1024;
constexpr std::size_t kLongestAddress = 65536;

// Example: a 2000-byte "data:text/html;base64,…" has its comma at index 21 and is reported as its
// first 22 bytes; with no comma in the first 1024 bytes, it is just "data:". Short data: addresses
// and others up to 65536 bytes pass whole.
std::string ReportedAddress(const std::string& url, bool say_cut = true) {
  if (url.rfind("data:", 0) == 0 && url.size() > kLongestDataAddress) {
    const std::size_t comma = url.find(',');
    if (comma != std::string::npos && comma < kLongestDataAddress) return url.substr(0, comma + 1);
    return "data:";
  }
  if (url.size() <= kLongestAddress) return url;
  if (say_cut) {
    std::fprintf(stderr, "CLIENT: An address of %zu bytes is cut to %zu for the host\n", url.size(), kLongestAddress);
  }
  std::size_t cut = kLongestAddress;
  while (cut > 0 && (static_cast<unsigned char>(url[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
  return url.substr(0, cut);
}

}  // namespace

// Without a browser_event sink, events are dropped silently.
void BrowserClient::Post(std::int32_t code, const std::string& payload) {
  if (sinks_.browser_event) sinks_.browser_event(handle_, code, payload);
}

void BrowserClient::OnLoadEnd(bool main_frame, int http_status, const std::string& url) {
  if (main_frame) Post(LoadEnded, Json({{"status", http_status}, {"url", ReportedAddress(url)}}));
}

void BrowserClient::OnAddressChange(bool main_frame, const std::string& url) {
  if (main_frame) Post(AddressChanged, Json({{"url", ReportedAddress(url)}}));
}

void BrowserClient::OnTitleChange(const std::string& title) { Post(TitleChanged, Json({{"title", title}})); }

void BrowserClient::OnLoadingStateChange(bool is_loading, bool can_go_back, bool can_go_forward) {
  Post(LoadingStateChanged,
       Json({{"isLoading", is_loading}, {"canGoBack", can_go_back}, {"canGoForward", can_go_forward}}));
}

void BrowserClient::OnLoadError(bool main_frame, int error_code, const std::string& failed_url) {
  if (main_frame) Post(LoadFailed, Json({{"error", error_code}, {"url", ReportedAddress(failed_url)}}));
}

void BrowserClient::OnRenderProcessTerminated() { Post(RenderProcessTerminated, ""); }

void BrowserClient::OnCertificateError() { Post(CertificateError, ""); }

void BrowserClient::OnOpenURL(const std::string& target_url) {
  Post(OpenURL, Json({{"url", ReportedAddress(target_url)}}));
}

void BrowserClient::OnConsoleMessage(const std::string& message, const std::string& source, int line) {
  // Many lines share a source: the cut is said for addresses, not for each line.
  if (sinks_.console) sinks_.console(handle_, message, ReportedAddress(source, false), line);
}

void BrowserClient::OnScriptMessage(int code, const std::string& text) {
  if (sinks_.script_event) sinks_.script_event(handle_, code, text);
}

// While a dialog is pending, the new callback is neither kept nor called; otherwise it is held and
// the dialog is posted with its type as an integer.
bool BrowserClient::OnJSDialog(engine::JsDialogType type, const std::string& message, const std::string& default_prompt,
                               std::shared_ptr<engine::DialogCallback> callback, bool& suppress) {
  if (pending_dialog_) {
    suppress = true;  // the open dialog stays; the new one is dropped
    return false;
  }
  pending_dialog_ = std::move(callback);
  Post(JavaScriptDialog,
       Json({{"dialogType", static_cast<int>(type)}, {"messageText", message}, {"defaultPromptText", default_prompt}}));
  return true;
}

// Order matters: a pending skip wins even over an open dialog and is spent once; each path either
// answers the callback at once or holds it.
bool BrowserClient::OnBeforeUnloadDialog(const std::string& message, bool,
                                         std::shared_ptr<engine::DialogCallback> callback) {
  if (skip_unload) {
    skip_unload = false;
    callback->Continue(true, "");  // leave without asking
    return true;
  }
  if (pending_dialog_) {
    callback->Continue(false, "");  // another dialog is open: stay
    return true;
  }
  pending_dialog_ = std::move(callback);
  Post(JavaScriptDialog, Json({{"dialogType", 3}, {"messageText", message}, {"defaultPromptText", ""}}));
  return true;
}

// The held callback is dropped without an answer.
void BrowserClient::OnResetDialogState() {
  pending_dialog_.reset();
  Post(DialogReset, "");
}

// The event code is FileDialogOpen plus the mode's integer value.
bool BrowserClient::OnFileDialog(engine::FileDialogMode mode, const std::string& default_path,
                                 const std::vector<std::string>& extensions,
                                 const std::vector<std::string>& descriptions,
                                 std::shared_ptr<engine::FileDialogCallback> callback) {
  if (pending_file_dialog_) pending_file_dialog_->Cancel();  // the newer chooser replaces it
  pending_file_dialog_ = std::move(callback);
  Post(FileDialogOpen + static_cast<int>(mode),
       Json({{"default_path", default_path}, {"extensions", extensions}, {"descriptions", descriptions}}));
  return true;
}

bool BrowserClient::AnswerDialog(bool success, const std::string& user_input) {
  if (!pending_dialog_) return false;
  // The slot is emptied before Continue runs, so a dialog opened from inside Continue finds none
  // pending; false means nothing was waiting.
  const auto callback = std::move(pending_dialog_);
  pending_dialog_.reset();
  callback->Continue(success, user_input);
  return true;
}

bool BrowserClient::AnswerFileDialog(const std::vector<std::string>& paths) {
  if (!pending_file_dialog_) return false;
  const auto callback = std::move(pending_file_dialog_);
  pending_file_dialog_.reset();
  callback->Continue(paths);
  return true;
}

engine::Rect BrowserClient::GetViewRect() { return {0, 0, view_width, view_height}; }

float BrowserClient::GetDeviceScaleFactor() { return scale_factor; }

void BrowserClient::OnPaint(const std::vector<engine::Rect>& dirty, const void* buffer, int width, int height) {
  // The frame is read as tightly packed rows of width × 4 bytes.
  if (width <= 0 || height <= 0 || buffer == nullptr) return;
  const auto* source = static_cast<const std::uint8_t*>(buffer);
  if (width == pixel_width && height == pixel_height) {
    // Only the damaged rows of each rectangle, clipped to the view.
    for (const auto& r : dirty) {
      const int x0 = std::max(r.x, 0), x1 = std::min(r.x + r.width, width);
      const int y0 = std::max(r.y, 0), y1 = std::min(r.y + r.height, height);
      // A rectangle with no columns left after clipping is skipped; one with no rows leaves the
      // row loop empty.
      if (x1 <= x0) continue;
      for (int row = y0; row < y1; ++row) {
        // Example: width 800, row 10, x0 5 gives (10 × 800 + 5) × 4 = 32020.
        const std::size_t at = (static_cast<std::size_t>(row) * width + x0) * 4;
        std::memcpy(pixels.data() + at, source + at, static_cast<std::size_t>(x1 - x0) * 4);
      }
    }
  } else {
    pixel_width = width;
    pixel_height = height;
    // At a new size, the whole frame is taken, whatever the dirty list says.
    pixels.assign(source, source + static_cast<std::size_t>(width) * height * 4);
  }
  frame_dirty = true;
}

void BrowserClient::OnCursorChange(engine::CursorType type) { cursor = CursorCode(type); }

// With no browser this does nothing; skip_unload is set before CloseBrowser so that
// OnBeforeUnloadDialog answers "leave".
void BrowserClient::Close() {
  if (!browser_) return;
  skip_unload = true;
  browser_->CloseBrowser(true);
}

bool BrowserClient::RunContextMenu(const engine::ContextMenuParams& params, const std::vector<engine::MenuItem>& model,
                                   std::shared_ptr<engine::ContextMenuCallback> callback) {
  // The newcomer is cancelled rather than held, so the engine is never left waiting on it.
  if (pending_menu_) {
    callback->Cancel();  // one menu at a time: the open one stays
    return true;
  }
  pending_menu_ = std::move(callback);
  Post(ContextMenu,
       Json({{"menu", SerializeMenu(model)}, {"x", params.x}, {"y", params.y}, {"origin", ContextMenuOrigin(params)}}));
  return true;
}

// The held menu callback is dropped without an answer.
void BrowserClient::OnContextMenuDismissed() {
  pending_menu_.reset();
  Post(ContextMenuDismissed, "");
}

bool BrowserClient::AnswerContextMenu(int command_id) {
  // As with dialogs, the slot is cleared before Continue; false means no menu was open.
  if (!pending_menu_) return false;
  const auto callback = std::move(pending_menu_);
  pending_menu_.reset();
  callback->Continue(command_id, 0);
  return true;
}
