#include "toolkit/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "system/files.h"
#include "system/font_lookup.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plat {

namespace {

using i64 = std::int64_t;

// Character heights are clamped to this range: a size of 0 or less still
// shows something, and an absurd one cannot ask FreeType for a glyph the
// size of a poster.
constexpr int kMinPixelHeight = 1;
constexpr int kMaxPixelHeight = 1024;

int ClampHeight(int px) { return std::clamp(px, kMinPixelHeight, kMaxPixelHeight); }

i64 FloorDiv2(i64 v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the code point at s[i] and moves i past it. A byte that cannot
// start or continue a sequence (a stray continuation byte, an overlong form,
// a surrogate, a value past U+10FFFF, a sequence cut short) yields U+FFFD and
// consumes only the bytes read before the fault, at least one.
char32_t NextCodePoint(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++i;
    return kReplacement;
  }
  std::size_t j = i + 1;
  for (int k = 1; k < len; ++k, ++j) {
    if (j >= s.size()) {
      i = j;
      return kReplacement;
    }
    const auto b = static_cast<unsigned char>(s[j]);
    const unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) {
      i = j;
      return kReplacement;
    }
    cp = cp << 6 | (b & 0x3F);
  }
  i = j;
  return cp;
}

// Control characters (the CR and LF among them) take no room and show no
// glyph.
bool IsControl(char32_t cp) { return cp < 0x20 || cp == 0x7F; }

// Kana, kanji, full-width forms and the other East Asian scripts may break
// between any two characters; everything below is treated as Latin text that
// breaks only at spaces.
bool BreaksAnywhere(char32_t cp) { return cp >= 0x2E80; }

struct Glyph {
  int advance = 0;  // pixels
  int left = 0;     // bitmap offset from the pen position
  int top = 0;      // bitmap top above the baseline
  int width = 0, rows = 0;
  // The inked pixels as groups of four side by side, in row order: a group
  // starts at the first inked pixel not yet in a group, so together they
  // hold every pixel of non-zero coverage exactly once. Drawing blends a
  // group in one pass of vector arithmetic; the empty parts of a glyph
  // (most of an "X") are never visited.
  struct Group {
    std::uint16_t x, y;   // of the group's first pixel in the glyph
    std::uint32_t cover;  // coverage 0..255 of the four pixels, the first in the low byte
  };
  std::vector<Group> groups;
  // One past the rightmost pixel any group reaches, at most width + 3: a
  // glyph whose groups all lie inside the clip is drawn without clipping.
  int reach = 0;
};

// A colour ready to be blended over the pixels below it. A pixel of
// coverage a becomes (below * (255 - a) + colour * a) / 255 in each of red,
// green and blue, rounded; (t + (t >> 8)) >> 8 with t = v + 128 is v / 255
// rounded, exactly, for every v up to 255 * 255, so full coverage gives the
// colour itself. A blended pixel's top byte is 0; an uncovered one is left
// as it was, top byte and all.
class Ink {
 public:
  // `color` as the target holds it; its top byte (set for a display's
  // pixels) is kept in every pixel the ink touches.
  explicit Ink(std::uint32_t color)
      : solid_(color), top_(color & 0xFF000000u), rb_(color & 0xFF00FF), g_(color & 0x00FF00) {
#if defined(__SSE2__)
    // A pixel's bytes are red, green, blue, top in memory: the 16-bit lanes
    // of two unpacked pixels.
    colour16_ = _mm_set_epi16(0, static_cast<short>(BlueOf(color)),
                              static_cast<short>(GreenOf(color)),
                              static_cast<short>(RedOf(color)), 0,
                              static_cast<short>(BlueOf(color)),
                              static_cast<short>(GreenOf(color)),
                              static_cast<short>(RedOf(color)));
#endif
  }

  Color Pixel(Color d, std::uint32_t a) const {
    if (a == 255) return solid_;
    // Red and blue blend side by side in the two 16-bit halves of one word.
    const std::uint32_t na = 255 - a;
    std::uint32_t rb = (d & 0xFF00FF) * na + rb_ * a + 0x800080;
    std::uint32_t g = (d & 0x00FF00) * na + g_ * a + 0x8000;
    rb = ((rb + ((rb >> 8) & 0xFF00FF)) >> 8) & 0xFF00FF;
    g = ((g + (g >> 8)) >> 8) & 0x00FF00;
    return rb | g | top_;
  }

