#include "toolkit/bmp_decoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "toolkit/picture.h"

namespace plat {
namespace {

// The file as SDL's memory stream reads it: a read past the end gives what
// is left (a field's missing high bytes stay 0, a missing byte leaves its
// destination as it was) and a seek past the end stops at the end.
class Stream {
 public:
  Stream(const unsigned char* bytes, std::size_t size) : d_(bytes), size_(size) {}
  std::uint32_t Le(int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes && pos_ < size_; ++i) v |= std::uint32_t{d_[pos_++]} << (8 * i);
    return v;
  }
  bool Byte(std::uint8_t& b) {
    if (pos_ >= size_) return false;
    b = d_[pos_++];
    return true;
  }
  // Whether all `n` bytes were there; those that were are in `to`.
  bool Read(std::uint8_t* to, std::size_t n) {
    const std::size_t got = std::min(n, size_ - pos_);
    std::copy(d_ + pos_, d_ + pos_ + got, to);
    pos_ += got;
    return got == n;
  }
  void Seek(std::uint64_t to) { pos_ = static_cast<std::size_t>(std::min<std::uint64_t>(to, size_)); }

 private:
  const unsigned char* d_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

constexpr char kOutOfPalette[] = "A BMP image contains a pixel with a color out of the palette";

}  // namespace

std::optional<Bitmap> DecodeBmp(const std::string& path, const unsigned char* bytes,
                                std::size_t size) {
  const auto fail = [&](const char* cause) { throw PictureError(path + ": " + cause); };
  Stream in(bytes, size);
  in.Le(2);  // "BM"
  in.Le(4);  // the file's size, which nothing needs
  in.Le(4);  // reserved
  const std::uint32_t pixels_at = in.Le(4);
  const std::uint32_t header_size = in.Le(4);
  std::int32_t width = 0, height = 0;
  int bits = 0;
  std::uint32_t compression = 0, colours_used = 0;
  if (header_size == 12) {
    width = static_cast<std::int32_t>(in.Le(2));
    height = static_cast<std::int32_t>(in.Le(2));
    in.Le(2);  // planes
    bits = static_cast<int>(in.Le(2));
  } else if (header_size >= 40) {
    width = static_cast<std::int32_t>(in.Le(4));
    height = static_cast<std::int32_t>(in.Le(4));
    in.Le(2);  // planes
    bits = static_cast<int>(in.Le(2));
    compression = in.Le(4);
    in.Le(4);  // image size
    in.Le(4);  // pixels per metre across
    in.Le(4);  // and down
    colours_used = in.Le(4);
  } else {
    return std::nullopt;
  }
  if (compression != 0) return std::nullopt;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
    return std::nullopt;
  // Refused by the header checks already, in other words.
  if (width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
  const bool top_down = height < 0;
  if (top_down) height = -height;

  // SDL widens 1, 2 and 4 bits to an 8-bit surface, whose palette has 256
  // entries: that count, not the file's depth, bounds the colours used.
  const int packed = bits < 8 ? bits : 0;
  const bool indexed = bits <= 8;
  std::array<Color, 256> palette;
  palette.fill(0xFFFFFF);
  if (indexed) {
    if (colours_used == 0 || colours_used > 256) colours_used = 256;
    in.Seek(14 + std::uint64_t{header_size});
    for (std::uint32_t i = 0; i < colours_used; ++i) {
      // Blue, green, red, then a reserved byte except in the 12-byte kind;
      // a byte past the end leaves SDL's white in place.
      std::uint8_t bgr[3] = {BlueOf(palette[i]), GreenOf(palette[i]), RedOf(palette[i])};
      for (std::uint8_t& c : bgr) in.Byte(c);
      if (header_size != 12) in.Le(1);
      palette[i] = MakeColor(bgr[2], bgr[1], bgr[0]);
    }
  }

  in.Seek(pixels_at);
  Bitmap out(width, height);
  const std::size_t w = static_cast<std::size_t>(width);
  std::vector<std::uint8_t> row;
  std::size_t packed_pad = 0;
  if (packed) {
    const std::size_t pitch = (w * packed + 7) / 8;
    packed_pad = (4 - pitch % 4) % 4;
  } else {
    row.resize(bits == 32 ? w * 4 : (w * (bits / 8) + 3) / 4 * 4);
  }
  for (int r = 0; r < height; ++r) {
    Color* dst = out.Row(top_down ? r : height - 1 - r);
    if (packed) {
      std::uint8_t pixel = 0;
      const std::size_t per_byte = 8 / static_cast<std::size_t>(packed);
      for (std::size_t x = 0; x < w; ++x) {
        if (x % per_byte == 0 && !in.Byte(pixel)) fail("Error reading from datastream");
        const std::uint8_t index = static_cast<std::uint8_t>(pixel >> (8 - packed));
        if (index >= colours_used) fail(kOutOfPalette);
        pixel = static_cast<std::uint8_t>(pixel << packed);
        dst[x] = palette[index];
      }
      for (std::size_t i = 0; i < packed_pad; ++i) in.Le(1);
      continue;
    }
    if (!in.Read(row.data(), row.size())) fail("Error reading from datastream");
    if (bits == 8) {
      if (colours_used < 256)
        for (std::size_t x = 0; x < w; ++x)
          if (row[x] >= colours_used) fail(kOutOfPalette);
      for (std::size_t x = 0; x < w; ++x) dst[x] = palette[row[x]];
    } else {
      const std::size_t step = static_cast<std::size_t>(bits / 8);
      for (std::size_t x = 0; x < w; ++x) {
        const std::uint8_t* p = row.data() + x * step;
        dst[x] = MakeColor(p[2], p[1], p[0]);
      }
    }
  }
  return out;
}

}  // namespace plat
