// libTEVBrowser.so driven as an application drives it, against a scripted
// browser process started by the real TEVBrowser_Initialize.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "TEVBrowser.h"
#include "child_process.h"
#include "ipc/messages.h"
#include "platform/duplex_pipe.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One line of the peer's log: the message type and its payload bytes decoded from hex.
struct Frame {
  std::uint32_t type;
  Bytes payload;
};

std::string PeerPath() { return tev_test::Program("scripted_browser_process"); }

// TEV_PEER_MODE selects how the scripted peer behaves; the other arguments are fixed strings with
// debug off.
bool Start(const char* mode = nullptr) {
  tev_test::SetEnvironment("TEV_PEER_MODE", mode);
  return TEVBrowser_Initialize(PeerPath().c_str(), "res", "fw", "bundle", "log", "cache", nullptr, "UA", false);
}

using tev_test::Children;

// Waits until none of our children is running any more (zombies may remain).
void WaitForChildrenToEnd() {
  // Polls at most 200 times 10 ms, about two seconds, and then returns whether or not the children
  // have ended.
  for (int i = 0; i < 200; ++i) {
    bool running = false;
    for (const auto& [pid, state] : Children()) running |= state != 'Z';
    if (!running) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Each test gets its own peer log, named from this process's id and the test's name, so tests
// running side by side never read each other's frames.
class HostLibrary : public testing::Test {
 protected:
  void SetUp() override {
    log_path_ =
        (std::filesystem::temp_directory_path() / ("tev_peer_" + std::to_string(tev_test::ThisProcessId()) + "_" +
                                                   testing::UnitTest::GetInstance()->current_test_info()->name()))
            .string();
    // Removes a log left by an earlier run, so Received sees only this test's frames.
    std::filesystem::remove(log_path_);
    // Set before Initialize, so the browser process started by the test inherits it.
    tev_test::SetEnvironment("TEV_PEER_LOG", log_path_.c_str());
  }
  void TearDown() override {
    // Shut down first so the peer can end before its log is deleted.
    TEVBrowser_Shutdown();
    // The peer may still hold its log open, which Windows will not delete.
    WaitForChildrenToEnd();
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::filesystem::remove(log_path_, ignored);
  }

  // The frames the peer has received so far; a round trip first makes sure
  // everything sent before it has been logged.
  std::vector<Frame> Received(bool sync = true) {
    // The synchronising ProcessEvents is itself sent and logged, so it is always the last frame;
    // tests count it as frame type 3.
    if (sync) TEVBrowser_ProcessEvents(nullptr, nullptr, nullptr);
    std::vector<Frame> frames;
    std::ifstream in(log_path_);
    std::string line;
    while (std::getline(in, line)) {
      // The "pid ..." header line is no frame; PeerHeader reads it.
      if (line.rfind("pid ", 0) == 0) continue;
      Frame f;
      const auto space = line.find(' ');
      // Each line is "<type> <hex>"; for example "0 0a1f" gives type 0 and payload {0x0a, 0x1f}. A
      // trailing odd digit is ignored by the i + 1 bound.
      f.type = static_cast<std::uint32_t>(std::stoul(line.substr(0, space)));
      const std::string hex = line.substr(space + 1);
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2) f.payload.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
      frames.push_back(f);
    }
    return frames;
  }

  // The log's first line, "pid <n> ..." followed by the peer's arguments.
  std::string PeerHeader() {
    std::ifstream in(log_path_);
    std::string line;
    std::getline(in, line);
    return line;
  }

  std::string log_path_;
};

TEST_F(HostLibrary, InitializeSendsTheStartRecordAndTheCommandLine) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const char* dangling = reinterpret_cast<const char*>(0x10);  // argument 7 is never read
  ASSERT_TRUE(
      TEVBrowser_Initialize(PeerPath().c_str(), "res", nullptr, "bundle", "log.txt", "cache", dangling, nullptr, true));
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(TEVBrowser_ConnectionValid());

  // frames[0] is the Initialize record and frames[1] the sync round trip.
  const auto frames = Received();
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames[0].type, 0u);
  IPCInitialize init;
  // Decode returns false on success, hence ASSERT_FALSE.
  ASSERT_FALSE(ipc::Decode(frames[0].payload, init));
  EXPECT_TRUE(init.debug);
  // A six-digit number with no leading zero, so 100000 to 999999.
  EXPECT_TRUE(std::regex_match(init.section_name, std::regex("TEVBrowserIPC_[1-9][0-9]{5}"))) << init.section_name;
  EXPECT_EQ(init.browser_subprocess_path, PeerPath());
  EXPECT_EQ(init.resources_dir_path, "res");
  EXPECT_EQ(init.framework_dir_path, "");
  EXPECT_EQ(init.main_bundle_path, "bundle");
  EXPECT_EQ(init.log_file, "log.txt");
  EXPECT_EQ(init.cache_path, "cache");
  // The null framework dir and user agent arrive as empty strings.
  EXPECT_EQ(init.user_agent, "");
  EXPECT_EQ(frames[1].type, 3u);  // our synchronising ProcessEvents

  EXPECT_EQ(out, "HOST: Creating shared memory: " + init.section_name + "\n");
  std::smatch digits;
  // digits[1] captures the connection handle the library printed.
  ASSERT_TRUE(std::regex_match(err, digits, std::regex("HOST: IPC connection: ([0-9]+)\n"))) << err;
  // The child's whole command line is the prefix and the handle digits.
  EXPECT_EQ(PeerHeader().substr(PeerHeader().find(" argc")), " argc 1 argv0 --main-browser-process=" + digits[1].str());
  // The section exists while linked; after Shutdown its name must be gone.
  EXPECT_TRUE(tev_test::SectionNameExists(init.section_name));
  TEVBrowser_Shutdown();