  // The four pixels at p, of the coverages packed in `cover`.
  void Group(Color* p, std::uint32_t cover) const {
    if (cover == 0xFFFFFFFF) {
      p[0] = p[1] = p[2] = p[3] = solid_;
      return;
    }
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i a16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(cover)), zero);
    const __m128i a_pairs = _mm_unpacklo_epi16(a16, a16);
    const __m128i a_lo = _mm_unpacklo_epi32(a_pairs, a_pairs);  // pixels 0 and 1
    const __m128i a_hi = _mm_unpackhi_epi32(a_pairs, a_pairs);  // pixels 2 and 3
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i k255 = _mm_set1_epi16(255), k128 = _mm_set1_epi16(128);
    // Every sum stays below 2^16: 255 * 255 + 128 + 254 at most.
    auto blend = [&](__m128i below, __m128i a) {
      __m128i t = _mm_add_epi16(_mm_mullo_epi16(below, _mm_sub_epi16(k255, a)),
                                _mm_mullo_epi16(colour16_, a));
      t = _mm_add_epi16(t, k128);
      return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    };
    __m128i out = _mm_packus_epi16(blend(_mm_unpacklo_epi8(d, zero), a_lo),
                                   blend(_mm_unpackhi_epi8(d, zero), a_hi));
    out = _mm_or_si128(_mm_and_si128(out, _mm_set1_epi32(0xFFFFFF)),
                       _mm_set1_epi32(static_cast<int>(top_)));
    const __m128i uncovered = _mm_cmpeq_epi32(_mm_unpacklo_epi16(a16, zero), zero);
    out = _mm_or_si128(_mm_and_si128(uncovered, d), _mm_andnot_si128(uncovered, out));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), out);
#else
    for (int k = 0; k < 4; ++k) {
      const std::uint32_t a = cover >> (8 * k) & 0xFF;
      if (a != 0) p[k] = Pixel(p[k], a);
    }
#endif
  }

 private:
  std::uint32_t solid_, top_;
  std::uint32_t rb_, g_;
#if defined(__SSE2__)
  __m128i colour16_;
#endif
};

}  // namespace

namespace {

// The family that PinFamily asked for; empty for the game's own choice.
std::string& PinnedFamily() {
  static std::string family;
  return family;
}
bool& RendererMade() {
  static bool made = false;
  return made;
}

}  // namespace

namespace {

// The font file as FreeType reads it: mostly a few bytes at a time (one
// field of a table, then the next, a glyph's place in one table and then
// its outline in another), so reads go through a few blocks kept from
// earlier reads rather than one system call for each field.
struct FontFile {
  explicit FontFile(plat::ReadAtFile f) : file(std::move(f)) {}
  plat::ReadAtFile file;
  static constexpr std::size_t kBlock = 4096;
  struct Block {
    std::array<unsigned char, kBlock> bytes;
    std::uint64_t at = 0;
    std::size_t size = 0;
    std::uint64_t used = 0;  // when last read from, for choosing one to reuse
  };
  std::array<Block, 4> blocks;
  std::uint64_t reads = 0;

  std::size_t Read(std::uint64_t offset, unsigned char* out, std::size_t count) {
    if (count > kBlock) return file.ReadAt(offset, out, count);
    Block* hit = nullptr;
    for (Block& b : blocks) {
      if (offset >= b.at && offset + count <= b.at + b.size) hit = &b;
    }
    if (!hit) {
      hit = &*std::min_element(blocks.begin(), blocks.end(),
                               [](const Block& a, const Block& b) { return a.used < b.used; });
      // Nothing is kept of a read that failed.
      hit->size = 0;
      hit->at = offset;
      hit->size = file.ReadAt(offset, hit->bytes.data(), kBlock);
    }
    hit->used = ++reads;
    const std::size_t have = static_cast<std::size_t>(
        std::min<std::uint64_t>(count, hit->at + hit->size - offset));
    std::memcpy(out, hit->bytes.data() + (offset - hit->at), have);
    return have;
  }
};

// FreeType's reads of the font file. A failed read returns short (or, for
// a seek, non-zero), which FreeType takes as the stream's error.
unsigned long ReadFontStream(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                             unsigned long count) {
  auto* font = static_cast<FontFile*>(stream->descriptor.pointer);
  if (count == 0) return offset <= font->file.size() ? 0 : 1;
  if (offset > font->file.size()) return 0;
  try {
    return font->Read(offset, buffer, count);
  } catch (const plat::FileError&) {
    return 0;
  }
}

}  // namespace

