// The engine-free core of browser_process, driven against the scripted
// engine: handles, the registry, every handler's checks and engine calls,
// painting and Render, the request loop over a real socket pair, the entry.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <thread>

#include "core/browser_client.h"
#include "core/client_app.h"
#include "core/client_context.h"
#include "core/entry.h"
#include "core/request_handlers.h"
#include "core/request_loop.h"
#include "events/context_menu.h"
#include "events/event_queues.h"
#include "scripted_engine.h"
#include "test_system.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using T = IPCMessageType;

// Joins this process's id with a value from std::random_device, so parallel test processes and
// repeated fixtures each get a section name of their own instead of opening one another run left
// behind.
std::string SectionName() {
  std::random_device device;
  return "TEVBrowserIPC_core_" + std::to_string(tev_test::ThisProcessId()) + "_" + std::to_string(device());
}

// Each test gets a fresh context wired to the scripted engine and a 4 MiB section mapped twice.
// section_ owns the name, and the context's frame buffer is a second mapping of the same bytes,
// which Render writes and the tests read back through its view.
class Core : public testing::Test {
 protected:
  void SetUp() override {
    // Made current first and unset last in TearDown, so the global lookup brackets everything the
    // test does with this context.
    ClientContext::SetCurrent(&context_);
    context_.engine = &engine_;
    // Created with the fixed 4 MiB size. A nonzero error stops the test before any handler could
    // write into an unmapped frame buffer.
    section_ = SharedMemory::Create(SectionName().c_str(), kSectionSize);
    ASSERT_EQ(section_.error, 0);
    // Opened again by the name the creation returned, the way the process maps a section the host
    // made. Both mappings see the same memory.
    context_.frame_buffer = SharedMemory::Open(section_.name->c_str(), kSectionSize);
    ASSERT_EQ(context_.frame_buffer.error, 0);
  }
  void TearDown() override {
    // The registry is cleared first so every browser client is destroyed while the frame buffer
    // and the current context still exist. The mappings are released after that, and the global is
    // cleared last.
    context_.registry.clear();
    context_.frame_buffer.Release();
    section_.Release();
    ClientContext::SetCurrent(nullptr);
  }

  // Sends a one-way request and returns what the handlers wrote.
  template <typename R>
  std::string OneWay(T type, const R& record) {
    // Standard error is captured around the dispatch so the handlers' log lines become the return
    // value. An empty string means the request passed every check.
    testing::internal::CaptureStderr();
    std::optional<Payload> reply;
    // DispatchRequest returns true for any type it knows, whatever the payload. A one-way type
    // must leave reply empty.
    EXPECT_TRUE(DispatchRequest(context_, static_cast<std::uint32_t>(type), ipc::Encode(record), reply));
    EXPECT_FALSE(reply) << "a one-way request was answered";
    return testing::internal::GetCapturedStderr();
  }
  // Creation logs a line naming the URL; it is captured and thrown away so tests see only the
  // handle. The handle is 0 when the engine refuses or the payload does not decode.
  std::int32_t Create(const std::string& url = "https://a.test/") {
    testing::internal::CaptureStderr();
    const std::int32_t handle = HandleCreateBrowser(context_, ipc::Encode(IPCCreateBrowser{url}));
    testing::internal::GetCapturedStderr();
    return handle;
  }
  // Sends one ProcessEvents request, which gives the engine one pass and returns whatever the
  // queues hold. Creation events, stored settings and closes only appear after it.
  IPCProcessEventsResponse Pump() { return HandleProcessEvents(context_, ipc::Encode(IPCProcessEvents{0})); }
  // The engine calls made since the last look.
  std::vector<std::string> NewCalls() {
    // Copies the calls past seen_ and moves seen_ to the end, so consecutive calls never report
    // the same engine call twice. Every DoMessageLoopWork entry is erased, so expected lists name
    // only the calls handlers make.
    std::vector<std::string> fresh(engine_.calls.begin() + static_cast<std::ptrdiff_t>(seen_), engine_.calls.end());
    seen_ = engine_.calls.size();
    std::erase(fresh, "DoMessageLoopWork");
    return fresh;
  }
  // Calls the handler directly rather than the dispatcher, so the reply record comes back without
  // encoding.
  IPCRenderResponse Render(std::int32_t handle) {
    return HandleRender(context_, ipc::Encode(IPCBrowserRequest{handle}));
  }

  // 4u << 20 is 4,194,304 bytes. That holds the default 512x512 frame of 1,048,576 bytes but not
  // the 1200x1000 frame of 4,800,000 bytes that one test paints.
  static constexpr std::uint32_t kSectionSize = 4u << 20;
  ClientContext context_;
  ScriptedEngine engine_;
  SharedMemory section_;
  // Position in engine_.calls up to which NewCalls has already reported.
  std::size_t seen_ = 0;
};

// Dispatches every known type except Initialize with an empty payload. Each handler must log its
// own unpack failure, and only the types the host waits on may fill reply.
TEST_F(Core, EveryRequestReachesItsHandlerAndTheAnsweredOnesGetAReadableReply) {
  // Empty payloads: each handler refuses the request under its own name, and
  // still the three requests the host waits on are answered with the record
  // it reads.
  std::vector<std::string> answered;
  for (const MessageInfo& message : kMessages) {
    if (message.type == IPCMessageType::Initialize) continue;
    std::optional<Payload> reply;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(DispatchRequest(context_, static_cast<std::uint32_t>(message.type), Bytes{}, reply)) << message.name;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(std::string("CLIENT ") + message.name + ": Failed to unpack message"), std::string::npos)
        << message.name << ": " << err;
    if (!reply) continue;
    answered.push_back(message.name);
    // Each reply is decoded into a record pre-filled with nonzero values, so the checks prove the
    // decode overwrote them with zeros.
    if (message.type == IPCMessageType::CreateBrowser) {
      IPCCreateBrowserResponse r{7};
      // ipc::Decode returns true on failure, so EXPECT_FALSE asserts that the refused creation
      // still sent a well-formed record, whose handle is 0.
      EXPECT_FALSE(ipc::Decode(*reply, r));
      EXPECT_EQ(r.handle, 0);
    } else if (message.type == IPCMessageType::ProcessEvents) {
      IPCProcessEventsResponse r;
      EXPECT_FALSE(ipc::Decode(*reply, r));
    } else if (message.type == IPCMessageType::Render) {
      IPCRenderResponse r{true, 1, 1, 1};
      EXPECT_FALSE(ipc::Decode(*reply, r));
      EXPECT_EQ(r, (IPCRenderResponse{false, 0, 0, 0}));
    }
  }
  // The list follows kMessages order and pins exactly which types are answered: CreateBrowser,
  // ProcessEvents and Render.
  EXPECT_EQ(answered, (std::vector<std::string>{"CreateBrowser", "ProcessEvents", "Render"}));
  // Initialize belongs to the start alone; past the table there is nothing.
  for (const std::uint32_t type : {0u, kMessageTypeCount, 0xffffffffu}) {
    std::optional<Payload> reply;
    testing::internal::CaptureStderr();
    // Type 0 is Initialize, kMessageTypeCount is one past the table, and 0xffffffff is the largest
    // value. All three return false, and the type is logged as int, so the last one prints as -1.
    EXPECT_FALSE(DispatchRequest(context_, type, Bytes{}, reply)) << type;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "CLIENT: Unknown message type: " + std::to_string(static_cast<int>(type)) + "\n");
    EXPECT_FALSE(reply) << type;
  }
}

// With refuse = {false, true, false} the engine turns down only the second creation. That attempt
// still uses handle 2, so the next success is 3.
TEST_F(Core, HandlesCountEveryDecodedCreateAndSkipRefusedOnes) {
  engine_.refuse = {false, true, false};
  EXPECT_EQ(Create(), 1);
  testing::internal::CaptureStderr();
  // A refused creation logs both the request line and the failure, and returns handle 0.
  EXPECT_EQ(HandleCreateBrowser(context_, ipc::Encode(IPCCreateBrowser{"https://refused.test/"})), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "CLIENT: CreateBrowser: https://refused.test/\nCLIENT CreateBrowsers: Failed to create browser\n");
  EXPECT_EQ(Create(), 3);
  testing::internal::CaptureStderr();
  // A two-byte payload that fails to unpack is rejected before any number is handed out.
  EXPECT_EQ(HandleCreateBrowser(context_, Bytes{0xa5, 'x'}), 0);
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      "CLIENT CreateBrowser: Failed to unpack message: tried to dereference out of range during deserialization\n");
  EXPECT_EQ(Create(), 4);  // an undecodable request takes no number
  // Three clients exist, with handles 1, 3 and 4. The refused number 2 leaves no entry.
  EXPECT_EQ(context_.registry.size(), 3u);
  EXPECT_FALSE(context_.Find(2));
}