#ifdef _WIN32
  WaitForChildrenToEnd();  // a Windows section's name goes with the last handle, the peer's
#endif
  EXPECT_FALSE(tev_test::SectionNameExists(init.section_name));
}

TEST_F(HostLibrary, LifecycleEdges) {
  // Shutdown without Initialize, and twice, does nothing.
  TEVBrowser_Shutdown();
  TEVBrowser_Shutdown();
  EXPECT_FALSE(TEVBrowser_ConnectionValid());

  // A program that does not exist, in a folder that does: the system's
  // file-not-found code (a missing folder has a code of its own on Windows).
  const std::string missing = tev_test::BinaryDir() + "/no_such_browser_process";
  testing::internal::CaptureStderr();
  // Initialize answers false, prints the system's code, and leaves no link behind.
  EXPECT_FALSE(TEVBrowser_Initialize(missing.c_str(), "", "", "", "", "", nullptr, "", false));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("HOST: Failed to start browser process: 2\n"),
            std::string::npos);
  EXPECT_FALSE(TEVBrowser_ConnectionValid());
  // With no link, CreateBrowser answers 0 instead of a handle.
  EXPECT_EQ(TEVBrowser_CreateBrowser("about:blank"), 0);

  // A path that is not UTF-8 is passed on as bytes (on Windows, with the
  // replacement character): it simply does not exist.
  const std::string not_utf8 = tev_test::BinaryDir() + "/\xff\xfe";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(
      TEVBrowser_Initialize(not_utf8.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, false));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("HOST: Failed to start browser process: 2\n"),
            std::string::npos);

  // A second Initialize keeps the first link untouched.
  ASSERT_TRUE(Start());
  testing::internal::CaptureStderr();
  // The refusal prints some "HOST: " line; its exact text is not checked.
  EXPECT_FALSE(Start());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("HOST: "), std::string::npos);
  EXPECT_TRUE(TEVBrowser_ConnectionValid());
  // A null URL is sent as an empty string and still gets handle 1.
  EXPECT_EQ(TEVBrowser_CreateBrowser(nullptr), 1);
  const auto frames = Received();
  // Initialize, CreateBrowser and the sync round trip.
  ASSERT_EQ(frames.size(), 3u);  // one Initialize: the refused call started nothing
  IPCCreateBrowser create;
  ASSERT_FALSE(ipc::Decode(frames[1].payload, create));
  EXPECT_EQ(create.url, "");
}