struct TextRenderer::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // The face reads its file through these rather than mapping the whole of
  // it: the tables it keeps are copied in once, each glyph's outline is read
  // when the glyph is first drawn, and nothing else of a 6 MB font stays in
  // memory.
  std::unique_ptr<FontFile> file;
  FT_StreamRec stream{};
  std::string path;
  int set_height = 0;  // pixel size last given to FreeType
  std::unordered_map<std::uint64_t, Glyph> glyphs;

  static std::uint64_t Key(char32_t cp, const TextStyle& s) {
    return std::uint64_t{cp} | std::uint64_t(ClampHeight(s.pixel_height)) << 21 |
           std::uint64_t{s.bold} << 40 | std::uint64_t{s.italic} << 41;
  }

  void SetHeight(int px) {
    if (px == set_height) return;
    if (FT_Error e = FT_Set_Pixel_Sizes(face, 0, px)) {
      throw std::runtime_error(path + ": cannot set a character height of " +
                               std::to_string(px) + " pixels (FreeType error " +
                               std::to_string(e) + ")");
    }
    set_height = px;
  }

  const Glyph& Get(char32_t cp, const TextStyle& style) {
    const std::uint64_t key = Key(cp, style);
    auto it = glyphs.find(key);
    if (it != glyphs.end()) return it->second;
    return glyphs.emplace(key, Rasterise(cp, style)).first->second;
  }

  Glyph Rasterise(char32_t cp, const TextStyle& style) {
    Glyph g;
    if (IsControl(cp)) return g;
    const int px = ClampHeight(style.pixel_height);
    SetHeight(px);
    const FT_UInt index = FT_Get_Char_Index(face, cp);
    // A glyph the face cannot load or render is left blank, so one bad
    // glyph does not cost the whole text.
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL)) return g;
    FT_GlyphSlot slot = face->glyph;
    FT_Pos advance = slot->advance.x;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      if (style.bold && !(face->style_flags & FT_STYLE_FLAG_BOLD)) {
        // Stems thicken by 1/24 of the em, at least one pixel, and the
        // advance grows by as much, as an overstruck bold does.
        const FT_Pos strength = std::max<FT_Pos>(64, FT_Pos{px} * 64 / 24);
        FT_Outline_EmboldenXY(&slot->outline, strength, 0);
        advance += strength;
      }
      if (style.italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC)) {
        // Slant: x grows by 0.2 of the height above the baseline.
        const FT_Matrix shear{0x10000, 0x3333, 0, 0x10000};
        FT_Outline_Transform(&slot->outline, &shear);
      }
    }
    g.advance = static_cast<int>((advance + 32) >> 6);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL)) return g;
    const FT_Bitmap& bm = slot->bitmap;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = static_cast<int>(bm.width);
    g.rows = static_cast<int>(bm.rows);
    // Rows and columns fit the group's 16-bit fields: the tallest glyph of
    // the clamped height is a few thousand pixels on a side.
    for (int y = 0; y < g.rows; ++y) {
      const unsigned char* cov = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
      for (int x = 0; x < g.width;) {
        if (cov[x] == 0) {
          ++x;
          continue;
        }
        std::uint32_t cover = 0;
        for (int k = 0; k < 4 && x + k < g.width; ++k) cover |= std::uint32_t{cov[x + k]} << (8 * k);
        g.groups.push_back({static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), cover});
        g.reach = std::max(g.reach, x + 4);
        x += 4;
      }
    }
    return g;
  }

  // Ascent and descent at `px`, rounded from the face's design units: the
  // em is the character height, and the cell is ascent + descent tall.
  int Ascent(int px) const {
    return static_cast<int>((i64{face->ascender} * px * 2 + face->units_per_EM) /
                            (i64{face->units_per_EM} * 2));
  }
  int Descent(int px) const {
    const i64 d = -i64{face->descender};
    return static_cast<int>((d * px * 2 + face->units_per_EM) / (i64{face->units_per_EM} * 2));
  }

  // The baseline's depth below the top of a line one em tall. The face's
  // typographic ascender and descender frame its em box (0.88 and 0.12 of
  // the em in the Japanese faces), and when they do not span exactly one em
  // they are scaled to. Faces made for one em per line (IPAPGothic) have
  // it equal to Ascent; taller ones (Noto Sans CJK, 1.45 em from ascender
  // to descender) have it smaller.
  int EmAscent(int px) const {
    i64 asc = face->ascender, desc = face->descender;
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        os2 && os2->version != 0xFFFF && os2->sTypoAscender - os2->sTypoDescender > 0) {
      asc = os2->sTypoAscender;
      desc = os2->sTypoDescender;
    }
    const i64 span = asc - desc;
    if (span <= 0) return Ascent(px);
    return static_cast<int>(std::clamp<i64>((asc * px * 2 + span) / (span * 2), 0, px));
  }
};

