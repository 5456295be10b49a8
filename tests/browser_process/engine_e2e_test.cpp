// browser_process with the real engine, through libTEVBrowser.so: pages,
// input, events, dialogs, menus and the process boundary.
#include <fcntl.h>
#include <sys/stat.h>

#include "engine_fixture.h"

namespace {

using namespace tev_e2e;

// The expected colour 0xFF0AC81E is rgb(10,200,30) written as one 32-bit value: alpha FF, then red
// 10 = 0x0A, green 200 = 0xC8 and blue 30 = 0x1E.
TEST_F(Engine, FirstRenderIsTheBlankBufferThenPagesPaintTheirColourInBgra) {
  ASSERT_TRUE(Start());
  const int32_t h = TEVBrowser_CreateBrowser(Solid("rgb(10,200,30)").c_str());
  // The first browser after Start is expected to get handle 1; a handle of 0 is what a failed
  // creation returns, as the engine-less test further down expects.
  ASSERT_EQ(h, 1);
  bool updated = false;
  int32_t w = 0, ht = 0, c = 0;
  void* pixels = nullptr;
  // Before any SetSize, the first render hands back a 512x512 buffer marked as updated. Byte 1000
  // is the first byte of pixel 250 in row 0 (1000 / 4 = 250, remainder 0), and it must be 0
  // because nothing has been painted there yet.
  ASSERT_TRUE(TEVBrowser_Render(h, &updated, &w, &ht, &pixels, &c));
  EXPECT_TRUE(updated);
  EXPECT_EQ(w, 512);
  EXPECT_EQ(ht, 512);
  EXPECT_EQ(static_cast<std::uint8_t*>(pixels)[1000], 0);
  // A second render with no new frame reports updated as false and a width of 0, so a width of 0
  // here means "nothing new", not an empty view.
  ASSERT_TRUE(TEVBrowser_Render(h, &updated, &w, &ht, &pixels, &c));
  EXPECT_FALSE(updated);
  EXPECT_EQ(w, 0);

  // Setting a size is what brings the page's first real paint. If the colour check fails, the
  // centre pixel is printed in hex.
  TEVBrowser_SetSize(h, 640, 360, 1.0f);
  ASSERT_TRUE(FrameShows(h, 640, 360, 0xFF0AC81E)) << std::hex << Pixel(320, 180);
  // The centre pixel (320,180) starts at byte (180 * 640 + 320) * 4 = 462080 of frame_. Its byte 0
  // must be 30 and its byte 2 must be 10, the reverse of the rgb() order.
  EXPECT_EQ(frame_[(180 * 640 + 320) * 4 + 0], 30);  // blue first
  EXPECT_EQ(frame_[(180 * 640 + 320) * 4 + 2], 10);  // then green, red
  EXPECT_TRUE(Loaded());
  // The event log must already be non-empty, and its first entry must be BrowserCreated, so
  // creation is reported before any load event.
  ASSERT_FALSE(g_events.empty());
  EXPECT_EQ(g_events.front(), BrowserCreated);

  // A second resize must also produce a frame of the new 800x600 size in the page colour.
  TEVBrowser_SetSize(h, 800, 600, 1.0f);
  EXPECT_TRUE(FrameShows(h, 800, 600, 0xFF0AC81E));
}

TEST_F(Engine, GoToHtmlNavigateAndDestroy) {
  testing::internal::CaptureStderr();  // before the program inherits the stream
  ASSERT_TRUE(Start());
  const int32_t h = TEVBrowser_CreateBrowser(Solid("rgb(200,0,0)").c_str());
  TEVBrowser_SetSize(h, 320, 200, 1.0f);
  // 0xFFC80000 is rgb(200,0,0), since 200 = 0xC8 sits in the red byte.
  ASSERT_TRUE(FrameShows(h, 320, 200, 0xFFC80000));
  // The body text holds '+', '/' and '=', characters that URL and base64 encodings treat
  // specially. The page must still load and paint rgb(0,0,200), which is 0xFF0000C8.
  TEVBrowser_GoToHTML(h, "<html><body style='margin:0;background:rgb(0,0,200)'>+/= in the text</body></html>", false);
  ASSERT_TRUE(FrameShows(h, 320, 200, 0xFF0000C8));
  // The red page reappears, which shows that GoToHTML added a history entry instead of replacing
  // the first page.
  TEVBrowser_Navigate(h, false);  // back to the first page
  ASSERT_TRUE(FrameShows(h, 320, 200, 0xFFC80000));

  TEVBrowser_DestroyBrowser(h);
  // PumpUntil waits for exactly one BrowserClosed in the whole log after the destroy.
  ASSERT_TRUE(PumpUntil(h, [] { return std::count(g_events.begin(), g_events.end(), BrowserClosed) == 1; }));
  // A request for the destroyed handle goes to the program, which refuses it with a line on
  // stderr; the capture begun before Start collects that line.
  TEVBrowser_Reload(h, false);
  TEVBrowser_ProcessEvents(nullptr, nullptr, nullptr);  // the request has been handled once this returns
  TEVBrowser_Shutdown();
  const std::string err = testing::internal::GetCapturedStderr();
  // The message is looked for anywhere in the captured text, newline included, so it must be the
  // whole line.
  EXPECT_NE(err.find("CLIENT Reload: Browser has not yet been created\n"), std::string::npos) << err;
}

TEST_F(Engine, TypedTextReachesAFieldExactlyOnce) {
  ASSERT_TRUE(Start());
  // Green once the field holds exactly the typed text, red otherwise.
  const std::string page = Solid("rgb(255,0,0)",
                                 "<input id=f autofocus style='position:absolute;left:0;top:0;width:300px;height:40px' "
                                 "oninput=\"document.body.style.background = this.value == 'Hi there!' ? "
                                 "'rgb(0,255,0)' : 'rgb(255,0,0)'\">");
  const int32_t h = TEVBrowser_CreateBrowser(page.c_str());
  TEVBrowser_SetSize(h, 400, 300, 1.0f);
  // The page starts red, because the empty field does not equal the expected text.
  ASSERT_TRUE(FrameShows(h, 400, 300, 0xFFFF0000));
  // The view gets focus, then a left click (button 0, down and then up) at (20,20), inside the
  // 300x40 field, so the keys go to the field even if autofocus did not take.
  TEVBrowser_SendFocusEvent(h, true);
  TEVBrowser_SendMouseClickEvent(h, 20, 20, 0, false, 1, 0);
  TEVBrowser_SendMouseClickEvent(h, 20, 20, 0, true, 1, 0);
  const std::string text = "Hi there!";
  for (char ch : text) {
    const bool upper = ch >= 'A' && ch <= 'Z';
    // Each character is mapped to a key code. Letters use their uppercase ASCII value, so 'i'
    // becomes 0x49. A space is 0x20, and '!' uses 0x31, the '1' key, together with the shift flag.
    const int vk = ch == ' ' ? 0x20 : ch == '!' ? 0x31 : std::toupper(static_cast<unsigned char>(ch));
    // 'H' and '!' get the modifier value 2; the lowercase letters and the space are sent with 0.
    const uint32_t mods = (upper || ch == '!') ? 2u : 0u;  // shift
    // Each character goes as key down, character, key up. A character delivered twice would give a
    // value such as 'HHi there!', which keeps the page red, so green proves that each character
    // arrived exactly once.
    TEVBrowser_SendKeyEvent(h, vk, 0, false, mods);
    TEVBrowser_SendCharacterEvent(h, static_cast<uint16_t>(ch), static_cast<uint16_t>(ch), mods);
    TEVBrowser_SendKeyEvent(h, vk, 0, true, mods);
  }
  EXPECT_TRUE(FrameShows(h, 400, 300, 0xFF00FF00)) << std::hex << Pixel(200, 150);
  // Backspace removes one character: red again.
  TEVBrowser_SendKeyEvent(h, 0x08, 0, false, 0);
  TEVBrowser_SendCharacterEvent(h, 8, 8, 0);
  TEVBrowser_SendKeyEvent(h, 0x08, 0, true, 0);
  EXPECT_TRUE(FrameShows(h, 400, 300, 0xFFFF0000));
}

TEST_F(Engine, APageLoadReportsAddressTitleLoadingAndItsEnd) {
  const ServedPage page("http", "<html><head><title>Served page</title></head><body>hello</body></html>");
  const std::string& url = page.url();
  ASSERT_TRUE(Start());
  const int32_t h = TEVBrowser_CreateBrowser(url.c_str());
  // The wait also requires a TitleChanged, because the title may be reported after the load has
  // ended.
  ASSERT_TRUE(PumpUntil(h, [&] { return Loaded() && std::count(g_events.begin(), g_events.end(), TitleChanged) > 0; }));
  // first(code) returns the earliest payload with that event code, or g_payloads.end() if there is
  // none.
  auto first = [](int code) {
    return std::find_if(g_payloads.begin(), g_payloads.end(), [code](const auto& p) { return p.first == code; });
  };
  ASSERT_NE(first(AddressChanged), g_payloads.end());
  ASSERT_NE(first(TitleChanged), g_payloads.end());
  ASSERT_NE(first(LoadingStateChanged), g_payloads.end());
  // Each payload is a JSON object: the address, the title, the loading flags (with no history
  // yet), and the load end with its HTTP status 200.
  EXPECT_EQ(first(AddressChanged)->second, "{\"url\":\"" + url + "\"}");
  EXPECT_EQ(first(TitleChanged)->second, "{\"title\":\"Served page\"}");
  EXPECT_EQ(first(LoadingStateChanged)->second, "{\"isLoading\":true,\"canGoBack\":false,\"canGoForward\":false}");
  EXPECT_EQ(first(LoadEnded)->second, "{\"status\":200,\"url\":\"" + url + "\"}");
  // Loading starts before the address and the end comes after it; this engine
  // reports the title whenever it is parsed, which may be after the end.
  EXPECT_LT(first(LoadingStateChanged), first(AddressChanged));
  EXPECT_LT(first(AddressChanged), first(LoadEnded));
}

TEST_F(Engine, FailedLoadsCarryTheirDocumentedNumbers) {
  // Nothing listens on the port FreePort returns, so the connection is refused at once instead of
  // timing out.
  const int port = HttpServer::FreePort();  // nothing listens there
  const struct {
    std::string url;
    int error;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(port) + "/", -102},  // connection refused
      {"tevnowhere://host/page", -301},                          // unknown scheme
  };
  ASSERT_TRUE(Start());
  for (const auto& c : cases) {
    // The logs are cleared for each case, so the LoadFailed payload found belongs to that case's
    // browser alone.
    g_payloads.clear();
    g_events.clear();
    const int32_t h = TEVBrowser_CreateBrowser(c.url.c_str());
    ASSERT_TRUE(PumpUntil(h, [] { return std::count(g_events.begin(), g_events.end(), LoadFailed) > 0; })) << c.url;
    const auto failed =
        std::find_if(g_payloads.begin(), g_payloads.end(), [](const auto& p) { return p.first == LoadFailed; });
    EXPECT_EQ(failed->second, "{\"error\":" + std::to_string(c.error) + ",\"url\":\"" + c.url + "\"}");
    // The browser is destroyed before the next case, so its late events cannot mix with the next
    // case's.
    TEVBrowser_DestroyBrowser(h);
  }
}

