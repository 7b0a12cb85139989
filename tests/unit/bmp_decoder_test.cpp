// Our BMP decoder against SDL's loader on a table of generated files: the
// same files taken, the same pixels, the same files refused for the same
// reason.
#include "toolkit/bmp_decoder.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "toolkit/picture.h"
#include "system/sdl_codecs.h"

namespace plat {
namespace {

using Bytes = std::vector<unsigned char>;

// What SDL makes of a file: its pixels as 0x00BBGGRR rows, or its error.
struct Outcome {
  bool ok = false;
  int w = 0, h = 0;
  std::vector<Color> pixels;
  std::string error;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  if (!o.ok) return os << "refused: " << o.error;
  return os << o.w << " x " << o.h << " picture";
}

Outcome FromBitmap(const Bitmap& b) {
  return {true, b.width(), b.height(), {b.pixels().begin(), b.pixels().end()}, {}};
}

Outcome Sdl(const Bytes& d) {
  SDL_Surface* loaded = SDL_LoadBMP_RW(SDL_RWFromConstMem(d.data(), static_cast<int>(d.size())), 1);
  if (!loaded) return {false, 0, 0, {}, SDL_GetError()};
  SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_XBGR8888, 0);
  SDL_FreeSurface(loaded);
  if (!s) return {false, 0, 0, {}, std::string("cannot convert: ") + SDL_GetError()};
  Outcome o{true, s->w, s->h, {}, {}};
  for (int y = 0; y < s->h; ++y) {
    const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < s->w; ++x) o.pixels.push_back(row[x] & 0xFFFFFF);
  }
  SDL_FreeSurface(s);
  return o;
}

// Ours, or nullopt when the file is one we leave to SDL.
std::optional<Outcome> Ours(const Bytes& d) {
  try {
    const std::optional<Bitmap> b = DecodeBmp("p.bmp", d.data(), d.size());
    if (!b) return std::nullopt;
    return FromBitmap(*b);
  } catch (const PictureError& e) {
    const std::string what = e.what();
    return Outcome{false, 0, 0, {}, what.substr(std::string("p.bmp: ").size())};
  }
}

struct BmpLayout {
  std::uint32_t header = 40;  // 12, 40, 108, 124
  int w = 3, h = 2;           // h < 0: rows top-down
  int bits = 24;
  std::uint32_t compression = 0;
  int palette = 0;             // entries written
  std::uint32_t used = 0;      // the header's colours-used field
  long pixels_at_delta = 0;    // added to the honest pixel offset
  std::vector<std::uint32_t> masks;  // after a 40-byte header, for bit fields
};