TextRenderer& TextRenderer::Get() {
  static TextRenderer renderer;
  return renderer;
}

void TextRenderer::PinFamily(std::string family) {
  if (RendererMade()) {
    throw std::logic_error("the font family \"" + family +
                           "\" is pinned after the text renderer was made");
  }
  PinnedFamily() = std::move(family);
}

TextRenderer::TextRenderer() : impl_(new Impl) {
  RendererMade() = true;
  try {
    const FontFace choice = FindJapaneseFace(PinnedFamily());
    impl_->path = choice.path;
    if (FT_Error e = FT_Init_FreeType(&impl_->library)) {
      throw std::runtime_error("FreeType: cannot start (error " + std::to_string(e) + ")");
    }
    impl_->file = std::make_unique<FontFile>(plat::ReadAtFile::Open(choice.path));
    impl_->stream.size = static_cast<unsigned long>(impl_->file->file.size());
    impl_->stream.descriptor.pointer = impl_->file.get();
    impl_->stream.read = ReadFontStream;
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = &impl_->stream;
    if (FT_Error e = FT_Open_Face(impl_->library, &args, choice.index, &impl_->face)) {
      throw std::runtime_error(choice.path + ": cannot open the font face (FreeType error " +
                               std::to_string(e) + ")");
    }
    if (!FT_IS_SCALABLE(impl_->face) || impl_->face->units_per_EM == 0) {
      throw std::runtime_error(choice.path + ": the font face is not scalable");
    }
  } catch (...) {
    if (impl_->face) FT_Done_Face(impl_->face);
    if (impl_->library) FT_Done_FreeType(impl_->library);
    delete impl_;
    throw;
  }
}

TextRenderer::~TextRenderer() {
  FT_Done_Face(impl_->face);
  FT_Done_FreeType(impl_->library);
  delete impl_;
}

const std::string& TextRenderer::face_path() const { return impl_->path; }

int TextRenderer::LineHeight(const TextStyle& style) {
  const int px = ClampHeight(style.pixel_height);
  return impl_->Ascent(px) + impl_->Descent(px);
}

int TextRenderer::Measure(std::string_view utf8, const TextStyle& style) {
  i64 width = 0;
  for (std::size_t i = 0; i < utf8.size();)
    width += impl_->Get(NextCodePoint(utf8, i), style).advance;
  return static_cast<int>(std::min<i64>(width, INT32_MAX));
}

void TextRenderer::Draw(Bitmap& dst, int x, int y, std::string_view utf8, const TextStyle& style,
                        Color color, const Rect& clip) {
  const Rect area = clip.Intersect(Rect{0, 0, dst.width(), dst.height()});
  if (area.Empty()) return;
  Draw(PixelTarget::Of(dst), x, y, utf8, style, color, area);
}

void TextRenderer::Draw(const PixelTarget& dst, int x, int y, std::string_view utf8,
                        const TextStyle& style, Color color, const Rect& clip) {
  const Rect area = clip.Intersect(dst.area());
  if (area.Empty()) return;
  const int px_height = ClampHeight(style.pixel_height);
  const i64 baseline = i64{y} + impl_->Ascent(px_height);
  const Ink ink(dst.Value(color & 0xFFFFFF));
  const std::ptrdiff_t stride = dst.stride();
  i64 pen = x;
  for (std::size_t i = 0; i < utf8.size();) {
    const Glyph& g = impl_->Get(NextCodePoint(utf8, i), style);
    // No glyph reaches further left of its pen position than twice the em,
    // so once the pen is that far past the clip the rest cannot show.
    if (pen >= area.right() + 2 * i64{px_height}) break;
    const i64 gx = pen + g.left, gy = baseline - g.top;
    pen += g.advance;
    if (g.groups.empty()) continue;
    const i64 y0 = std::max<i64>(gy, area.top), y1 = std::min<i64>(gy + g.rows, area.bottom());
    if (y0 >= y1 || gx + g.reach <= area.left || gx >= area.right()) continue;
    if (gx >= area.left && gx + g.reach <= area.right() && gy >= y0 && gy + g.rows <= y1) {
      std::uint32_t* origin = dst.At(static_cast<int>(gx), static_cast<int>(gy));
      for (const Glyph::Group& k : g.groups) ink.Group(origin + k.y * stride + k.x, k.cover);
      continue;
    }
    // Partly clipped: groups wholly inside at once, the others pixel by pixel.
    for (const Glyph::Group& k : g.groups) {
      const i64 py = gy + k.y, px = gx + k.x;
      if (py < y0 || py >= y1 || px + 4 <= area.left || px >= area.right()) continue;
      if (px >= area.left && px + 4 <= area.right()) {
        ink.Group(dst.At(static_cast<int>(px), static_cast<int>(py)), k.cover);
        continue;
      }
      for (int n = 0; n < 4; ++n) {
        const std::uint32_t a = k.cover >> (8 * n) & 0xFF;
        if (a != 0 && px + n >= area.left && px + n < area.right()) {
          std::uint32_t* p = dst.At(static_cast<int>(px + n), static_cast<int>(py));
          *p = ink.Pixel(*p, a);
        }
      }
    }
  }
}