// Until a Pump lets the engine report the browser as created, each handler either stores its
// request for later, drops it, or refuses it with a line.
TEST_F(Core, RequestsBeforeTheBrowserExistsAreStoredOrRefused) {
  const std::int32_t h = Create();
  // Script cannot run in a browser that does not exist yet, so this request is refused rather than
  // queued.
  EXPECT_EQ(OneWay(T::ExecuteJavascript, IPCExecuteJavascript{h, "1"}),
            "CLIENT ExecuteJavascript: Browser has not yet been created\n");
  // Size and zoom are kept on the client and applied once creation completes. Neither makes an
  // engine call here.
  EXPECT_EQ(OneWay(T::SetSize, IPCSetSize{h, 800, 600, 2.0f}), "");
  EXPECT_EQ(OneWay(T::SetZoom, IPCSetZoom{h, 1.5f}), "");
  EXPECT_EQ(OneWay(T::DestroyBrowser, IPCBrowserRequest{h}), "");  // nothing to close yet
  // Only the create request has reached the engine, windowless at 60 frames per second, matching
  // PageWindow and PageBrowserSettings.
  EXPECT_EQ(NewCalls(), (std::vector<std::string>{"CreateBrowser https://a.test/ windowless=1 fps=60"}));
  const auto reply = Pump();
  // The stored zoom reaches the engine at creation. The stored size shows only in the client's
  // view rect and scale, with no resize call.
  EXPECT_EQ(NewCalls(), (std::vector<std::string>{"browser1 SetZoomLevel 1.5"}));
  ASSERT_EQ(reply.browser_events.size(), 1u);
  // Code 0 with empty data is the created event for this handle.
  EXPECT_TRUE(reply.browser_events[0] == (IPCEvent{h, 0, ""}));
  const auto client = context_.Find(h);
  EXPECT_TRUE(client->created());
  EXPECT_EQ(client->GetViewRect().width, 800);
  EXPECT_EQ(client->GetDeviceScaleFactor(), 2.0f);
}

// Each bad request must produce exactly its line and no engine call. The frame-fit check
// multiplies width and height, each scaled, by 4 bytes against a fixed limit.
TEST_F(Core, ValidationAndLookupLines) {
  const std::int32_t h = Create();
  Pump();
  const struct {
    std::string expected;
    std::function<std::string()> send;
  } cases[] = {
      {"CLIENT SetSize: Width must be greater than 0, is 0\n",
       [&] {
         return OneWay(T::SetSize, IPCSetSize{h, 0, 0, 1});
       }},
      {"CLIENT SetSize: Height must be greater than 0, is -4\n",
       [&] {
         return OneWay(T::SetSize, IPCSetSize{h, 5, -4, 1});
       }},
      {"CLIENT SetSize: Scale factor must be greater than 0, is 0.000000\n",
       [&] {
         return OneWay(T::SetSize, IPCSetSize{h, 5, 5, 0});
       }},
      // Frames that could never pass through the 128 MiB section.
      {"CLIENT SetSize: A view of 20000x20000 at scale 1 does not fit the frame buffer\n",
       [&] {
         return OneWay(T::SetSize, IPCSetSize{h, 20000, 20000, 1});
       }},
      {"CLIENT SetSize: A view of 2147483647x1 at scale 1 does not fit the frame buffer\n",
       [&] {
         // 2147483647 times 4 does not fit a 32-bit int. The request must still be refused as not
         // fitting.
         return OneWay(T::SetSize, IPCSetSize{h, 2147483647, 1, 1});
       }},
      {"CLIENT SetSize: A view of 5793x5793 at scale 1 does not fit the frame buffer\n",
       [&] {
         // 5793 squared times 4 is 134,235,396 bytes, which is 17,668 past the 134,217,728 that
         // 8192x4096 fills exactly. 5792 would give 134,189,056 and fit.
         return OneWay(T::SetSize, IPCSetSize{h, 5793, 5793, 1});
       }},  // one pixel row over
      {"CLIENT SetSize: A view of 2048x2048 at scale 3 does not fit the frame buffer\n",
       [&] {
         // At scale 3 the frame is 6144x6144, or 150,994,944 bytes. A view that fits at scale 1 is
         // refused once scaled.
         return OneWay(T::SetSize, IPCSetSize{h, 2048, 2048, 3});
       }},
      {"CLIENT SetSize: A view of 5x5 at scale inf does not fit the frame buffer\n",
       [&] {
         // An infinite scale passes the greater-than-0 check and is caught only by the fit check.
         return OneWay(T::SetSize, IPCSetSize{h, 5, 5, std::numeric_limits<float>::infinity()});
       }},
      {"CLIENT SetZoom: Zoom must be greater than 0, is -1.000000\n",
       [&] {
         // Zoom is printed with six decimals, like the scale above.
         return OneWay(T::SetZoom, IPCSetZoom{h, -1});
       }},
      {"CLIENT GoToURL: URL is empty\n",
       [&] {
         return OneWay(T::GoToURL, IPCLoadContent{h, "", false});
       }},
      {"CLIENT GoToHTML: URL is empty\n",
       [&] {
         // GoToHTML uses the same wording as GoToURL for empty content.
         return OneWay(T::GoToHTML, IPCLoadContent{h, "", false});
       }},
      {"CLIENT GoToURL: Invalid browser handle 99\n",
       [&] {
         // Handle 99 was never issued. The line reports the number the host sent.
         return OneWay(T::GoToURL, IPCLoadContent{99, "x", false});
       }},
      {"CLIENT SendMouseMoveEvent: Invalid browser handle 0\n",
       [&] {
         // 0 is never a valid handle, because numbering starts at 1.
         return OneWay(T::SendMouseMoveEvent, IPCMouseMoveEvent{0, 1, 1, 0});
       }},
      {"CLIENT SetSize: Failed to unpack message: tried to dereference out of range during deserialization\n",
       [&] { return OneWay(T::SetSize, IPCBrowserRequest{h}); }},
  };
  // Clears the create and pump calls so each case below compares only what it caused.
  NewCalls();
  for (const auto& c : cases) {
    EXPECT_EQ(c.send(), c.expected);
    // Every refusal must stop before the engine is touched.
    EXPECT_EQ(NewCalls(), std::vector<std::string>{}) << c.expected;
  }
  // Refused sizes left the view as it was; a frame of exactly 128 MiB fits.
  EXPECT_EQ(context_.Find(h)->GetViewRect().width, 512);
  // 8192 x 4096 x 4 is exactly 134,217,728 bytes and is accepted. The size check does not use the
  // 4 MiB this fixture maps.
  EXPECT_EQ(OneWay(T::SetSize, IPCSetSize{h, 8192, 4096, 1}), "");
  EXPECT_EQ(context_.Find(h)->GetViewRect().width, 8192);
}

