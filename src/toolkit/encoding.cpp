#include "toolkit/encoding.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "toolkit/cp932_table.h"

namespace plat {
namespace {

// Escapes for bytes that CP932 cannot decode. CP932 maps its user area to
// U+E000..U+E757 and has no code for U+F700..U+F7FF, so an escape can never
// collide with a decoded character or be written as anything else.
constexpr char32_t kEscapeBase = 0xF700;

constexpr char32_t kKatakanaBase = 0xFF61;  // 0xA1..0xDF
constexpr unsigned char kKatakanaFirst = 0xA1, kKatakanaLast = 0xDF;
constexpr char32_t kUserBase = 0xE000, kUserEnd = 0xE000 + 10 * 188;
constexpr char32_t kTagFirst = 0xE0000, kTagLast = 0xE007F;

bool InUserArea(unsigned code) {
  const unsigned lead = code >> 8, trail = code & 0xFF;
  return lead >= 0xF0 && lead <= 0xF9 && trail >= 0x40 && trail <= 0xFC && trail != 0x7F;
}

char32_t UserAreaCodePoint(unsigned code) {
  const unsigned trail = code & 0xFF;
  return kUserBase + ((code >> 8) - 0xF0) * 188 + trail - (trail < 0x80 ? 0x40 : 0x41);
}

unsigned UserAreaCode(char32_t cp) {
  const unsigned index = cp - kUserBase, trail = index % 188;
  return (0xF0 + index / 188) << 8 | (trail + (trail < 0x3F ? 0x40 : 0x41));
}

// The pair whose `from` is `key`, or nullptr.
const cp932::Pair* Find(std::span<const cp932::Pair> table, unsigned key) {
  const auto it = std::lower_bound(
      table.begin(), table.end(), key,
      [](const cp932::Pair& pair, unsigned k) { return pair.from < k; });
  return it != table.end() && it->from == key ? &*it : nullptr;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes the UTF-8 sequence at `pos`; returns its length, or 0 when the
// bytes there are not well-formed UTF-8 (overlong forms and surrogates too).
size_t DecodeUtf8(std::string_view s, size_t pos, char32_t& cp) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(pos);
  size_t length;
  char32_t min;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (pos + length > s.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (byte(pos + i) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

// How a character is written: one byte, two, or none (`size` 0); `known`
// false when CP932 has no code for it.
struct Code {
  bool known;
  unsigned size;
  unsigned value;
};

Code Encode(char32_t cp) {
  if (cp < 0x80) return {true, 1, cp};
  if (cp >= kKatakanaBase && cp <= kKatakanaBase + (kKatakanaLast - kKatakanaFirst)) {
    return {true, 1, kKatakanaFirst + (cp - kKatakanaBase)};
  }
  if (cp >= kUserBase && cp < kUserEnd) return {true, 2, UserAreaCode(cp)};
  // Written as nothing, as glibc's converters do.
  if (cp >= kTagFirst && cp <= kTagLast) return {true, 0, 0};
  if (cp > 0xFFFF) return {false, 0, 0};
  const cp932::Pair* pair = Find(cp932::EncodeTable(), cp);
  if (pair == nullptr) return {false, 0, 0};
  return {true, pair->to < 0x100 ? 1u : 2u, pair->to};
}

}  // namespace

std::string Cp932ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  size_t pos = 0;
  while (pos < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[pos]);
    // CP932's bytes below 0x80 are ASCII, 0x5C and 0x7E included.
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++pos;
      continue;
    }
    if (lead >= kKatakanaFirst && lead <= kKatakanaLast) {
      AppendUtf8(out, kKatakanaBase + (lead - kKatakanaFirst));
      ++pos;
      continue;
    }
    // Any other byte is a lead byte or none; a character is then two bytes.
    size_t length = 1;  // a bad trail byte may start a character of its own
    if (pos + 1 < bytes.size()) {
      const unsigned code = lead << 8 | static_cast<unsigned char>(bytes[pos + 1]);
      char32_t cp = 0;
      bool valid = true;
      if (InUserArea(code)) {
        cp = UserAreaCodePoint(code);
      } else if (const cp932::Pair* pair = Find(cp932::DecodeTable(), code)) {
        cp = pair->to;  // 0: a second code, which would be written back as the first
      } else {
        valid = false;
      }
      if (cp != 0) {
        AppendUtf8(out, cp);
        pos += 2;
        continue;
      }
      if (valid) length = 2;
    }
    for (size_t i = 0; i < length; ++i) {
      AppendUtf8(out, kEscapeBase + static_cast<unsigned char>(bytes[pos + i]));
    }
    pos += length;
  }
  return out;
}

std::string Utf8ToCp932(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  // The first character without a code is reported at the next escape or at
  // the end, so that bytes that are not UTF-8 before either are reported first.
  size_t refused_at = std::string_view::npos, refused_length = 0;
  char32_t refused = 0;
  const auto refuse = [&] {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(refused));
    throw std::runtime_error("\"" + std::string(utf8.substr(refused_at, refused_length)) +
                             "\" (" + code + ") has no Shift-JIS code");
  };
  size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t cp;
    const size_t length = DecodeUtf8(utf8, pos, cp);
    if (length == 0) {
      char where[64];
      std::snprintf(where, sizeof where, "byte 0x%02X at offset %zu",
                    static_cast<unsigned char>(utf8[pos]), pos);
      throw std::runtime_error(std::string("text is not UTF-8: ") + where);
    }
    if (cp >= kEscapeBase && cp <= kEscapeBase + 0xFF) {
      if (refused_at != std::string_view::npos) refuse();
      out += static_cast<char>(cp - kEscapeBase);
    } else if (refused_at == std::string_view::npos) {
      const Code code = Encode(cp);
      if (!code.known) {
        refused_at = pos, refused_length = length, refused = cp;
      } else if (code.size == 2) {
        out += static_cast<char>(code.value >> 8);
        out += static_cast<char>(code.value & 0xFF);
      } else if (code.size == 1) {
        out += static_cast<char>(code.value);
      }
    }
    pos += length;
  }
  if (refused_at != std::string_view::npos) refuse();
  return out;
}

}  // namespace plat