TEST_F(HostLibrary, NothingIsSentWithoutAState) {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  // No Initialize was called: each export must return without sending, printing or writing
  // outputs, so Render's sentinels 7, 8, 9 and &width survive.
  EXPECT_EQ(TEVBrowser_CreateBrowser("about:blank"), 0);
  TEVBrowser_SetSize(1, 2, 3, 1.0f);
  TEVBrowser_ProcessEvents(nullptr, nullptr, nullptr);
  bool updated = true;
  int32_t width = 7, height = 8, cursor = 9;
  void* buffer = &width;
  EXPECT_FALSE(TEVBrowser_Render(1, &updated, &width, &height, &buffer, &cursor));
  EXPECT_TRUE(updated);
  EXPECT_EQ(width, 7);
  EXPECT_EQ(height, 8);
  EXPECT_EQ(cursor, 9);
  EXPECT_EQ(buffer, &width);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(HostLibrary, EveryOneWayExportSendsExactlyItsRecord) {
  ASSERT_TRUE(Start());
  // The null entry is expected to go out as an empty path.
  const char* two_paths[] = {"/tmp/a b.png", nullptr};
  const struct {
    const char* what;
    std::function<void()> call;
    IPCMessageType type;
    Bytes payload;
  } cases[] = {
      {"DestroyBrowser", [] { TEVBrowser_DestroyBrowser(3); }, IPCMessageType::DestroyBrowser,
       ipc::Encode(IPCBrowserRequest{3})},
      {"SetSize", [] { TEVBrowser_SetSize(1, 800, 600, 1.5f); }, IPCMessageType::SetSize,
       ipc::Encode(IPCSetSize{1, 800, 600, 1.5f})},
      {"SetZoom frame",
       [] { TEVBrowser_SetZoom(1, 1.5f); },
       IPCMessageType::SetZoom,
       {0x01, 0xca, 0x3f, 0xc0, 0x00, 0x00}},
      {"ExecuteJavascript with null code",
       [] { TEVBrowser_ExecuteJavascript(2, nullptr); },
       IPCMessageType::ExecuteJavascript,
       {0x02, 0xa0}},
      {"Navigate", [] { TEVBrowser_Navigate(1, true); }, IPCMessageType::Navigate, {0x01, 0xc3}},
      {"GoToURL", [] { TEVBrowser_GoToURL(1, "https://x.test/", true); }, IPCMessageType::GoToURL,
       ipc::Encode(IPCLoadContent{1, "https://x.test/", true})},
      {"GoToHTML", [] { TEVBrowser_GoToHTML(1, "<p>hi</p>", false); }, IPCMessageType::GoToHTML,
       ipc::Encode(IPCLoadContent{1, "<p>hi</p>", false})},
      {"Reload", [] { TEVBrowser_Reload(1, false); }, IPCMessageType::Reload, {0x01, 0xc2}},
      {"StopLoading", [] { TEVBrowser_StopLoading(4); }, IPCMessageType::StopLoading, {0x04}},
      {"ShowDevTools", [] { TEVBrowser_ShowDevTools(5); }, IPCMessageType::ShowDevTools, {0x05}},
      {"ClearCookies", [] { TEVBrowser_ClearCookies(6); }, IPCMessageType::ClearCookies, {0x06}},
      {"SetDialogResult with null input",
       [] { TEVBrowser_SetDialogResult(1, true, nullptr); },
       IPCMessageType::SetDialogResult,
       {0x01, 0xc3, 0xa0}},
      {"SetContextMenuResult", [] { TEVBrowser_SetContextMenuResult(1, 26500); }, IPCMessageType::SetContextMenuResult,
       ipc::Encode(IPCBrowserValue{1, 26500})},
      {"SetFileDialogResult, none",
       [] { TEVBrowser_SetFileDialogResult(1, 0, nullptr); },
       IPCMessageType::SetFileDialogResult,
       {0x01, 0x90}},
      {"SetFileDialogResult, negative count",
       [] { TEVBrowser_SetFileDialogResult(1, -3, nullptr); },
       IPCMessageType::SetFileDialogResult,
       {0x01, 0x90}},
      {"SetFileDialogResult, two with a null", [&] { TEVBrowser_SetFileDialogResult(1, 2, two_paths); },
       IPCMessageType::SetFileDialogResult, ipc::Encode(IPCSetFileDialogResult{1, {"/tmp/a b.png", ""}})},
      {"SendMouseClickEvent", [] { TEVBrowser_SendMouseClickEvent(1, -5, 7, 2, true, 2, 0x1046); },
       IPCMessageType::SendMouseClickEvent, ipc::Encode(IPCMouseClickEvent{1, -5, 7, 2, true, 2, 0x1046})},
      {"SendMouseWheelEvent", [] { TEVBrowser_SendMouseWheelEvent(1, 10, 20, 0, -120, 4); },
       IPCMessageType::SendMouseWheelEvent, ipc::Encode(IPCMouseWheelEvent{1, 10, 20, 0, -120, 4})},
      {"SendMouseMoveEvent outside",
       [] { TEVBrowser_SendMouseMoveEvent(1, -5, -1, 0); },
       IPCMessageType::SendMouseMoveEvent,
       {0x01, 0xfb, 0xff, 0x00}},
      {"SendKeyEvent", [] { TEVBrowser_SendKeyEvent(1, 0x41, 38, true, 2); }, IPCMessageType::SendKeyEvent,
       ipc::Encode(IPCKeyEvent{1, 0x41, 38, true, 2})},
      {"SendCharacterEvent", [] { TEVBrowser_SendCharacterEvent(1, 0x20ac, 0x65, 0); },
       IPCMessageType::SendCharacterEvent, ipc::Encode(IPCCharacterEvent{1, 0x20ac, 0x65, 0})},
      {"SendFocusEvent", [] { TEVBrowser_SendFocusEvent(1, false); }, IPCMessageType::SendFocusEvent, {0x01, 0xc2}},
      {"SendFrameCommand", [] { TEVBrowser_SendFrameCommand(1, 6); }, IPCMessageType::SendFrameCommand, {0x01, 0x06}},
  };
  // All calls run before one Received, so the log holds Initialize, one frame per case in table
  // order, then the sync.
  for (const auto& c : cases) c.call();
  const auto frames = Received();
  ASSERT_EQ(frames.size(), 1 + std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // what names the failing row in the assertion message.
    EXPECT_EQ(frames[i + 1].type, static_cast<std::uint32_t>(cases[i].type)) << cases[i].what;
    EXPECT_EQ(frames[i + 1].payload, cases[i].payload) << cases[i].what;
  }
}

// Handles count up from 1 within a link.
TEST_F(HostLibrary, CreateBrowserReturnsTheHandleOrFailsOnAWrongReply) {
  ASSERT_TRUE(Start());
  EXPECT_EQ(TEVBrowser_CreateBrowser("https://one.test/"), 1);
  EXPECT_EQ(TEVBrowser_CreateBrowser("https://two.test/"), 2);
  TEVBrowser_Shutdown();

  // In "wrong-id" mode the peer answers CreateBrowser with message 4 rather than 1, as the
  // expected stderr shows.
  ASSERT_TRUE(Start("wrong-id"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(TEVBrowser_CreateBrowser("https://one.test/"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "HOST: Expected IPC message 1, got 4\nHOST: Failed to receive CreateBrowser response\n");
  EXPECT_FALSE(TEVBrowser_ConnectionValid());
  // The link stays usable, the flag stays false.
  TEVBrowser_SetSize(1, 10, 10, 1.0f);
  // After the bad reply the sync round trip still reaches the peer and is logged last.
  EXPECT_EQ(Received().back().type, 3u);
  EXPECT_FALSE(TEVBrowser_ConnectionValid());
}

// The callbacks are captureless lambdas converted to C function pointers, so they can reach only
// globals.
std::vector<std::string> g_calls;

TEST_F(HostLibrary, ProcessEventsCallsConsoleThenEventThenScriptInListOrder) {
  // In "events" mode the peer replies to ProcessEvents with console messages, events and script
  // results; all console calls come first, then events, then scripts, each list in order.
  ASSERT_TRUE(Start("events"));
  g_calls.clear();
  auto console = [](int32_t h, const char* m, const char* s, int32_t line) {
    g_calls.push_back("console " + std::to_string(h) + " " + m + " " + s + " " + std::to_string(line));
  };
  auto event = [](int32_t h, int32_t code, const char* data) {
    g_calls.push_back("event " + std::to_string(h) + " " + std::to_string(code) + " " + data);
    // A request sent from inside a callback, while ProcessEvents is still running.
    if (code == 6) TEVBrowser_SetDialogResult(h, true, "answer from a callback");
  };
  auto script = [](int32_t h, int32_t code, const char* data) {
    g_calls.push_back("script " + std::to_string(h) + " " + std::to_string(code) + " " + data);
  };
  TEVBrowser_ProcessEvents(console, event, script);
  const std::vector<std::string> expected = {
      "console 1 first line https://a.test/one.js 10",
      "console 2 second line  20",
      "event 1 0 ",
      "event 2 3 {\"title\":\"Two\"}",
      "event 1 6 {\"dialogType\":0,\"messageText\":\"hi\",\"defaultPromptText\":\"\"}",
      "script 2 7 hi",
      "script 1 -1 ",
  };
  EXPECT_EQ(g_calls, expected);

  // Null callbacks are skipped; the others still run.
  g_calls.clear();
  // The peer replies with the same lists every time, so the script results repeat.
  TEVBrowser_ProcessEvents(nullptr, nullptr, script);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"script 2 7 hi", "script 1 -1 "}));

  // The request made inside the callback reached the peer, in order.
  const auto frames = Received();
  ASSERT_GE(frames.size(), 4u);
  // Initialize, then the first ProcessEvents, then the answer sent from inside its callback.
  EXPECT_EQ(frames[2].type, static_cast<std::uint32_t>(IPCMessageType::SetDialogResult));
  IPCSetDialogResult answer;
  ASSERT_FALSE(ipc::Decode(frames[2].payload, answer));
  EXPECT_EQ(answer.user_input, "answer from a callback");
  EXPECT_TRUE(TEVBrowser_ConnectionValid());
}

// The default peer paints a 64 x 32 frame whose byte i is i * 13 + 1, truncated to 8 bits, and
// Render points into the shared section.
TEST_F(HostLibrary, RenderHandsOutTheSectionWithThePeersPixels) {
  ASSERT_TRUE(Start());
  bool updated = false;
  int32_t width = -1, height = -1, cursor = -1;
  void* buffer = nullptr;
  ASSERT_TRUE(TEVBrowser_Render(1, &updated, &width, &height, &buffer, &cursor));
  EXPECT_TRUE(updated);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 32);
  EXPECT_EQ(cursor, 6);
  ASSERT_NE(buffer, nullptr);
  const auto* pixels = static_cast<const std::uint8_t*>(buffer);
  // ASSERT stops at the first wrong byte instead of reporting all 8192.
  for (std::size_t i = 0; i < 64u * 32u * 4u; ++i) ASSERT_EQ(pixels[i], static_cast<std::uint8_t>(i * 13 + 1)) << i;

  void* again = nullptr;
  // No new frame: updated is false and the size 0 while the buffer stays the same and the cursor
  // keeps its value.
  ASSERT_TRUE(TEVBrowser_Render(1, &updated, &width, &height, &again, &cursor));
  EXPECT_FALSE(updated);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  EXPECT_EQ(cursor, 6);
  EXPECT_EQ(again, buffer);
  EXPECT_EQ(pixels[100], static_cast<std::uint8_t>(100 * 13 + 1));  // left as the last frame wrote it

  // An unknown handle still succeeds, with cursor 0 and the same buffer.
  ASSERT_TRUE(TEVBrowser_Render(99, &updated, &width, &height, &again, &cursor));
  EXPECT_FALSE(updated);
  EXPECT_EQ(cursor, 0);
  EXPECT_EQ(again, buffer);
}