std::vector<TextLine> TextRenderer::Layout(std::string_view utf8, const TextStyle& style,
                                           int width, int height, HAlign halign,
                                           VAlign valign, bool wrap) {
  struct Char {
    std::size_t begin, end;  // bytes of utf8
    char32_t cp;
    int advance;
  };
  std::vector<TextLine> lines;
  std::vector<Char> chars;
  auto emit = [&](std::size_t from, std::size_t to) {
    // Spaces at the end of a broken line take no room.
    while (to > from && chars[to - 1].cp == U' ') --to;
    TextLine line;
    i64 w = 0;
    for (std::size_t k = from; k < to; ++k) {
      line.text.append(utf8.substr(chars[k].begin, chars[k].end - chars[k].begin));
      w += chars[k].advance;
    }
    line.width = static_cast<int>(std::min<i64>(w, INT32_MAX));
    lines.push_back(std::move(line));
  };

  std::size_t pos = 0;
  while (pos <= utf8.size() && !utf8.empty()) {
    std::size_t end = utf8.find('\r', pos);
    if (end == std::string_view::npos) end = utf8.size();
    chars.clear();
    for (std::size_t i = pos; i < end;) {
      const std::size_t begin = i;
      const char32_t cp = NextCodePoint(utf8.substr(0, end), i);
      if (cp == U'\n') continue;
      chars.push_back({begin, i, cp, impl_->Get(cp, style).advance});
    }
    std::size_t start = 0;
    if (!wrap) {
      emit(0, chars.size());
    } else {
      do {
        i64 w = 0;
        std::size_t i = start;
        while (i < chars.size() && (i == start || w + chars[i].advance <= width)) {
          w += chars[i].advance;
          ++i;
        }
        if (i == chars.size()) {
          emit(start, i);
          break;
        }
        // chars[i] does not fit: break at the last boundary k in (start, i]
        // where a space follows or precedes, or where either side is a
        // character that breaks anywhere; without one, break before chars[i].
        std::size_t k = i;
        for (; k > start; --k) {
          const char32_t before = chars[k - 1].cp, after = chars[k].cp;
          if (before == U' ' || after == U' ' || BreaksAnywhere(before) || BreaksAnywhere(after)) break;
        }
        if (k == start) k = i;
        emit(start, k);
        start = k;
        while (start < chars.size() && chars[start].cp == U' ') ++start;
      } while (start < chars.size());
    }
    pos = end + 1;
  }

  // Lines are one character height apart whatever the face's own line
  // height: the window's labels were laid out for faces whose ascender and
  // descender span one em, and a taller face would push the last lines of
  // a story page out of its label. Draw puts the baseline Ascent below the
  // y it is given, so a line starts higher by what its face's ascender
  // exceeds the em box.
  const int px = ClampHeight(style.pixel_height);
  const int raise = impl_->Ascent(px) - impl_->EmAscent(px);
  const i64 top = valign == VAlign::Center
                      ? FloorDiv2(i64{height} - i64{px} * static_cast<i64>(lines.size()))
                      : 0;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    TextLine& line = lines[n];
    line.x = halign == HAlign::Center ? static_cast<int>(FloorDiv2(i64{width} - line.width)) : 0;
    line.y = static_cast<int>(
        std::clamp<i64>(top + i64{px} * static_cast<i64>(n) - raise, INT32_MIN, INT32_MAX));
  }
  return lines;
}

}  // namespace plat
