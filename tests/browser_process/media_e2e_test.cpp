// Media in a view, through libTEVBrowser.so and the real engine: every
// format the installed GStreamer plugins decode plays to its end, its
// pictures reach the frames at the video's rate, seeking, looping and
// preload work, with or without a sound device. The files are made at test
// time by Debian's ffmpeg and served from 127.0.0.1.
#include <cmath>
#include <map>
#include <set>

#include "engine_fixture.h"

namespace {

using namespace tev_e2e;

constexpr int kFrames = 60;  // 2 s at 30 frames a second

// Runs ffmpeg with `arguments` to write `out`; true once the file is there.
bool Encode(const std::string& arguments, const std::filesystem::path& out) {
  const std::string command = "ffmpeg -hide_banner -loglevel error -y " + arguments + " '" + out.string() + "'";
  return std::system(command.c_str()) == 0 && std::filesystem::exists(out);
}

// A 2 s video of 160 x 90 whose frame n is all grey level 4n (so each frame
// can be told apart in the view's pictures), with a tone.
std::string VideoInput() {
  return "-f lavfi -i color=c=black:s=160x90:r=30:d=2,format=yuv420p,geq=lum='N*4':cb=128:cr=128 "
         "-f lavfi -i sine=frequency=440:duration=2";
}

class Media : public Engine {
 protected:
  // The page's media events by name.
  std::multiset<std::string> EventNames() const {
    std::multiset<std::string> names;
    for (const auto& text : ScriptsWithCode(g_scripts, 1)) names.insert(text.substr(0, text.find(' ')));
    return names;
  }
  bool Saw(const std::string& name) const { return EventNames().count(name) > 0; }
  // What the page answers to `expression`, asked under code 9.
  std::string Ask(int32_t h, const std::string& expression) {
    const std::size_t before = ScriptsWithCode(g_scripts, 9).size();
    TEVBrowser_ExecuteJavascript(h, ("_tev_event(9, String(" + expression + "))").c_str());
    std::string answer;
    PumpUntil(
        h,
        [&] {
          const auto answers = ScriptsWithCode(g_scripts, 9);
          if (answers.size() > before) answer = answers.back();
          return answers.size() > before;
        },
        10);
    return answer;
  }
  static std::string MediaPage(const std::string& element) {
    return "<html><body style='margin:0;background:white'>" + element +
           "<script>const m=document.getElementById('m');"
           "for(const e of ['loadedmetadata','playing','timeupdate','seeked','ended','error'])"
           "m.addEventListener(e,()=>_tev_event(1,e+' '+m.readyState+' '+m.currentTime.toFixed(2)));"
           "onclick=()=>m.play();</script></body></html>";
  }
};

TEST_F(Media, EveryFormatPlaysToItsEnd) {
  const struct {
    const char* what;
    const char* file;
    std::string encode;
    bool video;
  } cases[] = {
      {"VP8/Vorbis WebM", "clip.webm", VideoInput() + " -c:v libvpx -b:v 1M -c:a libvorbis", true},
      {"VP9/Opus WebM", "clip9.webm", VideoInput() + " -c:v libvpx-vp9 -b:v 1M -c:a libopus", true},
      {"H.264/AAC MP4", "clip.mp4", VideoInput() + " -c:v libx264 -c:a aac -movflags +faststart", true},
      {"Ogg Vorbis", "tone.ogg", "-f lavfi -i sine=frequency=440:duration=1 -c:a libvorbis", false},
      {"Opus", "tone.opus", "-f lavfi -i sine=frequency=440:duration=1 -c:a libopus", false},
      {"MP3", "tone.mp3", "-f lavfi -i sine=frequency=440:duration=1 -c:a libmp3lame", false},
      {"AAC", "tone.m4a", "-f lavfi -i sine=frequency=440:duration=1 -c:a aac", false},
      {"WAV", "tone.wav", "-f lavfi -i sine=frequency=440:duration=1 -c:a pcm_s16le", false},
  };
  ASSERT_TRUE(Start());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_scripts.clear();
    // Video: muted autoplay. Sound: started by a click, with or without a
    // sound device.
    const std::string element = c.video ? std::string("<video id=m src=") + c.file +
                                              " muted autoplay playsinline "
                                              "style='position:absolute;left:0;top:0;width:160px;height:90px'></video>"
                                        : std::string("<audio id=m src=") + c.file + "></audio>";
    const ServedPage page(std::string("media_") + c.file, MediaPage(element));
    ASSERT_TRUE(Encode(c.encode, page.dir() / c.file)) << "ffmpeg could not make the file";
    const int32_t h = TEVBrowser_CreateBrowser(page.url().c_str());
    TEVBrowser_SetSize(h, 320, 180, 1.0f);
    if (c.video) {
      // Each distinct grey is a frame of the video that reached the host.
      std::set<std::uint32_t> greys;
      EXPECT_TRUE(PumpUntil(
          h,
          [&] {
            if (Saw("playing") && !Saw("ended")) greys.insert(Pixel(80, 45) & 0xFF);
            return Saw("ended");
          },
          20))
          << testing::PrintToString(g_scripts);
      EXPECT_GE(greys.size(), kFrames * 3 / 4) << "frames of the video seen in the view's pictures";
    } else {
      ASSERT_TRUE(PumpUntil(h, [&] { return Loaded(); }));
      TEVBrowser_SendMouseClickEvent(h, 100, 100, 0, false, 1, 0);
      TEVBrowser_SendMouseClickEvent(h, 100, 100, 0, true, 1, 0);
      EXPECT_TRUE(PumpUntil(
          h, [&] { return Saw("ended"); }, 20))
          << testing::PrintToString(g_scripts);
    }
    for (const char* name : {"loadedmetadata", "playing", "timeupdate", "ended"}) EXPECT_TRUE(Saw(name)) << name;
    EXPECT_FALSE(Saw("error"));
    EXPECT_EQ(Ask(h, "m.readyState + ' ' + m.ended + ' ' + Math.round(m.currentTime / m.duration * 100)"),
              "4 true 100");
    TEVBrowser_DestroyBrowser(h);
    PumpUntil(
        h, [] { return std::count(g_events.begin(), g_events.end(), BrowserClosed) > 0; }, 5);
    g_events.clear();
  }
}