TEST_F(HostLibrary, ACallersNullIsRefusedWithALineNotACrash) {
  ASSERT_TRUE(Start());
  bool updated = true;
  int32_t width = 7, height = 7, cursor = 7;
  void* buffer = &width;
  // Each output pointer null in turn; the others must stay as they were.
  for (int missing = 0; missing < 5; ++missing) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(TEVBrowser_Render(1, missing == 0 ? nullptr : &updated, missing == 1 ? nullptr : &width,
                                   missing == 2 ? nullptr : &height, missing == 3 ? nullptr : &buffer,
                                   missing == 4 ? nullptr : &cursor))
        << missing;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "HOST: Render called with a null output pointer\n") << missing;
  }
  EXPECT_TRUE(updated);
  // Each of the three was 7, so 21 shows none was written.
  EXPECT_EQ(width + height + cursor, 21);
  EXPECT_EQ(buffer, &width);

  // A count without an array still answers the page's dialog: with no files.
  testing::internal::CaptureStderr();
  // The library still sends the record, with an empty list, and prints one line.
  TEVBrowser_SetFileDialogResult(2, 2, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "HOST: SetFileDialogResult given 2 paths but no array; sending none\n");
  const auto frames = Received();
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames[1].type, static_cast<std::uint32_t>(IPCMessageType::SetFileDialogResult));
  EXPECT_EQ(frames[1].payload, ipc::Encode(IPCSetFileDialogResult{2, {}}));
  // No Render request went out for the refused calls.
  for (const auto& f : frames) EXPECT_NE(f.type, static_cast<std::uint32_t>(IPCMessageType::Render));
  EXPECT_TRUE(TEVBrowser_ConnectionValid());
}