// The cases run in order against one browser, so each depends on the state the earlier ones left.
// The first SetSize changes only the scale, the next only the size, and the third repeats the
// second.
TEST_F(Core, EveryHandlerMakesItsEngineCalls) {
  const std::int32_t h = Create();
  Pump();
  NewCalls();
  const struct {
    std::function<std::string()> send;
    std::vector<std::string> calls;
  } cases[] = {
      {[&] {
         // 512x512 is already the size, so only the scale changes. The engine is told the screen
         // info changed, with no resize.
         return OneWay(T::SetSize, IPCSetSize{h, 512, 512, 1.25f});
       },
       {"browser1 NotifyScreenInfoChanged"}},
      {[&] {
         // A new size at the same scale produces the resize and invalidate calls.
         return OneWay(T::SetSize, IPCSetSize{h, 640, 360, 1.25f});
       },
       {"browser1 WasResized", "browser1 Invalidate"}},
      {[&] {
         // Same size and scale as the current ones, so nothing is sent.
         return OneWay(T::SetSize, IPCSetSize{h, 640, 360, 1.25f});
       },
       {}},
      {[&] {
         return OneWay(T::SetZoom, IPCSetZoom{h, 2});
       },
       {"browser1 SetZoomLevel 2"}},
      {[&] {
         // An empty script is still passed on; the empty brackets in the call text show it.
         return OneWay(T::ExecuteJavascript, IPCExecuteJavascript{h, ""});
       },
       {"browser1 ExecuteJavaScript [] Host 0"}},
      {[&] {
         // true selects forward. The false case below makes no call.
         return OneWay(T::Navigate, IPCBrowserFlag{h, true});
       },
       {"browser1 GoForward"}},
      {[&] {
         return OneWay(T::Navigate, IPCBrowserFlag{h, false});
       },
       {}},  // nothing to go back to
      {[&] {
         // Both load handlers stop the current load before loading.
         return OneWay(T::GoToURL, IPCLoadContent{h, "https://b.test/", true});
       },
       {"browser1 StopLoad", "browser1 LoadURL https://b.test/"}},
      {[&] {
         // GoToHTML sends the markup as a base64 data URL and percent-escapes the base64
         // characters that are reserved in a URL. These two bytes produce such characters, as the
         // expected text shows.
         return OneWay(T::GoToHTML, IPCLoadContent{h, "\xfb\xff", false});
       },
       {"browser1 StopLoad", "browser1 LoadURL data:text/html;base64,%2B%2F8%3D"}},
      {[&] {
         // true asks for a reload that bypasses the cache, and false asks for a plain one.
         return OneWay(T::Reload, IPCBrowserFlag{h, true});
       },
       {"browser1 ReloadIgnoreCache"}},
      {[&] {
         return OneWay(T::Reload, IPCBrowserFlag{h, false});
       },
       {"browser1 Reload"}},
      {[&] { return OneWay(T::StopLoading, IPCBrowserRequest{h}); }, {"browser1 StopLoad"}},
      {[&] { return OneWay(T::ShowDevTools, IPCBrowserRequest{h}); }, {"browser1 ShowDevTools Inspector windowless=0"}},
      {[&] { return OneWay(T::ClearCookies, IPCBrowserRequest{h}); }, {"browser1 DeleteAllCookies"}},
      {[&] {
         // Negative coordinates reach the engine unchanged, and the modifier value 0x46 appears as
         // 70 in the call text.
         return OneWay(T::SendMouseClickEvent, IPCMouseClickEvent{h, -5, 7, 2, true, 2, 0x46});
       },
       {"browser1 MouseClick -5 7 70 2 up 2"}},
      {[&] {
         return OneWay(T::SendMouseWheelEvent, IPCMouseWheelEvent{h, 3, 4, 0, -120, 0});
       },
       {"browser1 MouseWheel 3 4 0 -120"}},
      {[&] {
         // A move outside the 640x360 view set above is sent as leaving it. 639,359 is the last
         // pixel inside, and x = 640 is already out.
         return OneWay(T::SendMouseMoveEvent, IPCMouseMoveEvent{h, -1, 10, 0});
       },
       {"browser1 MouseMove -1 10 leave"}},
      {[&] {
         return OneWay(T::SendMouseMoveEvent, IPCMouseMoveEvent{h, 639, 359, 0});
       },
       {"browser1 MouseMove 639 359 inside"}},
      {[&] {
         return OneWay(T::SendMouseMoveEvent, IPCMouseMoveEvent{h, 640, 0, 0});
       },
       {"browser1 MouseMove 640 0 leave"}},
      {[&] {
         // The boolean false gives type 0 and true gives type 2. vk, native code and modifiers
         // pass through unchanged.
         return OneWay(T::SendKeyEvent, IPCKeyEvent{h, 0x41, 30, false, 4});
       },
       {"browser1 Key type=0 mods=4 vk=65 native=30 sys=0 char=1 unmod=1 editable=1"}},
      {[&] {
         return OneWay(T::SendKeyEvent, IPCKeyEvent{h, 0x41, 30, true, 0});
       },
       {"browser1 Key type=2 mods=0 vk=65 native=30 sys=0 char=1 unmod=1 editable=1"}},
      {[&] {
         // Character events use type 3. 0xe9 fills both vk and char as 233, the unmodified 0x45
         // becomes 69, and no native code is sent.
         return OneWay(T::SendCharacterEvent, IPCCharacterEvent{h, 0xe9, 0x45, 2});
       },
       {"browser1 Key type=3 mods=2 vk=233 native=0 sys=0 char=233 unmod=69 editable=0"}},
      {[&] {
         return OneWay(T::SendFocusEvent, IPCBrowserFlag{h, true});
       },
       {"browser1 SetFocus 1"}},
      {[&] {
         // Frame commands 0 and 6 are passed on. 7 and -1 make no call and log nothing.
         return OneWay(T::SendFrameCommand, IPCBrowserValue{h, 6});
       },
       {"browser1 FrameCommand 6"}},
      {[&] {
         return OneWay(T::SendFrameCommand, IPCBrowserValue{h, 0});
       },
       {"browser1 FrameCommand 0"}},
      {[&] {
         return OneWay(T::SendFrameCommand, IPCBrowserValue{h, 7});
       },
       {}},
      {[&] {
         return OneWay(T::SendFrameCommand, IPCBrowserValue{h, -1});
       },
       {}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The index tags each failure, because the cases have no names.
    EXPECT_EQ(cases[i].send(), "") << i;
    EXPECT_EQ(NewCalls(), cases[i].calls) << i;
  }
  // The scripted browser can be told to refuse cookie deletion, and only then does ClearCookies
  // log a failure.
  engine_.browsers[0]->cookies_deletable = false;
  EXPECT_EQ(OneWay(T::ClearCookies, IPCBrowserRequest{h}), "CLIENT ClearCookies: Failed to clear cookies\n");
}

// Destroy keeps the client entry and its handle, marks the client to skip the before-unload
// prompt, and reports the close as event 1 on the next Pump.
TEST_F(Core, DestroyedBrowsersKeepTheirHandle) {
  const std::int32_t h = Create();
  Pump();
  EXPECT_EQ(OneWay(T::DestroyBrowser, IPCBrowserRequest{h}), "");
  // skip_unload lets the close go ahead without asking the host about leaving the page. The dialog
  // test shows it answering the prompt by itself.
  EXPECT_TRUE(context_.Find(h)->skip_unload);
  const auto reply = Pump();
  ASSERT_EQ(reply.browser_events.size(), 1u);
  EXPECT_TRUE(reply.browser_events[0] == (IPCEvent{h, 1, ""}));
  // A closed browser gets the same refusal as one that was never created.
  EXPECT_EQ(OneWay(T::Reload, IPCBrowserFlag{h, false}), "CLIENT Reload: Browser has not yet been created\n");
  EXPECT_EQ(OneWay(T::DestroyBrowser, IPCBrowserRequest{h}), "");  // already closed: nothing
  // The entry stays, but not its pixels: a closed browser brings nothing new.
  EXPECT_TRUE(context_.Find(h)->pixels.empty());
  // Render of a closed browser returns not updated with width 0.
  const IPCRenderResponse frame = Render(h);
  EXPECT_FALSE(frame.updated);
  EXPECT_EQ(frame.width, 0);
}

// Render copies a browser's stored frame into the section only when it changed since the last
// Render, and reports updated with the size. OnPaint is called directly to change the stored
// frame.
TEST_F(Core, PaintsCollectAndRenderCopiesOnce) {
  const std::int32_t a = Create(), b = Create();
  Pump();
  auto* section = static_cast<std::uint8_t*>(context_.frame_buffer.view);
  // 0x5a in the first 1024 bytes shows whether the first Render overwrote them.
  std::memset(section, 0x5a, 1024);
  // A new browser has a 512x512 frame of zeros that counts as new, so the first Render is updated.
  IPCRenderResponse r = Render(a);
  EXPECT_TRUE(r.updated);
  EXPECT_EQ(r.width, 512);
  EXPECT_EQ(r.height, 512);
  EXPECT_EQ(section[0], 0);  // 1,048,576 zero bytes before any paint
  // Nothing was painted since the last Render, so the reply is not updated and the size fields are
  // 0.
  r = Render(a);
  EXPECT_FALSE(r.updated);
  EXPECT_EQ(r.width, 0);

  // A paint of the same size copies only the dirty rectangles.
  std::vector<std::uint8_t> paint(512u * 512u * 4u, 0xee);
  // Rectangles are x, y, width, height: {2, 1, 3, 2} covers columns 2 to 4 of rows 1 and 2. The
  // empty second rectangle changes nothing.
  context_.Find(a)->OnPaint({{2, 1, 3, 2}, {0, 0, 0, 0}}, paint.data(), 512, 512);
  // Render still copies the whole stored frame, so this byte comes back as 0. Only the stored
  // frame was patched by the rectangles.
  section[0] = 0x11;
  r = Render(a);
  ASSERT_TRUE(r.updated);
  EXPECT_EQ(section[0], 0);                         // outside the rectangle: the old zero
  // Pixel (2, 1) at 4 bytes each starts at (1 * 512 + 2) * 4 = 4104. The last byte of pixel (4, 2)
  // is (2 * 512 + 4) * 4 + 3 = 4115.
  EXPECT_EQ(section[(1 * 512 + 2) * 4], 0xee);      // first dirty pixel
  EXPECT_EQ(section[(2 * 512 + 4) * 4 + 3], 0xee);  // last dirty pixel
  EXPECT_EQ(section[(3 * 512 + 2) * 4], 0);         // the row after
  // A new size replaces the whole buffer, whatever the rectangles say.
  std::vector<std::uint8_t> small(100u * 50u * 4u, 0x33);
  // A 100x50 paint into a browser whose frame was 512x512 replaces the stored frame outright, even
  // though its one dirty rectangle covers a single pixel.
  context_.Find(b)->OnPaint({{0, 0, 1, 1}}, small.data(), 100, 50);
  section[20000] = 0x77;  // what an earlier, larger frame left there
  // Render writes exactly 100 * 50 * 4 = 20,000 bytes, offsets 0 to 19,999, and nothing beyond.
  r = Render(b);
  ASSERT_TRUE(r.updated);
  EXPECT_EQ(r.width, 100);
  EXPECT_EQ(r.height, 50);
  EXPECT_EQ(section[0], 0x33);
  EXPECT_EQ(section[19999], 0x33);
  EXPECT_EQ(section[20000], 0x77);  // from offset 20000 on: untouched

  // Cursor codes travel with every reply.
  context_.Find(a)->OnCursorChange(engine::CursorType::Hand);
  // The cursor comes from the last OnCursorChange and is returned even though this frame is not
  // updated.
  EXPECT_EQ(Render(a).cursor, 6);
  context_.Find(a)->OnCursorChange(engine::CursorType::Cross);
  EXPECT_EQ(Render(a).cursor, 0);
  // 77 names no browser, so the reply is simply not updated.
  r = Render(77);
  EXPECT_FALSE(r.updated);
}

// 1200 * 1000 * 4 = 4,800,000 bytes exceeds the 4,194,304-byte section. Render logs and returns an
// all-zero reply instead of copying.
TEST_F(Core, AFrameLargerThanTheSectionIsNeverCopied) {
  const std::int32_t h = Create();
  std::vector<std::uint8_t> big(1200u * 1000u * 4u, 0x42);  // 4.8 MB, the section holds 4 MiB
  // Painted without a Pump: the client stores frames before creation is reported.
  context_.Find(h)->OnPaint({{0, 0, 1200, 1000}}, big.data(), 1200, 1000);
  testing::internal::CaptureStderr();
  const IPCRenderResponse r = Render(h);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "CLIENT Render: Frame of 1200x1000 does not fit the frame buffer\n");
  EXPECT_FALSE(r.updated);
  EXPECT_EQ(r.width, 0);
  EXPECT_EQ(r.height, 0);
}

