// A view against the engine's own window: one probe page, shown in an
// ordinary WebKitGTK window (reference_window) and in a view through
// browser_process, both on one X server of the test's, with the same input
// (xdotool's for the window, the host's for the view). Whatever the page can
// observe must match.
#include <fcntl.h>
#include <map>

#include "engine_fixture.h"
#include "x_server.h"

namespace {

using namespace tev_e2e;

// The probe: reports `name=value` under code 1 as it learns things.
const char* const kProbe = R"(<html><body style='margin:0;background:white'>
<input id=f style='position:absolute;left:10px;top:10px;width:300px;height:30px;font:20px sans-serif'>
<p id=p style='position:absolute;left:10px;top:60px;margin:0;font:32px monospace'>alpha <span id=w>beta</span> gamma</p>
<video id=v src=clip.webm muted autoplay playsinline style='position:absolute;left:10px;top:120px;width:160px;height:90px'></video>
<canvas id=c width=8 height=8 style='position:absolute;left:200px;top:120px'></canvas>
<script>
const report = (name, value) => _tev_event(1, name + '=' + value);
onload = () => {
  report('visibility', document.visibilityState);
  report('outer', outerWidth + 'x' + outerHeight);
  report('inner', innerWidth + 'x' + innerHeight);
  report('dpr', devicePixelRatio);
  report('webgl', !!c.getContext('webgl'));
  // Frames in the second second after the load, once loading is done.
  let frames = 0, start = 0;
  const tick = now => {
    if (!start) start = now + 1000;
    if (now < start) { requestAnimationFrame(tick); return; }
    if (now - start < 1000) { ++frames; requestAnimationFrame(tick); return; }
    report('raf', frames >= 45 ? 'about 60 a second' : frames + ' a second');
  };
  requestAnimationFrame(tick);
  const r = w.getBoundingClientRect();
  _tev_event(2, Math.round(r.x + r.width / 2) + ' ' + Math.round(r.y + r.height / 2));
};
document.addEventListener('visibilitychange', () => report('visibility', document.visibilityState));
v.onended = () => report('video', 'readyState ' + v.readyState + ', ended at ' + v.currentTime.toFixed(1));
f.onfocus = () => report('hasFocus', document.hasFocus());
f.oninput = () => report('typed', f.value);
ondblclick = () => report('dblclick selects', getSelection().toString().trim());
let audio;
onmousedown = () => {
  if (audio) return;
  audio = new AudioContext();
  audio.resume().then(() => report('AudioContext after a click', audio.state));
};
</script></body></html>)";

// Both the reference window (as its last two arguments) and the view (through SetSize) get this
// size, so the outer and inner sizes the page reports can agree.
constexpr int kWidth = 480, kHeight = 240;

// Adds two things to the Engine fixture: an X server shared by the reference window and the view,
// and the forked reference_window process, whose stdout lines are parsed into window_id_ and
// reference_scripts_.
class WindowParity : public Engine {
 protected:
  void SetUp() override {
    // The engine is set up before the X server starts; TearDown stops things in the reverse order.
    Engine::SetUp();
    // One X server for the window and the view.
    const std::string display = x_server_.Start("1280x1024x24");
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    // Overwriting DISPLAY here means the forked reference window, xdotool and everything started
    // later all connect to this server.
    setenv("DISPLAY", display.c_str(), 1);
  }
  void TearDown() override {
    // Closing the child's stdin before SIGTERM and then reaping it with waitpid leaves no zombie.
    // The X server stops only after both of its clients are gone.
    Engine::TearDown();
    // reference_ stays 0 when StartReference never ran and is -1 after a failed fork, so only a
    // real child pid gets signalled.
    if (reference_ > 0) {
      close(to_reference_);
      kill(reference_, SIGTERM);
      waitpid(reference_, nullptr, 0);
    }
    x_server_.Stop();
    unsetenv("DISPLAY");
  }