TEST_F(Media, SeekingLoopingAndPreload) {
  const ServedPage page("media_controls",
                        "<html><body>"
                        "<video id=none preload=none src=clip.webm></video>"
                        "<video id=meta preload=metadata src=clip.webm></video>"
                        "<audio id=m loop src=tone.wav></audio>"
                        "<script>const m=document.getElementById('m');let last=0;"
                        "m.ontimeupdate=()=>{if(m.currentTime<last)_tev_event(1,'wrapped');last=m.currentTime};"
                        "m.onended=()=>_tev_event(1,'ended');"
                        "onclick=()=>m.play()</script></body></html>");
  ASSERT_TRUE(Encode(VideoInput() + " -c:v libvpx -b:v 1M -c:a libvorbis", page.dir() / "clip.webm"));
  ASSERT_TRUE(Encode("-f lavfi -i sine=frequency=440:duration=1", page.dir() / "tone.wav"));
  ASSERT_TRUE(Start());
  const int32_t h = TEVBrowser_CreateBrowser(page.url().c_str());
  TEVBrowser_SetSize(h, 320, 180, 1.0f);
  ASSERT_TRUE(PumpUntil(h, [&] { return Loaded(); }));
  // preload=metadata reaches HAVE_METADATA without playing; preload=none
  // has nothing (HAVE_NOTHING, nothing buffered) until asked.
  EXPECT_TRUE(PumpUntil(
      h, [&] { return Ask(h, "meta.readyState >= 1 && meta.paused") == "true"; }, 10));
  PumpUntil(
      h, [] { return false; }, 1);
  EXPECT_EQ(Ask(h, "none.readyState + ' ' + none.buffered.length"), "0 0");

  // Seeking: the asked position, reported by `seeked`.
  TEVBrowser_ExecuteJavascript(h, "meta.onseeked=()=>_tev_event(2,meta.currentTime.toFixed(1));meta.currentTime=1.5");
  EXPECT_TRUE(PumpUntil(
      h, [&] { return std::find(g_scripts.begin(), g_scripts.end(), "2 1.5") != g_scripts.end(); }, 10))
      << testing::PrintToString(g_scripts);

  // Looping: a 1 s sound started by a click comes round again and never ends.
  // (Not Ogg: the engine's looping of Ogg stalls at the first turn, in its
  // own window too; docs/design.md.)
  TEVBrowser_SendMouseClickEvent(h, 100, 100, 0, false, 1, 0);
  TEVBrowser_SendMouseClickEvent(h, 100, 100, 0, true, 1, 0);
  EXPECT_TRUE(PumpUntil(
      h, [&] { return std::count(g_scripts.begin(), g_scripts.end(), "1 wrapped") >= 2; }, 10))
      << testing::PrintToString(g_scripts);
  EXPECT_EQ(std::count(g_scripts.begin(), g_scripts.end(), "1 ended"), 0);
}

}  // namespace