// Each callback queues a browser event with a fixed code and a JSON payload. The codes are 2
// address, 3 title, 4 loading state, 5 load end, 10 load error, 11 and 12 with no payload, and 13
// an address to open.
TEST_F(Core, PageEventsCarryTheirPayloads) {
  const std::int32_t h = Create();
  Pump();
  auto c = context_.Find(h);
  // Quotes in the address are escaped in the JSON rather than cut.
  c->OnAddressChange(true, "https://a.test/x?q=\"1\"");
  c->OnAddressChange(false, "https://sub.test/");  // sub-frames are dropped
  c->OnTitleChange("T\xff");                       // not UTF-8: replaced, not passed on broken
  c->OnTitleChange(std::string("a\0b", 3));        // a NUL is a character like any other
  c->OnLoadingStateChange(true, false, true);
  c->OnLoadEnd(true, 200, "https://a.test/");
  // Load ends and load errors outside the main frame are dropped, like sub-frame address changes,
  // so only one of each is expected.
  c->OnLoadEnd(false, 404, "https://sub.test/");
  c->OnLoadError(true, -102, "http://127.0.0.1:9/");
  c->OnLoadError(false, -105, "https://sub.test/");
  c->OnRenderProcessTerminated();
  c->OnCertificateError();
  c->OnOpenURL("https://popup.test/");
  // All events come out in the order the callbacks ran.
  const auto reply = Pump();
  const std::vector<IPCEvent> expected = {
      {h, 2, R"({"url":"https://a.test/x?q=\"1\""})"},
      {h, 3, "{\"title\":\"T\xef\xbf\xbd\"}"},
      {h, 3, R"({"title":"a\u0000b"})"},
      {h, 4, R"({"isLoading":true,"canGoBack":false,"canGoForward":true})"},
      {h, 5, R"({"status":200,"url":"https://a.test/"})"},
      {h, 10, R"({"error":-102,"url":"http://127.0.0.1:9/"})"},
      {h, 11, ""},
      {h, 12, ""},
      {h, 13, R"({"url":"https://popup.test/"})"},
  };
  ASSERT_EQ(reply.browser_events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(reply.browser_events[i] == expected[i]) << i << ": " << reply.browser_events[i].data;
  }
}

// Answers the engine got, as text.
struct RecordingDialog : engine::DialogCallback {
  std::vector<std::string>* answers;
  explicit RecordingDialog(std::vector<std::string>* a) : answers(a) {}
  // success picks the prefix and any input follows the space, so a bare "no " is a refusal with no
  // text.
  void Continue(bool success, const std::string& input) override {
    answers->push_back(std::string(success ? "ok " : "no ") + input);
  }
};
struct RecordingFileDialog : engine::FileDialogCallback {
  std::vector<std::string>* answers;
  explicit RecordingFileDialog(std::vector<std::string>* a) : answers(a) {}
  // Paths are appended after "files" with one space each. An empty list leaves just "files", which
  // is distinct from Cancel's "cancelled".
  void Continue(const std::vector<std::string>& paths) override {
    std::string all = "files";
    for (const auto& p : paths) all += " " + p;
    answers->push_back(all);
  }
  void Cancel() override { answers->push_back("cancelled"); }
};

// A client holds at most one pending JS dialog and one pending file chooser. The host answers them
// through SetDialogResult and SetFileDialogResult after the event comes out of Pump.
TEST_F(Core, DialogsWaitForTheHostAndFollowTheirRules) {
  const std::int32_t h = Create();
  Pump();
  auto c = context_.Find(h);
  std::vector<std::string> answers;
  auto dialog = [&] { return std::make_shared<RecordingDialog>(&answers); };

  bool suppress = false;
  // The prompt is held for the host, so the call returns true and suppress stays false.
  EXPECT_TRUE(c->OnJSDialog(engine::JsDialogType::Prompt, "Name?", "Ann", dialog(), suppress));
  EXPECT_FALSE(suppress);
  // A second dialog while one is pending is dropped, with no event.
  EXPECT_FALSE(c->OnJSDialog(engine::JsDialogType::Alert, "again", "", dialog(), suppress));
  EXPECT_TRUE(suppress);
  // A before-unload while a dialog is pending stays on the page at once.
  EXPECT_TRUE(c->OnBeforeUnloadDialog("Leave?", false, dialog()));
  EXPECT_EQ(answers, std::vector<std::string>{"no "});
  auto reply = Pump();
  ASSERT_EQ(reply.browser_events.size(), 1u);
  // A prompt is dialogType 2 in the event, with the message and default text passed through.
  EXPECT_TRUE(reply.browser_events[0] ==
              (IPCEvent{h, 6, R"({"dialogType":2,"messageText":"Name?","defaultPromptText":"Ann"})"}));
  EXPECT_EQ(OneWay(T::SetDialogResult, IPCSetDialogResult{h, true, "Bob"}), "");
  EXPECT_EQ(answers.back(), "ok Bob");
  EXPECT_EQ(OneWay(T::SetDialogResult, IPCSetDialogResult{h, true, "again"}), "");  // nothing pending: nothing
  // Still two answers, because the dialog was cleared once it was answered.
  EXPECT_EQ(answers.size(), 2u);

  // Skip-unload answers the next before-unload with "leave", without the host.
  c->skip_unload = true;
  // The flag is spent by one prompt; the next before-unload goes to the host as dialogType 3.
  EXPECT_TRUE(c->OnBeforeUnloadDialog("Leave?", false, dialog()));
  EXPECT_EQ(answers.back(), "ok ");
  EXPECT_FALSE(c->skip_unload);
  // With the flag cleared, a before-unload waits for the host like any other dialog.
  EXPECT_TRUE(c->OnBeforeUnloadDialog("Leave?", true, dialog()));
  reply = Pump();
  ASSERT_EQ(reply.browser_events.size(), 1u);
  EXPECT_TRUE(reply.browser_events[0] ==
              (IPCEvent{h, 6, R"({"dialogType":3,"messageText":"Leave?","defaultPromptText":""})"}));
  // The engine gives the dialog up: event 7, and the answer goes nowhere.
  c->OnResetDialogState();
  EXPECT_EQ(OneWay(T::SetDialogResult, IPCSetDialogResult{h, true, ""}), "");
  EXPECT_EQ(answers.size(), 3u);
  EXPECT_EQ(Pump().browser_events.back().code, 7);

  // A newer file chooser cancels the older one; the answer goes to the newer.
  auto file = [&] { return std::make_shared<RecordingFileDialog>(&answers); };
  // Open and then OpenMultiple: the newer chooser cancels the first one's callback at once, and
  // both queue an event.
  EXPECT_TRUE(c->OnFileDialog(engine::FileDialogMode::Open, "", {".png"}, {"PNG image"}, file()));
  EXPECT_TRUE(c->OnFileDialog(engine::FileDialogMode::OpenMultiple, "/home", {".png", ".jpg;.jpeg;.jpe"},
                              {"PNG image", ""}, file()));
  EXPECT_EQ(answers.back(), "cancelled");
  reply = Pump();
  ASSERT_EQ(reply.browser_events.size(), 2u);
  // Event 15 lists extensions and descriptions in matching order and keeps an empty description as
  // an empty string.
  EXPECT_TRUE(
      reply.browser_events[1] ==
      (IPCEvent{
          h, 15,
          R"({"default_path":"/home","extensions":[".png",".jpg;.jpeg;.jpe"],"descriptions":["PNG image",""]})"}));
  // The answer goes to the newer chooser, with every path in order.
  EXPECT_EQ(OneWay(T::SetFileDialogResult, IPCSetFileDialogResult{h, {"/a.png", "/b.png"}}), "");
  EXPECT_EQ(answers.back(), "files /a.png /b.png");
  EXPECT_TRUE(c->OnFileDialog(engine::FileDialogMode::Save, "", {}, {}, file()));
  // The recorder shows the empty list reaching the engine through Continue with no paths.
  EXPECT_EQ(OneWay(T::SetFileDialogResult, IPCSetFileDialogResult{h, {}}), "");  // an empty list cancels
  EXPECT_EQ(answers.back(), "files");
  // The Save chooser's event, code 17, is the last one queued.
  EXPECT_EQ(Pump().browser_events.back().code, 17);

  // Console lines and script messages go to their own queues.
  c->OnConsoleMessage("hello", "https://a.test/app.js", 12);
  c->OnScriptMessage(7, "hi");
  reply = Pump();
  ASSERT_EQ(reply.console_messages.size(), 1u);
  EXPECT_TRUE(reply.console_messages[0] == (IPCConsoleMessage{h, "hello", "https://a.test/app.js", 12}));
  ASSERT_EQ(reply.script_events.size(), 1u);
  EXPECT_TRUE(reply.script_events[0] == (IPCEvent{h, 7, "hi"}));
}

// Answers are checked against the handle and the browser's state before any pending callback is
// looked at.
TEST_F(Core, AnswersNeedAnOpenBrowser) {
  const std::int32_t h = Create();
  EXPECT_EQ(OneWay(T::SetDialogResult, IPCSetDialogResult{h, true, ""}),
            "CLIENT SetDialogResult: Browser has not yet been created\n");
  EXPECT_EQ(OneWay(T::SetFileDialogResult, IPCSetFileDialogResult{9, {}}),
            "CLIENT SetFileDialogResult: Invalid browser handle 9\n");
  Pump();
  std::vector<std::string> answers;
  bool suppress = false;
  // An alert left pending when the browser closes.
  context_.Find(h)->OnJSDialog(engine::JsDialogType::Alert, "x", "", std::make_shared<RecordingDialog>(&answers),
                               suppress);
  OneWay(T::DestroyBrowser, IPCBrowserRequest{h});
  Pump();  // closed: the pending dialog is dropped unanswered
  EXPECT_EQ(OneWay(T::SetDialogResult, IPCSetDialogResult{h, true, ""}),
            "CLIENT SetDialogResult: Browser has not yet been created\n");
  // The recorder saw nothing: closing did not answer the alert for the host.
  EXPECT_TRUE(answers.empty());
}

struct RecordingMenu : engine::ContextMenuCallback {
  std::vector<std::string>* answers;
  explicit RecordingMenu(std::vector<std::string>* a) : answers(a) {}
  // Records the command id and the flags the engine received.
  void Continue(int id, std::uint32_t flags) override {
    answers->push_back("command " + std::to_string(id) + " flags " + std::to_string(flags));
  }
  void Cancel() override { answers->push_back("cancelled"); }
};

// The origin code ranks the context: an editable target is 0, a selection 1, an image 2 and
// anything else 3, checked in that order so the first match wins.
TEST(ContextMenuModel, OriginTakesEditableThenSelectionThenImage) {
  struct Case {
    bool editable;
    std::uint32_t flags;
    int media;
    int origin;
  } cases[] = {
      {false, 0, 0, 3},                               // page text
      {true, 0, 0, 0},                                // text field
      {false, engine::kMenuTypeSelection, 0, 1},      // selection
      {false, 0, engine::kMenuMediaImage, 2},         // image
      {true, engine::kMenuTypeSelection, 0, 0},       // selected text in a field
      {false, engine::kMenuTypeSelection | 2, 1, 1},  // selected image: selection first
      {false, 15, 2, 3},                              // link, frame, video: other
  };
  for (const Case& c : cases) {
    engine::ContextMenuParams p;
    p.is_editable = c.editable;
    p.type_flags = c.flags;
    p.media_type = c.media;
    EXPECT_EQ(ContextMenuOrigin(p), c.origin) << c.editable << " " << c.flags << " " << c.media;
  }
}

// Modifiers come first in the fixed order alt, ctrl, shift, joined by "+", followed by the key as
// one character taken from the key code's low byte.
TEST(ContextMenuModel, AcceleratorText) {
  struct Case {
    int key;
    bool shift, ctrl, alt;
    const char* text;
  } cases[] = {
      {67, false, true, false, "ctrl+C"},     {65, true, true, true, "alt+ctrl+shift+A"},
      {90, true, false, true, "alt+shift+Z"}, {0x174, false, false, false, "t"},  // the low byte only
      {49, false, false, false, "1"},
  };
  for (const Case& c : cases) EXPECT_EQ(AcceleratorText(c.key, c.shift, c.ctrl, c.alt), c.text);
}

TEST(ContextMenuModel, SerialiserKeepsTheModelAndItsOrder) {
  using engine::MenuItem;
  using engine::MenuItemType;
  // MenuItem fields run: type, label, group, visible, enabled, checked, command id, whether it has
  // an accelerator, key code, three modifier flags, then the submenu.
  MenuItem back{MenuItemType::Command, "Back", 0, true, false, false, 100, true, 37, false, false, true, {}};
  MenuItem separator{MenuItemType::Separator, "", 4, false, true, false, -1, false, 0, false, false, false, {}};
  MenuItem check{MenuItemType::Check, "Spelling", 2, true, true, true, 10000, true, 83, true, true, true, {}};
  MenuItem radio{MenuItemType::Radio, "UTF-8", 7, true, true, true, 10001, false, 0, false, false, false, {}};
  MenuItem none{MenuItemType::None, "hidden", 0, true, true, false, 5, false, 0, false, false, false, {}};
  // A value outside the enum produces no entry, like None does. Neither "hidden" nor "odd"
  // appears, even inside a submenu.
  MenuItem unknown{static_cast<MenuItemType>(99), "odd", 0, true, true, false, 6, false, 0, false, false, false, {}};
  MenuItem inner{MenuItemType::Submenu, "Deeper", 0, true, true, false, 12, false, 0, false, false, false, {radio}};
  MenuItem outer{MenuItemType::Submenu, "Encoding", 0, true, true, false, 11, false, 0, false, false, false,
                 {radio, none, inner}};
  // Items keep their given order and submenus nest recursively. Invisible or disabled items are
  // still emitted; only None and unknown types are left out.
  const auto json = SerializeMenu({back, none, separator, check, unknown, outer}).dump();
  const std::string radio_json =
      R"({"type":"Radio","submenu":null,"label":"UTF-8","group":7,"visible":true,"isEnabled":true,"isChecked":true,"commandId":10001,"hotkey":null})";
  EXPECT_EQ(
      json,
      "["
      R"({"type":"Command","submenu":null,"label":"Back","group":0,"visible":true,"isEnabled":false,"isChecked":false,"commandId":100,"hotkey":"alt+%"},)"
      R"({"type":"Separator","submenu":null,"label":"","group":4,"visible":false,"isEnabled":true,"isChecked":false,"commandId":-1,"hotkey":null},)"
      R"({"type":"Check","submenu":null,"label":"Spelling","group":2,"visible":true,"isEnabled":true,"isChecked":true,"commandId":10000,"hotkey":"alt+ctrl+shift+S"},)"
      R"({"type":"Submenu","submenu":[)" +
          radio_json + R"(,{"type":"Submenu","submenu":[)" + radio_json +
          R"(],"label":"Deeper","group":0,"visible":true,"isEnabled":true,"isChecked":false,"commandId":12,"hotkey":null}],"label":"Encoding","group":0,"visible":true,"isEnabled":true,"isChecked":false,"commandId":11,"hotkey":null})"
          "]");
  // An empty model serialises as an empty JSON array.
  EXPECT_EQ(SerializeMenu({}).dump(), "[]");
}

// A client holds one pending menu. RunContextMenu returns true whether it keeps the menu for the
// host or cancels it at once.
TEST_F(Core, ContextMenusWaitForTheHostOneAtATime) {
  const std::int32_t h = Create();
  Pump();
  auto c = context_.Find(h);
  std::vector<std::string> answers;
  auto menu = [&] { return std::make_shared<RecordingMenu>(&answers); };
  engine::ContextMenuParams params;
  params.x = 40;
  params.y = 17;
  params.is_editable = true;
  const std::vector<engine::MenuItem> model{
      {engine::MenuItemType::Command, "Select All", 0, true, true, false, 18, false, 0, false, false, false, {}}};

  EXPECT_TRUE(c->RunContextMenu(params, model, menu()));
  // A second menu while one is pending is cancelled at once, with no event.
  EXPECT_TRUE(c->RunContextMenu(params, model, menu()));
  EXPECT_EQ(answers, std::vector<std::string>{"cancelled"});
  auto reply = Pump();
  ASSERT_EQ(reply.browser_events.size(), 1u);
  // Event 8 carries the serialised menu, the click position and the origin, which is 0 here
  // because the params are editable.
  EXPECT_EQ(reply.browser_events[0].code, 8);
  EXPECT_EQ(
      reply.browser_events[0].data,
      R"({"menu":[{"type":"Command","submenu":null,"label":"Select All","group":0,"visible":true,"isEnabled":true,"isChecked":false,"commandId":18,"hotkey":null}],"x":40,"y":17,"origin":0})");

  // The answer goes to the engine unchanged, with no event flags, once.
  EXPECT_EQ(OneWay(T::SetContextMenuResult, IPCBrowserValue{h, 18}), "");
  EXPECT_EQ(answers.back(), "command 18 flags 0");
  // A second answer finds no pending menu and changes nothing.
  EXPECT_EQ(OneWay(T::SetContextMenuResult, IPCBrowserValue{h, 18}), "");
  EXPECT_EQ(answers.size(), 2u);
  // OnContextMenuDismissed queues event 9 even after the menu was answered.
  c->OnContextMenuDismissed();
  reply = Pump();
  ASSERT_EQ(reply.browser_events.size(), 1u);
  EXPECT_TRUE(reply.browser_events[0] == (IPCEvent{h, 9, ""}));

  // A menu given up by the engine: event 9, and a late answer does nothing.
  EXPECT_TRUE(c->RunContextMenu(params, model, menu()));
  // Dismissed before the host answered, so the pending callback is cleared. Answer 7 is ignored,
  // and event 9 follows the menu's event 8.
  c->OnContextMenuDismissed();
  EXPECT_EQ(OneWay(T::SetContextMenuResult, IPCBrowserValue{h, 7}), "");
  EXPECT_EQ(answers.size(), 2u);
  reply = Pump();
  ASSERT_EQ(reply.browser_events.size(), 2u);
  EXPECT_EQ(reply.browser_events[1].code, 9);

  // Any id is passed on, even one the menu does not have.
  EXPECT_TRUE(c->RunContextMenu(params, model, menu()));
  // -5 is not in the model but is continued as it is.
  EXPECT_EQ(OneWay(T::SetContextMenuResult, IPCBrowserValue{h, -5}), "");
  EXPECT_EQ(answers.back(), "command -5 flags 0");

  EXPECT_EQ(OneWay(T::SetContextMenuResult, IPCBrowserValue{42, 1}),
            "CLIENT SetContextMenuResult: Invalid browser handle 42\n");
  EXPECT_TRUE(c->RunContextMenu(params, model, menu()));
  // A payload that fails to unpack leaves the pending menu untouched.
  EXPECT_EQ(OneWay(T::SetContextMenuResult, IPCBrowserRequest{h}),
            "CLIENT SetContextMenuResult: Failed to unpack message: tried to dereference out of range during "
            "deserialization\n");
  EXPECT_EQ(answers.size(), 3u);  // still pending

  // A closed browser drops its pending menu unanswered.
  OneWay(T::DestroyBrowser, IPCBrowserRequest{h});
  Pump();
  // After the close, answers are refused in the same way as for a browser that was never created.
  EXPECT_EQ(OneWay(T::SetContextMenuResult, IPCBrowserValue{h, 18}),
            "CLIENT SetContextMenuResult: Browser has not yet been created\n");
  EXPECT_EQ(answers.size(), 3u);
}

// HandleProcessEvents takes a byte budget as its third argument. Records that would push the
// encoded reply past it stay queued for the next call.
TEST_F(Core, RepliesThatWouldOutgrowAFrameLeaveTheRestQueued) {
  for (int i = 0; i < 5; ++i) context_.queues.browser_events.push_back({1, i, std::string(100, 'x')});
  context_.queues.script_events.push_back({1, 9, "s"});
  // Room for two 120-byte events, the small script event and the headers.
  auto reply = HandleProcessEvents(context_, ipc::Encode(IPCProcessEvents{0}), 15 + 2 * 120 + 30);
  // With 285 bytes, two of the 100-character events fit and the third does not, while the small
  // script event still fits in what is left.
  ASSERT_EQ(reply.browser_events.size(), 2u);
  EXPECT_EQ(reply.browser_events[0].code, 0);
  EXPECT_EQ(reply.browser_events[1].code, 1);
  EXPECT_EQ(reply.script_events.size(), 1u);
  // The encoded reply itself stays within the budget.
  EXPECT_LE(ipc::Encode(reply).size(), 15u + 2 * 120 + 30);
  reply = Pump();  // the rest, in order
  ASSERT_EQ(reply.browser_events.size(), 3u);
  EXPECT_EQ(reply.browser_events[0].code, 2);
  EXPECT_EQ(reply.browser_events[2].code, 4);
  // The second call emptied the queue, so nothing is carried over further.
  EXPECT_TRUE(context_.queues.browser_events.empty());
}

// Each browser's queues are bounded. Once a page's script events or console lines pass a record or
// byte limit, the oldest are dropped with one line per queue, and a single record too large for a
// browser is dropped alone.
TEST_F(Core, APageFloodingEventsIsBoundedAndOthersKeepTheirs) {
  const std::int32_t flooder = Create(), other = Create("https://b.test/");
  Pump();
  auto f = context_.Find(flooder);
  auto o = context_.Find(other);
  o->OnScriptMessage(7, "kept");
  o->OnConsoleMessage("kept too", "https://b.test/", 3);
  testing::internal::CaptureStderr();
  // Of 60,000 script events, the oldest 25,000 are dropped, leaving the 35,000 numbered 25000 to
  // 59999.
  for (int i = 0; i < 60000; ++i) f->OnScriptMessage(1, std::to_string(i));  // past the record bound
  const std::string big(std::size_t{3} << 20, 'x');
  // Of three 3 MiB console lines, only the oldest is dropped.
  for (int i = 0; i < 3; ++i) f->OnConsoleMessage(big, "https://a.test/", i);  // past the byte bound
  // 8 MiB plus one byte is over what one browser may queue, so this record alone is dropped and
  // reported.
  f->OnScriptMessage(2, std::string((std::size_t{8} << 20) + 1, 'y'));         // larger than a browser may queue
  const std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_NE(lines.find("CLIENT: Browser 1's page made script events faster than the host took them: dropped the "
                       "oldest 25000\n"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("CLIENT: Browser 1's page made console lines faster than the host took them: dropped the "
                       "oldest 1\n"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("CLIENT: Dropped one of browser 1's script events: "), std::string::npos) << lines;

  // Replies of at most a few MiB hand over what is left, in order: the other
  // browser's records and the newest of the flood.
  std::vector<IPCEvent> scripts;
  std::vector<IPCConsoleMessage> console;
  // Twenty Pumps drain everything. Each encoded reply is checked against kReplyBudget plus 3 MiB,
  // the size of the largest record queued here.
  for (int pass = 0; pass < 20; ++pass) {
    const auto reply = Pump();
    EXPECT_LE(ipc::Encode(reply).size(), kReplyBudget + (std::size_t{3} << 20)) << pass;
    scripts.insert(scripts.end(), reply.script_events.begin(), reply.script_events.end());
    console.insert(console.end(), reply.console_messages.begin(), reply.console_messages.end());
  }
  ASSERT_FALSE(scripts.empty());
  // The other browser's script event was queued first and survives the flood.
  EXPECT_TRUE(scripts.front() == (IPCEvent{other, 7, "kept"}));
  EXPECT_EQ(scripts.size(), 1u + 60000 - 25000);
  EXPECT_EQ(scripts[1].data, "25000");
  EXPECT_EQ(scripts.back().data, "59999");
  ASSERT_EQ(console.size(), 3u);
  EXPECT_EQ(console[0].message, "kept too");
  EXPECT_EQ(console[1].line, 1);  // the newest two lines of the flood
  EXPECT_EQ(console[2].line, 2);
  // script_shares and console_shares are empty once the queues drain, so no per-browser count
  // outlives its records.
  EXPECT_TRUE(context_.queues.script_shares.empty());
  EXPECT_TRUE(context_.queues.console_shares.empty());
}

// Addresses in events are bounded. A long data URL keeps only its part up to the comma, one with
// no comma keeps only "data:", a short one stays whole, and an over-long https address is cut to
// 65,536 bytes with a log line.
TEST_F(Core, EventsCarryBoundedAddresses) {
  const std::int32_t h = Create();
  Pump();
  auto c = context_.Find(h);
  const std::string document = "data:text/html;base64," + std::string(5000, 'A');
  const std::string long_path = "https://a.test/" + std::string(70000, 'p');
  testing::internal::CaptureStderr();
  c->OnAddressChange(true, document);
  c->OnLoadEnd(true, 0, document);
  // The console source goes through the same cut.
  c->OnConsoleMessage("hi", document, 3);
  c->OnAddressChange(true, "data:text/html,short");  // a short one stays whole
  c->OnAddressChange(true, long_path);
  c->OnLoadError(true, -2, "data:" + std::string(3000, 'x'));  // no comma at all
  const std::string lines = testing::internal::GetCapturedStderr();
  const auto reply = Pump();
  const std::vector<IPCEvent> expected = {
      {h, 2, R"({"url":"data:text/html;base64,"})"}, {h, 5, R"({"status":0,"url":"data:text/html;base64,"})"},
      {h, 2, R"({"url":"data:text/html,short"})"},   {h, 2, "{\"url\":\"" + long_path.substr(0, 65536) + "\"}"},
      {h, 10, R"({"error":-2,"url":"data:"})"},
  };
  ASSERT_EQ(reply.browser_events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(reply.browser_events[i] == expected[i]) << i;
  ASSERT_EQ(reply.console_messages.size(), 1u);
  EXPECT_EQ(reply.console_messages[0].source, "data:text/html;base64,");
  // Only the cut of the long https address logs; the data URL cuts are silent.
  EXPECT_EQ(lines, "CLIENT: An address of 70015 bytes is cut to 65536 for the host\n");
}

// Cursor shapes map onto host codes 0 to 7. Shapes without a code of their own, including Cross,
// Wait and Other, share 0 with Pointer.
TEST_F(Core, CursorTable) {
  using C = engine::CursorType;
  const std::pair<C, int> table[] = {
      {C::Pointer, 0},
      {C::Cross, 0},
      {C::Wait, 0},
      {C::Move, 1},
      {C::NorthWestResize, 2},
      {C::SouthEastResize, 2},
      {C::NorthWestSouthEastResize, 2},
      {C::NorthEastResize, 3},
      {C::SouthWestResize, 3},
      {C::NorthEastSouthWestResize, 3},
      {C::EastResize, 4},
      {C::WestResize, 4},
      {C::EastWestResize, 4},
      {C::NorthResize, 5},
      {C::SouthResize, 5},
      {C::NorthSouthResize, 5},
      {C::Hand, 6},
      {C::IBeam, 7},
      {C::Other, 0},
  };
  for (const auto& [type, code] : table) EXPECT_EQ(CursorCode(type), code) << static_cast<int>(type);
}

// A ProcessEvents request that fails to decode returns an empty reply and leaves queued events for
// a later call.
TEST_F(Core, ProcessEventsThatDoesNotDecodeKeepsTheQueues) {
  Create();
  Pump();  // event 0 delivered
  context_.queues.browser_events.push_back({1, 3, "{}"});
  testing::internal::CaptureStderr();
  const auto reply = HandleProcessEvents(context_, Bytes{});
  EXPECT_NE(testing::internal::GetCapturedStderr().find("CLIENT ProcessEvents: Failed to unpack message: "),
            std::string::npos);
  EXPECT_TRUE(reply.browser_events.empty());
  EXPECT_EQ(context_.queues.browser_events.size(), 1u);
  const int passes = engine_.passes;
  // The next good call delivers the kept event and gives the engine exactly one pass.
  EXPECT_EQ(Pump().browser_events.size(), 1u);
  EXPECT_EQ(engine_.passes, passes + 1);
  EXPECT_TRUE(context_.queues.browser_events.empty());
}

// BuildEngineSettings maps the start message. debug turns on remote debugging port 9222 and
// verbose logging, an empty cache path stays empty, and the log file and user agent pass through.
TEST(EngineSettings, FromTheStartMessage) {
  IPCInitialize init{false, "s", "/bin/bp", "res", "fw", "bundle", "log.txt", "", "UA"};
  engine::Settings s = BuildEngineSettings(init);
  EXPECT_EQ(s.remote_debugging_port, 0);
  EXPECT_EQ(s.log_severity, engine::LogSeverity::Default);
  EXPECT_EQ(s.cache_path, "");
  EXPECT_EQ(s.log_file, "log.txt");
  EXPECT_EQ(s.user_agent, "UA");
  // 0xFF000000 is the background colour for the engine and for pages alike.
  EXPECT_EQ(s.background_color, 0xFF000000u);
  init.debug = true;
  init.cache_path = "/tmp/c";
  s = BuildEngineSettings(init);
  EXPECT_EQ(s.remote_debugging_port, 9222);
  EXPECT_EQ(s.log_severity, engine::LogSeverity::Verbose);
  EXPECT_EQ(s.cache_path, "/tmp/c");
  const engine::BrowserSettings page = PageBrowserSettings();
  EXPECT_EQ(page.windowless_frame_rate, 60);
  EXPECT_EQ(page.background_color, 0xFF000000u);
  // Pages render windowless; the inspector gets a real window named "Inspector".
  EXPECT_TRUE(PageWindow().windowless);
  EXPECT_FALSE(DevToolsWindow().windowless);
  EXPECT_EQ(DevToolsWindow().window_name, "Inspector");
}

// Only a command line that starts with "--main-browser-process=" runs the browser process.
// Anything else returns -1 without output, including the flag placed after a path or after a
// space.
TEST(Entry, ModeChoice) {
  const struct {
    std::string command_line;
    int status;
    std::string first_line;
  } cases[] = {
      {"", -1, ""},
      {"--main-browser-process", -1, ""},
      {"/usr/bin/browser_process --main-browser-process=5", -1, ""},
      {" --main-browser-process=5", -1, ""},
      {"--main-browser-process=", 0, "CLIENT: Starting\nCLIENT: Invalid channel argument: \"\"\nCLIENT: Quitting\n"},
      {"--main-browser-process=abc", 0,
       "CLIENT: Starting\nCLIENT: Invalid channel argument: \"abc\"\nCLIENT: Quitting\n"},
  };
  for (const auto& c : cases) {
    bool made = false;
    testing::internal::CaptureStderr();
    // A bad channel value logs, quits with status 0 and never reaches the engine factory.
    const int status = RunBrowserProcess(c.command_line, [&] {
      made = true;
      return std::make_unique<ScriptedEngine>();
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.first_line) << c.command_line;
    EXPECT_EQ(status, c.status) << c.command_line;
    EXPECT_FALSE(made) << c.command_line;  // neither engine, pipe nor section touched
  }
}

// ---- the request loop over a real socket pair --------------------------------

class Loop : public testing::Test {
 protected:
  // SetUp makes the first channel. Tests that loop over cases call NewHost for each one, because
  // Serve destroys host_.
  void SetUp() override { NewHost(); }
  // A fresh channel; the loop gets its own copy of the child's end, as a
  // started browser_process would.
  void NewHost() {
    std::string peer;
    // Create fills peer and returns the host end. The child's end is duplicated and its number is
    // passed to the loop as text.
    host_ = PipeChannel::Create(peer);
    ASSERT_TRUE(host_);
    handle_text_ = std::to_string(tev_test::Duplicate(host_->peer_end()));
    // The host object drops its own hold on the child's end, leaving the duplicate with the loop.
    host_->ReleasePeerEnd();
  }
  void TearDown() override { section_.Release(); }

  // Runs the loop on its own thread with `engine` until it returns, feeding it
  // through `drive`; returns what the loop wrote on standard error.
  std::string Serve(ScriptedEngine& engine, const std::function<void(PipeChannel&)>& drive) {
    testing::internal::CaptureStderr();
    std::thread loop([&] {
      ClientContext context;
      ClientContext::SetCurrent(&context);
      RunRequestLoop(context, handle_text_, engine);
      // Same order as Core's TearDown: clients first, then the mapping, the channel and the
      // global.
      context.registry.clear();
      context.frame_buffer.Release();
      context.channel.reset();
      ClientContext::SetCurrent(nullptr);
    });
    drive(*host_);
    host_.reset();  // the host goes away
    loop.join();
    return testing::internal::GetCapturedStderr();
  }

 public:
  // Each start gets a fresh section, as each Initialize does: the loop
  // removes the name once it has mapped it.
  void Start(PipeChannel& host) {
    section_.Release();
    section_ = SharedMemory::Create(SectionName().c_str(), kFrameBufferSize);
    ASSERT_EQ(section_.error, 0);
    IPCInitialize init;
    init.section_name = *section_.name;
    // Type 0 is Initialize, the only message the loop accepts first.
    ASSERT_TRUE(host.Send(0, ipc::Encode(init)));
  }

 protected:
  // Sends one request and reads one reply, which must carry the request's type. got starts at 99,
  // so a receive that sets nothing fails the type check.
  template <typename R>
  R Ask(PipeChannel& host, T type, const Bytes& payload) {
    EXPECT_TRUE(host.Send(static_cast<std::uint32_t>(type), payload));
    std::uint32_t got = 99;
    Bytes reply;
    EXPECT_TRUE(host.Receive(got, reply));
    EXPECT_EQ(got, static_cast<std::uint32_t>(type));
    R record;
    // ipc::Decode returns true on failure; the record is returned either way.
    EXPECT_FALSE(ipc::Decode(reply, record));
    return record;
  }

  SharedMemory section_;
  std::string handle_text_;
  std::unique_ptr<PipeChannel> host_;
};

// Each case runs with a fresh host and engine. Only the last reaches engine initialisation, which
// the scripted engine is told to refuse.
TEST_F(Loop, StartUpFailures) {
  const struct {
    const char* what;
    std::function<void(PipeChannel&, Loop&)> drive;
    bool engine_starts;
    std::string last_line;
  } cases[] = {
      {"host closes at once", [](PipeChannel&, Loop&) {}, true, "CLIENT: Failed to receive initialize message\n"},
      {"first message not Initialize", [](PipeChannel& h, Loop&) { h.Send(3, ipc::Encode(IPCProcessEvents{0})); }, true,
       "CLIENT: Expected initialize as first message\n"},
      {"Initialize cut short",
       [](PipeChannel& h, Loop&) {
         h.Send(0, Bytes{0xc3, 0xa9});
       },
       true, "CLIENT: Failed to unpack IPCInitialize: tried to dereference out of range during deserialization\n"},
      {"no such section",
       [](PipeChannel& h, Loop&) {
         IPCInitialize init;
         init.section_name = "TEVBrowserIPC_000000_missing";
         h.Send(0, ipc::Encode(init));
       },
       true, "CLIENT: Failed to shared memory: 13\n"},
      {"engine refuses", [](PipeChannel& h, Loop& self) { self.Start(h); }, false,
       "CLIENT: Failed to initialize CEF\n"},
  };
  for (const auto& c : cases) {
    NewHost();
    ScriptedEngine engine;
    // Only the engine-refuses case sets this to false; the other cases fail before the engine
    // starts.
    engine.initialize_result = c.engine_starts;
    const std::string err = Serve(engine, [&](PipeChannel& h) { c.drive(h, *this); });
    // Compares everything from the last "CLIENT:" to the end, which is the final log line, and
    // then checks that the output begins with the connection line naming the handle.
    EXPECT_EQ(err.substr(err.rfind("CLIENT:")), c.last_line) << c.what;
    EXPECT_EQ(err.rfind("CLIENT: Connecting to IPC: " + handle_text_ + "\n", 0), 0u) << c.what;
  }
}

// Once started, the loop answers every request the host waits on, even ones that fail to decode.
// It returns when the host closes, without shutting the engine down.
TEST_F(Loop, ServesRepliesEvenForBadRequestsAndEndsWhenTheHostGoes) {
  ScriptedEngine engine;
  const std::string err = Serve(engine, [&](PipeChannel& h) {
    Start(h);
    EXPECT_EQ(Ask<IPCCreateBrowserResponse>(h, T::CreateBrowser, ipc::Encode(IPCCreateBrowser{"about:blank"})).handle,
              1);
    // An empty CreateBrowser payload still gets a reply, with handle 0.
    EXPECT_EQ(Ask<IPCCreateBrowserResponse>(h, T::CreateBrowser, Bytes{}).handle, 0);
    const auto events = Ask<IPCProcessEventsResponse>(h, T::ProcessEvents, ipc::Encode(IPCProcessEvents{0}));
    // The one event is the created event for handle 1.
    ASSERT_EQ(events.browser_events.size(), 1u);
    EXPECT_TRUE(Ask<IPCProcessEventsResponse>(h, T::ProcessEvents, Bytes{}).browser_events.empty());
    EXPECT_TRUE(Ask<IPCRenderResponse>(h, T::Render, Bytes{}) == (IPCRenderResponse{false, 0, 0, 0}));
    const auto frame = Ask<IPCRenderResponse>(h, T::Render, ipc::Encode(IPCBrowserRequest{1}));
    // Browser 1's first frame is updated, at the default 512x512, with cursor 0.
    EXPECT_TRUE(frame == (IPCRenderResponse{true, 512, 512, 0}));
    // The section name is tried again after the loop has mapped it; whether it still opens depends
    // on the platform.
    SharedMemory again = SharedMemory::Open(section_.name->c_str(), kFrameBufferSize);
#ifdef _WIN32
    // A Windows section's name lives exactly as long as a handle to it.
    EXPECT_EQ(again.error, 0);
    again.Release();
#else
    // Mapped on both sides, the section has no name left to leave behind.
    EXPECT_EQ(again.error, kSharedMemoryOpenFailed);
#endif
  });
  EXPECT_NE(err.find("CLIENT: Initialize\n"), std::string::npos);
  // The loop ended on the failed receive after the host left. No Shutdown line was logged and the
  // engine got no Shutdown call.
  EXPECT_EQ(err.substr(err.rfind("CLIENT:")), "CLIENT: Failed to receive message\n");
  EXPECT_EQ(err.find("CLIENT: Shutdown"), std::string::npos);
  EXPECT_EQ(std::count(engine.calls.begin(), engine.calls.end(), "Shutdown"), 0);
}

// An unknown type ends serving. The loop logs it, force-closes each registered browser, drains for
// a bounded time, shuts the engine down once and sends no reply.
TEST_F(Loop, AnUnknownTypeShutsDownAfterClosingEveryBrowser) {
  for (bool keep_open : {false, true}) {
    NewHost();
    ScriptedEngine engine;
    engine.keep_open = keep_open;
    const std::string err = Serve(engine, [&](PipeChannel& h) {
      Start(h);
      Ask<IPCCreateBrowserResponse>(h, T::CreateBrowser, ipc::Encode(IPCCreateBrowser{""}));
      Ask<IPCCreateBrowserResponse>(h, T::CreateBrowser, ipc::Encode(IPCCreateBrowser{""}));
      Ask<IPCProcessEventsResponse>(h, T::ProcessEvents, ipc::Encode(IPCProcessEvents{0}));
      h.Send(0, ipc::Encode(IPCInitialize{}));  // a second Initialize is an unknown type
      std::uint32_t type;
      Bytes payload;
      EXPECT_FALSE(h.Receive(type, payload));  // the loop ends without answering
    });
    EXPECT_NE(err.find("CLIENT: Unknown message type: 0\nCLIENT: Shutdown\n"), std::string::npos) << keep_open;
    EXPECT_EQ(std::count(engine.calls.begin(), engine.calls.end(), "Shutdown"), 1) << keep_open;
    // Two browsers were created, so there are exactly two force-close calls, whether or not the
    // browsers report closing.
    EXPECT_EQ(std::count_if(engine.calls.begin(), engine.calls.end(),
                            [](const std::string& c) { return c.find("CloseBrowser force") != std::string::npos; }),
              2)
        << keep_open;
    // Browsers that never report closing are given up after a bounded drain.
    EXPECT_EQ(err.find("did not close") != std::string::npos, keep_open);
  }
}

// Type 99 is unknown. With no browsers to close, the engine sees only Initialize and Shutdown,
// with no message-loop pass in between.
TEST_F(Loop, ShutdownWithNoBrowsersStopsTheEngineAtOnce) {
  ScriptedEngine engine;
  Serve(engine, [&](PipeChannel& h) {
    Start(h);
    h.Send(99, Bytes{});
    std::uint32_t type;
    Bytes payload;
    EXPECT_FALSE(h.Receive(type, payload));
  });
  EXPECT_EQ(engine.calls, (std::vector<std::string>{"Initialize", "Shutdown"}));
}

}  // namespace
