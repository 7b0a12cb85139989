#include "platform/text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <unordered_map>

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
  std::vector<std::uint8_t> coverage;  // width x rows, 0..255
  // The runs of inked pixels, row by row: row y holds
  // runs[row_runs[y]] .. runs[row_runs[y + 1] - 1], so drawing skips the
  // empty parts of a glyph (most of an "X").
  struct Run {
    int begin, end;
  };
  std::vector<Run> runs;
  std::vector<int> row_runs;
};

struct FaceChoice {
  std::string path;
  int index = 0;
};

// The regular upright face among those fontconfig lists for `pattern`, or an
// empty path. Ties go to the file name that sorts first, so the choice does
// not depend on the order of the font cache.
FaceChoice ListBest(FcConfig* config, FcPattern* pattern) {
  FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
  FcObjectSet* os = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, nullptr);
  FcFontSet* fs = FcFontList(config, pattern, os);
  FcObjectSetDestroy(os);
  FcPatternDestroy(pattern);
  FaceChoice best;
  int best_score = 0;
  if (fs) {
    for (int n = 0; n < fs->nfont; ++n) {
      FcChar8* file = nullptr;
      if (FcPatternGetString(fs->fonts[n], FC_FILE, 0, &file) != FcResultMatch) continue;
      int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
      FcPatternGetInteger(fs->fonts[n], FC_INDEX, 0, &index);
      FcPatternGetInteger(fs->fonts[n], FC_WEIGHT, 0, &weight);
      FcPatternGetInteger(fs->fonts[n], FC_SLANT, 0, &slant);
      const int score = std::abs(weight - FC_WEIGHT_REGULAR) + (slant != FC_SLANT_ROMAN ? 1000 : 0);
      const std::string path = reinterpret_cast<const char*>(file);
      if (best.path.empty() || score < best_score ||
          (score == best_score && path < best.path)) {
        best = {path, index & 0xFFFF};
        best_score = score;
      }
    }
    FcFontSetDestroy(fs);
  }
  return best;
}

// The lookup runs on a configuration of its own, freed once the face is
// chosen, rather than on fontconfig's process-wide one, which would live on
// until exit.
FaceChoice FindJapaneseFace(const std::string& pinned) {
  std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> config(FcInitLoadConfigAndFonts(),
                                                               &FcConfigDestroy);
  if (!config) throw std::runtime_error("fontconfig: cannot load its configuration and fonts");
  if (!pinned.empty()) {
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(pinned.c_str()));
    FaceChoice c = ListBest(config.get(), p);
    if (c.path.empty()) {
      throw std::runtime_error("fontconfig knows no face of the family \"" + pinned + "\"");
    }
    return c;
  }
  for (const char* family : {"IPAPGothic", "Noto Sans CJK JP"}) {
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FaceChoice c = ListBest(config.get(), p);
    if (!c.path.empty()) return c;
  }
  FaceChoice c =
      ListBest(config.get(), FcNameParse(reinterpret_cast<const FcChar8*>(":lang=ja")));
  if (!c.path.empty()) return c;
  throw std::runtime_error(
      "no Japanese font: fontconfig knows no face of the family \"IPAPGothic\" or "
      "\"Noto Sans CJK JP\" and no outline face for the language ja "
      "(the package fonts-ipafont-gothic provides one)");
}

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

struct TextRenderer::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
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
    g.coverage.resize(static_cast<std::size_t>(g.width) * g.rows);
    for (int y = 0; y < g.rows; ++y) {
      const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
      std::copy(src, src + g.width, g.coverage.begin() + static_cast<std::ptrdiff_t>(y) * g.width);
    }
    g.row_runs.reserve(static_cast<std::size_t>(g.rows) + 1);
    for (int y = 0; y < g.rows; ++y) {
      g.row_runs.push_back(static_cast<int>(g.runs.size()));
      const std::uint8_t* cov = g.coverage.data() + static_cast<std::ptrdiff_t>(y) * g.width;
      for (int x = 0; x < g.width;) {
        if (cov[x] == 0) {
          ++x;
          continue;
        }
        const int begin = x;
        while (x < g.width && cov[x] != 0) ++x;
        g.runs.push_back({begin, x});
      }
    }
    g.row_runs.push_back(static_cast<int>(g.runs.size()));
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
    const FaceChoice choice = FindJapaneseFace(PinnedFamily());
    impl_->path = choice.path;
    if (FT_Error e = FT_Init_FreeType(&impl_->library)) {
      throw std::runtime_error("FreeType: cannot start (error " + std::to_string(e) + ")");
    }
    if (FT_Error e = FT_New_Face(impl_->library, choice.path.c_str(), choice.index, &impl_->face)) {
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
  const int px_height = ClampHeight(style.pixel_height);
  const i64 baseline = i64{y} + impl_->Ascent(px_height);
  const int cr = RedOf(color), cg = GreenOf(color), cb = BlueOf(color);
  const std::uint32_t over_rb = color & 0xFF00FF, over_g = color & 0x00FF00;
  i64 pen = x;
  for (std::size_t i = 0; i < utf8.size();) {
    const Glyph& g = impl_->Get(NextCodePoint(utf8, i), style);
    // No glyph reaches further left of its pen position than twice the em,
    // so once the pen is that far past the clip the rest cannot show.
    if (pen >= area.right() + 2 * i64{px_height}) break;
    const i64 gx = pen + g.left, gy = baseline - g.top;
    pen += g.advance;
    const i64 x0 = std::max<i64>(gx, area.left), x1 = std::min<i64>(gx + g.width, area.right());
    const i64 y0 = std::max<i64>(gy, area.top), y1 = std::min<i64>(gy + g.rows, area.bottom());
    for (i64 py = y0; py < y1; ++py) {
      Color* row = dst.Row(static_cast<int>(py));
      const std::uint8_t* cov = g.coverage.data() + (py - gy) * g.width;
      const int gr = static_cast<int>(py - gy);
      for (int k = g.row_runs[gr]; k < g.row_runs[gr + 1]; ++k) {
        const i64 rx0 = std::max<i64>(x0, gx + g.runs[k].begin);
        const i64 rx1 = std::min<i64>(x1, gx + g.runs[k].end);
        for (i64 px = rx0; px < rx1; ++px) {
          const int a = cov[px - gx];
          // Full coverage blends to the colour itself; most of a big glyph is.
          if (a == 255) {
            row[px] = MakeColor(cr, cg, cb);
            continue;
          }
          // Red and blue blend side by side in the two 16-bit halves of
          // one word; (t + (t >> 8)) >> 8 with t = v + 128 is v / 255
          // rounded, exactly, for every v up to 255 * 255.
          const Color d = row[px];
          const std::uint32_t na = 255 - static_cast<std::uint32_t>(a);
          std::uint32_t rb = (d & 0xFF00FF) * na + over_rb * static_cast<std::uint32_t>(a);
          std::uint32_t g = (d & 0x00FF00) * na + over_g * static_cast<std::uint32_t>(a);
          rb += 0x800080;
          rb = ((rb + ((rb >> 8) & 0xFF00FF)) >> 8) & 0xFF00FF;
          g += 0x8000;
          g = ((g + (g >> 8)) >> 8) & 0x00FF00;
          row[px] = rb | g;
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