  // Starts the window on `url`; false unless its page loads.
  bool StartReference(const std::string& url) {
    // `in` carries the test's writes to the child's stdin; `out` carries the child's stdout back
    // to the test.
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return false;
    reference_ = fork();
    if (reference_ == 0) {
      // In the child, the pipe ends become fd 0 and fd 1, and the ends that belong to the parent
      // are closed.
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      // GLib keeps settings in memory instead of a settings daemon, and GTK's accessibility bridge
      // is turned off.
      setenv("GSETTINGS_BACKEND", "memory", 1);
      setenv("NO_AT_BRIDGE", "1", 1);
      const std::string program = tev_test::BinaryDir() + "/reference_window";
      execl(program.c_str(), "reference_window", url.c_str(), std::to_string(kWidth).c_str(),
            std::to_string(kHeight).c_str(), nullptr);
      // Reached only when execl fails. _exit skips the forked copy's exit handlers and stdio
      // flushing.
      _exit(127);
    }
    // The parent drops the child's ends, so a read on from_reference_ sees end of file once the
    // child exits.
    close(in[0]);
    close(out[1]);
    to_reference_ = in[1];
    from_reference_ = out[0];
    // Non-blocking reads let ReferenceUntil drain whatever is available and then go back to
    // checking its condition and deadline.
    fcntl(from_reference_, F_SETFL, O_NONBLOCK);
    // Succeeds once a "loaded <id>" line has set window_id_, within 20 seconds.
    return ReferenceUntil([&] { return !window_id_.empty(); }, 20);
  }
  // Reads the window's lines until `done` holds or `seconds` pass.
  bool ReferenceUntil(const std::function<bool()>& done, int seconds) {
    // `done` is tested after each drain, so a condition that already holds returns true on the
    // first pass. On timeout the result is false, and the lines read so far are kept.
    const auto give_up = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < give_up) {
      char buffer[4096];
      // Stops at end of file (0) or at -1, which with O_NONBLOCK includes "nothing yet".
      for (ssize_t n; (n = read(from_reference_, buffer, sizeof buffer)) > 0;) pending_.append(buffer, n);
      // Only complete lines are consumed. For example, "loaded 42\nscr" handles "loaded 42" and
      // keeps "scr" for the next pass.
      for (std::size_t end; (end = pending_.find('\n')) != std::string::npos; pending_.erase(0, end + 1)) {
        const std::string line = pending_.substr(0, end);
        // rfind(prefix, 0) == 0 is a starts-with test. The text after the 7-character prefix is
        // kept.
        if (line.rfind("loaded ", 0) == 0) window_id_ = line.substr(7);
        if (line.rfind("script ", 0) == 0) reference_scripts_.push_back(line.substr(7));
      }
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The arguments go through the shell unescaped, so callers quote typed text in single quotes.
  // Returns true only when xdotool exits with 0.
  bool Xdotool(const std::string& arguments) { return std::system(("xdotool " + arguments).c_str()) == 0; }

  // name=value reports under code 1: each name's values in the order reported.
  static std::map<std::string, std::vector<std::string>> Observed(const std::vector<std::string>& scripts) {
    std::map<std::string, std::vector<std::string>> seen;
    for (const auto& report : ScriptsWithCode(scripts, 1)) {
      const auto equals = report.find('=');
      if (equals != std::string::npos) seen[report.substr(0, equals)].push_back(report.substr(equals + 1));
    }
    return seen;
  }
  static std::string Latest(const std::vector<std::string>& scripts, const std::string& name) {
    const auto seen = Observed(scripts);
    // Empty when the name was never reported.
    return seen.count(name) ? seen.at(name).back() : "";
  }
  static std::string WordCentre(const std::vector<std::string>& scripts) {
    const auto centres = ScriptsWithCode(scripts, 2);
    // The first code-2 report is the "x y" centre of the word span, in page coordinates.
    return centres.empty() ? "" : centres.front();
  }

  tev_test::XServer x_server_;
  pid_t reference_ = 0;
  int to_reference_ = -1, from_reference_ = -1;
  // pending_ holds bytes read but not yet ended by a newline.
  std::string pending_, window_id_;
  std::vector<std::string> reference_scripts_;
};

// What the page observes once everything it waits for has come.
constexpr const char* kNames[] = {"visibility",
                                  "outer",
                                  "inner",
                                  "dpr",
                                  "webgl",
                                  "raf",
                                  "hasFocus",
                                  "typed",
                                  "dblclick selects",
                                  "video",
                                  "AudioContext after a click"};

// Needs a value for every name in kNames. The last "typed" value must also be the whole text,
// because oninput reports each partial value first.
bool Complete(const std::map<std::string, std::vector<std::string>>& seen) {
  for (const char* name : kNames) {
    if (!seen.count(name)) return false;
  }
  return seen.at("typed").back() == "a\U0001F600b";
}

TEST_F(WindowParity, APageObservesTheSameInAViewAsInTheEnginesWindow) {
  const ServedPage page("parity", kProbe);
  // Makes a 2-second 160x90 VP8/Vorbis clip next to the page, so the video can play to its end and
  // report.
  ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=160x90:rate=30:duration=2 "
                         "-f lavfi -i sine=frequency=440:duration=2 -c:v libvpx -b:v 500k -c:a libvorbis '" +
                         (page.dir() / "clip.webm").string() + "'")
                            .c_str()),
            0);

  // The engine's own window, driven by real X input.
  ASSERT_TRUE(StartReference(page.url())) << "the reference window never loaded its page";
  // The word's centre must be known before the double click.
  ASSERT_TRUE(ReferenceUntil([&] { return !WordCentre(reference_scripts_).empty(); }, 10));
  int x = 0, y = 0;
  ASSERT_EQ(std::sscanf(WordCentre(reference_scripts_).c_str(), "%d %d", &x, &y), 2);
  const std::string window = " --window " + window_id_ + " ";
  // --sync waits until the window actually has focus.
  ASSERT_TRUE(Xdotool("windowfocus --sync " + window_id_));
  // The point (100, 25) lies inside the input, which spans 10–310 horizontally and 10–40
  // vertically. So this click focuses it, and its mousedown also creates the AudioContext.
  ASSERT_TRUE(Xdotool("mousemove" + window + "100 25 click 1"));
  ASSERT_TRUE(ReferenceUntil([&] { return !Latest(reference_scripts_, "hasFocus").empty(); }, 10));
  // Each character is typed 30 ms after the one before, and xdotool types the emoji as a single
  // character.
  ASSERT_TRUE(Xdotool("type --delay 30 'a\U0001F600b'"));
  ASSERT_TRUE(ReferenceUntil([&] { return Latest(reference_scripts_, "typed") == "a\U0001F600b"; }, 10));
  ASSERT_TRUE(
      Xdotool("mousemove" + window + std::to_string(x) + " " + std::to_string(y) + " click --repeat 2 --delay 80 1"));
  // Not asserted: whatever has arrived after 20 seconds is compared, and a name that is missing
  // shows up as an empty list.
  ReferenceUntil([&] { return Complete(Observed(reference_scripts_)); }, 20);
  const auto in_window = Observed(reference_scripts_);

  // A view, driven by the host's input as a Windows application sends it.
  ASSERT_TRUE(Start());
  const int32_t h = TEVBrowser_CreateBrowser(page.url().c_str());
  // Same size as the window, at scale 1.0.
  TEVBrowser_SetSize(h, kWidth, kHeight, 1.0f);
  ASSERT_TRUE(PumpUntil(h, [&] { return !WordCentre(g_scripts).empty(); }));
  TEVBrowser_SendFocusEvent(h, true);
  // Two calls at the same point as xdotool's click, differing only in the fourth argument.
  TEVBrowser_SendMouseClickEvent(h, 100, 25, 0, false, 1, 0);
  TEVBrowser_SendMouseClickEvent(h, 100, 25, 0, true, 1, 0);
  TEVBrowser_SendKeyEvent(h, 'A', 0, false, 0);
  TEVBrowser_SendCharacterEvent(h, u'a', u'a', 0);
  TEVBrowser_SendKeyEvent(h, 'A', 0, true, 0);
  // U+1F600 arrives as two character events carrying its UTF-16 surrogate pair, with no key events
  // around it.
  TEVBrowser_SendCharacterEvent(h, 0xD83D, 0xD83D, 0);
  TEVBrowser_SendCharacterEvent(h, 0xDE00, 0xDE00, 0);
  TEVBrowser_SendKeyEvent(h, 'B', 0, false, 0);
  TEVBrowser_SendCharacterEvent(h, u'b', u'b', 0);
  TEVBrowser_SendKeyEvent(h, 'B', 0, true, 0);
  // The typing ends before the double click, as xdotool's did: the engine
  // queues keys and clicks apart (docs/design.md).
  PumpUntil(
      h, [&] { return Latest(g_scripts, "typed") == "a\U0001F600b"; }, 10);
  // Click counts 1 and then 2 at the word's centre, matching xdotool's --repeat 2.
  for (int count = 1; count <= 2; ++count) {
    TEVBrowser_SendMouseClickEvent(h, x, y, 0, false, count, 0);
    TEVBrowser_SendMouseClickEvent(h, x, y, 0, true, count, 0);
  }
  PumpUntil(
      h, [&] { return Complete(Observed(g_scripts)); }, 20);
  const auto in_view = Observed(g_scripts);

  // Each observation, and the order of its values, as in the window.
  for (const char* name : kNames) {
    // A name missing on either side becomes an empty list, so the mismatch is reported rather than
    // thrown.
    const auto window_values = in_window.count(name) ? in_window.at(name) : std::vector<std::string>{};
    const auto view_values = in_view.count(name) ? in_view.at(name) : std::vector<std::string>{};
    // Vectors compare element by element, so the order of values must match as well.
    EXPECT_EQ(view_values, window_values) << name;
  }
}

}  // namespace