void Put(Bytes& d, std::size_t at, std::uint32_t v, int n) {
  if (d.size() < at + n) d.resize(at + n, 0);
  for (int i = 0; i < n; ++i) d[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// A file to `layout`, its pixel bytes from `rng`.
Bytes Make(const BmpLayout& s, std::mt19937& rng) {
  Bytes d;
  d.push_back('B');
  d.push_back('M');
  const bool core = s.header == 12;
  const std::size_t entry = core ? 3 : 4;
  const std::size_t after_header = 14 + s.header + 4 * s.masks.size();
  const std::size_t pixels_at = after_header + entry * static_cast<std::size_t>(s.palette);
  const std::size_t row = (static_cast<std::size_t>(s.w) * s.bits + 31) / 32 * 4;
  const std::size_t rows = static_cast<std::size_t>(s.h < 0 ? -s.h : s.h);
  Put(d, 2, static_cast<std::uint32_t>(pixels_at + row * rows), 4);
  Put(d, 10, static_cast<std::uint32_t>(static_cast<long>(pixels_at) + s.pixels_at_delta), 4);
  Put(d, 14, s.header, 4);
  if (core) {
    Put(d, 18, static_cast<std::uint32_t>(s.w), 2);
    Put(d, 20, static_cast<std::uint32_t>(s.h), 2);
    Put(d, 22, 1, 2);
    Put(d, 24, static_cast<std::uint32_t>(s.bits), 2);
  } else {
    Put(d, 18, static_cast<std::uint32_t>(s.w), 4);
    Put(d, 22, static_cast<std::uint32_t>(s.h), 4);
    Put(d, 26, 1, 2);
    Put(d, 28, static_cast<std::uint32_t>(s.bits), 2);
    Put(d, 30, s.compression, 4);
    Put(d, 46, s.used, 4);
  }
  d.resize(14 + s.header, 0);
  for (std::uint32_t m : s.masks) Put(d, d.size(), m, 4);
  for (int i = 0; i < s.palette; ++i)
    for (std::size_t k = 0; k < entry; ++k) d.push_back(static_cast<unsigned char>(rng()));
  for (std::size_t i = 0; i < row * rows; ++i) d.push_back(static_cast<unsigned char>(rng()));
  return d;
}

// Both decoders on one file; counts the files ours decided itself.
void Compare(const std::string& name, const Bytes& file, int& ours_decided) {
  SCOPED_TRACE(name);
  const std::optional<Outcome> ours = Ours(file);
  if (!ours) return;
  ++ours_decided;
  EXPECT_EQ(*ours, Sdl(file));
}

TEST(BmpDecoder, TakesAndRefusesWhatSdlDoesWithTheSamePixels) {
  std::mt19937 rng(18);
  int decided = 0, cases = 0;
  for (std::uint32_t header : {12u, 40u, 52u, 108u, 124u}) {
    for (int bits : {1, 2, 4, 8, 24, 32}) {
      for (int w : {1, 2, 3, 5, 7, 8, 9, 13, 33}) {
        for (int h : {1, 3, -1, -4}) {
          if (header == 12 && h < 0) continue;  // 16-bit unsigned sizes
          BmpLayout s;
          s.header = header;
          s.bits = bits;
          s.w = w;
          s.h = h;
          const std::string name = std::to_string(header) + "/" + std::to_string(bits) + "/" +
                                   std::to_string(w) + "x" + std::to_string(h);
          if (bits > 8) {
            Compare(name, Make(s, rng), decided);
            ++cases;
            continue;
          }
          // Palettes full, short (pixels beyond it are refused unless the
          // count field says 0), long, and counts that lie either way.
          const int full = 1 << bits;
          struct Pal {
            int written;
            std::uint32_t used;
          };
          const Pal pals[] = {{full, 0},        {full, static_cast<std::uint32_t>(full)},
                              {2, 2},           {1, 1},
                              {3, 0},           {full + 5, static_cast<std::uint32_t>(full + 5)},
                              {300, 300},       {full, 1000}};
          for (const Pal& p : pals) {
            s.palette = p.written;
            s.used = header == 12 ? 0 : p.used;
            Compare(name + " palette " + std::to_string(p.written) + "/" + std::to_string(p.used),
                    Make(s, rng), decided);
            ++cases;
          }
        }
      }
    }
  }
  // Files cut short anywhere past the 34 bytes that the loader's own
  // header checks ask for, and pixel offsets that point elsewhere.
  for (int bits : {1, 4, 8, 24, 32}) {
    BmpLayout s;
    s.bits = bits;
    s.w = 5;
    s.h = 3;
    s.palette = bits <= 8 ? 1 << bits : 0;
    const Bytes whole = Make(s, rng);
    for (std::size_t n = 34; n < whole.size(); ++n) {
      Compare(std::to_string(bits) + " bits cut to " + std::to_string(n),
              Bytes(whole.begin(), whole.begin() + static_cast<long>(n)), decided);
      ++cases;
    }
    for (long delta : {-60L, -8L, -1L, 1L, 3L, 1000L}) {
      s.pixels_at_delta = delta;
      Compare(std::to_string(bits) + " bits, pixels at " + std::to_string(delta),
              Make(s, rng), decided);
      ++cases;
    }
  }
  // Every kind above is ours to decide.
  EXPECT_EQ(decided, cases);
}

// What ours leaves to SDL still loads through the picture loader as SDL
// loads it: bit fields, 16 bits, run-length, unknown depths.
TEST(BmpDecoder, KindsLeftToSdlLoadAsSdlLoadsThem) {
  std::mt19937 rng(7);
  std::vector<std::pair<std::string, BmpLayout>> layouts;
  BmpLayout s;
  s.w = 5;
  s.h = 3;
  s.bits = 16;
  layouts.push_back({"16 bits", s});
  s.compression = 3;
  s.masks = {0xF800, 0x07E0, 0x001F};
  layouts.push_back({"565 fields", s});
  s.bits = 32;
  s.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
  layouts.push_back({"32-bit fields", s});
  s.masks = {0x00000700, 0x000000FF, 0x00FF0000};
  layouts.push_back({"odd fields", s});
  s.masks.clear();
  s.compression = 1;
  s.bits = 8;
  s.palette = 256;
  layouts.push_back({"rle8", s});
  s.compression = 0;
  s.palette = 0;
  s.bits = 12;
  layouts.push_back({"12 bits", s});
  for (const auto& [name, layout] : layouts) {
    SCOPED_TRACE(name);
    const Bytes file = Make(layout, rng);
    EXPECT_FALSE(DecodeBmp("p.bmp", file.data(), file.size()).has_value());
    Outcome via_loader;
    try {
      via_loader = FromBitmap(SdlLoadBmp("p.bmp", file.data(), file.size()));
    } catch (const PictureError& e) {
      via_loader.error = std::string(e.what()).substr(std::string("p.bmp: ").size());
    }
    EXPECT_EQ(via_loader, Sdl(file));
  }
}

}  // namespace
}  // namespace plat