TEST_F(HostLibrary, APeerThatExitsBreaksTheLinkWithoutKillingUs) {
#ifdef _WIN32
  const std::string closed = std::to_string(ERROR_NO_DATA);  // writing to a pipe whose other end has closed
#else
  // signal returns the previous handler, so this both checks and keeps the default; surviving the
  // write below then shows the library does not take the signal.
  ASSERT_EQ(signal(SIGPIPE, SIG_DFL), SIG_DFL);  // a SIGPIPE would end this test process
  const std::string closed = std::to_string(platform::BrokenPipeError());
#endif
  ASSERT_TRUE(Start());
  ASSERT_EQ(TEVBrowser_CreateBrowser(""), 1);
  // substr(4) skips "pid " to read the peer's process id.
  const int peer = std::stoi(PeerHeader().substr(4));
  // The script "exit" makes the scripted peer leave, as the wait below expects.
  TEVBrowser_ExecuteJavascript(1, "exit");
  // Up to 500 times 10 ms, until the peer has ended or is only a zombie.
  for (int i = 0; i < 500; ++i) {
    bool ended = true;
    for (const auto& [pid, state] : Children()) ended &= !(pid == peer && state != 'Z');
    if (ended) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(TEVBrowser_ConnectionValid());  // nothing has failed yet

  testing::internal::CaptureStderr();
  // The first write after the peer has gone fails with the closed-pipe code and marks the link
  // invalid.
  TEVBrowser_SetSize(1, 100, 100, 1.0f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "IPC: Failed to write header: " + closed + "\nHOST: Failed to send SetSize\n");
  EXPECT_FALSE(TEVBrowser_ConnectionValid());

  testing::internal::CaptureStderr();
  // Each later call still tries to write: CreateBrowser prints two lines, ProcessEvents and Render
  // one each.
  EXPECT_EQ(TEVBrowser_CreateBrowser("x"), 0);
  TEVBrowser_ProcessEvents(nullptr, nullptr, nullptr);
  bool updated = true;
  int32_t width = 1, height = 1, cursor = 1;
  void* buffer = &width;
  EXPECT_FALSE(TEVBrowser_Render(1, &updated, &width, &height, &buffer, &cursor));
  EXPECT_FALSE(updated);
  // A Render that fails on a broken link clears updated and nulls the buffer.
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "IPC: Failed to write header: " + closed + "\nHOST: Failed to send CreateBrowser\n" +
                "IPC: Failed to write header: " + closed + "\nIPC: Failed to write header: " + closed + "\n");
  EXPECT_FALSE(TEVBrowser_ConnectionValid());
}

