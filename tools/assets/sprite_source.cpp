/*
 * Turns a sprite's text source into a square bitmap in one pass over its lines. The section moves
 * only forwards, from the top through the palette to the pixels, so every colour is known before a
 * pixel row uses it. The first mistake throws an AssetError with the source's name and the line
 * number, and no partly filled bitmap is returned.
 */
#include "sprite_source.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "asset_files.h"

namespace assets {
namespace {

// Every channel below this and the pixel is "near black": ORed over the
// deep blue of the shaft it would barely show, yet still shift its colour.
constexpr int kDarkest = 0x40;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Takes exactly six hex digits of either case, with no prefix. Each digit shifts the value up four
// bits, so "ff8000" becomes 0xFF8000 and splits into red 255, green 128 and blue 0.
std::optional<plat::Color> ParseHex(std::string_view hex) {
  if (hex.size() != 6) return std::nullopt;
  unsigned v = 0;
  for (char c : hex) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    v = v << 4 | static_cast<unsigned>(d);
  }
  return plat::MakeColor(v >> 16 & 0xFF, v >> 8 & 0xFF, v & 0xFF);
}

// Shows a printable character in quotes and anything else as its byte, so a stray tab reads as
// byte 0x09 and a blank as byte 0x20.
std::string Quoted(char c) {
  if (c >= 0x21 && c <= 0x7E) return std::string("'") + c + "'";
  static const char kDigits[] = "0123456789abcdef";
  const auto b = static_cast<unsigned char>(c);
  return std::string("byte 0x") + kDigits[b >> 4] + kDigits[b & 15];
}

[[noreturn]] void FailAt(const std::string& name, int line_no, const std::string& cause) {
  throw AssetError(name + ":" + std::to_string(line_no) + ": " + cause);
}

}  // namespace

plat::Bitmap ParseSprite(const std::string& name, std::string_view text) {
  std::array<std::optional<plat::Color>, 128> palette{};
  plat::Bitmap bmp(kSpriteSide, kSpriteSide, 0);
  enum class Section { kTop, kPalette, kPixels } section = Section::kTop;
  int rows = 0;
  int line_no = 0;
  // Holds line_no by reference, so each message carries the line being read at that moment.
  const auto fail = [&](const std::string& cause) { FailAt(name, line_no, cause); };

  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    // Pixel rows are handled before any trimming or note skipping: until the sprite is full, a
    // blank line or a ';' note is an error, as is a trailing blank on a row.
    if (section == Section::kPixels) {
      if (rows == kSpriteSide) {
        if (!Trim(line).empty()) fail("more than " + std::to_string(kSpriteSide) + " pixel rows");
        continue;
      }
      if (static_cast<int>(line.size()) != kSpriteSide) {
        fail("pixel row has " + std::to_string(line.size()) + " characters, expected " +
             std::to_string(kSpriteSide));
      }
      for (int x = 0; x < kSpriteSide; ++x) {
        // Unsigned, so a byte of 0x80 or more fails the size check instead of becoming a negative
        // index.
        const auto c = static_cast<unsigned char>(line[x]);
        if (c >= palette.size() || !palette[c]) {
          fail("column " + std::to_string(x + 1) + ": " + Quoted(line[x]) +
               " is not in the palette");
        }
        bmp.SetPixel(x, rows, *palette[c]);
      }
      ++rows;
      continue;
    }

    const std::string_view body = Trim(line);
    if (body.empty() || body.front() == ';') continue;
    if (body == "palette") {
      if (section != Section::kTop) fail("a second 'palette' line");
      section = Section::kPalette;
      continue;
    }
    if (body == "pixels") {
      if (section != Section::kPalette) fail("'pixels' before any 'palette' line");
      section = Section::kPixels;
      continue;
    }
    if (section == Section::kTop) fail("expected 'palette' to begin the colours");

    // A palette entry: the character, blanks, six hex digits, an optional name.
    const char key = body.front();
    const std::string_view rest = body.substr(1);
    // The blank after the key is required, so "aff8000" is refused rather than read as key 'a'
    // with a colour.
    if (rest.empty() || (rest.front() != ' ' && rest.front() != '\t')) {
      fail("palette entry must be one character, a space and a colour RRGGBB");
    }
    // Blanks are trimmed around entries and ';' begins a note, so neither could work as a key. The
    // upper limit also keeps the index below within the palette's 128 slots.
    if (static_cast<unsigned char>(key) < 0x21 || static_cast<unsigned char>(key) > 0x7E ||
        key == ';') {
      fail(Quoted(key) + " cannot be a palette character");
    }
    std::string_view colour = Trim(rest);
    // With no name after the colour the search gives npos, which min cuts to the full length;
    // "ff8000 hair" leaves "ff8000".
    colour = colour.substr(0, std::min(colour.find_first_of(" \t"), colour.size()));
    const std::optional<plat::Color> value = ParseHex(colour);
    if (!value) fail("'" + std::string(colour) + "' is not a colour RRGGBB");
    // One channel at 0x40 is enough: 400000 passes and 3f3f3f fails. Pure black is exempt, being
    // the transparent colour.
    if (*value != 0 && plat::RedOf(*value) < kDarkest && plat::GreenOf(*value) < kDarkest &&
        plat::BlueOf(*value) < kDarkest) {
      fail("colour " + std::string(colour) +
           " is too dark to show when drawn by OR; use 000000 where the playfield "
           "should show through");
    }
    auto& slot = palette[static_cast<unsigned char>(key)];
    if (slot) fail(Quoted(key) + " is in the palette twice");
    slot = value;
  }

  ++line_no;  // errors about a missing part point past the last line
  if (section != Section::kPixels) fail("no 'pixels' line");
  if (rows < kSpriteSide) {
    fail("only " + std::to_string(rows) + " pixel rows, expected " + std::to_string(kSpriteSide));
  }
  return bmp;
}

// The path doubles as the source's name, so parse errors begin with the file to open.
plat::Bitmap LoadSprite(const std::string& path) { return ParseSprite(path, ReadSource(path)); }

}  // namespace assets
