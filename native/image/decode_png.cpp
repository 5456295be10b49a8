#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <spng.h>

#include "image_decoders.h"

namespace tev::image {
namespace {

std::uint32_t ReadU32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Deflate gives at most 1032 bytes for every byte it is given, so image data
// that short of the picture's bits cannot fill it; such a file (cut short, or
// declaring a size its data does not have) is refused before the picture's
// memory is taken. Only the chunk lengths are read here; libspng checks the
// rest.
bool DataCanFillPicture(const std::uint8_t* data, std::size_t size, const spng_ihdr& header) {
  static constexpr int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};  // by colour type
  const int channels = header.color_type < 7 ? kChannels[header.color_type] : 0;
  const std::uint64_t bits = std::uint64_t{header.width} * header.height * channels * header.bit_depth;
  std::uint64_t compressed = 0;
  for (std::size_t at = 8; size - at >= 12;) {
    const std::uint32_t length = ReadU32(data + at);
    if (std::memcmp(data + at + 4, "IDAT", 4) == 0) compressed += std::min<std::size_t>(length, size - at - 8);
    if (std::memcmp(data + at + 4, "IEND", 4) == 0 || length > size - at - 12) break;
    at += 12 + std::size_t{length};
  }
  return compressed * 1032 + 1032 >= bits / 8;
}

}  // namespace

bool DecodePng(const std::uint8_t* data, std::size_t size, TEV_Image& out) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), &spng_ctx_free);
  if (!ctx) return false;
  // The decoder's own limits: no dimension beyond what we would accept, and
  // no chunk (or chunk cache) that could exhaust memory.
  spng_set_image_limits(ctx.get(), 1u << 16, 1u << 16);
  spng_set_chunk_limits(ctx.get(), 64u << 20, 256u << 20);
  if (spng_set_png_buffer(ctx.get(), data, size) != 0) return false;
  spng_ihdr header{};
  if (spng_get_ihdr(ctx.get(), &header) != 0) return false;
  std::size_t bytes = 0;
  if (!PixelBufferSize(header.width, header.height, 4, bytes) || !DataCanFillPicture(data, size, header)) return false;
  std::size_t decoded = 0;
  if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &decoded) != 0 || decoded != bytes) return false;
  void* pixels = std::malloc(bytes);
  if (pixels == nullptr) return false;
  if (spng_decode_image(ctx.get(), pixels, bytes, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_GAMMA) != 0) {
    std::free(pixels);
    return false;
  }
  Deliver(out, static_cast<int>(header.width), static_cast<int>(header.height), pixels, TEV_PIXELS_RGBA8);
  return true;
}

}  // namespace tev::image