int OpenDescriptors() { return tev_test::OpenHandleCount(); }

// The sections named in the library's "Creating shared memory" lines that
// still exist.
std::vector<std::string> SectionsLeft(const std::string& stdout_text) {
  std::vector<std::string> left;
  // Matches every section line the library printed; only names that still exist are returned.
  const std::regex line("HOST: Creating shared memory: (TEVBrowserIPC_[0-9]{6})");
  for (std::sregex_iterator it(stdout_text.begin(), stdout_text.end(), line), end; it != end; ++it) {
    if (tev_test::SectionNameExists((*it)[1].str())) left.push_back((*it)[1].str());
  }
  return left;
}

TEST_F(HostLibrary, ManyCyclesLeaveNoDescriptorSectionOrZombie) {
  // Unsets the log so 200 peers don't write one file.
  tev_test::SetEnvironment("TEV_PEER_LOG", nullptr);
  // Counts open handles before, to compare after every cycle has ended.
  const int fds = OpenDescriptors();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(Start()) << i;
    // Every other cycle also creates a browser, so shutdown is tested both with and without one.
    if (i % 2 == 0) {
      ASSERT_EQ(TEVBrowser_CreateBrowser(""), 1);
    }
    TEVBrowser_Shutdown();
  }
  const std::string out = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  // One stdout line per Initialize, so all 200 cycles started a section.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 200);
  EXPECT_TRUE(SectionsLeft(out).empty());
  WaitForChildrenToEnd();
  // The next call into the library collects what has ended since (and, on
  // Windows, closes the handles it held on those processes).
  testing::internal::CaptureStderr();
  // A failing Initialize is enough to serve as that next call; its stderr is discarded.
  TEVBrowser_Initialize("/nonexistent", "", "", "", "", "", nullptr, "", false);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(Children().empty()) << Children().size() << " children left";
  EXPECT_EQ(OpenDescriptors(), fds);
}

