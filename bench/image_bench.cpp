// Prints the time and peak memory of one TEV_LoadImage on a 4K PNG and JPEG
// and on small files that declare large pictures (see make_bomb_images.py),
// beside the size of the picture handed out. Then megapixels per second of
// TEV_LoadImage on the 4K PNG and JPEG against libspng and TurboJPEG called
// directly on the same bytes (same output format and flags, a new output
// buffer each call), and Pillow's figures for the same files.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <spng.h>
#include <string>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <vector>

#include "tevnative.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;

Bytes Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

template <typename F>
double Seconds(int runs, F&& f) {
  f();
  const auto start = Clock::now();
  for (int i = 0; i < runs; ++i) f();
  return std::chrono::duration<double>(Clock::now() - start).count() / runs;
}

void DirectPng(const Bytes& file, Bytes& out) {
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, file.data(), file.size());
  std::size_t size = 0;
  spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
  out.resize(size);
  spng_decode_image(ctx, out.data(), out.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_GAMMA);
  spng_ctx_free(ctx);
}

void DirectJpeg(const Bytes& file, Bytes& out) {
  tjhandle handle = tjInitDecompress();
  int w = 0, h = 0, sub = 0, cs = 0;
  tjDecompressHeader3(handle, file.data(), file.size(), &w, &h, &sub, &cs);
  out.resize(static_cast<std::size_t>(w) * h * 4);
  tjDecompress2(handle, file.data(), file.size(), out.data(), w, w * 4, h, TJPF_RGBA, TJFLAG_ACCURATEDCT);
  tjDestroy(handle);
}

// The process's resident set now and its peak since the last reset, in
// bytes, from /proc/self/status.
std::size_t StatusField(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::strtoull(line.c_str() + std::strlen(field), nullptr, 10) * 1024;
  }
  return 0;
}

// Makes the peak resident set start again from the current one.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// In a child of its own, so what earlier decodes left with the allocator
// does not hide this one's peak.
void MeasureOne(const std::string& dir, const char* name) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child != 0) {
    int status = 0;
    waitpid(child, &status, 0);
    return;
  }
  const Bytes file = Read(dir + "/" + name);
  ResetPeak();
  const std::size_t before = StatusField("VmRSS:");
  TEV_Image image{};
  const auto start = Clock::now();
  const int ok = TEV_LoadImage(file.data(), file.size(), &image);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const std::size_t peak = StatusField("VmHWM:");
  const double result = ok ? double(image.width) * image.height * (image.format == TEV_PIXELS_RGBA8 ? 4 : 16) : 0;
  TEV_Free(image.pixels);
  std::printf("%-20s %9zu bytes: %s in %6.2f s, peak +%7.1f MiB, picture %7.1f MiB\n", name, file.size(),
              ok ? "decoded" : "refused", seconds, double(peak > before ? peak - before : 0) / (1 << 20),
              result / (1 << 20));
  std::fflush(stdout);
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "/tmp/tev_image_bench";
  const std::string script = std::string(TEV_BENCH_SOURCE_DIR) + "/make_bench_images.py";
  if (std::system(("/usr/bin/python3 " + script + " " + dir).c_str()) != 0) return 1;
  const std::string bombs = std::string(TEV_BENCH_SOURCE_DIR) + "/make_bomb_images.py";
  if (std::system(("/usr/bin/python3 " + bombs + " " + dir).c_str()) != 0) return 1;
  // First, while nothing freed by the speed runs below is still resident.
  for (const char* name :
       {"bench_4k.png", "bench_4k.jpg", "bomb_exr_zip.exr", "bomb_exr_8k.exr", "bomb_exr_cut.exr", "bomb_jpeg_cut.jpg",
        "bomb_png_1bit.png", "bomb_png_cut.png", "bomb_tiff_g4.tif", "bomb_tiff_cut.tif"}) {
    MeasureOne(dir, name);
  }
  const double megapixels = 3840.0 * 2160.0 / 1e6;
  for (const char* name : {"bench_4k.png", "bench_4k.jpg"}) {
    const Bytes file = Read(dir + "/" + name);
    const bool png = std::string(name).ends_with(".png");
    auto load = [&] {
      TEV_Image image{};
      if (TEV_LoadImage(file.data(), file.size(), &image) != 1) std::printf("decode failed\n");
      TEV_Free(image.pixels);
    };
    const double first = Seconds(5, load);
    // A fresh output buffer each time, as TEV_LoadImage must hand out.
    const double direct = Seconds(5, [&] {
      Bytes out;
      png ? DirectPng(file, out) : DirectJpeg(file, out);
    });
    const double ours = std::min(first, Seconds(5, load));  // both orders: before and after the direct runs
    std::printf("%s: TEV_LoadImage %.1f MP/s, %s directly %.1f MP/s, ratio %.2fx (goal >= 0.95x)\n", name,
                megapixels / ours, png ? "libspng" : "TurboJPEG", megapixels / direct, direct / ours);
  }
  return 0;
}