TEST_F(Engine, AddressesInEventsStaySmall) {
  // A GoToHTML document of 2 MiB is named "data:text/html;base64," in its
  // events and in its console lines' sources; a pushState address of 8 MiB
  // is cut to 64 KiB.
  const ServedPage pushing("push",
                           "<script>history.pushState(null, '', '/' + 'q'.repeat(8 << 20));"
                           "_tev_event(1, 'pushed')</script>");
  ASSERT_TRUE(Start());
  // The test starts on about:blank and waits for it to load, so the events of that first load can
  // be cleared before the large document arrives.
  const int32_t h = TEVBrowser_CreateBrowser("about:blank");
  ASSERT_TRUE(PumpUntil(h, [this] { return Loaded(); }));
  g_payloads.clear();
  g_events.clear();
  // std::size_t{2} << 20 is 2,097,152 'z' characters inside an HTML comment. The page is therefore
  // over 2 MiB but paints nothing, and its console line and script event mark when it has run.
  const std::string html = "<html><body><!--" + std::string(std::size_t{2} << 20, 'z') +
                           "--><script>console.log('big'); _tev_event(1, 'logged')</script></body></html>";
  TEVBrowser_GoToHTML(h, html.c_str(), false);
  ASSERT_TRUE(
      PumpUntil(h, [] { return std::find(g_scripts.begin(), g_scripts.end(), "1 logged") != g_scripts.end(); }));
  // The served page pushes a path of 8 << 20 = 8,388,608 'q' characters and then reports "pushed".
  TEVBrowser_GoToURL(h, pushing.url().c_str(), false);
  ASSERT_TRUE(
      PumpUntil(h, [] { return std::find(g_scripts.begin(), g_scripts.end(), "1 pushed") != g_scripts.end(); }));
  // A predicate that never holds makes PumpUntil run to its limit of 1, so late AddressChanged
  // events arrive before the payloads are scanned.
  PumpUntil(
      h, [] { return false; }, 1);
  std::size_t longest = 0;
  bool named = false, cut = false;
  const std::string cut_address =
      "{\"url\":\"http://127.0.0.1:" + pushing.url().substr(17, pushing.url().find('/', 17) - 17) + "/qqq";
  for (const auto& [code, data] : g_payloads) {
    longest = std::max(longest, data.size());
    // named becomes true when an address or load-end payload carries the bare
    // "data:text/html;base64," instead of the 2 MiB document.
    named |= (code == AddressChanged || code == LoadEnded) &&
             data.find("\"url\":\"data:text/html;base64,\"") != std::string::npos;
    cut |= code == AddressChanged && data.rfind(cut_address, 0) == 0;
  }
  EXPECT_TRUE(named) << testing::PrintToString(g_events);
  EXPECT_TRUE(cut) << testing::PrintToString(g_events);
  // 65536 + 64 leaves 64 bytes for the JSON around an address of 64 KiB, so no payload may be
  // longer than that.
  EXPECT_LE(longest, std::size_t{65536} + 64);
  // Console lines have the form "message @source:line"; here the source must also be the short
  // data name.
  EXPECT_NE(std::find(g_console.begin(), g_console.end(), "big @data:text/html;base64,:1"), g_console.end())
      << testing::PrintToString(g_console);
}

TEST_F(Engine, WindowOpenReportsTheUrlAndMakesNoBrowser) {
  ASSERT_TRUE(Start());
  const int32_t h = TEVBrowser_CreateBrowser(Solid("rgb(5,5,5)").c_str());
  TEVBrowser_SetSize(h, 200, 100, 1.0f);
  ASSERT_TRUE(FrameShows(h, 200, 100, 0xFF050505));
  // The script asks for a popup in a new window; the host should only be told the URL.
  TEVBrowser_ExecuteJavascript(h, "window.open('https://popup.test/x', '_blank');");
  // The wait lasts until at least one OpenURL event has arrived.
  ASSERT_TRUE(PumpUntil(h, [] { return std::count(g_events.begin(), g_events.end(), OpenURL) > 0; }));
  const auto open =
      std::find_if(g_payloads.begin(), g_payloads.end(), [](const auto& p) { return p.first == OpenURL; });
  EXPECT_EQ(open->second, "{\"url\":\"https://popup.test/x\"}");
  // Pumping on to the limit lets a late second OpenURL, or a second BrowserCreated, show up in the
  // counts.
  PumpUntil(
      h, [] { return false; }, 1);
  EXPECT_EQ(std::count(g_events.begin(), g_events.end(), OpenURL), 1);
  EXPECT_EQ(std::count(g_events.begin(), g_events.end(), BrowserCreated), 1);  // no second browser
}

// The text AnswerDialogs hands back with each answer. Of the dialogs here, only prompt returns it
// to the page.
std::string g_dialog_answer;
// Answers every JavaScript dialog from inside the event callback, as an
// application would.
void AnswerDialogs(int32_t handle, int32_t code, const char* data) {
  // The event is logged through OnEvent first, so dialog payloads are recorded the same way as in
  // the other tests and can be counted afterwards.
  OnEvent(handle, code, data);
  // Passing true accepts the dialog: alert returns, confirm yields true, and prompt yields the
  // given text.
  if (code == JavaScriptDialog) TEVBrowser_SetDialogResult(handle, true, g_dialog_answer.c_str());
}

TEST_F(Engine, DialogsWaitForTheHostsAnswer) {
  ASSERT_TRUE(Start());
  // Green only once alert has returned, confirm said yes and prompt got the text.
  const std::string page =
      "data:text/html,<html><body style='margin:0;background:rgb(255,0,0)'><script>"
      "alert('first');"
      "var ok = confirm('sure?');"
      "var name = prompt('name?', 'Ann');"
      "if (ok && name === 'Bob') document.body.style.background = 'rgb(0,255,0)';"
      "</script></body></html>";
  // "Bob" differs from the prompt's default "Ann", so a green page shows that the host's text
  // replaced the default.
  g_dialog_answer = "Bob";
  const int32_t h = TEVBrowser_CreateBrowser(page.c_str());
  TEVBrowser_SetSize(h, 200, 100, 1.0f);
  // The result of PumpUntil is not asserted; the check that follows reports the pixel if the page
  // never turned green. Each dialog blocks the script until AnswerDialogs answers it from the
  // callback.
  PumpUntil(
      h, [&] { return width_ == 200 && Pixel(100, 50) == 0xFF00FF00; }, 20, AnswerDialogs);
  EXPECT_EQ(Pixel(100, 50), 0xFF00FF00u);
  std::vector<std::string> dialogs;
  for (const auto& [code, data] : g_payloads) {
    if (code == JavaScriptDialog) dialogs.push_back(data);
  }
  // dialogType is 0 for alert, 1 for confirm and 2 for prompt; only the prompt carries a non-empty
  // defaultPromptText.
  EXPECT_EQ(dialogs, (std::vector<std::string>{R"({"dialogType":0,"messageText":"first","defaultPromptText":""})",
                                               R"({"dialogType":1,"messageText":"sure?","defaultPromptText":""})",
                                               R"({"dialogType":2,"messageText":"name?","defaultPromptText":"Ann"})"}));
}

