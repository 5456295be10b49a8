#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>
#include <tinyexr.h>

#include "image_decoders.h"

namespace tev::image {
namespace {

// Releases the parsed header however the decode ends; a failed parse still
// leaves channel lists behind.
struct ExrHeader {
  EXRHeader header;
  ExrHeader() { InitEXRHeader(&header); }
  ~ExrHeader() { FreeEXRHeader(&header); }
  ExrHeader(const ExrHeader&) = delete;
  ExrHeader& operator=(const ExrHeader&) = delete;
};

void Forget(const char* error) {
  if (error != nullptr) FreeEXRErrorMessage(error);
}

// The system's tinyexr is built with assertions on, and some of them fire on
// malformed headers (an unknown "type", a channel of an unknown pixel type),
// which would end the application. Such headers are refused here first, by a
// bounded walk over the attributes of a single-part scan-line header.
class HeaderWalk {
 public:
  HeaderWalk(const std::uint8_t* data, std::size_t size) : data_(data), size_(size), at_(8) {}

  bool Acceptable() {
    for (;;) {
      std::string_view name, type;
      if (!Text(name)) return false;
      if (name.empty()) return true;  // end of the header
      std::int32_t length = 0;
      if (!Text(type) || !Int(length) || length < 0 || static_cast<std::size_t>(length) > size_ - at_) return false;
      const std::uint8_t* value = data_ + at_;
      at_ += static_cast<std::size_t>(length);
      if (name == "type" && std::string_view(reinterpret_cast<const char*>(value),
                                             strnlen(reinterpret_cast<const char*>(value),
                                                     static_cast<std::size_t>(length))) != "scanlineimage") {
        return false;
      }
      if (type == "chlist" && !ChannelsKnown(value, static_cast<std::size_t>(length))) return false;
    }
  }

