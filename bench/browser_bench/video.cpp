// A 1280x720 H.264/AAC video at 30 frames/s served from 127.0.0.1, the host
// at 60 Hz: the video's pictures reaching the host, the CPU of
// browser_process and its processes, and how long each ProcessEvents takes
// while it plays.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "measurements.h"

namespace bench {

// Encodes a 12 s 1280×720 30 frames/s clip with a tone into a per-pid temporary folder, writes a
// page that autoplays it muted, and serves that folder with its own PageServer. After the first
// frame and 1 s of pumping, it measures 8 s of playback at 60 Hz.
void MeasureVideo(const PageServer&) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tev_bench_video_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string encode =
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=12 "
      "-f lavfi -i sine=frequency=440:duration=12 -c:v libx264 -pix_fmt yuv420p -c:a aac -movflags +faststart '" +
      (dir / "clip.mp4").string() + "'";
  std::ofstream(dir / "page.html") << "<html><body style='margin:0;background:black'><video src=clip.mp4 autoplay "
                                      "muted style='width:1280px;height:720px'></video></body></html>";
  // If ffmpeg fails, nothing is served and only the note is printed.
  if (std::system(encode.c_str()) != 0) {
    Print("1280x720 H.264 video: not measured (ffmpeg could not make the file)\n");
  } else {
    const PageServer server(dir.string());
    Session session;
    if (!session.ok()) return Print("video: Initialize failed\n");
    const int32_t view = OpenView(server.Url("page.html"), 1280, 720);
    // A null colour accepts any frame of the size, since the video's middle pixel keeps changing.
    WaitFirstFrame(view, 1280, 720, nullptr);
    Pump({view}, 1.0, true);
    constexpr double kSeconds = 8.0;
    // CPU of the whole tree is sampled before and after the 8 s. The difference over kSeconds ×
    // 100 is a percentage of one core, so 4 s of CPU gives 50 %, and several busy processes can
    // exceed 100 %.
    const double cpu = CpuSeconds(session.pid());
    const Pass played = Pump({view}, kSeconds, true);
    Print(
        "1280x720 H.264 video at 30 frames/s, host at 60 Hz: %.1f frames/s delivered (goal 30), CPU of "
        "browser_process and its processes %.0f %%, ProcessEvents p50 %.1f ms, p99 %.1f ms (goal < 16)\n",
        played.frames[0] / kSeconds, (CpuSeconds(session.pid()) - cpu) / kSeconds * 100.0,
        Percentile(played.process_ms, 0.5), Percentile(played.process_ms, 0.99));
  }
  // Removes the clip and page.
  std::filesystem::remove_all(dir);
}

}  // namespace bench