TEST_F(Engine, ConsoleLinesAndTheScriptBridge) {
  // The directory name carries this process's id, so concurrent runs do not share the file.
  const auto dir = std::filesystem::temp_directory_path() / ("tev_bridge_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "bridge.html")
      << "<html><body><script>\n"
         "console.log('one');\nconsole.log('two');\nconsole.log('three');\n"
         "_tev_event(7, 'hi');\n"
         "try { _tev_event(1); } catch (e) { _tev_event(8, e.message); }\n"
         "_tev_event = null; delete window._tev_event;\n"
         "_tev_event(9, typeof _tev_event);\n"
         "_tev_event(11, 'a\\ud800b');\n"
         "</script><iframe srcdoc=\"<script>_tev_event(10, 'from the iframe')</script>\">"
         "</iframe></body></html>";
  const std::string url = "file://" + (dir / "bridge.html").string();
  ASSERT_TRUE(Start());
  const int32_t h = TEVBrowser_CreateBrowser(url.c_str());
  // Five script events are expected: 7, 8, 9, 11 and the iframe's 10. The one-argument call yields
  // none because it threw.
  PumpUntil(h, [] { return g_scripts.size() >= 5; });
  // The console lines carry the file URL and line numbers 2, 3 and 4, in the order they were
  // logged.
  EXPECT_EQ(g_console, (std::vector<std::string>{"one @" + url + ":2", "two @" + url + ":3", "three @" + url + ":4"}));
  // A lone surrogate arrives as U+FFFD, never as broken bytes.
  EXPECT_EQ(g_scripts, (std::vector<std::string>{"7 hi", "8 Invalid arguments", "9 function",
                                                 "11 a\xef\xbf\xbd"
                                                 "b",
                                                 "10 from the iframe"}));
  // The directory is removed even after failed EXPECTs, since those do not stop the test.
  std::filesystem::remove_all(dir);
}

// Answers every context menu with `g_menu_choice`, as a person choosing
// from the application's own menu would.
constexpr int kNoAnswer = -999;
// The command id AnswerMenus sends back; kNoAnswer leaves the menu open with no result.
int g_menu_choice = 0;
// The ContextMenu payloads in the order they arrived; a test clears this when it needs a fresh
// count.
std::vector<std::string> g_menus;
void AnswerMenus(int32_t handle, int32_t code, const char* data) {
  OnEvent(handle, code, data);
  // Other events are only logged; only context menus are recorded and answered.
  if (code != ContextMenu) return;
  g_menus.push_back(data);
  if (g_menu_choice != kNoAnswer) TEVBrowser_SetContextMenuResult(handle, g_menu_choice);
}

TEST_F(Engine, ContextMenusReportWhatWasClickedAndCarryOutTheChoice) {
  const std::string png =
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
  // There are four targets placed absolutely: the selected paragraph at top 0, a plain paragraph
  // at top 60, the image from 120 to 200, and the field from 220 to 260. The script selects the
  // first paragraph at load, and the field reports its selection as "start-end" under code 5.
  const std::string page =
      "data:text/html,<html><body style='margin:0;font:20px sans-serif'>"
      "<p id=sel style='position:absolute;left:0;top:0;margin:0'>selected words</p>"
      "<p style='position:absolute;left:0;top:60px;margin:0'>plain text here</p>"
      "<img src='data:image/png;base64," +
      png +
      "' style='position:absolute;left:0;top:120px;width:100px;height:80px'>"
      "<input id=f value='some words' style='position:absolute;left:0;top:220px;width:300px;height:40px' "
      "onselect=\"_tev_event(5, this.selectionStart + '-' + this.selectionEnd)\">"
      "<script>getSelection().selectAllChildren(document.getElementById('sel'))</script></body></html>";
  ASSERT_TRUE(Start());
  const int32_t h = TEVBrowser_CreateBrowser(page.c_str());
  TEVBrowser_SetSize(h, 400, 300, 1.0f);
  // Clicks are sent only after the load has finished and a frame 400 pixels wide has arrived, so
  // the coordinates hit the laid-out page.
  ASSERT_TRUE(PumpUntil(h, [&] { return Loaded() && width_ == 400; }));
  TEVBrowser_SendFocusEvent(h, true);
  auto right_click = [&](int x, int y) {
    // right_click sends button 2 down and up at (x,y). It then pumps until a new menu has arrived
    // and the ContextMenuDismissed count has caught up with the number of menus seen, meaning this
    // menu has closed. It returns the newest payload, or "" if none came.
    const std::size_t before = g_menus.size();
    TEVBrowser_SendMouseClickEvent(h, x, y, 2, false, 1, 0);
    TEVBrowser_SendMouseClickEvent(h, x, y, 2, true, 1, 0);
    PumpUntil(
        h,
        [&] {
          return g_menus.size() > before && std::count(g_events.begin(), g_events.end(), ContextMenuDismissed) >=
                                                static_cast<long>(g_menus.size());
        },
        20, AnswerMenus);
    return g_menus.size() > before ? g_menus.back() : std::string();
  };
  // "\"origin\":" is 9 characters long, so substr(at + 9) starts at the number, and stoi reads
  // "3,..." as 3. rfind takes the last occurrence, and -1 means the field is absent.
  auto origin = [](const std::string& menu) {
    const auto at = menu.rfind("\"origin\":");
    return at == std::string::npos ? -1 : std::stoi(menu.substr(at + 9));
  };
  // An id that no item has: the menu closes and nothing happens.
  g_menu_choice = 123456;
  // (30,10) lies on the selected paragraph, which must give origin 1, and the payload must echo x
  // 30 and y 10.
  const std::string on_selection = right_click(30, 10);
  EXPECT_EQ(origin(on_selection), 1) << on_selection;
  EXPECT_NE(on_selection.find(",\"x\":30,\"y\":10,"), std::string::npos) << on_selection;
  // (30,70) lies on the unselected paragraph, which must give origin 3; (50,160) lies on the
  // image, which must give origin 2.
  const std::string on_text = right_click(30, 70);
  EXPECT_EQ(origin(on_text), 3) << on_text;
  EXPECT_EQ(origin(right_click(50, 160)), 2);
  // In the field, "Select All" by its id selects the field's text.
  g_menu_choice = 18;
  // (20,240) is inside the field (top 220, height 40), which must give origin 0, and the menu must
  // offer item 18 labelled "Select _All".
  const std::string in_field = right_click(20, 240);
  EXPECT_EQ(origin(in_field), 0) << in_field;
  EXPECT_NE(
      in_field.find(
          R"("label":"Select _All","group":0,"visible":true,"isEnabled":true,"isChecked":false,"commandId":18,"hotkey":null})"),
      std::string::npos)
      << in_field;
  // "some words" has 10 characters, so Select All carried out in the field reports the selection
  // "0-10".
  EXPECT_TRUE(PumpUntil(h, [&] { return std::find(g_scripts.begin(), g_scripts.end(), "5 0-10") != g_scripts.end(); }))
      << testing::PrintToString(g_scripts);
  // Every item is complete, and every menu ended with exactly one event 9.
  for (const auto& menu : g_menus) {
    // Each payload starts as a JSON object whose "menu" array opens with an item that has a
    // "type".
    EXPECT_EQ(menu.rfind(R"({"menu":[{"type":")", 0), 0u) << menu;
    EXPECT_NE(menu.find(R"("group":0,"visible":true,"isEnabled":)"), std::string::npos) << menu;
  }
  // Pumping on to the limit would reveal an extra menu or an extra dismissal that came late.
  PumpUntil(
      h, [] { return false; }, 1);
  // There are four menus, for the selection, text, image and field; the unknown id 123456 must
  // still end its menu with one dismissal.
  EXPECT_EQ(g_menus.size(), 4u);
  EXPECT_EQ(std::count(g_events.begin(), g_events.end(), ContextMenuDismissed), 4);

  // A menu left open is given up by a navigation: one event 9 all the same.
  g_menu_choice = kNoAnswer;
  TEVBrowser_SendMouseClickEvent(h, 30, 70, 2, false, 1, 0);
  TEVBrowser_SendMouseClickEvent(h, 30, 70, 2, true, 1, 0);
  // The wait is for the fifth menu, which AnswerMenus records but does not answer.
  PumpUntil(
      h, [] { return g_menus.size() >= 5; }, 20, AnswerMenus);
  ASSERT_EQ(g_menus.size(), 5u);
  // The navigation, with its skip flag set, has to close the unanswered menu.
  TEVBrowser_GoToURL(h, Solid("rgb(0,0,255)").c_str(), true);
  EXPECT_TRUE(PumpUntil(h, [] { return std::count(g_events.begin(), g_events.end(), ContextMenuDismissed) == 5; }));
  TEVBrowser_SetContextMenuResult(h, 18);  // too late: nothing
  PumpUntil(
      h, [] { return false; }, 1);
  // The late result must not produce a sixth dismissal.
  EXPECT_EQ(std::count(g_events.begin(), g_events.end(), ContextMenuDismissed), 5);
}

// "Copy Image" on a local page's image that is a pipe: the menu command
// does not wait on the pipe, so the pump stays quick.
TEST_F(Engine, CopyingALocalImageNeverWaitsOnAPipe) {
  const auto dir = std::filesystem::temp_directory_path() / ("tev_fifo_" + std::to_string(getpid()));
  // mkfifo fails if the path already exists, for example from an earlier run with the same process
  // id, so the directory is cleared first.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // Opening a FIFO for reading blocks until a writer opens it, and no writer ever does, so any
  // read of this image file would hang.
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  std::ofstream(dir / "page.html") << "<body style='margin:0'><img src='pipe.png' style='width:200px;height:100px;"
                                      "display:block'><script>_tev_event(1, 'ready')</script></body>";
  ASSERT_TRUE(Start());
  const int32_t h = TEVBrowser_CreateBrowser(("file://" + (dir / "page.html").string()).c_str());
  TEVBrowser_SetSize(h, 320, 200, 1.0f);
  // The "ready" event comes from the script after the img element, so the image is on the page
  // before the right click.
  ASSERT_TRUE(PumpUntil(h, [] { return std::find(g_scripts.begin(), g_scripts.end(), "1 ready") != g_scripts.end(); }));
  g_menus.clear();
  g_menu_choice = 7;  // Copy Image
  TEVBrowser_SendMouseClickEvent(h, 50, 50, 2, false, 1, 0);
  TEVBrowser_SendMouseClickEvent(h, 50, 50, 2, true, 1, 0);
  // SlowestPass pumps for 3 seconds, answering menus as they come; its result, checked against 500
  // ms, is the time of the slowest pass.
  const auto slowest = SlowestPass(std::chrono::seconds(3), AnswerMenus);
  ASSERT_EQ(g_menus.size(), 1u);
  // The presence of commandId 7 in the payload shows that the item was offered, so the choice of 7
  // really ran.
  EXPECT_NE(g_menus[0].find("\"commandId\":7,"), std::string::npos) << g_menus[0];  // offered on a local page
  EXPECT_LT(slowest, std::chrono::milliseconds(500));
  // The program is shut down before the directory holding the pipe is removed.
  TEVBrowser_Shutdown();
  std::filesystem::remove_all(dir);
}

// Answers before-unload dialogs with `g_unload_leave` and every other
// dialog with OK.
bool g_unload_leave = false;
void AnswerUnload(int32_t handle, int32_t code, const char* data) {
  OnEvent(handle, code, data);
  // dialogType 3 marks a before-unload dialog. For it, true means leave and false means stay;
  // every other dialog gets true and an empty text.
  if (code != JavaScriptDialog) return;
  const bool unload = std::string(data).find("\"dialogType\":3") != std::string::npos;
  TEVBrowser_SetDialogResult(handle, unload ? g_unload_leave : true, "");
}

TEST_F(Engine, BeforeUnloadStaysOrLeavesAsTheHostSays) {
  const auto dir = std::filesystem::temp_directory_path() / ("tev_unload_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // Setting preventDefault and returnValue in onbeforeunload makes the page ask before it is left.
  std::ofstream(dir / "guarded.html") << "<html><body style='margin:0;background:rgb(255,0,0)'><script>"
                                         "onbeforeunload = e => { e.preventDefault(); e.returnValue = 'sure?'; };"
                                         "</script></body></html>";
  std::ofstream(dir / "next.html") << "<html><body style='margin:0;background:rgb(0,0,255)'></body></html>";
  HttpServer server(dir.string());
  const std::string site = "http://127.0.0.1:" + std::to_string(server.port());
  const std::string guarded = site + "/guarded.html";
  const std::string next = site + "/next.html";
  ASSERT_TRUE(Start());
  const int32_t h = TEVBrowser_CreateBrowser(guarded.c_str());
  TEVBrowser_SetSize(h, 200, 100, 1.0f);
  ASSERT_TRUE(FrameShows(h, 200, 100, 0xFFFF0000));
  // Pages may only ask once a person has touched them.
  TEVBrowser_SendMouseClickEvent(h, 50, 50, 0, false, 1, 0);
  TEVBrowser_SendMouseClickEvent(h, 50, 50, 0, true, 1, 0);
  // The click is pumped through before any navigation, with AnswerUnload ready in case a dialog
  // comes.
  PumpUntil(
      h, [] { return false; }, 1, AnswerUnload);
  // unload_dialogs counts the dialogType 3 payloads logged so far.
  auto unload_dialogs = [] {
    return std::count_if(g_payloads.begin(), g_payloads.end(), [](const auto& p) {
      return p.first == JavaScriptDialog && p.second.find("\"dialogType\":3") != std::string::npos;
    });
  };

  // "Stay": the page and its state remain.
  g_unload_leave = false;
  // The state is set before the navigation attempt. If the page were replaced or reloaded,
  // window.kept would be undefined.
  TEVBrowser_ExecuteJavascript(h, "window.kept = 42;");
  // The skip flag is false, so the page asks, and AnswerUnload answers "stay".
  TEVBrowser_GoToURL(h, next.c_str(), false);
  PumpUntil(
      h, [] { return false; }, 2, AnswerUnload);
  // Exactly one before-unload dialog must have been asked.
  EXPECT_EQ(unload_dialogs(), 1);
  // Green only where the old page, with its state, is still there.
  TEVBrowser_ExecuteJavascript(h,
                               "if (location.pathname == '/guarded.html' && window.kept === 42) "
                               "document.body.style.background = 'rgb(0,255,0)';"
                               "_tev_event(1, location.pathname + ' ' + window.kept);");
  EXPECT_TRUE(FrameShows(h, 200, 100, 0xFF00FF00));
  EXPECT_TRUE(PumpUntil(h, [] { return !g_scripts.empty(); }));
  // The event text shows that both the path and the value survived: "/guarded.html 42".
  EXPECT_EQ(g_scripts, std::vector<std::string>{"1 /guarded.html 42"});

  // The skip flag leaves without asking.
  TEVBrowser_GoToURL(h, next.c_str(), true);
  // Blue 0xFF0000FF is next.html, reached with no new dialog.
  EXPECT_TRUE(FrameShows(h, 200, 100, 0xFF0000FF));
  EXPECT_EQ(unload_dialogs(), 1);
  std::filesystem::remove_all(dir);
}

TEST_F(Engine, BeforeUnloadLeaveFollowsTheNavigation) {
  const std::string guarded = Solid("rgb(255,0,0)",
                                    "<script>onbeforeunload = e => { e.preventDefault(); e.returnValue = 'x'; };"
                                    "</script>");
  ASSERT_TRUE(Start());
  const int32_t h = TEVBrowser_CreateBrowser(guarded.c_str());
  TEVBrowser_SetSize(h, 200, 100, 1.0f);
  ASSERT_TRUE(FrameShows(h, 200, 100, 0xFFFF0000));
  TEVBrowser_SendMouseClickEvent(h, 50, 50, 0, false, 1, 0);
  TEVBrowser_SendMouseClickEvent(h, 50, 50, 0, true, 1, 0);
  PumpUntil(
      h, [] { return false; }, 1);
  // true here makes AnswerUnload answer "leave".
  g_unload_leave = true;
  TEVBrowser_GoToURL(h, Solid("rgb(0,0,255)").c_str(), false);
  // The wait lasts until the blue target page is shown.
  PumpUntil(
      h, [&] { return Pixel(100, 50) == 0xFF0000FF; }, 20, AnswerUnload);
  EXPECT_EQ(Pixel(100, 50), 0xFF0000FFu);
  // Exactly one dialog of any type must have come, so leaving did not ask a second time.
  EXPECT_EQ(
      std::count_if(g_payloads.begin(), g_payloads.end(), [](const auto& p) { return p.first == JavaScriptDialog; }),
      1);
}

TEST_F(Engine, ADialogWhileOneIsPendingYieldsNoEvent) {
  ASSERT_TRUE(Start());
  const int32_t h = TEVBrowser_CreateBrowser(Solid("rgb(255,0,0)", "<script>alert('one')</script>").c_str());
  TEVBrowser_SetSize(h, 200, 100, 1.0f);
  // The first alert comes from the page's own script during load.
  ASSERT_TRUE(PumpUntil(h, [] { return std::count(g_events.begin(), g_events.end(), JavaScriptDialog) == 1; }));
  // The second alert is requested while the first is still unanswered.
  TEVBrowser_ExecuteJavascript(h, "alert('two')");
  PumpUntil(
      h, [] { return false; }, 2);
  // Only the first dialog has produced an event.
  EXPECT_EQ(std::count(g_events.begin(), g_events.end(), JavaScriptDialog), 1);
  // Answered, the page goes on; the second script runs only now and asks
  // in its own turn.
  TEVBrowser_SetDialogResult(h, true, "");
  PumpUntil(
      h, [&] { return Loaded(); }, 20, AnswerDialogs);
  EXPECT_TRUE(Loaded());
  std::vector<std::string> dialogs;
  for (const auto& [code, data] : g_payloads) {
    if (code == JavaScriptDialog) dialogs.push_back(data);
  }
  // The second alert may or may not have asked by the time the load ends, so at most two dialogs
  // are allowed, and the first must be "one".
  EXPECT_LE(dialogs.size(), 2u);
  EXPECT_EQ(dialogs.front(), R"({"dialogType":0,"messageText":"one","defaultPromptText":""})");
}

TEST_F(Engine, ASelectListIsDrawnIntoTheFrameAndChoosesLikeADropdown) {
  ASSERT_TRUE(Start());
  const int32_t h = TEVBrowser_CreateBrowser(
      Solid("rgb(255,0,0)",
            "<select style='position:absolute;left:10px;top:10px;width:150px;height:24px;margin:0' "
            "onchange='_tev_event(3, this.value)'>"
            "<option value=va>a</option><option value=vb>b</option><option value=vc>c</option>"
            "<option value=vd>d</option><option value=ve>e</option></select>")
          .c_str());
  TEVBrowser_SetSize(h, 300, 200, 1.0f);
  // Pixel (250,150) lies outside the select, so red there means the page background has been
  // painted.
  ASSERT_TRUE(PumpUntil(h, [&] { return Loaded() && width_ == 300 && Pixel(250, 150) == 0xFFFF0000; }));
  // top = 10 + 24 = 34 is the select's top plus its height; each row of the list is 22 pixels
  // tall.
  const int row = 22, top = 34;  // the list opens below the element
  auto click = [&](int x, int y) {
    TEVBrowser_SendMouseClickEvent(h, x, y, 0, false, 1, 0);
    TEVBrowser_SendMouseClickEvent(h, x, y, 0, true, 1, 0);
  };
  // row_pixel(i) samples the vertical middle of row i: row 2 is at y = 34 + 44 + 11 = 89.
  auto row_pixel = [&](int index) { return Pixel(150, top + index * row + row / 2); };
  // Open: the selected first option is highlighted, the others on white.
  click(50, 20);
  // 0xFF3366CC is the highlight colour; rows without the highlight are white, 0xFFFFFFFF.
  ASSERT_TRUE(PumpUntil(h, [&] { return row_pixel(0) == 0xFF3366CC; })) << std::hex << row_pixel(0);
  EXPECT_EQ(row_pixel(1), 0xFFFFFFFFu);
  EXPECT_EQ(row_pixel(4), 0xFFFFFFFFu);
  // x = 10 is the list's left edge, at y = 64. Just below the five rows, y = 34 + 110 + 5 = 149
  // still shows the red page.
  EXPECT_EQ(Pixel(10, top + 30), 0xFF808080u);            // its border
  EXPECT_EQ(Pixel(150, top + 5 * row + 5), 0xFFFF0000u);  // the page below it
  // Hovering moves the highlight; the list stays open across frames.
  TEVBrowser_SendMouseMoveEvent(h, 60, top + 3 * row + 5, 0);
  EXPECT_TRUE(PumpUntil(h, [&] { return row_pixel(3) == 0xFF3366CC && row_pixel(0) == 0xFFFFFFFF; }));
  // A click on the third option chooses it: change fires with its value, the list goes.
  click(60, top + 2 * row + 10);
  EXPECT_TRUE(PumpUntil(h, [] { return !g_scripts.empty(); }));
  EXPECT_EQ(g_scripts, std::vector<std::string>{"3 vc"});
  // Once the list has closed, both sampled rows show the page's red.
  EXPECT_TRUE(PumpUntil(h, [&] { return row_pixel(2) == 0xFFFF0000 && row_pixel(0) == 0xFFFF0000; }));

  // Keys: Down from the chosen "c", then Enter.
  click(50, 20);
  ASSERT_TRUE(PumpUntil(h, [&] { return row_pixel(2) == 0xFF3366CC; }));
  // 0x28 is Down, which moves the highlight from "c" in row 2 to row 3.
  TEVBrowser_SendKeyEvent(h, 0x28, 0, false, 0);
  TEVBrowser_SendKeyEvent(h, 0x28, 0, true, 0);
  EXPECT_TRUE(PumpUntil(h, [&] { return row_pixel(3) == 0xFF3366CC; }));
  // 0x0D is Enter, which chooses "d" and fires change with "vd".
  TEVBrowser_SendKeyEvent(h, 0x0D, 0, false, 0);
  TEVBrowser_SendKeyEvent(h, 0x0D, 0, true, 0);
  EXPECT_TRUE(PumpUntil(h, [] { return g_scripts.size() == 2; }));
  EXPECT_EQ(g_scripts.back(), "3 vd");
  // Escape and a click elsewhere close it without a change.
  click(50, 20);
  ASSERT_TRUE(PumpUntil(h, [&] { return row_pixel(3) == 0xFF3366CC; }));
  // 0x1B is Escape.
  TEVBrowser_SendKeyEvent(h, 0x1B, 0, false, 0);
  TEVBrowser_SendKeyEvent(h, 0x1B, 0, true, 0);
  EXPECT_TRUE(PumpUntil(h, [&] { return row_pixel(3) == 0xFFFF0000; }));
  click(50, 20);
  ASSERT_TRUE(PumpUntil(h, [&] { return row_pixel(3) == 0xFF3366CC; }));
  // (250,180) lies right of the select and below the last row, which ends at y = 144.
  click(250, 180);
  EXPECT_TRUE(PumpUntil(h, [&] { return row_pixel(3) == 0xFFFF0000; }));
  PumpUntil(
      h, [] { return false; }, 1);
  // Two script events means neither Escape nor the outside click fired a change.
  EXPECT_EQ(g_scripts.size(), 2u);
}

// The one path AnswerFileChooser hands back.
std::string g_chosen_file;
// Answers a file chooser with one file from inside the event callback.
void AnswerFileChooser(int32_t handle, int32_t code, const char* data) {
  OnEvent(handle, code, data);
  // Both the single and the multiple chooser are answered with the same one-path array, and the
  // count of 1 matches its length.
  if (code == FileDialogOpen || code == FileDialogOpenMultiple) {
    const char* paths[] = {g_chosen_file.c_str()};
    TEVBrowser_SetFileDialogResult(handle, 1, paths);
  }
}

TEST_F(Engine, AFileInputAsksTheHostAndGetsTheChosenFile) {
  const auto dir = std::filesystem::temp_directory_path() / ("tev_chooser_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  g_chosen_file = (dir / "pick.png").string();
  // The content is not a PNG; the page's onchange checks only the file name.
  std::ofstream(g_chosen_file) << "not really a png";
  ASSERT_TRUE(Start());
  const int32_t h = TEVBrowser_CreateBrowser(
      Solid("rgb(255,0,0)",
            "<input type=file accept='image/png' multiple style='position:absolute;left:0;top:0;width:200px;"
            "height:100px' onchange=\"document.body.style.background = this.files[0].name == 'pick.png' ? "
            "'rgb(0,255,0)' : 'rgb(0,0,255)'\">")
          .c_str());
  TEVBrowser_SetSize(h, 200, 100, 1.0f);
  ASSERT_TRUE(FrameShows(h, 200, 100, 0xFFFF0000));
  // A left click in the middle of the file input opens its chooser.
  TEVBrowser_SendMouseClickEvent(h, 50, 50, 0, false, 1, 0);
  TEVBrowser_SendMouseClickEvent(h, 50, 50, 0, true, 1, 0);
  PumpUntil(
      h, [&] { return Pixel(100, 50) == 0xFF00FF00; }, 20, AnswerFileChooser);
  EXPECT_EQ(Pixel(100, 50), 0xFF00FF00u);
  // The input's multiple attribute must make the event FileDialogOpenMultiple.
  const auto chooser = std::find_if(g_payloads.begin(), g_payloads.end(),
                                    [](const auto& p) { return p.first == FileDialogOpenMultiple; });
  ASSERT_NE(chooser, g_payloads.end());
  // accept='image/png' arrives as extensions [".png"] with an empty default_path; the descriptions
  // are only checked to begin.
  EXPECT_EQ(chooser->second.rfind(R"({"default_path":"","extensions":[".png"],"descriptions":[")", 0), 0u)
      << chooser->second;
  std::filesystem::remove_all(dir);
}

TEST_F(Engine, APointerElementGivesCursorSix) {
  ASSERT_TRUE(Start());
  const int32_t h = TEVBrowser_CreateBrowser(
      Solid("rgb(0,0,0)", "<div style='cursor:pointer;position:absolute;inset:0'></div>").c_str());
  TEVBrowser_SetSize(h, 300, 200, 1.0f);
  ASSERT_TRUE(FrameShows(h, 300, 200, 0xFF000000));
  // The move is sent again on each check, so a move that came before the page was ready is
  // repeated until cursor_ reads 6.
  ASSERT_TRUE(PumpUntil(h, [&] {
    TEVBrowser_SendMouseMoveEvent(h, 150, 100, 0);
    return cursor_ == 6;
  }));
  TEVBrowser_SendMouseMoveEvent(h, -1, 100, 0);  // leaving the view
  // One more pass delivers the leave event before the test ends.
  TEVBrowser_ProcessEvents(nullptr, nullptr, nullptr);
}

// Whether something answers on 127.0.0.1:9222, asked for about two seconds
// while the program is pumped.
bool InspectorPortAnswers() {
  // The loop makes up to 100 tries with 20 ms of sleep each, about two seconds. Each try uses a
  // fresh socket, and the pump between tries lets the program run while the port is being asked.
  bool answered = false;
  for (int i = 0; i < 100 && !answered; ++i) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(9222);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    answered = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(s);
    TEVBrowser_ProcessEvents(nullptr, nullptr, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return answered;
}

TEST_F(Engine, DebugOpensTheInspectorPortToTheHostButNoPage) {
  // A page tries the inspector's port by fetch and by WebSocket.
  const ServedPage page(
      "inspector",
      "<script>for (const host of ['127.0.0.1', 'localhost']) {"
      "fetch('http://' + host + ':9222/json', {mode: 'no-cors'}).then(() => _tev_event(1, 'fetch ' + host"
      " + ' reached'), () => _tev_event(1, 'fetch ' + host + ' blocked'));"
      "const w = new WebSocket('ws://' + host + ':9222/socket/1/1/WebPage');"
      "w.onopen = () => _tev_event(1, 'socket ' + host + ' reached');"
      "w.onerror = () => _tev_event(1, 'socket ' + host + ' blocked') }</script>");
  // Start(true) turns on the debug flag.
  ASSERT_TRUE(Start(true));
  const int32_t h = TEVBrowser_CreateBrowser("about:blank");
  // Any event at all shows that the program is up before the port is probed.
  ASSERT_TRUE(PumpUntil(h, [] { return !g_events.empty(); }));
  // The host, outside the page, must be able to connect to 9222.
  EXPECT_TRUE(InspectorPortAnswers());
  TEVBrowser_GoToURL(h, page.url().c_str(), false);
  // There are four results, fetch and WebSocket for each host name. They arrive in any order, so
  // they are sorted before the comparison.
  PumpUntil(h, [] { return g_scripts.size() >= 4; });
  std::sort(g_scripts.begin(), g_scripts.end());
  EXPECT_EQ(g_scripts, (std::vector<std::string>{"1 fetch 127.0.0.1 blocked", "1 fetch localhost blocked",
                                                 "1 socket 127.0.0.1 blocked", "1 socket localhost blocked"}));
}

TEST_F(Engine, WithoutTheDebugFlagTheInspectorStaysClosedWhateverTheEnvironment) {
  // The variable is set before Start, so the program's environment carries it.
  setenv("WEBKIT_INSPECTOR_HTTP_SERVER", "127.0.0.1:9222", 1);
  const bool started = Start(false);
  // It is unset before the ASSERT, so an early return cannot leave it set for later tests.
  unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  ASSERT_TRUE(started);
  const int32_t h = TEVBrowser_CreateBrowser("about:blank");
  ASSERT_TRUE(PumpUntil(h, [] { return !g_events.empty(); }));
  // Even with the variable passed on, nothing must answer on 9222.
  EXPECT_FALSE(InspectorPortAnswers());
}

// What each descriptor of `pid` points at ("socket:[123]", a path ...).
std::vector<std::string> DescriptorTargets(int pid) {
  // With the error_code overloads, a process that has gone or an unreadable entry yields fewer
  // targets, or none, instead of an exception.
  std::vector<std::string> targets;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code unreadable;
    const auto target = std::filesystem::read_symlink(entry.path(), unreadable);
    if (!unreadable) targets.push_back(target.string());
  }
  return targets;
}

TEST_F(Engine, NoChildHoldsADescriptorItWasNotGiven) {
  // A file the application left inheritable, as a careless one might.
  const auto probe = std::filesystem::temp_directory_path() / ("tev_inherited_" + std::to_string(getpid()));
  std::ofstream(probe) << "x";
  // The file is opened without O_CLOEXEC.
  const int opened = ::open(probe.c_str(), O_RDONLY);
  // F_DUPFD copies the descriptor to the lowest free number of 50 or more, without close-on-exec,
  // so a child started while it is open inherits it unless the program closes it.
  const int left_open = ::fcntl(opened, F_DUPFD, 50);  // not close-on-exec
  ::close(opened);
  ASSERT_GE(left_open, 50);
  // The copy stays open only while the page is being started, so any child made then could have
  // it.
  const int32_t h = StartShowingAPage();
  ::close(left_open);
  std::filesystem::remove(probe);
  ASSERT_NE(h, 0);
  const int program = OurBrowserProcess();
  ASSERT_GT(program, 0);
  // The program's end of the pipe: the socket named on its command line.
  std::ifstream cmdline("/proc/" + std::to_string(program) + "/cmdline");
  std::string line;
  // This reads the first NUL-separated entry of the command line; the text after its first '=' is
  // taken as the descriptor number of the program's end of the channel.
  std::getline(cmdline, line, '\0');
  const std::string named = line.substr(line.find('=') + 1);
  std::error_code error;
  // The /proc link of that descriptor, such as "socket:[123]", names the socket; another process
  // showing the same target holds the same socket.
  const std::string pipe_end =
      std::filesystem::read_symlink("/proc/" + std::to_string(program) + "/fd/" + named, error);
  ASSERT_FALSE(error) << line;
  const std::vector<int> tree = Tree(program);
  // At least three processes are needed: the program, the X server and the engine's processes.
  ASSERT_GE(tree.size(), 3u);  // the X server and the engine's processes
  // Every process is checked for the probe file, and every process but the program is checked for
  // the program's channel end.
  for (int pid : tree) {
    for (const std::string& target : DescriptorTargets(pid)) {
      EXPECT_EQ(target.find("tev_inherited_"), std::string::npos) << pid << " holds " << target;
      if (pid != program) {
        EXPECT_NE(target, pipe_end) << pid << " holds the host's pipe";
      }
    }
  }
}

// The value of `name` in the environment `pid` started with.
std::string EnvironmentOf(int pid, const std::string& name) {
  // /proc/PID/environ holds the NUL-separated NAME=value entries the process started with.
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ");
  for (std::string entry; std::getline(in, entry, '\0');) {
    // The prefix test includes '=', so "XAUTHORITY" does not match a longer name. An empty value
    // and a missing name both give "".
    if (entry.rfind(name + "=", 0) == 0) return entry.substr(name.size() + 1);
  }
  return "";
}

TEST_F(Engine, ThePrivateXServerTakesOnlyClientsWithItsCookie) {
  // With DISPLAY set, the program uses that display, so there is no private server to test.
  if (std::getenv("DISPLAY") != nullptr) GTEST_SKIP() << "the program uses the display it was given";
  const std::set<std::string> before = DisplaySockets();
  ASSERT_NE(StartShowingAPage(), 0);
  std::string display;
  for (const auto& socket : DisplaySockets()) {
    // A new socket path ending in "/X5" gives the display ":5".
    if (!before.count(socket)) display = ":" + socket.substr(socket.rfind("/X") + 2);
  }
  ASSERT_FALSE(display.empty());
  // The engine's processes carry the authorisation file's name.
  std::string cookie_file;
  for (int pid : Tree(OurBrowserProcess())) {
    // The first process in the tree that has XAUTHORITY set gives the cookie file.
    if (cookie_file.empty()) cookie_file = EnvironmentOf(pid, "XAUTHORITY");
  }
  ASSERT_FALSE(cookie_file.empty());
  auto connects = [&](const std::string& prefix) {
    // A zero exit status from xdotool getmouselocation is taken to mean that it connected to the
    // display.
    return std::system((prefix + " xdotool getmouselocation > /dev/null 2>&1").c_str()) == 0;
  };
  EXPECT_TRUE(connects("env DISPLAY=" + display + " XAUTHORITY=" + cookie_file));
  // With /dev/null as the authority file there is no cookie, so the server must refuse.
  EXPECT_FALSE(connects("env DISPLAY=" + display + " XAUTHORITY=/dev/null"));
  std::error_code error;
  const auto mode = std::filesystem::status(cookie_file, error).permissions();
  // The cookie file must have no group or other permission bits, only the owner's.
  EXPECT_EQ(mode & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
  // Another local user, where the tests run as root and can be one.
  if (::geteuid() == 0 && std::system("runuser -u nobody -- true > /dev/null 2>&1") == 0) {
    // The runuser probe first checks that the user "nobody" can be used at all; with the cookie or
    // without it, that user must be refused.
    EXPECT_FALSE(connects("runuser -u nobody -- env DISPLAY=" + display + " XAUTHORITY=" + cookie_file));
    EXPECT_FALSE(connects("runuser -u nobody -- env DISPLAY=" + display + " XAUTHORITY=/dev/null"));
  }
}

// The line of /proc/PID/status that starts with `field`, after it.
std::string StatusOf(int pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field, 0) == 0)
      return line.substr(field.size() + (line.size() > field.size() && line[field.size()] == '\t'));
  }
  return "";
}

TEST_F(Engine, WebProcessesRunInTheEnginesSandbox) {
  // A file of the user's, outside what the sandbox lets in.
  const auto secret = std::filesystem::temp_directory_path() / ("tev_secret_" + std::to_string(getpid()));
  std::ofstream(secret) << "x";
  // Stderr is captured around the start so that a "no sandbox" line from the program can be seen.
  testing::internal::CaptureStderr();
  const int32_t h = StartShowingAPage();
  const std::string err = testing::internal::GetCapturedStderr();
  const int program = OurBrowserProcess();
  std::vector<int> web;
  for (int pid : Tree(program)) {
    if (ProcessName(pid) == "WebKitWebProces") web.push_back(pid);
  }
  // /proc/PID/root followed by the path resolves it inside that process's root, where a file
  // outside the sandbox's mounts must not exist. With no web process, pid 0 gives a path that does
  // not exist, and the ASSERT below catches the empty list.
  const bool seen =
      std::filesystem::exists("/proc/" + std::to_string(web.empty() ? 0 : web[0]) + "/root" + secret.string());
  // The file is removed before any ASSERT or SKIP, so no early return leaves it behind.
  std::filesystem::remove(secret);
  ASSERT_NE(h, 0);
  if (err.find("CLIENT: No sandbox can be made here") != std::string::npos) {
    GTEST_SKIP() << "no sandbox on this machine: " << err.substr(err.find("CLIENT: No sandbox"), 120);
  }
  ASSERT_FALSE(web.empty());
  std::error_code error;
  const auto ours = std::filesystem::read_symlink("/proc/self/ns/mnt", error);
  for (int pid : web) {
    // Each web process's mount namespace link must differ from this test's own.
    EXPECT_NE(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/mnt", error), ours) << pid;
    EXPECT_EQ(StatusOf(pid, "Seccomp:"), "2") << pid;  // a filter is on
  }
  EXPECT_FALSE(seen) << secret;
}

TEST_F(Engine, ClosingThePipeLeavesNoProcessBehind) {
  ASSERT_GT(StartShowingAPage(), 0);
  const int program = OurBrowserProcess();
  ASSERT_GT(program, 0);
  // The program, its private Xvfb and the engine's web and network processes.
  const std::vector<int> started = Tree(program);
  // The tree must hold at least four processes.
  EXPECT_GE(started.size(), 4u);
  TEVBrowser_Shutdown();
  // The test waits up to 2 seconds, checking every 20 ms, for every started process to end.
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  while (StillRunning(started) > 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(StillRunning(started), 0u);
}

TEST_F(Engine, AnUnknownMessageShutsDownInOrderWithStatusZero) {
  // Our own host, to send what the library never sends.
  std::string text;
  // Create fills text with what the child needs to find its end of the channel, which is passed as
  // --main-browser-process=text.
  auto host = PipeChannel::Create(text);
  ASSERT_TRUE(host);
  const std::string name = "TEVBrowserIPC_e2e_" + std::to_string(getpid());
  // The section name carries the process id, and its size is kFrameBufferSize; an error of 0 means
  // it was made.
  SharedMemory section = SharedMemory::Create(name.c_str(), kFrameBufferSize);
  ASSERT_EQ(section.error, 0);
  // The capture starts before the child does, so the child writes into it.
  testing::internal::CaptureStderr();
  const auto pid = tev_test::Start(Program(), "--main-browser-process=" + text, host->peer_end());
  // The host's copy of the child's end is released only after the child has been started with it.
  host->ReleasePeerEnd();
  IPCInitialize init;
  init.section_name = name;
  // Message type 0 carries the initialisation with the section name; type 1 asks for a browser,
  // and one reply is awaited.
  ASSERT_TRUE(host->Send(0, ipc::Encode(init)));
  ASSERT_TRUE(host->Send(1, ipc::Encode(IPCCreateBrowser{"about:blank"})));
  std::uint32_t type = 0;
  std::vector<std::uint8_t> payload;
  ASSERT_TRUE(host->Receive(type, payload));
  // Twenty round trips of type 3 each get a reply, so the engine has run before the unknown
  // message.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(host->Send(3, ipc::Encode(IPCProcessEvents{0})));
    ASSERT_TRUE(host->Receive(type, payload));
  }
  // Type 77 is no message the library sends, and it goes with an empty payload.
  ASSERT_TRUE(host->Send(77, {}));
  const int status = tev_test::Wait(pid);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0) << err;
  EXPECT_NE(err.find("CLIENT: Unknown message type: 77\nCLIENT: Shutdown\n"), std::string::npos) << err;
  // The program's own last line (the engine's helpers may still print after it).
  std::istringstream lines(err);
  std::string line, last;
  // Only lines starting with "CLIENT:" count; lines such as "CLIENT SetSize: ..." do not.
  while (std::getline(lines, line)) {
    if (line.rfind("CLIENT:", 0) == 0) last = line;
  }
  EXPECT_EQ(last, "CLIENT: Quitting");
  section.Release();
}

TEST_F(Engine, TheProgramLoadsNoGlDriver) {
  // Pictures are read back from software surfaces; a GL driver (and the
  // compiler libraries it brings) would only cost the start its loading.
  ASSERT_GT(StartShowingAPage(), 0);
  const int program = OurBrowserProcess();
  ASSERT_GT(program, 0);
  // /proc/PID/maps lists one mapping per line, with the mapped file's path at its end.
  std::ifstream maps("/proc/" + std::to_string(program) + "/maps");
  std::string line;
  int mapped = 0;
  while (std::getline(maps, line)) {
    ++mapped;
    EXPECT_EQ(line.find("_dri.so"), std::string::npos) << line;
    EXPECT_EQ(line.find("libLLVM"), std::string::npos) << line;
  }
  // More than 100 mappings shows that the process had its libraries loaded, so the absence of the
  // two names means something.
  EXPECT_GT(mapped, 100);  // the engine's libraries are there
}

TEST_F(Engine, WithoutItsEngineModuleTheProgramSaysSoAndTheHostSeesTheLinkClosed) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "under the sanitizers the program is linked with its engine module";
#endif
  // The program alone in a folder: the engine module it loads from beside
  // itself is not there.
  const std::filesystem::path alone =
      std::filesystem::temp_directory_path() / ("tev_no_engine_" + std::to_string(getpid()));
  std::filesystem::create_directories(alone);
  // Only the binary is copied, so the module it looks for beside itself is missing.
  std::filesystem::copy_file(Program(), alone / "browser_process", std::filesystem::copy_options::overwrite_existing);
  testing::internal::CaptureStderr();
  // Initialize still succeeds, since the binary starts; the failure only shows afterwards.
  ASSERT_TRUE(TEVBrowser_Initialize((alone / "browser_process").c_str(), "", "", "", "", "", nullptr, "", false));
  // Creation returns 0, and the connection is no longer valid.
  EXPECT_EQ(TEVBrowser_CreateBrowser("about:blank"), 0);
  EXPECT_FALSE(TEVBrowser_ConnectionValid());
  TEVBrowser_Shutdown();
  const std::string err = testing::internal::GetCapturedStderr();
  // The module is looked for beside the binary as browser_engine_webkit.so, and its load error
  // follows the ": ".
  EXPECT_NE(err.find("CLIENT: Failed to load the engine " + (alone / "browser_engine_webkit.so").string() + ": "),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("CLIENT: No engine to start\nCLIENT: Quitting\n"), std::string::npos) << err;
  std::filesystem::remove_all(alone);
}

TEST_F(Engine, AKilledBrowserProcessIsSeenWithinASecondWhileAPageSpins) {
  const int32_t calm = StartShowingAPage();  // a page beside the spinning one
  ASSERT_GT(calm, 0);
  // The endless loop keeps this page's script busy.
  const int32_t spinning = TEVBrowser_CreateBrowser(Solid("rgb(4,5,6)", "<script>for(;;){}</script>").c_str());
  TEVBrowser_SetSize(spinning, 200, 100, 1.0f);
  PumpUntil(
      spinning, [] { return false; }, 1);  // the script spins by now
  const int program = OurBrowserProcess();
  ASSERT_GT(program, 0);
  // Its children (Xvfb, the engine's processes) must not hold the channel open.
  ASSERT_EQ(kill(program, SIGKILL), 0);
  const auto killed = Clock::now();
  bool alive = true;
  // The test pumps until ConnectionValid turns false, for up to 5 seconds; the 1-second bound is
  // checked afterwards, so a slow detection is reported instead of hanging.
  while (alive && Clock::now() - killed < std::chrono::seconds(5)) {
    TEVBrowser_ProcessEvents(nullptr, nullptr, nullptr);
    alive = TEVBrowser_ConnectionValid();
  }
  EXPECT_FALSE(alive);
  EXPECT_LT(Clock::now() - killed, std::chrono::seconds(1));
  bool updated = true;
  int32_t w = 0, h = 0, c = 0;
  void* pixels = nullptr;
  // Once the channel is lost, Render on the other browser must fail as well.
  EXPECT_FALSE(TEVBrowser_Render(calm, &updated, &w, &h, &pixels, &c));
}

TEST_F(Engine, AKilledHostLeavesNoProcessSectionOrDisplayBehind) {
  const std::set<std::string> sockets_before = DisplaySockets();
  int out[2];
  // The pipe carries the child's standard output to this test.
  ASSERT_EQ(pipe(out), 0);
  const pid_t host = fork();
  if (host == 0) {
    // In the child, stdout goes to the pipe's write end, both original ends are closed, and
    // abandoned_host is run with the program's path. Status 127 marks an exec that failed.
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    const std::string program = tev_test::BinaryDir() + "/abandoned_host";
    execl(program.c_str(), program.c_str(), Program().c_str(), nullptr);
    _exit(127);
  }
  // The parent closes its write end, so read returns 0 once the child's output ends.
  close(out[1]);
  // Its standard output names the section, then says "ready" once a frame came.
  std::string said;
  const auto give_up = Clock::now() + std::chrono::seconds(30);
  char chunk[512];
  // Reading stops at "ready\n", at end of file or on an error, or after 30 seconds.
  while (said.find("ready\n") == std::string::npos && Clock::now() < give_up) {
    const ssize_t n = read(out[0], chunk, sizeof chunk);
    if (n <= 0) break;
    said.append(chunk, static_cast<std::size_t>(n));
  }
  close(out[0]);
  ASSERT_NE(said.find("ready\n"), std::string::npos) << said;
  const std::string marker = "HOST: Creating shared memory: ";
  const auto at = said.find(marker);
  ASSERT_NE(at, std::string::npos) << said;
  // The section name is the text after the marker up to the end of its line.
  const std::string section = said.substr(at + marker.size(), said.find('\n', at) - at - marker.size());

  const std::vector<int> tree = Tree(host);
  // The tree is taken before the kill, so the processes can be followed after the host is gone.
  EXPECT_GE(tree.size(), 4u);         // the host, browser_process, its Xvfb, the engine's processes
  std::vector<std::string> displays;  // the private display's socket
  for (const auto& s : DisplaySockets()) {
    if (!sockets_before.count(s)) displays.push_back(s);
  }
  EXPECT_EQ(displays.size(), 1u);
  // /dev/shm is where Linux keeps named shared memory; the section must be gone even before the
  // kill.
  EXPECT_FALSE(std::filesystem::exists("/dev/shm/" + section));  // gone once both sides mapped it

  ASSERT_EQ(kill(host, SIGKILL), 0);
  // waitpid reaps the killed host.
  waitpid(host, nullptr, 0);
  const auto killed = Clock::now();
  // files_left counts each display's socket and its lock file: "/tmp/.X11-unix/X5" gives the
  // number "5" and the lock "/tmp/.X5-lock", each bool adding 0 or 1.
  auto files_left = [&] {
    int n = 0;
    for (const auto& socket : displays) {
      const std::string number = socket.substr(socket.rfind('X') + 1);
      n += std::filesystem::exists(socket) + std::filesystem::exists("/tmp/.X" + number + "-lock");
    }
    return n;
  };
  // The test waits up to 2 seconds, in steps of 20 ms, for the processes and the display files to
  // go.
  while ((StillRunning(tree) > 0 || files_left() > 0) && Clock::now() - killed < std::chrono::seconds(2)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(StillRunning(tree), 0u);
  EXPECT_EQ(files_left(), 0);
  EXPECT_FALSE(std::filesystem::exists("/dev/shm/" + section));
}

TEST_F(Engine, DestroyedBrowsersGiveTheirMemoryBack) {
#if defined(__SANITIZE_ADDRESS__)
  // Freed blocks wait in the sanitizer's quarantine, which would count here.
  const char* options = std::getenv("ASAN_OPTIONS");
  // The option is appended before Start, so the program inherits it.
  setenv("ASAN_OPTIONS", (std::string(options ? options : "") + ":quarantine_size_mb=0").c_str(), 1);
#endif
  ASSERT_TRUE(Start());
  const int program = OurBrowserProcess();
  ASSERT_GT(program, 0);
  std::size_t baseline = 0;
  // Each of the 60 cycles creates a browser, gives it a 1280x720 view, waits for its frame and
  // destroys it.
  for (int cycle = 0; cycle < 60; ++cycle) {
    const int32_t h = TEVBrowser_CreateBrowser(Solid("rgb(1,2,3)").c_str());
    TEVBrowser_SetSize(h, 1280, 720, 1.0f);
    ASSERT_TRUE(FrameShows(h, 1280, 720, 0xFF010203)) << cycle;
    // The close count is taken before the destroy, so the wait below is for this browser's close.
    const std::size_t closed = std::count(g_events.begin(), g_events.end(), BrowserClosed);
    TEVBrowser_DestroyBrowser(h);
    ASSERT_TRUE(PumpUntil(h, [&] {
      return std::size_t(std::count(g_events.begin(), g_events.end(), BrowserClosed)) > closed;
    })) << cycle;
    if (cycle == 4) baseline = Resident(program);  // past the engine's own warm-up
  }
  const std::size_t last = Resident(program);
  // 20u << 20 is 20,971,520 bytes: the resident size may grow by less than 20 MiB over the 55
  // cycles after the baseline.
  EXPECT_LT(last, baseline + (20u << 20)) << "from " << baseline << " to " << last;
}

// The engine keeps one view with its web process running for the next
// browser. A page from another site commits in that process (no process
// started for it, none swapped out) and has no history behind it.
TEST_F(Engine, ANewBrowserLoadsItsPageInTheWarmViewsProcess) {
  const ServedPage page("warm", "<html><body style='margin:0;background:rgb(9,8,7)'>served</body></html>");
  const std::string& url = page.url();
  ASSERT_TRUE(Start());
  const int32_t first = TEVBrowser_CreateBrowser(Solid("rgb(1,2,3)").c_str());
  TEVBrowser_SetSize(first, 320, 200, 1.0f);
  ASSERT_TRUE(FrameShows(first, 320, 200, 0xFF010203));
  const int program = OurBrowserProcess();
  ASSERT_GT(program, 0);
  // web_processes lists the processes in the program's tree that have that name.
  auto web_processes = [program] {
    std::vector<int> found;
    for (int pid : Tree(program)) {
      if (ProcessName(pid) == "WebKitWebProces") found.push_back(pid);
    }
    return found;
  };
  // The first page's process and the warm one.
  ASSERT_TRUE(PumpUntil(first, [&] { return web_processes().size() == 2; }));
  // before holds the first page's process and the warm one.
  const std::vector<int> before = web_processes();

  // The logs are cleared, so the LoadingStateChanged found belongs to the second browser.
  g_events.clear();
  g_payloads.clear();
  const int32_t second = TEVBrowser_CreateBrowser(url.c_str());
  TEVBrowser_SetSize(second, 320, 200, 1.0f);
  ASSERT_TRUE(FrameShows(second, 320, 200, 0xFF090807));
  ASSERT_TRUE(PumpUntil(second, [&] { return Loaded(); }));
  const auto loading =
      std::find_if(g_payloads.begin(), g_payloads.end(), [](const auto& p) { return p.first == LoadingStateChanged; });
  ASSERT_NE(loading, g_payloads.end());
  // canGoBack false shows that the new page has no history behind it.
  EXPECT_EQ(loading->second, "{\"isLoading\":true,\"canGoBack\":false,\"canGoForward\":false}");
  // A swap would end the warm process or keep it aside as a third one
  // beside the next warm view.
  PumpUntil(
      second, [] { return false; }, 1);
  // Both earlier web processes must still run, and a third must have appeared.
  EXPECT_EQ(StillRunning(before), before.size());
  EXPECT_EQ(web_processes().size(), 3u);
}

// A host busy elsewhere for a second (loading a level, say) stops no page:
// the engine's work goes on between its requests, so an animation keeps its
// frames and a page's messages wait in the queue for the next pass.
TEST_F(Engine, APageRunsOnWhileTheHostSendsNothing) {
  const ServedPage page("busy_host",
                        "<html><body style='margin:0'><div id=d style='width:50px;height:50px;background:red'>"
                        "</div><script>let frames = 0;"
                        "function tick() { ++frames; d.style.marginLeft = (frames % 100) + 'px';"
                        " requestAnimationFrame(tick); }"
                        "requestAnimationFrame(tick);"
                        "setInterval(() => _tev_event(1, String(frames)), 100);</script></body></html>");
  ASSERT_TRUE(Start());
  const int32_t h = TEVBrowser_CreateBrowser(page.url().c_str());
  TEVBrowser_SetSize(h, 320, 200, 1.0f);
  // The wait lasts for three reports of code 1, so the animation and the interval are both
  // running.
  ASSERT_TRUE(PumpUntil(h, [] { return ScriptsWithCode(g_scripts, 1).size() >= 3; }));
  const int before = std::stoi(ScriptsWithCode(g_scripts, 1).back());
  const std::size_t heard = ScriptsWithCode(g_scripts, 1).size();
  // For 1.5 seconds the host makes no call into the library.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // A single pass delivers everything that waited.
  TEVBrowser_ProcessEvents(OnConsole, OnEvent, OnScript);
  // The interval fires every 100 ms, about 15 times in 1.5 seconds, and at least 10 new reports
  // are required.
  const std::vector<std::string> counts = ScriptsWithCode(g_scripts, 1);
  // Every message the page sent in the silence arrives with the next pass,
  // and its animation ran at a frame rate, not a frame per pass of the host.
  ASSERT_GE(counts.size(), heard + 10);
  // At least 40 frames in the silence is over 26 per second, where one frame per pass of the host
  // would give 1.
  EXPECT_GE(std::stoi(counts.back()) - before, 40)
      << "frames before the silence " << before << ", after " << counts.back();
}

TEST_F(Engine, AViewTooLargeForTheFrameBufferIsRefusedAndRequestsGoOn) {
  testing::internal::CaptureStderr();  // before the start, so the program writes there too
  ASSERT_TRUE(Start());
  const int32_t h = TEVBrowser_CreateBrowser(Solid("rgb(1,2,3)").c_str());
  TEVBrowser_SetSize(h, 320, 200, 1.0f);
  ASSERT_TRUE(FrameShows(h, 320, 200, 0xFF010203));
  // 20000 x 20000 x 4 bytes is 1,600,000,000, and 2147483647 x 1 x 4 is 8,589,934,588; both are
  // refused as too large for the frame buffer.
  TEVBrowser_SetSize(h, 20000, 20000, 1.0f);
  TEVBrowser_SetSize(h, 2147483647, 1, 1.0f);
  // Within the frame buffer, but longer than an X drawable can be.
  TEVBrowser_SetSize(h, 40000, 800, 1.0f);
  TEVBrowser_SetSize(h, 100, 100000, 1.0f);
  // At scale 2, a width of 17000 becomes 34000 pixels, which is over 32767.
  TEVBrowser_SetSize(h, 17000, 400, 2.0f);
  TEVBrowser_SetSize(h, 400, 300, 1.0f);
  // After the refusals, a normal size must still show the page.
  const bool served = FrameShows(h, 400, 300, 0xFF010203);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(served);
  EXPECT_NE(err.find("CLIENT SetSize: A view of 20000x20000 at scale 1 does not fit the frame buffer\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("CLIENT SetSize: A view of 2147483647x1 at scale 1 does not fit the frame buffer\n"),
            std::string::npos)
      << err;
  for (const char* line : {"CLIENT SetSize: A view of 40000x800 at scale 1 has a side over 32767 pixels\n",
                           "CLIENT SetSize: A view of 100x100000 at scale 1 has a side over 32767 pixels\n",
                           "CLIENT SetSize: A view of 17000x400 at scale 2 has a side over 32767 pixels\n"}) {
    EXPECT_NE(err.find(line), std::string::npos) << err;
  }
  const int program = OurBrowserProcess();
  ASSERT_GT(program, 0);
  // A resident size under 1 GiB (1 << 30) shows that no refused size led to a huge allocation.
  EXPECT_LT(Resident(program), std::size_t{1} << 30);
  // The refusals must not end the connection.
  EXPECT_TRUE(TEVBrowser_ConnectionValid());
}

}  // namespace