 private:
  bool Text(std::string_view& out) {
    const void* end = std::memchr(data_ + at_, 0, size_ - at_);
    if (end == nullptr) return false;
    const std::size_t n = static_cast<const std::uint8_t*>(end) - (data_ + at_);
    out = std::string_view(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n + 1;
    return true;
  }
  bool Int(std::int32_t& out) {
    if (size_ - at_ < 4) return false;
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | data_[at_ + static_cast<std::size_t>(i)];
    out = static_cast<std::int32_t>(v);
    at_ += 4;
    return true;
  }
  // Each channel: name, pixel type, linear flag, 3 reserved bytes, x and y sampling.
  static bool ChannelsKnown(const std::uint8_t* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n && p[i] != 0) {
      const void* end = std::memchr(p + i, 0, n - i);
      if (end == nullptr) return false;
      i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - p) + 1;
      if (n - i < 16) return false;
      const std::uint32_t pixel_type =
          p[i] | p[i + 1] << 8 | p[i + 2] << 16 | static_cast<std::uint32_t>(p[i + 3]) << 24;
      if (pixel_type > TINYEXR_PIXELTYPE_FLOAT) return false;
      i += 16;
    }
    return true;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_;
};

// tinyexr decodes a whole data window into one plane per channel before we
// can interleave it, which would double the peak (and more with channels we
// ignore). So the image is decoded in bands of whole chunks: tinyexr is given
// a header whose data window is the band and whose offset table starts at the
// band's first chunk, over the caller's bytes in place. Each band's planes
// hold at most kBandBudget bytes, or one chunk's rows where that is more.
constexpr std::size_t kBandBudget = std::size_t{16} << 20;
// A chunk whose planes alone would need more than this is refused.
constexpr std::size_t kChunkLimit = std::size_t{256} << 20;

int LinesPerChunk(int compression) {
  switch (compression) {
    case TINYEXR_COMPRESSIONTYPE_ZIP:
    case TINYEXR_COMPRESSIONTYPE_ZFP: return 16;
    case TINYEXR_COMPRESSIONTYPE_PIZ: return 32;
    default: return 1;
  }
}

std::uint64_t ReadU64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Every chunk the offset table names must lie whole inside the file, so a
// file cut short (or pointing elsewhere) is refused before the picture's
// memory is taken.
bool ChunksInsideFile(const std::uint8_t* data, std::size_t size, std::size_t table, std::size_t chunks) {
  if (table > size || chunks > (size - table) / 8) return false;
  const std::uint64_t first_chunk = table + chunks * 8;
  for (std::size_t i = 0; i < chunks; ++i) {
    const std::uint64_t offset = ReadU64(data + table + i * 8);
    if (offset < first_chunk || offset > size || size - offset < 8) return false;
    const std::uint32_t length = data[offset + 4] | data[offset + 5] << 8 | data[offset + 6] << 16 |
                                 static_cast<std::uint32_t>(data[offset + 7]) << 24;
    if (length == 0 || length > size - offset - 8) return false;
  }
  return true;
}

// Decodes rows [first, first + count) of the data window (whole chunks) and
// interleaves them into `pixels`, the whole picture.
bool DecodeBand(const EXRHeader& whole, const std::vector<int>& file_types, int lines, int first, int count,
                const std::uint8_t* data, std::size_t size, float* pixels) {
  // tinyexr writes the requested types over the header's pixel types once it
  // has decoded, so each band starts from the file's own.
  std::vector<int> types = file_types;
  EXRHeader band = whole;
  band.pixel_types = types.data();
  band.chunk_count = 0;
  band.data_window.min_y = whole.data_window.min_y + first;
  band.data_window.max_y = band.data_window.min_y + count - 1;
  const std::uint64_t header_len = std::uint64_t{whole.header_len} + std::uint64_t{8} * (first / lines);
  if (header_len > UINT32_MAX) return false;
  band.header_len = static_cast<unsigned int>(header_len);

  EXRImage image;
  InitEXRImage(&image);
  // On bad scan-line data tinyexr releases the image before it has recorded
  // the channel count, which leaves every channel plane allocated; with the
  // count known beforehand its own clean-up releases them. A failed load has
  // released the image already (without clearing its pointers).
  image.num_channels = whole.num_channels;
  const char* error = nullptr;
  if (LoadEXRImageFromMemory(&image, &band, data, size, &error) != TINYEXR_SUCCESS) {
    Forget(error);
    return false;
  }
  const std::size_t width = static_cast<std::size_t>(whole.data_window.max_x) - whole.data_window.min_x + 1;
  // Tiled files deliver tiles, not scan-line planes.
  bool ok = image.images != nullptr && static_cast<std::size_t>(image.width) == width && image.height == count;
  if (ok) {
    const float* sources[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int i = 0; i < whole.num_channels && i < image.num_channels; ++i) {
      if (whole.requested_pixel_types[i] != TINYEXR_PIXELTYPE_FLOAT) continue;
      static constexpr const char* kNames[4] = {"R", "G", "B", "A"};
      for (int c = 0; c < 4; ++c) {
        if (std::strcmp(whole.channels[i].name, kNames[c]) == 0) {
          sources[c] = reinterpret_cast<const float*>(image.images[i]);
        }
      }
    }
    // tinyexr fills its planes bottom row first for any line order other
    // than increasing, although each chunk names its own row: such planes are
    // read back from their last row so the top row always comes first.
    const bool bottom_up = whole.line_order != 0;
    static constexpr float kMissing[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const auto rows = static_cast<std::size_t>(count);
    for (std::size_t y = 0; y < rows; ++y) {
      const std::size_t from = (bottom_up ? rows - 1 - y : y) * width;
      float* row = pixels + (static_cast<std::size_t>(first) + y) * width * 4;
      for (std::size_t x = 0; x < width; ++x) {
        for (int c = 0; c < 4; ++c) row[x * 4 + c] = sources[c] ? sources[c][from + x] : kMissing[c];
      }
    }
  }
  FreeEXRImage(&image);
  return ok;
}

}  // namespace

bool DecodeOpenExr(const std::uint8_t* data, std::size_t size, TEV_Image& out) {
  if (size < 8 || data[0] != 0x76 || data[1] != 0x2f || data[2] != 0x31 || data[3] != 0x01 || data[4] != 2) {
    return false;
  }
  EXRVersion version{};
  version.version = 2;
  version.tiled = (data[5] & 0x02) != 0;
  version.long_name = (data[5] & 0x04) != 0;
  version.non_image = (data[5] & 0x08) != 0;
  version.multipart = (data[5] & 0x10) != 0;
  // Tiled, deep and multi-part files never give scan-line planes, so they
  // fail whatever tinyexr makes of them; refusing them here keeps them away
  // from tinyexr's assertions on those paths.
  if (version.tiled || version.non_image || version.multipart) return false;
  if (!HeaderWalk(data, size).Acceptable()) return false;

  ExrHeader exr;
  const char* error = nullptr;
  if (ParseEXRHeaderFromMemory(&exr.header, &version, data, size, &error) != TINYEXR_SUCCESS) {
    Forget(error);
    return false;
  }
  const EXRHeader& header = exr.header;
  if (header.tiled) return false;
  // Refuse before decoding an image larger than we would ever hand out.
  const std::int64_t window_w = std::int64_t{header.data_window.max_x} - header.data_window.min_x + 1;
  const std::int64_t window_h = std::int64_t{header.data_window.max_y} - header.data_window.min_y + 1;
  std::size_t bytes = 0;
  if (!PixelBufferSize(window_w, window_h, 16, bytes)) return false;
  const int lines = LinesPerChunk(header.compression_type);
  const auto height = static_cast<int>(window_h);
  const std::size_t chunks = (static_cast<std::size_t>(height) + lines - 1) / lines;
  if (!ChunksInsideFile(data, size, std::size_t{8} + header.header_len, chunks)) return false;

  std::vector<int> file_types(header.pixel_types, header.pixel_types + header.num_channels);
  std::size_t plane_bytes_per_pixel = 0;
  for (int i = 0; i < header.num_channels; ++i) {
    if (header.pixel_types[i] == TINYEXR_PIXELTYPE_HALF) header.requested_pixel_types[i] = TINYEXR_PIXELTYPE_FLOAT;
    plane_bytes_per_pixel += header.requested_pixel_types[i] == TINYEXR_PIXELTYPE_HALF ? 2 : 4;
  }
  const std::size_t row_bytes = static_cast<std::size_t>(window_w) * std::max<std::size_t>(plane_bytes_per_pixel, 1);
  if (row_bytes > kChunkLimit / static_cast<std::size_t>(lines)) return false;
  const int band_lines =
      std::max(lines, static_cast<int>(std::min<std::size_t>(kBandBudget / row_bytes, height)) / lines * lines);

  auto* pixels = static_cast<float*>(std::malloc(bytes));
  if (pixels == nullptr) return false;
  for (int first = 0; first < height; first += band_lines) {
    if (!DecodeBand(header, file_types, lines, first, std::min(band_lines, height - first), data, size, pixels)) {
      std::free(pixels);
      return false;
    }
  }
  Deliver(out, static_cast<int>(window_w), height, pixels, TEV_PIXELS_RGBA32F);
  return true;
}

}  // namespace tev::image