#ifndef _WIN32
// A third of all section names made beforehand, as another local user can:
// every Initialize still finds a free one. It holds those names for a
// moment, which any other test starting a host could draw, so CMake runs it
// alone (hence the DISABLED_ prefix: it is kept out of the parallel run).
TEST_F(HostLibrary, DISABLED_SectionNamesSomeoneElseHoldsAreSkipped) {
  tev_test::SetEnvironment("TEV_PEER_LOG", nullptr);
  std::vector<std::string> squatted;
  // 900000 names at step 3 make 300000 attempts; O_EXCL skips names that already exist, so only
  // names made here are later unlinked.
  for (int n = 100000; n < 1000000; n += 3) {
    const std::string name = "/TEVBrowserIPC_" + std::to_string(n);
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      squatted.push_back(name);
    }
  }
  // Allows for some names already being taken by others.
  ASSERT_GT(squatted.size(), 290000u);
  testing::internal::CaptureStdout();
  int started = 0;
  for (int i = 0; i < 20; ++i) {
    started += Start();
    TEVBrowser_Shutdown();
  }
  const std::string out = testing::internal::GetCapturedStdout();
  // Unlinked before the expectations, so a failure still frees the names.
  for (const auto& name : squatted) ::shm_unlink(name.c_str());
  EXPECT_EQ(started, 20) << out;
  EXPECT_EQ(out.find("Failed to create shared memory"), std::string::npos) << out;
  EXPECT_TRUE(SectionsLeft(out).empty());
}
#endif

#ifdef _WIN32
// The whole browser_process for Windows (its GUI entry, command line and
// request loop over the real pipe and section) with the scripted engine.
TEST_F(HostLibrary, TheProgramsOwnEntryServesTheHost) {
  // The real program with the scripted engine, not the scripted peer, so no peer log is written.
  const std::string program = tev_test::Program("browser_process_scripted");
  ASSERT_TRUE(TEVBrowser_Initialize(program.c_str(), "", "", "", "", "", nullptr, "", false));
  EXPECT_EQ(TEVBrowser_CreateBrowser("https://a.test/"), 1);
  EXPECT_EQ(TEVBrowser_CreateBrowser("https://b.test/"), 2);
  TEVBrowser_SetSize(2, 320, 200, 1.0f);
  bool updated = true;
  int32_t width = 0, height = 0, cursor = 0;
  void* pixels = nullptr;
  // Until the engine paints at the new size, a browser's frame is its first
  // one: 512 x 512, transparent, copied into the section by the program.
  ASSERT_TRUE(TEVBrowser_Render(2, &updated, &width, &height, &pixels, &cursor));
  EXPECT_TRUE(updated);
  ASSERT_EQ(width, 512);
  ASSERT_EQ(height, 512);
  ASSERT_NE(pixels, nullptr);
  const auto* bytes = static_cast<const std::uint8_t*>(pixels);
  // Every byte of the 512 x 512 RGBA frame is zero.
  EXPECT_EQ(std::count(bytes, bytes + 512 * 512 * 4, 0), 512 * 512 * 4);
  TEVBrowser_ProcessEvents(nullptr, nullptr, nullptr);
  EXPECT_TRUE(TEVBrowser_ConnectionValid());
  TEVBrowser_Shutdown();  // closing the pipe ends the program
  WaitForChildrenToEnd();
  EXPECT_TRUE(Children().empty());
}
#endif

}  // namespace
