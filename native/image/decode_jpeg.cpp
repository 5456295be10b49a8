#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <turbojpeg.h>

#include "image_decoders.h"

namespace tev::image {
namespace {

// The frame header's size and, per component, its sampling factors.
struct Frame {
  bool huffman = false;
  std::uint32_t width = 0, height = 0;
  int components = 0;
  int h[4] = {}, v[4] = {};
};

// Walks the markers up to the first frame header. False when there is none.
bool ReadFrame(const std::uint8_t* data, std::size_t size, Frame& frame) {
  std::size_t at = 2;
  while (at + 4 <= size) {
    if (data[at] != 0xff) return false;
    const std::uint8_t marker = data[at + 1];
    if (marker == 0xff) {  // fill byte
      ++at;
      continue;
    }
    const std::size_t length = std::size_t{data[at + 2]} << 8 | data[at + 3];
    if (length < 2 || length > size - at - 2) return false;
    const bool start_of_frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
    if (start_of_frame) {
      const std::uint8_t* p = data + at + 4;
      if (length < 8) return false;
      frame.huffman = marker <= 0xc7;
      frame.height = std::uint32_t{p[1]} << 8 | p[2];
      frame.width = std::uint32_t{p[3]} << 8 | p[4];
      frame.components = p[5];
      if (frame.components < 1 || frame.components > 4 || length < 8 + 3u * frame.components) return false;
      for (int c = 0; c < frame.components; ++c) {
        frame.h[c] = p[7 + 3 * c] >> 4;
        frame.v[c] = p[7 + 3 * c] & 15;
        if (frame.h[c] < 1 || frame.v[c] < 1) return false;
      }
      return true;
    }
    at += 2 + length;
  }
  return false;
}

// Huffman coding spends at least one bit on every 8 x 8 block of a
// component in its first scan, so a file shorter than that for the
// component with the fewest blocks cannot hold the picture its frame
// declares (a file cut after its header, say). Arithmetic coding can go
// below a bit a block; those files are only stopped at their first missing
// byte.
bool CanHoldItsBlocks(const std::uint8_t* data, std::size_t size) {
  Frame frame;
  if (!ReadFrame(data, size, frame)) return true;  // TurboJPEG gives the reason
  if (!frame.huffman) return true;
  int h_max = 1, v_max = 1;
  for (int c = 0; c < frame.components; ++c) h_max = std::max(h_max, frame.h[c]), v_max = std::max(v_max, frame.v[c]);
  std::uint64_t fewest = UINT64_MAX;
  for (int c = 0; c < frame.components; ++c) {
    const std::uint64_t w = (std::uint64_t{frame.width} * frame.h[c] + h_max - 1) / h_max;
    const std::uint64_t h = (std::uint64_t{frame.height} * frame.v[c] + v_max - 1) / v_max;
    fewest = std::min(fewest, ((w + 7) / 8) * ((h + 7) / 8));
  }
  return size >= fewest / 8;
}

}  // namespace

bool DecodeJpeg(const std::uint8_t* data, std::size_t size, TEV_Image& out) {
  if (size > static_cast<std::size_t>(~0ul) || !CanHoldItsBlocks(data, size)) return false;
  tjhandle handle = tjInitDecompress();
  if (handle == nullptr) return false;
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  std::size_t bytes = 0;
  void* pixels = nullptr;
  bool ok = tjDecompressHeader3(handle, data, static_cast<unsigned long>(size), &width, &height, &subsampling,
                                &colorspace) == 0 &&
            PixelBufferSize(width, height, 4, bytes) && (pixels = std::malloc(bytes)) != nullptr;
  // Full size, rows of width x 4 bytes, RGBA with alpha 255, accurate DCT;
  // the stored orientation is kept (no EXIF rotation). Any warning already
  // fails the call, so stopping at the first one changes no result; it
  // keeps a file that runs out of data from filling the rest of the picture.
  ok = ok && tjDecompress2(handle, data, static_cast<unsigned long>(size), static_cast<unsigned char*>(pixels), width,
                           width * 4, height, TJPF_RGBA, TJFLAG_ACCURATEDCT | TJFLAG_STOPONWARNING) == 0;
  tjDestroy(handle);
  if (!ok) {
    std::free(pixels);
    return false;
  }
  Deliver(out, width, height, pixels, TEV_PIXELS_RGBA8);
  return true;
}

}  // namespace tev::image
